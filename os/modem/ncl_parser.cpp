// The NCL command parser: the command table, the status items, the
// settings and control digits and the Z7 extensions.
#include <cstdio>
#include <cstring>

#include "oro_power.h"
#include "oro_radio.h"
#include "oro_sys.h"
#include "os/modem/ncl_device_control.h"
#include "os/modem/ncl_session.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
// Takes one command of the computer, picks a handler by its leading bytes and sees that it is
// answered. NclParseCommand checks kind and tag, Dispatch routes, and the handler's NclAnswer
// tells what is left to do: nothing, send a code, send a Z7 result, or queue a command object that
// answers later. Status queries are thus answered at once, while most changes wait behind earlier
// commands. The Z7 handlers share the open flag in settings.word and the chain in c->z7;
// OpenSession sets both, and the requests that need a session are refused until then.
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_NCL_PARSER;

constexpr uint16_t kMalformed = NclCode('3', 'b');
constexpr uint16_t kUnsupported = NclCode('2', 'I');
constexpr uint32_t kLargestSdu = 2048;
// Has to stay at the 2,048 bytes that NclMakeRawRequest expects of the block it is given.
constexpr uint32_t kZ7BlockBytes = 2048;
// Shifts the signal value so that it fits an unsigned byte: -113 becomes 0 and -80 becomes 33.
constexpr int kSignalOffset = 113;

// One snapshot of the radio's state, with accessors that put a fixed value in place of fields that
// mean nothing without coverage: 0 for the signal, 0xFFFF for the others. A reply thus keeps its
// length and layout in or out of coverage.
struct Info {
    RadioDetailedInfo d;
    bool InCoverage() const { return d.coverage != 0; }
    uint8_t Signal() const { return InCoverage() ? uint8_t(d.signal + kSignalOffset) : 0; }
    uint16_t First() const { return InCoverage() ? uint16_t(d.channel_designator) : 0xFFFF; }
    uint16_t Second() const { return InCoverage() ? uint16_t(d.channel_kind) : 0xFFFF; }
    uint16_t Third() const { return InCoverage() ? uint16_t(d.coded_value) : 0xFFFF; }
};

// The Put helpers return the position after what they wrote, so calls can be chained; none checks
// for room, which the caller must provide.
uint8_t* PutBe16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
    return p + 2;
}

// The inner call writes the high half and returns where the low half goes: 0x12345678 gives 12 34
// 56 78.
uint8_t* PutBe32(uint8_t* p, uint32_t v) { return PutBe16(PutBe16(p, v >> 16), v); }

uint8_t* PutHex4(uint8_t* p, uint32_t v) {
    // The fifth byte is for the terminator snprintf writes; only the four digits are copied, so
    // 0x1A goes out as "001A".
    char text[5];
    snprintf(text, sizeof text, "%04X", v & 0xFFFF);
    memcpy(p, text, 4);
    return p + 4;
}

char Hex(uint32_t v) { return "0123456789ABCDEF"[v & 0xF]; }

// Writes four bytes. The second comes from bits 8-11 of channel_kind, as a digit for 0 to 2 and
// 0xFF for anything higher; the last is the hex digit of bits 8-11 of the constant, so 0x0A12
// gives 'A'.
uint8_t* PutType(uint8_t* p, const Info& i) {
    uint32_t kind = (uint16_t(i.d.channel_kind) >> 8) & 0xF;
    *p++ = '5';
    *p++ = kind >= 3 ? 0xFF : uint8_t('0' + kind);
    *p++ = '2';
    *p++ = uint8_t(Hex(i.d.constant >> 8));
    return p;
}

// The radio fills the buffer and sets the result in the record, whose address travels as the
// integer argument. An error or an empty result becomes 0, so callers can add the return value to
// a write pointer or use it as a length.
int QueryInfo(int info_class, void* buffer, uint32_t size) {
    RadioQueryInfoRecord q{uint32_t(info_class), 0, buffer, size};
    RadioSetup(RadioOptQueryInfo, intptr_t(&q));
    return q.result > 0 ? q.result : 0;
}

