// The frames of the serial test-command protocol: the reader of the peer's
// frames, the writer of the task's, and the arguments of a command.
#include <cstdio>
#include <cstring>

#include "os/radio/mobitex/test_command.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/trace.h"

namespace {
// Turns a serial byte stream into command frames and builds the frames that go back. TcParserPush
// takes one byte at a time, keeping its place in the TcParser and collecting text, arguments and
// data in the TcFrame, so the caller passes the same two objects until a frame is complete.
// TcEncodeFrame writes the layout the reader expects: caret, length, text, colon, hex data, check
// and carriage return. TcArgument, TcTextAfterCommas and TcTilePlan then work on a finished frame.
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_TEST_FRAMES;
// The position in this table is the index TcLinkRate takes, so an entry put in the middle
// renumbers those after it.
constexpr uint32_t kLinkRates[] = {9600, 14400, 19200, 28800, 38400, 57600, 75000, 100000, 115200, 150000, 300000};
constexpr uint32_t kLinkRateCount = uint32_t(sizeof kLinkRates / sizeof kLinkRates[0]);

enum ParserState {
    kHunt = 0,
    kKind,
    kLength1,
    kLength2,
    kLength3,
    kCommandText,
    kDataHigh,
    kDataLow,
    kCheckHigh,
    kCheckLow,
};

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An argument past kTcArguments is dropped, but the number is cleared all the same, so that the
// next one starts from 0.
void CloseNumber(TcParser* p, TcFrame* f) {
    if (f->arg_count < kTcArguments) f->args[f->arg_count++] = p->number;
    p->number = 0;
}

}  // namespace

int TcHexValue(uint8_t c) { return HexDigit(c); }

void TcParserReset(TcParser* p) { *p = TcParser{}; }

TcInput TcParserPush(TcParser* p, uint8_t c, TcFrame* f) {
    // Done before the state changes, so the colon and the last data digit count and the two check
    // digits do not. The caret comes in as the seed set in kHunt.
    if (p->state != kHunt && p->state != kCheckHigh && p->state != kCheckLow) p->check ^= c;
    switch (p->state) {
        case kHunt:
            if (c == '^') {
                p->check = c;
                p->state = kKind;
            }
            return kTcNone;
        case kKind:
            // Only a 0 leads on to a longer frame; the other kinds end with this character and
            // carry neither length nor check.
            p->state = kHunt;
            if (c == '0') {
                // Counts the caret and this 0, because the length field covers the whole frame
                // from the caret on.
                p->consumed = 2;
                p->length = 0;
                p->state = kLength1;
                return kTcNone;
            }
            if (c == '!') return kTcAckAgain;
            if (c == '#') return kTcPing;
            if (c != '*' && c != '?') TRACE1(c);
            return kTcNone;
        case kLength1:
            // Taken as a decimal digit: at most 0x9FF.
            if (c < '0' || c > '9') break;
            p->length = (c - '0') << 8;
            ++p->consumed;
            p->state = kLength2;
            return kTcNone;
        case kLength2:
        case kLength3: {
            int v = HexDigit(c);
            if (v < 0) break;
            p->length |= v << (p->state == kLength2 ? 4 : 0);
            ++p->consumed;
            if (p->state == kLength2) {
                p->state = kLength3;
                return kTcNone;
            }
            if (p->length > kTcMaxFrameLength) break;
            // Cleared only once the length is accepted, so the previous command stays readable
            // until then.
            memset(f, 0, sizeof *f);
            p->number = 0;
            p->state = kCommandText;
            return kTcNone;
        }
        case kCommandText: {
            ++p->consumed;
            if (c == ':') {
                CloseNumber(p, f);
                int remaining = p->length - p->consumed;
                if (remaining < 3) {
                    p->state = kHunt;
                    return kTcRefused;
                }
                // The 3 stands for two check digits and the carriage return. In "^000CA:1F" the
                // length is 12 and 7 characters are consumed by the colon, so (5 - 3) / 2 gives
                // one data byte.
                p->data_wanted = (remaining - 3) / 2;
                if (p->data_wanted > kTcMaxData) p->data_wanted = kTcMaxData;
                p->state = p->data_wanted ? kDataHigh : kCheckHigh;
                return kTcNone;
            }
            if (f->command_length >= kTcMaxCommand) {
                p->state = kHunt;
                return kTcRefused;
            }
            // Commas stay in the text, where TcTextAfterCommas looks for them; the colon is not
            // stored.
            f->command[f->command_length++] = char(c);
            if (c == ',') {
                CloseNumber(p, f);
            } else {
                int v = HexDigit(c);
                // Characters that are not hex digits are skipped, wherever they stand: "S1A,20:"
                // gives the arguments 0x1A and 0x20.
                if (v >= 0) p->number = p->number << 4 | uint32_t(v);
            }
            return kTcNone;
        }
        case kDataHigh:
        case kDataLow: {
            int v = HexDigit(c);
            if (v < 0) break;
            if (p->state == kDataHigh) {
                p->high = uint8_t(v);
                p->state = kDataLow;
                return kTcNone;
            }
            f->data[f->data_length++] = uint8_t(p->high << 4 | v);
            p->state = f->data_length < p->data_wanted ? kDataHigh : kCheckHigh;
            return kTcNone;
        }
        case kCheckHigh:
        case kCheckLow: {
            int v = HexDigit(c);
            if (v < 0) break;
            if (p->state == kCheckHigh) {
                p->high = uint8_t(v);
                p->state = kCheckLow;
                return kTcNone;
            }
            p->state = kHunt;
            // The check covers the frame up to the last data digit only.
            return uint8_t(p->high << 4 | v) == p->check ? kTcCommand : kTcRefused;
        }
        default: break;
    }
    // A bad digit drops the frame without an answer.
    p->state = kHunt;
    return kTcNone;
}

