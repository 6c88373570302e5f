// The hidden DataTAC radio status screens: the main screen, its seven
// sub-screens (five only with the engineering flag), and the typed words.
#include "os/radio/datatac/status_screens.h"

#include <cstring>

#include "oro_radio.h"
#include "oro_sys.h"
#include "os/kernel/format.h"
#include "os/kernel/heap.h"
#include "os/kernel/hooks.h"
#include "os/radio/datatac/radio_manager.h"
#include "os/radio/status_frame.h"
#include "os/storage/config_block.h"

namespace {
// Set each time the screens open. Typing "ndeb" clears it together with the engineering flag,
// because that word writes the whole flag word as zero.
constexpr uint32_t kFlagScreensOpened = 0x01;
constexpr uint32_t kFlagEngineering = 0x20;
constexpr int kSignalOffset = 113;
// SendTestSdu uses at most the text limit of 40 plus the 88 bytes of its long tail, 128 in all.
// Raising the text limit or the tail must keep that sum within this size.
constexpr int kScratchBytes = 156;
constexpr int kTestTextLimit = 40;
constexpr int kLongTail = 80;

// DrawMain picks these by fixed index: 2 when the radio is off, 1 when the battery gate is closed,
// 0 without coverage. The order is therefore part of the code.
const char* const kConditions[] = {"No contact ", "Low Batt   ", "Radio Off  "};
// Four entries, because both users mask the index with 3; the empty one keeps the value 3 in
// range.
const char* const kProtocols[] = {"R96", "R19", "MDC", ""};
// Entries 0 to 3 are indexed by the mode word of the status answer; DrawMain picks 4 or 5 itself
// when there is no coverage.
const char* const kModes[] = {"Exp", "PS1", "PS2", "PS3", "Den ", ""};
// Band bases in steps of 25 kHz, indexed by the designator's top four bits less one: 16800 gives
// 420 MHz and 37440 gives 936 MHz.
const uint32_t kBands[] = {16800, 34040, 18121, 37400, 33521, 37440};
// Paired by position with the values array in RadioStatusScreen. Both have twelve entries and must
// change together.
const char* const kStatusLabels[] = {"Scan sub", "RadState", "AuthFlag", "PS State", "DspState", "Chan Acc",
                                     "DspInhib", "PS Inhib", "Protocol", "RadOnOff", "BattLow ", "CalMode "};
// Matched by row number to the joined answers of query classes 6, 7 and 8, so the order here must
// follow the order of those counters.
const char* const kUsageLabels[] = {"Good Rx ", "Bad Rx  ", "Resp Rx ", "Tx      ", "Tx Blcks", "Tx Blck2",
                                    "Tx Tries", "Reg Req ", "Resp Tx ", "DSP Off ", "DSP Idle", "DSP Rx  ",
                                    "DSP Tx  ", "AS Off  ", "AS Scan ", "AS Choke", "AS Reg  ", "AS Auth ",
                                    "AS Act  ", "AS Pscan", "AS Dscan", "AS Calib", "AS Down "};
// The same pairing for query classes 9, 10 and 11, on the second page of UsageScreen.
const char* const kPsLabels[] = {"Wind Frm", "Lost Syn", "Exits   ", "PS Sleep", "PS Awake", "PS Expr ",
                                 "SS M Rsi", "SS P Rsi", "SS M Car", "SS P Car", "SS M Pau", "SS Man  ",
                                 "SS M Dsp", "SS S Pau", "SS S LCS", "SS S DCT", "SS S SCT"};
const char* const kRoamReasons[] = {"R.A", "R.S", "RCT", "PRO", "DRD", "SHT", "R.F", "PSV", "TXD", "RXD", "???"};
const char* const kRoamResults[] = {"NEW", "LUE", "WFF", "ERR", "RSS", "TXF", "NNG", "DEN", "MXD", "GTC", "USR",
                                    "CMM", "LEV", "SHT", "EXT", "ENT", "LOS", "SUC", "DUP", "CRC", "FMT", "XTX",
                                    "SUC", "NOR", "CRC", "ABT", "FMT", "MEM", "CRC", "SEQ", "UND", "NRG", "???"};
// Pick falls back to the last entry here too, so a state of 7 or more would also read "Loop".
const char* const kEntryStates[] = {"<NA>", "Rx  ", "Pend", "Send", "Tx  ", "Fail", "Loop"};

template <typename T, size_t N>
constexpr int Count(const T (&)[N]) {
    return int(N);
}

// A table entry by index; the last one ("???" and the like) for any index beyond it.
template <size_t N>
const char* Pick(const char* const (&table)[N], uint32_t index) {
    return table[index < N ? index : N - 1];
}

// Outlives a single opening of the screens: it is cleared by RadioStatusScreensReset and not by
// RadioShowStatusScreens.
struct ScreensState {
    uint32_t typed;                    // the last four characters typed
    uint8_t scratch[kScratchBytes];    // the test SDU
    int sub_selection[2], sub_top[2];  // two-page screens: one pair per page
};
ScreensState g_screens;

uint32_t ConfigFlags() { return g_config_flags; }
// Replaces the whole flag word and then has the hook save it. A caller that wants to set one bit
// must combine it with ConfigFlags() first, or the other flags are lost.
void SetConfigFlags(uint32_t flags) {
    g_config_flags = flags;
    g_hooks.OsSaveConfigFlags();
}

bool Engineering() { return ConfigFlags() & kFlagEngineering; }

// Reads the byte as two's complement and takes 113 off: 0x2D is 45 and gives -68, 0xE7 is -25 and
// gives -138. The result lies between -241 and 14.
int32_t Signed(uint8_t b) { return int32_t(int8_t(b)) - kSignalOffset; }

// Copies instead of casting because the fields lie at odd offsets, such as 5 and 7. The bytes are
// taken in the processor's own order.
uint16_t Get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The top four bits choose the band and the low twelve count 12.5 kHz steps above its base. 0x1004
// is band 1, step 4: 420,000,000 + 50,000 = 420,050,000 Hz. Bands other than 1 to 6 give 0, which
// the screens print as 000.0000 or 000.00000. The largest result, about 987 MHz, fits in 32 bits.
uint32_t FrequencyHz(uint16_t designator) {
    uint32_t band = designator >> 12;
    if (band < 1 || band > 6) return 0;
    return kBands[band - 1] * 25000u + (designator & 0xFFFu) * 12500u;
}

// The raw answer to query class 2: the current index at byte 0, the count at byte 8, then entries
// of 16 bytes from byte 12. The accessors decode it on each call, so a fresh query needs no
// further step.
struct NetworkTable {
    uint8_t bytes[RADIO_INFO_NETWORKS_BYTES];
    int32_t count() const {
        int32_t c;
        memcpy(&c, bytes + 8, 4);
        // The count comes from the answer and bounds the entry accesses, so it is held to 0 to 10:
        // -1 becomes 0 and 25 becomes 10.
        return c < 0 ? 0 : c > 10 ? 10 : c;
    }
    uint32_t current() const { return Get32(bytes); }
    // Does no range check; the caller must keep i below count().
    const uint8_t* entry(int i) const { return bytes + 12 + 16 * i; }
};

// Only an answer of the full size counts. After false the bytes may be partly written and must not
// be used.
bool ReadNetworks(NetworkTable* t) { return RadioQueryInfo(t->bytes, sizeof t->bytes, 2) == int(sizeof t->bytes); }

// Byte 13 of the current network's entry.
uint8_t CurrentNetworkByte13() {
    NetworkTable t;
    // The current index is compared as unsigned, so a negative one is rejected like one past the
    // end. Without a usable entry the result is 0, the same as for an entry whose byte 13 is 0.
    if (!ReadNetworks(&t) || t.current() >= uint32_t(t.count())) return 0;
    return t.entry(int(t.current()))[13];
}

// Gives 0 when the query returns no bytes, so 0 on the screen or in the test text can mean that
// there was no answer.
uint32_t Lli() {
    uint8_t identity[RADIO_INFO_IDENTITY_BYTES];
    return RadioQueryInfo(identity, sizeof identity, 3) > 0 ? Get32(identity) : 0;
}

// The time of day of a device tick.
void TickTime(uint32_t tick, char* out, int size) {
    uint32_t now = OroGetTicks();
    // Takes the age of the tick off the present time of day. With now at 20000, the tick at 19000
    // and 5000 ticks since midnight, the time shown is that of 4000. The unsigned difference stays
    // right when the tick counter wraps.
    RadioTimeOfDay(g_hooks.OsTicksSinceMidnight() - (now - tick), out, size);
}

// ---- the typed words ----

void SendTestSdu(bool long_form) {
    // Builds the text, then a tail of seven zero bytes, a carriage return and 80 letters p. The
    // long form sends text + 88 bytes, the whole tail; the short form sends text + 9, which ends
    // after the first p.
    uint32_t lli = Lli();
    char* text = reinterpret_cast<char*>(g_screens.scratch);
    memset(g_screens.scratch, 0, sizeof g_screens.scratch);
    NetworkTable t;
    bool extended = false;
    if (ReadNetworks(&t) && t.current() < uint32_t(t.count())) {
        const uint8_t* e = t.entry(int(t.current()));
        // A non-zero byte 13 in the current network's entry selects the form with bytes 10 to 12
        // of that entry in front, 26 characters instead of 20. Otherwise, also when the table
        // cannot be read, the plain form below is used.
        if (e[13]) {
            OsSprintf(text, kTestTextLimit + 1, "MG%02X%02X%02X%08X/%08X\r", e[10], e[11], e[12], unsigned(lli),
                      unsigned(lli));
            extended = true;
        }
    }
    if (!extended) OsSprintf(text, kTestTextLimit + 1, "MG%08X/%08X\r", unsigned(lli), unsigned(lli));
    int n = int(strlen(text));
    // The tail starts on the text's terminator, so the text length has to be taken before this
    // point.
    uint8_t* tail = g_screens.scratch + n;
    memset(tail, 0, 7);
    tail[7] = '\r';
    memset(tail + 8, 'p', kLongTail);
    static const SduHeader header{2, 0, 0, 0};
    RadioSendSdu(&header, g_screens.scratch, n + (long_form ? 88 : 9));
}

// Called for each character typed while the screens are open. The tests look at the end of what
// was typed, so a longer word must be tested before a shorter one that ends it: "exp" before "p",
// and "ndeb" before "b". Otherwise the short word would act in its place.
void Typed(uint32_t character) {
    uint32_t reg = RadioTypedPush(&g_screens.typed, character);
    if (RadioTypedEnds(reg, "on")) {
        g_hooks.OsRadioOnOff(1);
    } else if (RadioTypedEnds(reg, "off")) {
        // "on" and "off" cannot be confused, as they end in different letters.
        g_hooks.OsRadioOnOff(0);
    } else if ((reg >> 8) == RadioWord("sav", 3)) {
        // The register holds four characters with the newest in the low byte, so "sav2" leaves the
        // digit there and the word above it. Digits 1 to 3 are passed on as numbers; another
        // character after "sav" does nothing.
        uint32_t d = reg & 0xFF;
        if (d >= '1' && d <= '3') RadioSetup(RadioOptPowerSave, intptr_t(d - '0'));
    } else if (RadioTypedEnds(reg, "exp")) {
        RadioSetup(RadioOptPowerSave, 0);
    } else if (RadioTypedEnds(reg, "p")) {
        // "lp" also ends in p, so one branch serves both words and the second test chooses the
        // long form.
        SendTestSdu(RadioTypedEnds(reg, "lp"));
    } else if (RadioTypedEnds(reg, "$5?!")) {
        SetConfigFlags(ConfigFlags() | kFlagEngineering);
    } else if (RadioTypedEnds(reg, "ndeb")) {
        SetConfigFlags(0);
    } else if (RadioTypedEnds(reg, "b")) {
        g_hooks.OsStatusScreensRun();
    }
}

int SystemMessage(AppMessage* m) { return g_hooks.OsHandleSystemMessage(m); }

// The callbacks that the screen code uses while these screens are open; RadioShowStatusScreens
// installs and removes them.
const RadioScreenHost kHost = {Typed, SystemMessage};

// ---- sub-screens ----

int RadioStatusScreen() {
    // Without the engineering flag the screen returns at once as if the user had left it, and the
    // main loop simply draws the main screen again.
    if (!Engineering()) return kStepLeft;
    int selection = 0, top = 0;
    for (;;) {
        uint8_t info[33] = {};
        RadioQueryInfo(info, sizeof info, 5);
        // Picked from the class 5 answer in the order of kStatusLabels. Byte 6 is passed over, and
        // the 16-bit value after it starts at the odd offset 7. A query that fills nothing leaves
        // zeros, because info is cleared first.
        uint32_t values[12] = {Get16(info),
                               Get16(info + 2),
                               info[4],
                               info[5],
                               Get16(info + 7),
                               info[9],
                               info[10],
                               info[11],
                               info[12],
                               RadioCurrentState(),
                               RadioBatteryGateOpen() ? 1u : 0u,
                               0};
        RadioScreenClear();
        char title[40];
        // The second number is printed in hexadecimal, so 73 appears as 49 and the title reads
        // "Radio Status 03.49 (12480)".
        OsSprintf(title, sizeof title, "Radio Status %02X.%02X (%d)", 3, 73, 12480);
        RadioScreenTitle(title);
        for (int i = 0; i < 12; ++i) {
            RadioScreenText(i, 0, kStatusLabels[i]);
            RadioScreenRightf(i, 0, "%08X", unsigned(values[i]));
        }
        int r = RadioListScreenStep(0, 12, &selection, &top);
        // Results other than leaving or a consumed message fall through to a new query and a full
        // redraw, which is how the values stay current.
        if (r == kStepLeft || r == kStepConsumed) return r;
    }
}

struct RoamContext {
    const uint8_t* bytes;
    int page;
};

// Paints one entry for either page of BaseStationsScreen. Entries are 10 bytes on page 0 and 11 on
// page 1, the same sizes that the screen divides by to count rows.
void PaintRoamRow(int row, int screen_row, void* context) {
    auto* c = static_cast<RoamContext*>(context);
    char time[12];
    if (c->page == 0) {
        const uint8_t* e = c->bytes + row * 10;
        const int xs[5] = {0, 11, 22, 33, 48};
        // The first four bytes are shown in reverse order, 3 down to 0, followed by byte 4.
        const int at[5] = {3, 2, 1, 0, 4};
        for (int i = 0; i < 5; ++i) RadioScreenTextf(screen_row, xs[i], "%02X", e[at[i]]);
        // The right margin depends on the screen width so that the number stays clear of the time
        // column at 92.
        RadioScreenRightf(screen_row, RadioScreenWidth() >= 160 ? 76 : 48, "%d", int(Signed(e[5])));
        RadioTimeOfDay(Get32(e + 6), time, sizeof time);
        RadioScreenText(screen_row, 92, time);
    } else {
        const uint8_t* e = c->bytes + row * 11;
        RadioScreenTextf(screen_row, 0, "%02X", e[3]);
        RadioScreenTextf(screen_row, 11, "%02X", e[2]);
        RadioScreenText(screen_row, 25, Pick(kRoamReasons, e[4]));
        RadioScreenText(screen_row, 44, Pick(kRoamResults, e[5]));
        RadioScreenRightf(screen_row, RadioScreenWidth() >= 160 ? 71 : 43, "%d", int(Signed(e[6])));
        RadioTimeOfDay(Get32(e + 7), time, sizeof time);
        RadioScreenText(screen_row, 92, time);
    }
}

int BaseStationsScreen() {
    if (!Engineering()) return kStepLeft;
    // Owned by this function until the single free after the loop, so the loop must be left by
    // break and not by return.
    auto* buffer = static_cast<uint8_t*>(g_hooks.OsMalloc(1024));
    if (!buffer) return kStepNothing;
    int page = 0, r;
    // Each page keeps its own selection and scroll position, so a click to the other page and back
    // returns to the same row.
    int selection[2] = {0, 0}, top[2] = {0, 0};
    for (;;) {
        int length = RadioQueryInfo(buffer, 1024, page == 0 ? 12 : 13);
        RoamContext c{buffer, page};
        // Whole entries only: 35 bytes on page 0 make 3 rows. An error or an empty answer makes an
        // empty list.
        int count = length > 0 ? length / (page == 0 ? 10 : 11) : 0;
        r = RadioListScreen(page == 0 ? "Base       Age dBm  Time" : "Roam Reason   dBuV Time", PaintRoamRow, &c, count,
                            &selection[page], &top[page]);
        if (r == kStepClick) page ^= 1;
        else if (r == kStepLeft || r == kStepConsumed) break;
    }
    g_hooks.OsFree(buffer);
    return r;
}

// One pass of UsageScreen, joined from three queries: each counter remembers the query it came
// from, and the sums serve as the base for its percentage.
struct UsageContext {
    int page;
    uint32_t counters[32];
    int group_of[32];
    uint32_t group_sum[3];
    int first_group_rows;
};

void PaintUsageRow(int row, int screen_row, void* context) {
    auto* c = static_cast<UsageContext*>(context);
    const char* label = c->page == 0 ? (row < Count(kUsageLabels) ? kUsageLabels[row] : "")
                                     : (row < Count(kPsLabels) ? kPsLabels[row] : "");
    RadioScreenText(screen_row, 0, label);
    uint32_t v = c->counters[row];
    // Group 0 holds plain counts. The other groups hold times in hundredths of a second: 1234 is
    // shown as "12.34s", with its share of the group's sum at the right edge.
    if (c->group_of[row] == 0) {
        RadioScreenRightf(screen_row, 0, "%u", unsigned(v));
        return;
    }
    RadioScreenRightf(screen_row, RadioScreenWidth() >= 160 ? 42 : 35, "%d.%02ds", int(v / 100), int(v % 100));
    int32_t p = RadioPercentHundredths(int32_t(v), int32_t(c->group_sum[c->group_of[row]]));
    RadioScreenRightf(screen_row, 0, "%d.%02d%%", int(p / 100), int(p % 100));
}

int UsageScreen() {
    if (!Engineering()) return kStepLeft;
    int page = 0, r;
    int selection[2] = {0, 0}, top[2] = {0, 0};
    for (;;) {
        // Cleared on every pass, because the group sums are built up by addition and would
        // otherwise grow with each redraw.
        UsageContext c{};
        c.page = page;
        int rows = 0;
        const int classes[2][3] = {{6, 7, 8}, {9, 10, 11}};
        for (int g = 0; g < 3; ++g) {
            uint8_t buffer[64];
            int length = RadioQueryInfo(buffer, sizeof buffer, classes[page][g]);
            // Stops at the last whole 4-byte counter and at 32 rows, the size of the arrays. A
            // negative length adds no rows.
            for (int i = 0; i + 4 <= length && rows < 32; i += 4) {
                c.counters[rows] = Get32(buffer + i);
                c.group_of[rows] = g;
                c.group_sum[g] += c.counters[rows];
                ++rows;
            }
        }
        r = RadioListScreen(page == 0 ? "RF Usage Profile" : "PS Statistics", PaintUsageRow, &c, rows, &selection[page],
                            &top[page]);
        if (r == kStepClick) page ^= 1;
        else if (r == kStepLeft || r == kStepConsumed) return r;
    }
}

void PaintNetworkRow(int row, int screen_row, void* context) {
    auto* t = static_cast<NetworkTable*>(context);
    // One byte more than is copied, so a name that fills all ten bytes is still terminated.
    char name[11] = {};
    memcpy(name, t->entry(row), 10);
    RadioScreenText(screen_row, 0, name);
    if (uint32_t(row) == t->current()) RadioScreenRight(screen_row, 0, "(Current)");
}

int ChangeNetworkScreen() {
    auto* t = static_cast<NetworkTable*>(g_hooks.OsMalloc(sizeof(NetworkTable)));
    if (!t) return kStepNothing;
    int selection = 0, top = 0, r;
    for (;;) {
        // A failed read is turned into an empty table, whose count of 0 gives an empty list and
        // blocks the change below.
        if (!ReadNetworks(t)) memset(t->bytes, 0, sizeof t->bytes);
        r = RadioListScreen("Change Network", PaintNetworkRow, t, t->count(), &selection, &top);
        if (r != kStepClick) {
            if (r == kStepLeft || r == kStepConsumed) break;
            continue;
        }
        // The count is tested first, so a click on an empty list neither asks for confirmation nor
        // reads an entry.
        if (t->count() > 0 && RadioConfirm()) {
            char name[9] = {};
            memcpy(name, t->entry(selection), 8);
            RadioChangeNetworks(name);
        }
        // Confirmed or declined, a click ends this screen. kStepNothing keeps the main screen
        // open, whereas kStepConsumed would close it too.
        r = kStepNothing;
        break;
    }
    g_hooks.OsFree(t);
    return r;
}

struct PoolContext {
    int first;
};

void PaintPoolRow(int row, int screen_row, void* context) {
    auto* c = static_cast<PoolContext*>(context);
    // Rows run from the entry after the last allocated one, wrapping at the end of the pool, so
    // the last allocated entry is the bottom row.
    const SduBuffer* e = RadioSduEntry((c->first + row) % kSduEntries);
    uint8_t state = e->head.state;
    RadioScreenText(screen_row, 0, Pick(kEntryStates, state));
    if (state >= 2 && state <= 5)
        RadioScreenRightf(screen_row, RadioScreenWidth() >= 160 ? 128 : 100, "%d", e->head.owner);
    char time[12] = "00:00:00";
    // The tick is used only while the entry has holders; otherwise the time stays at zeros.
    if (e->head.holders) TickTime(e->head.tick, time, sizeof time);
    RadioScreenText(screen_row, 36, time);
    RadioScreenTextf(screen_row, 75, "%d", e->descriptor.length);
    // As many data characters as the header byte says, within the data.
    char data[41] = {};
    int n = e->descriptor.header;
    // The count is cut to the data length and then to 40, which leaves the last byte of data[] as
    // the terminator.
    if (n > e->descriptor.length) n = e->descriptor.length;
    if (n > 40) n = 40;
    memcpy(data, e->descriptor.data, size_t(n));
    RadioScreenText(screen_row, 97, data);
}

int PoolScreen() {
    if (!Engineering()) return kStepLeft;
    // Starts on the bottom row, the most recently allocated entry.
    int selection = kSduEntries - 1, top = 0, r;
    for (;;) {
        // Worked out anew on each pass, since allocations go on while the screen is open and move
        // the starting point.
        PoolContext c{(RadioSduLastAllocated() + 1) % kSduEntries};
        r = RadioListScreen("Status  Time     Size Header", PaintPoolRow, &c, kSduEntries, &selection, &top);
        if (r == kStepLeft || r == kStepConsumed) return r;
    }
}

int ProfileHistoryScreen() {
    for (;;) {
        char text[96] = {};
        // One byte is kept back so that the cleared buffer always ends the text. This screen does
        // not ask for the engineering flag.
        RadioQueryInfo(text, sizeof text - 1, 15);
        RadioScreenClear();
        RadioScreenTitle("Profile History");
        RadioScreenText(0, 0, text);
        int selection = 0, top = 0;
        int r = RadioListScreenStep(kStepNoHighlight, 1, &selection, &top);
        if (r == kStepLeft || r == kStepConsumed) return r;
    }
}

// An entry is 4 bytes: the designator in two, the attribute byte, and a byte whose low two bits
// choose the protocol.
void PaintChannelRow(int row, int screen_row, void* context) {
    const uint8_t* e = static_cast<const uint8_t*>(context) + row * 4;
    uint16_t designator = Get16(e);
    uint32_t hz = FrequencyHz(designator);
    RadioScreenTextf(screen_row, 0, "%04X", designator);
    // Whole megahertz, then the rest in units of 10 Hz: 420,012,500 Hz is shown as 420.01250.
    RadioScreenTextf(screen_row, 28, "%03u.%05u", unsigned(hz / 1000000), unsigned(hz % 1000000 / 10));
    RadioScreenText(screen_row, 77, kProtocols[e[3] & 3]);
    RadioScreenTextf(screen_row, 104, "%02X", e[2]);
}

int ChannelScreen() {
    if (!Engineering()) return kStepLeft;
    int selection = 0, top = 0;
    for (;;) {
        uint8_t channels[64];
        int length = RadioQueryInfo(channels, sizeof channels, 14);
        // At most 16 channels fit in the 64 bytes asked for.
        int r = RadioListScreen("Desg  (MHz)      Prot  Attr", PaintChannelRow, channels, length > 0 ? length / 4 : 0,
                                &selection, &top);
        if (r == kStepLeft || r == kStepConsumed) return r;
    }
}

// ---- the main screen ----

void DrawMain() {
    uint8_t s[RADIO_INFO_STATUS_BYTES] = {};
    RadioQueryInfo(s, sizeof s, 1);
    RadioScreenClear();
    RadioScreenTitle("DataTAC Radio Status");
    RadioScreenTextf(0, 0, "LLI: %08X", unsigned(Lli()));
    RadioScreenTextf(1, 0, "Base %02X Area %02X  RSSI %4d", s[4], s[3], int(Signed(s[0])));
    const char* condition = nullptr;
    bool coverage = Get32(s + 19) & 1;
    // Only one condition is shown, the most basic first: a radio that is off hides a low battery,
    // and either hides missing coverage.
    if (!RadioStateIsOn()) condition = kConditions[2];
    else if (!RadioBatteryGateOpen()) condition = kConditions[1];
    else if (!coverage) condition = kConditions[0];
    if (condition) RadioScreenText(1, 76, condition);
    uint16_t designator = Get16(s + 5);
    uint32_t hz = FrequencyHz(designator);
    // The rest is in units of 100 Hz here, so 420,012,500 Hz is shown as 420.0125.
    RadioScreenTextf(2, 0, "Ch %04X Rx %03u.%04uMHz %s", designator, unsigned(hz / 1000000),
                     unsigned(hz % 1000000 / 100), kProtocols[s[8] & 3]);
    const char* mode;
    if (coverage) {
        uint32_t ps = Get32(s + 15);
        // A mode above 3 is shown as "PS1", which also keeps the index inside the table.
        mode = ps <= 3 ? kModes[ps] : kModes[1];
    } else {
        uint8_t info5[33] = {};
        RadioQueryInfo(info5, sizeof info5, 5);
        mode = (info5[4] & 2) ? kModes[4] : kModes[5];
    }
    uint16_t coded = Get16(s + 9);
    // The coded value is split into its two bytes: 0x0305 is shown as 3.05.
    RadioScreenTextf(3, 0, "%s %02X %02X %X.%02X %s", CurrentNetworkByte13() == 1 ? "Net5" : "Net4", s[1], s[2],
                     unsigned(coded >> 8), unsigned(coded & 0xFF), mode);
    uint8_t info4[5] = {};
    RadioQueryInfo(info4, sizeof info4, 4);
    RadioScreenTextf(4, 0, "Base %02X Area %02X HSSI %4d", info4[3], info4[2], int(Signed(info4[4])));
    char text16[96] = {};
    RadioQueryInfo(text16, sizeof text16 - 1, 16);
    RadioScreenRight(5, 0, text16);
}

// Maps the selected row of the main screen to its sub-screen and passes on how that screen ended.
int OpenSubScreen(int row) {
    switch (row) {
        case 0:
            return RadioStatusScreen();
        case 1:
            return BaseStationsScreen();
        case 2:
            return UsageScreen();
        case 3:
            return ChangeNetworkScreen();
        case 4:
            return PoolScreen();
        case 5:
            return ProfileHistoryScreen();
        case 6:
            return ChannelScreen();
        default:
            return kStepNothing;
    }
}
}  // namespace

void RadioStatusScreensReset() { g_screens = ScreensState{}; }

void RadioShowStatusScreens() {
    SetConfigFlags(ConfigFlags() | kFlagScreensOpened);
    // Set before the first step so that typed words already work on the main screen, and taken
    // away again after the loop. All exits must therefore go through the end of this function.
    RadioScreenSetHost(&kHost);
    int selection = 0, top = 0;
    for (;;) {
        DrawMain();
        int r = RadioListScreenStep(kStepKeysWait, 7, &selection, &top);
        if (r == kStepLeft || r == kStepConsumed) break;
        // A sub-screen that was merely left returns here to the main screen. One that ended with a
        // consumed message closes the main screen as well.
        if (r == kStepClick && OpenSubScreen(selection) == kStepConsumed) break;
    }
    RadioScreenSetHost(nullptr);
}