// Command '4': "1" and the item.
NclAnswer Status(NclContext* c, uint16_t tag, uint8_t item) {
    NclSettings& s = c->settings;
    Info i;
    RadioGetDetailedInfo(&i.d);
    // Room for the leading '1' and 64 item bytes, which is also the size passed to QueryInfo; a
    // larger query needs a larger array here.
    uint8_t reply[1 + 64] = {'1'};
    uint8_t* p = reply + 1;
    uint8_t coverage = i.InCoverage() ? '1' : '2';
    uint8_t flow = uint8_t('0' + s.Flow());
    uint8_t mode = uint8_t('0' + (s.word & kNclFetchMode));
    // Bit 0x40 is reported as set whatever the stored mask holds.
    uint8_t mask = uint8_t(s.mask | 0x40);
    switch (item) {
        case 'A':
            p = PutType(p, i);
            p = PutHex4(p, i.d.constant);
            p = PutBe32(p, i.d.radio_address);
            p = PutBe16(p, 0);
            p = PutBe16(p, kLargestSdu);
            break;
        case 'B':
            *p++ = i.d.transmitter_enabled ? '1' : '0';
            *p++ = i.d.receiver_enabled ? '1' : '0';
            *p++ = 1;
            *p++ = coverage;
            *p++ = flow;
            *p++ = mode;
            *p++ = mask;
            p = PutBe16(p, s.received);
            p = PutBe16(p, s.pending);
            p = PutBe16(p, i.First());
            break;
        case 'C': p = PutType(p, i); break;
        case 'D': p = PutHex4(p, i.d.constant); break;
        case 'E': p = PutBe32(p, i.d.radio_address); break;
        case 'G': p = PutBe16(p, kLargestSdu); break;
        case 'H': p += QueryInfo(20, p, 64); break;
        case 'J': p = PutHex4(p, i.Third()); break;
        case 'K': *p++ = '7'; break;
        case 'a': *p++ = mode; break;
        case 'b': *p++ = i.d.transmitter_enabled ? '1' : '0'; break;
        case 'c': *p++ = i.d.receiver_enabled ? '1' : '0'; break;
        case 'd': *p++ = 1; break;
        case 'e': *p++ = coverage; break;
        case 'f': p = PutBe16(p, s.received); break;
        case 'g': p = PutBe16(p, s.pending); break;
        case 'h': *p++ = flow; break;
        case 'i': *p++ = mask; break;
        case 'j': p = PutBe16(p, i.First()); break;
        // Mixed byte order: the first value goes high byte first, the second low byte first, so a
        // Second() of 0x0102 is sent as 02 01.
        case 'k':
            *p++ = coverage;
            p = PutBe16(p, i.First());
            *p++ = uint8_t(i.Second());
            *p++ = uint8_t(i.Second() >> 8);
            *p++ = i.Signal();
            break;
        case 'l': p += QueryInfo(21, p, 64); break;
        case 'm': *p++ = uint8_t(OroGetBatteryLevel()); break;
        case 'y': p += QueryInfo(19, p, 64); break;
        case 'z': p += QueryInfo(18, p, 64); break;
        // Leaves before SendReply, so an unknown item gets only the error code and the '1' already
        // in the buffer is dropped.
        default: return NclAnswer::Code(kMalformed);
    }
    c->transmitter.SendReply(tag, reply, uint32_t(p - reply));
    return NclAnswer::Answered();
}