std::string TcEncodeFrame(const char* command, const uint8_t* data, size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t command_length = strlen(command);
    // The 9 is the caret, four length digits, the colon, two check digits and the carriage return.
    size_t total = 9 + command_length + 2 * length;
    std::string f;
    f.reserve(total);
    char head[8];
    snprintf(head, sizeof head, "^%04X", unsigned(total & 0xFFFF));
    f += head;
    f += command;
    f += ':';
    for (size_t i = 0; i < length; ++i) {
        f += kHex[data[i] >> 4];
        f += kHex[data[i] & 15];
    }
    uint8_t check = 0;
    // Has to run before the check digits are appended, since the reader's check stops at the last
    // data digit too.
    for (char c : f) check ^= uint8_t(c);
    f += kHex[check >> 4];
    f += kHex[check & 15];
    f += '\r';
    return f;
}

// A missing argument reads as 0, so callers can't tell it from a 0 that was sent.
uint32_t TcArgument(const TcFrame& f, int first, int i) {
    int at = first + i;
    return at >= 0 && at < f.arg_count ? f.args[at] : 0;
}

// With too few commas the result is the empty end of the text, not null. It points into f and
// lives only as long as f does.
const char* TcTextAfterCommas(const TcFrame& f, int commas) {
    const char* p = f.command;
    for (int n = 0; *p && n < commas; ++p)
        if (*p == ',') ++n;
    return p;
}

// Arguments 2 to 6 are the start column and row, the tile's width and height, and the number of
// tiles. A tile of 10 by 12 needs 10 * 2 = 20 data bytes, as 12 rows take two bytes a column. A
// count of 0 draws nothing and still returns true.
bool TcTilePlan(const TcFrame& f, int width, int height, void (*tile)(int x, int y, int w, int h, void* context),
                void* context) {
    const uint32_t x0 = TcArgument(f, 2, 0), y0 = TcArgument(f, 2, 1), w = TcArgument(f, 2, 2), h = TcArgument(f, 2, 3);
    const uint32_t n = TcArgument(f, 2, 4);
    // Each tile is the frame's data: w columns of (h + 7) / 8 bytes, inside the display.
    if (w == 0 || h == 0 || w > uint32_t(width) || h > uint32_t(height) || x0 >= uint32_t(width) ||
        y0 >= uint32_t(height) || uint32_t(f.data_length) < w * ((h + 7) / 8)) {
        TRACE4(x0, y0, w, h);
        return false;
    }
    uint32_t x = x0, y = y0;
    for (uint32_t i = 0; i < n && y < uint32_t(height); ++i) {
        tile(int(x), int(y), int(w), int(h), context);
        // On a display 100 wide, tiles of 30 from column 60 go to 60 and 90; the next x, 120,
        // wraps back to 60.
        x += w;
        // Past the display's right edge (its own width, not the handheld's):
        // back to the first column, one row of tiles down.
        if (x >= uint32_t(width)) {
            x = x0;
            y += h;
        }
    }
    return true;
}

uint32_t TcLinkRate(uint32_t index) {
    if (index < kLinkRateCount) return kLinkRates[index];
    TRACE1(index);
    return 0;
}