// Command '5': letter and digit.
NclAnswer Setting(NclContext* c, uint16_t tag, uint8_t letter, uint8_t digit) {
    if (letter < 'A' || letter > 'L') return NclAnswer::Code(kMalformed);
    if (letter == 'E' || letter == 'J' || letter == 'L') return NclAnswer::Code(kUnsupported);
    // Highest digit for each letter, indexed from 'A'. The zeros at E, J and L only hold their
    // places, since those letters have been turned away above.
    static constexpr uint8_t kMax['L' - 'A' + 1] = {1, 1, 1, 2, 0, 2, 2, 2, 1, 0, 7, 0};
    // Unsigned on purpose: a character below '0' wraps to a huge number, so the single comparison
    // below rejects it along with digits that are too large.
    uint32_t d = uint32_t(digit) - '0';
    if (d > kMax[letter - 'A']) return NclAnswer::Code(kMalformed);
    int32_t v = int32_t(d);
    switch (letter) {
        case 'A': return NclAnswer::Queue(NclMakeReceiveMode(c, tag, v, false));
        case 'B': return NclAnswer::Queue(NclMakeRadioMode(c, tag, 0, v, false));
        case 'C': return NclAnswer::Queue(NclMakeRadioMode(c, tag, 1, v, false));
        case 'D': return NclAnswer::Queue(NclMakeFlowControl(c, tag, v, false));
        case 'F': return NclAnswer::Queue(NclMakeStoreSetting(c, tag, v, false));
        // The digit is a setting number here, not a value: 0 to 2 are mask, receive mode and radio
        // modes. The marker says whether the default or the stored value comes back.
        case 'G': return NclAnswer::Queue(NclMakeSettingRestore(c, tag, v, kNclValueDefault));
        case 'H': return NclAnswer::Queue(NclMakeSettingRestore(c, tag, v, kNclValueStored));
        case 'I': return NclAnswer::Queue(NclMakePowerSave(c, tag, v, false));
        // Only 'K' gets this far, with a baud code of 0 to 7.
        default: return NclAnswer::Queue(NclMakeBaudRate(c, tag, v, false));
    }
}

// Command '6': a control digit.
NclAnswer Control(NclContext* c, uint16_t tag, uint8_t digit) {
    switch (digit) {
        case '1': return NclAnswer::Queue(NclMakeClear(c, tag, true, false));
        case '2': return NclAnswer::Queue(NclMakeClear(c, tag, false, true));
        case '3': return NclAnswer::Queue(NclMakeClear(c, tag, true, true));
        case '4': return NclAnswer::Queue(NclMakeClearAndRestore(c, tag));
        case '5': return NclAnswer::Code(kUnsupported);
        case '6': return NclAnswer::Queue(NclMakeResetOrPowerOff(c, tag, true));
        case '7': return NclAnswer::Queue(NclMakeRestoreStored(c, tag));
        case '8': return NclAnswer::Queue(NclMakeResetOrPowerOff(c, tag, false));
        default: return NclAnswer::Code(kMalformed);
    }
}

// Z7 '4': a query item.
NclAnswer Z7Query(NclContext* c, uint16_t tag, uint8_t item) {
    struct Item {
        uint8_t letter;
        int info_class;
        uint32_t buffer;
    };
    // Letter, radio query class and buffer size of the items whose answer is a block of data from
    // the radio.
    static constexpr Item kItems[] = {{'A', 22, 1000}, {'C', 23, 10}, {'m', 25, 200},
                                      {'n', 24, 200},  {'p', 3, 50},   {'q', 2, 200}};
    for (const Item& it : kItems) {
        if (it.letter != item) continue;
        uint8_t* block = static_cast<uint8_t*>(OroMalloc(it.buffer));
        if (!block) return NclAnswer::Z7('2', 6);
        int n = QueryInfo(it.info_class, block, it.buffer);
        // The transmitter takes the block over and frees it after sending, so it must not be
        // touched from here on. Detail 0 means no scrambling, hence no spare bytes for a trailer;
        // a failed query sends an empty block.
        c->transmitter.SendZ7Data(kAfterFreeBlock, tag, '1', '4', 0, block, uint32_t(n));
        return NclAnswer::Answered();
    }
    uint8_t value;
    if (item == 'b') {
        RadioDetailedInfo d;
        RadioGetDetailedInfo(&d);
        value = uint8_t('0' + d.power_save_mode);
    } else if (item == 'k') {
        uint8_t table[RADIO_INFO_NETWORKS_BYTES] = {};
        RadioGetAvailableNetworks(table);
        uint32_t current;
        memcpy(&current, table, 4);
        // The current index selects a 16-byte entry after a 12-byte head, and byte 13 of that
        // entry is reported: index 2 reads offset 12 + 32 + 13 = 57. The index is unsigned, so a
        // negative one also fails the test against 10, and the answer is then '1'.
        value = uint8_t((current < 10 ? table[12 + 16 * current + 13] : 0) + '1');
    } else if (item == 'r') {
        // Sent as the raw byte, not as a digit like the two items above.
        value = c->settings.interval;
    } else {
        return NclAnswer::Z7('3', 'b');
    }
    const uint8_t reply[6] = {'Z', '7', '1', '4', 0, value};
    c->transmitter.SendReply(tag, reply, sizeof reply);
    return NclAnswer::Answered();
}

int NetworkCount() {
    uint8_t table[RADIO_INFO_NETWORKS_BYTES] = {};
    RadioGetAvailableNetworks(table);
    int32_t count;
    memcpy(&count, table + 8, 4);
    // The count is signed and comes from the radio, so it is held to 0 to 10, the number of
    // entries the table is read for.
    return count < 0 ? 0 : count > 10 ? 10 : count;
}

// Z7 '5': a setting letter and its value byte.
NclAnswer Z7Setting(NclContext* c, uint16_t tag, uint8_t letter, uint8_t v) {
    switch (letter) {
        case 'F':
            // Takes settings 3 to 6, where the plain '5' command takes 0 to 2 for the same
            // letters. A break anywhere in this switch leads to the malformed answer at the end.
            if (v < '3' || v > '6') break;
            return NclAnswer::Queue(NclMakeStoreSetting(c, tag, v - '0', true));
        case 'G':
        case 'H':
            if (v < '3' || v > '6') break;
            return NclAnswer::Queue(
                NclMakeSettingRestore(c, tag, v - '0', letter == 'G' ? kNclValueDefault : kNclValueStored));
        case 'I':
            if (v < '0' || v > '3') break;
            return NclAnswer::Queue(NclMakePowerSave(c, tag, v - '0', true));
        case 'b':
            // The value is a raw index, not a digit. With no networks the count is 0 and every
            // index is refused.
            if (v >= NetworkCount()) break;
            return NclAnswer::Queue(NclMakeNetworkChange(c, tag, v));
        case 'c':
            if (v != '0' && v != '1') break;
            return NclAnswer::Queue(NclMakeRadioMode(c, tag, 2, v - '0', true));
        case 'd': return NclAnswer::Queue(NclMakeInterval(c, tag, v, true));
        case 'e':
            if (v != '0' && v != '1') break;
            // Applied at once instead of through the queue, so it can overtake changes that still
            // wait there.
            RadioSetup(RadioOptMode1000, v - '0');
            return NclAnswer::Z7('1', 0);
        default: break;
    }
    return NclAnswer::Z7('3', 'b');
}

// Maps a request letter to the kind number of its command object. Only the letters Z7 passes on
// arrive here, so the default stands for 'R' alone; a new raw letter needs its own case.
uint8_t RawKind(uint8_t letter) {
    switch (letter) {
        case 'A': return 12;
        case 'B': return 13;
        case 'D': return 1;
        case 'E': return 3;
        case 'F': return 4;
        case 'H': return 5;
        case 'I': return 6;
        case 'J': return 7;
        case 'K': return 8;
        default: return 9;  // 'R'
    }
}

// A raw radio request: the arguments into a block of their own.
NclAnswer RawRequest(NclContext* c, uint16_t tag, uint8_t letter, const uint8_t* args, uint32_t count) {
    if (count > kZ7BlockBytes) return NclAnswer::Z7('3', 'b');
    // The request runs later from the queue, when the caller's buffer may be gone or reused, so
    // the arguments get a block that the command then owns.
    uint8_t* block = static_cast<uint8_t*>(OroMalloc(kZ7BlockBytes));
    if (!block) return NclAnswer::Z7('2', 6);
    memcpy(block, args, count);
    return NclAnswer::Queue(NclMakeRawRequest(c, tag, letter, RawKind(letter), block, count));
}

// Z7 'A', 'D', 'F', 'H'-'K': the arguments carry the session's trailer.
NclAnswer VerifiedRequest(NclContext* c, uint16_t tag, uint8_t letter, const uint8_t* args, uint32_t count) {
    NclSettings& s = c->settings;
    if (!(s.word & kNclZ7Open)) return NclAnswer::Z7('2', 9);
    if (c->z7.mode == 0) {
        // A session without a lock proves nothing: it cannot carry these.
        s.word &= ~kNclZ7Open;
        return NclAnswer::Z7('2', 8);
    }
    // Z7Unscramble works in place and the payload is const, hence the copy. It has no length check
    // of its own: count must not exceed ORO_NCL_FRAME_LIMIT.
    uint8_t copy[ORO_NCL_FRAME_LIMIT];
    memcpy(copy, args, count);
    int n = Z7Unscramble(&c->z7, copy, count);
    // Tested apart from the other negative results because only a failed proof closes the session;
    // after a merely malformed request it stays open.
    if (n == kZ7NotVerified) {
        s.word &= ~kNclZ7Open;
        return NclAnswer::Z7('2', 8);
    }
    if (n < 0) return NclAnswer::Z7('3', 'b');
    return RawRequest(c, tag, letter, copy, uint32_t(n));
}

// Z7 'L': a Z7 session with the computer's chain value and a mode.
NclAnswer OpenSession(NclContext* c, uint16_t tag, const uint8_t* args) {
    uint8_t mode = args[0];
    if (mode > ORO_Z7_MODE_LIMIT) {
        // A refused mode also drops the lock, so the next verified request finds mode 0, closes
        // the session and must be preceded by a new 'L'.
        c->z7.mode = 0;
        return NclAnswer::Z7('3', 'b');
    }
    // The chain value arrives low byte first: 78 56 34 12 is read as 0x12345678.
    uint32_t peer = uint32_t(args[1]) | uint32_t(args[2]) << 8 | uint32_t(args[3]) << 16 | uint32_t(args[4]) << 24;
    // Has to be in place before SendZ7Data below, since detail 7 makes the transmitter scramble
    // the answer with this session's lock.
    c->z7 = Z7Chain{Z7ChainStart(OroGetTicks()), peer, mode};
    c->settings.word |= kNclZ7Open;
    // The answer has no data of its own, so the block is sent with length 0 and only needs room
    // for the trailer that scrambling appends.
    uint8_t* block = static_cast<uint8_t*>(OroMalloc(ORO_Z7_TRAILER_BYTES));
    if (!block) return NclAnswer::Z7('2', 6);
    c->transmitter.SendZ7Data(kAfterFreeBlock, tag, '1', 'L', 7, block, 0);
    return NclAnswer::Answered();
}

// Needs a length of at least 3, which Dispatch ensures. The lengths tested below include 'Z', '7'
// and the letter, so 8 for 'L' means five argument bytes: the mode and the four-byte chain value.
NclAnswer Z7(NclContext* c, uint16_t tag, const uint8_t* p, uint32_t length) {
    if (p[1] != '7') return NclAnswer::Code(kUnsupported);
    uint8_t letter = p[2];
    const uint8_t* args = p + 3;
    uint32_t count = length - 3;
    switch (letter) {
        case '4': return length == 4 ? Z7Query(c, tag, args[0]) : NclAnswer::Z7('3', 'b');
        case '5': return length == 5 ? Z7Setting(c, tag, args[0], args[1]) : NclAnswer::Z7('3', 'b');
        case 'A':
        case 'D':
        case 'F':
        case 'H':
        case 'I':
        case 'J':
        case 'K': return length >= 8 ? VerifiedRequest(c, tag, letter, args, count) : NclAnswer::Z7('3', 'b');
        // Needs an open session but carries no trailer to verify, so it skips VerifiedRequest; 'E'
        // and 'R' below need no session at all.
        case 'B':
            if (length < 4) return NclAnswer::Z7('3', 'b');
            if (!(c->settings.word & kNclZ7Open)) return NclAnswer::Z7('2', 9);
            return RawRequest(c, tag, letter, args, count);
        case 'E':
        case 'R': return length >= 4 ? RawRequest(c, tag, letter, args, count) : NclAnswer::Z7('3', 'b');
        case 'C': return length == 3 ? NclAnswer::Queue(NclMakeRawChannel(c, tag)) : NclAnswer::Z7('3', 'b');
        case 'L': return length == 8 ? OpenSession(c, tag, args) : NclAnswer::Z7('3', 'b');
        case 'Q': return NclDeviceControl(c, tag, p, length);
        default: return NclAnswer::Z7('3', 'b');
    }
}

NclAnswer Dispatch(NclContext* c, uint16_t tag, const uint8_t* p, uint32_t length) {
    if (length < 2) return NclAnswer::Code(kMalformed);
    switch (p[0]) {
        case '1': {
            // A code of 0 means the call has taken the command and nothing more is to be sent
            // here; any other value goes back as the error.
            uint16_t code = c->sdu.SendSdu(tag, p, length);
            return code ? NclAnswer::Code(code) : NclAnswer::Answered();
        }
        case '2': {
            uint16_t code = c->sdu.Fetch(tag, p, length);
            return code ? NclAnswer::Code(code) : NclAnswer::Answered();
        }
        case '3': {
            static constexpr char kLetters[] = "ABCDEG";
            static constexpr uint8_t kBits[] = {kNclMaskA, kNclMaskB, kNclMaskC, kNclMaskD, kNclMaskE, kNclMaskG};
            // The position in kLetters picks the bit in kBits, so both lists must keep the same
            // order: 'G' is at 5 and gives kNclMaskG. Searching just 6 characters keeps a zero
            // byte from matching the terminator.
            const char* at = length == 3 ? static_cast<const char*>(memchr(kLetters, p[1], 6)) : nullptr;
            if (!at || (p[2] != '0' && p[2] != '1')) return NclAnswer::Code(kMalformed);
            uint8_t bit = kBits[at - kLetters];
            // The bit tells which part of the mask changes and the value what it becomes, so the
            // other bits can stay as they are.
            return NclAnswer::Queue(NclMakeMask(c, tag, bit, p[2] == '1' ? bit : 0, false));
        }
        case '4': return length == 2 ? Status(c, tag, p[1]) : NclAnswer::Code(kMalformed);
        case '5': return length == 3 ? Setting(c, tag, p[1], p[2]) : NclAnswer::Code(kMalformed);
        case '6': return length == 2 ? Control(c, tag, p[1]) : NclAnswer::Code(kMalformed);
        case 'Z': return length >= 3 ? Z7(c, tag, p, length) : NclAnswer::Code(kMalformed);
        default: return NclAnswer::Code(kMalformed);
    }
}

}  // namespace

// Entry point for a received frame. Every path either sends an answer, relies on one already sent
// or queues an object that will send it; a new kind of answer needs its case in the switch to keep
// that true.
void NclParseCommand(NclContext* c, uint8_t kind, uint16_t tag, const uint8_t* payload, uint32_t length) {
    if (kind != ORO_NCL_KIND_COMMAND || tag == kNclNoTag) {
        c->transmitter.SendResult(tag, kMalformed);
        return;
    }
    NclAnswer a = Dispatch(c, tag, payload, length);
    switch (a.kind) {
        case NclAnswer::kAnswered: break;
        case NclAnswer::kCommand:
            // A null command means the object could not be made, mostly for want of memory.
            // Nothing is queued that could answer later, so "2N" is sent here.
            if (a.command) c->queue.Enqueue(a.command);
            else c->transmitter.SendResult(tag, NclCode('2', 'N'));
            break;
        case NclAnswer::kCode: c->transmitter.SendResult(tag, a.code); break;
        // The result repeats the request's letter so the computer can match it; the length test
        // guards the read of the third byte.
        case NclAnswer::kZ7: c->transmitter.SendZ7Result(tag, a.result, length > 2 ? payload[2] : 0, a.detail); break;
    }
}
