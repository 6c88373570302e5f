// The Mobitex radio status screens on the radio status screens' frame
// (os/radio/status_frame.h): the main screen, its six sub-screens and the
// typed words.
#include "os/radio/mobitex/status_screens.h"

#include <cctype>
#include <cstdarg>
#include <cstring>

#include "oro_lcd.h"
#include "oro_codes.h"
#include "oro_model.h"
#include "oro_radio_mobitex.h"
#include "oro_sys.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/format.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/rf_profile.h"
#include "os/radio/mobitex/trace_ids.h"
#include "os/radio/status_frame.h"
#include "os/storage/config_block.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_SCREENS;
constexpr uint32_t kFlagEngineering = 0x20;
constexpr int kMainRows = 7;
// "Base  1 Area  2 " is 16 characters long, so index 16 is where "Rssi" begins; the replacement
// text and its terminator overwrite everything from there.
constexpr int kRowFromBattery = 16;  // row 1 is replaced from its 17th character
constexpr bool kHandheld = kDeviceType == 3;
constexpr int kProfileTimeOffset = kHandheld ? 42 : 35;
// Taken off each right-hand offset in PaintHistoryRow. With 28 the seconds column moves from 28 to
// 0, the right edge, and the number column from 138 to 110.
constexpr int kRoamShift = kHandheld ? 0 : 28;

// Indexed by the slot state. SlotRowStart turns away state 0 and states above 7, which keeps the
// index inside the table.
const char* const kSlotLabels[8] = {"", "Rx    ", "TxPend", "TxSend", "Tx    ", "TxFail", "ParmRq", "ParmRp"};
const char* const kStatusLabels[8] = {"Inactive %d", "TxDisabled %d", "RfOn %d", "RadioOn %d",
                                      "RadioHosed %d", "BuffersFull %d", "ActiveSkipNum %d", "CalMode %d"};
const char* const kAttemptLabels[9] = {"Born %d",          "Roam %d",         "Active %d",
                                       "Mode %d",          "Alert %d",        "Dteserv Reply %d",
                                       "Dteserv Info %d",  "Undistinguished %d", "Inactive %d"};
// Row n shows counter n, so the order must follow the counters. The leading digit picks the group
// name: "4Mrms" is shown as "Rx Mrms".
const char* const kProfileRows[22] = {"0Off",      "0On",        "1Stopped",   "1Idle",      "1ScnP",  "1ScnC",
                                      "1ScnL",     "1TstC",      "1TstL",      "2Missed",    "2Received", "2Addressed",
                                      "3Ignored",  "3Resynced",  "4BlksGood",  "4BlksBad",   "4Mrms",  "4MrmAttempts",
                                      "5Mrms",     "5MrmAttempts", "6Attempts", "6Contacts"};
const char* const kProfileGroups[7] = {"RF", "BMON", "SVP6", "SVPs", "Rx", "Tx", "Roam"};

// The typed characters collected so far and the values shown by the status and attempt screens.
// MobitexScreensReset clears them all together.
struct ScreensState {
    uint32_t typed;
    // Values nothing sets in these builds: the screens show them as 0.
    uint32_t fault_count;
    uint32_t fault_word;
    uint32_t status_values[8];
    uint32_t attempt_values[9];
};
ScreensState g_screens;

// Appends to a text of n characters; the length after it (unchanged when
// the addition does not fit).
int Append(char* text, int size, int n, const char* format, ...) __attribute__((format(printf, 4, 5)));
int Append(char* text, int size, int n, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int added = OsVsprintf(text + n, size - n, format, ap);
    va_end(ap);
    // A negative result means the addition did not fit. The text is cut back to its old end, so a
    // later, shorter addition can still be tried from the same n.
    if (added < 0) {
        text[n] = '\0';
        return n;
    }
    return n + added;
}

void TypeLabel(uint8_t b7, uint8_t hp_id, char* out, int size) {
    switch (b7) {
        case 1: OsSprintf(out, size, "Text "); return;
        case 2: OsSprintf(out, size, "Data "); return;
        case 3: OsSprintf(out, size, "Statu"); return;
        case 0xC7: OsSprintf(out, size, "Activ"); return;
        case 0xC8: OsSprintf(out, size, "Inact"); return;
        case 0xC9: OsSprintf(out, size, "Die  "); return;
        case 0xCA: OsSprintf(out, size, "Live "); return;
        case 0xCF: OsSprintf(out, size, "GrpLs"); return;
        case 0xD4: OsSprintf(out, size, "Time "); return;
        default:
            // Type 4 is told apart by its protocol number, so hp_id 200 gives "Hp200". That is the
            // longest label here and needs six bytes with its terminator.
            if (b7 == 4) OsSprintf(out, size, "Hp%d", int(hp_id));
            else OsSprintf(out, size, "0x%02X", unsigned(b7));
            return;
    }
}

// A label and its value: the text before the "%" on the left, the rest
// formatted with the value on the right.
void LabelRow(int screen_row, const char* label, uint32_t value) {
    // "RfOn %d" splits into "RfOn " on the left and "%d", which serves as the format on the right.
    // A label may therefore hold one int conversion at most.
    const char* percent = strchr(label, '%');
    char left[32] = {};
    size_t n = percent ? size_t(percent - label) : strlen(label);
    // Long labels are cut to 31 characters; the zeroed array supplies the terminator.
    if (n >= sizeof left) n = sizeof left - 1;
    memcpy(left, label, n);
    RadioScreenText(screen_row, 0, left);
    if (percent) RadioScreenRightf(screen_row, 0, percent, int(value));
}

// A list screen until the user leaves it; true for a click (result 1).
int ListUntil(const char* title, RadioRowPainter painter, int count, int* selection) {
    // The scroll position lives for one call only, while the selection belongs to the caller.
    // After a click the list opens again on the same row but scrolls from the top.
    int top = 0;
    for (;;) {
        int r = RadioListScreen(title, painter, nullptr, count, selection, &top);
        if (r == kStepLeft || r == kStepConsumed || r == kStepClick) return r;
    }
}

void PaintStatusRow(int row, int screen_row, void*) { LabelRow(screen_row, kStatusLabels[row], g_screens.status_values[row]); }

int RadioStatusScreen() {
    int selection = 0;
    int r;
    // A click has no action here, so it just opens the list again.
    do r = ListUntil("RadioStatus", PaintStatusRow, 8, &selection);
    while (r == kStepClick);
    return r;
}

// Roaming: the history (newest first, empty records skipped) and the base
// cache, whose pages are empty in these builds.
int HistoryRows(int order[kHistoryRecords]) {
    int n = 0;
    int current = RfProfileHistoryCurrent();
    for (int i = 0; i < kHistoryRecords; ++i) {
        // Walks backwards through the ring: with current 2 the order is 2, 1, 0, 15, 14 and so on.
        // Adding kHistoryRecords keeps the dividend from going negative.
        int index = (current - i + kHistoryRecords) % kHistoryRecords;
        if (RfProfileHistory(index).number != 0) order[n++] = index;
    }
    return n;
}

// Maps a list row to a history index. RoamingScreen fills it before showing page 0, and
// PaintHistoryRow relies on it for every row below the returned count.
int g_history_order[kHistoryRecords];

void PaintHistoryRow(int row, int screen_row, void*) {
    const int index = g_history_order[row];
    const RfHistoryRecord& h = RfProfileHistory(index);
    const int s = kRoamShift;
    RadioScreenRightf(screen_row, 138 - s, "%4d", h.number);
    RadioScreenRightf(screen_row, 125 - s, "%2d", h.base);
    RadioScreenRightf(screen_row, 111 - s, "%2d", h.area);
    RadioScreenRightf(screen_row, 102 - s, "%1d", h.values[0]);
    RadioScreenRightf(screen_row, 97 - s, "%1d", h.values[1]);
    RadioScreenRightf(screen_row, 92 - s, "%1d", h.values[2]);
    RadioScreenRightf(screen_row, 77 - s, "%02x|", h.values[3]);
    RadioScreenRightf(screen_row, 67 - s, "%02x", h.values[4]);
    // The current record holds its start tick, so its duration is still growing; the others hold
    // the finished duration. The unsigned subtraction also holds across a wrap of the tick
    // counter.
    uint32_t ticks = index == RfProfileHistoryCurrent() ? g_tick_counter - h.tick : h.tick;
    // At 100 ticks a second, 366100 ticks are 3661 seconds, shown as 01:01:01.
    uint32_t seconds = ticks / 100;
    RadioScreenRightf(screen_row, 51 - s, "%02d:", int(seconds / 3600));
    RadioScreenRightf(screen_row, 38 - s, "%02d:", int(seconds / 60 % 60));
    RadioScreenRightf(screen_row, 28 - s, "%02d", int(seconds % 60));
}

void PaintNothing(int, int, void*) {}

// A click goes from the history to page 1 and then switches between pages 1 and 2. Going back from
// either returns to the history, and only from there does it leave the screen. Each page keeps its
// own selection.
int RoamingScreen() {
    static const char* const kTitles[3] = {"Roam Ba Ar RCA RC   Duration", "Cach Ba Ar  Sig Fl Rej   RC",
                                           "ChDn AdF AdT  Sig ASig Score"};
    int page = 0;
    int selection[3] = {0, 0, 0};
    for (;;) {
        // Counted again on every pass, so records added while a list was open appear once the page
        // is opened anew.
        int count = page == 0 ? HistoryRows(g_history_order) : 0;
        int r = ListUntil(kTitles[page], page == 0 ? PaintHistoryRow : PaintNothing, count, &selection[page]);
        if (r == kStepConsumed) return r;
        if (r == kStepLeft) {
            if (page == 0) return r;
            page = 0;
            continue;
        }
        page = page == 1 ? 2 : 1;
    }
}

void PaintProfileRow(int row, int screen_row, void*) {
    const char* label = kProfileRows[row];
    RadioScreenTextf(screen_row, 0, "%s %s", kProfileGroups[label[0] - '0'], label + 1);
    int32_t value = RfProfileCounter(row);
    // Rows 0 to 8 are times in ticks and get seconds and a share; the remaining rows are plain
    // counts.
    if (row <= 8) {
        RadioScreenRightf(screen_row, kProfileTimeOffset, "%ds", int(value / 100));
        // The share is taken of the off and on times together, counters 0 and 1. It comes in
        // hundredths of a percent, so 1234 is shown as 12.34%.
        int32_t h = RadioPercentHundredths(value, RfProfileCounter(0) + RfProfileCounter(1));
        RadioScreenRightf(screen_row, 0, "%d.%02d%%", int(h / 100), int(h % 100));
    } else {
        RadioScreenRightf(screen_row, 0, "%d", int(value));
    }
}

void PaintAttemptRow(int row, int screen_row, void*) {
    LabelRow(screen_row, kAttemptLabels[row], g_screens.attempt_values[row]);
}

// Shows the usage profile, and a click switches between it and the transmit attempts.
int ProfileScreen() {
    int selection[2] = {0, 0};
    bool attempts = false;
    for (;;) {
        // Tested on every pass, so clearing the flags by typing "ndeb" inside this screen closes
        // it at the next click.
        if (!(g_config_flags & kFlagEngineering)) return kStepLeft;
        int r = attempts ? ListUntil("MPAK Tx Attempts", PaintAttemptRow, 9, &selection[1])
                         : ListUntil("RF Usage Profile", PaintProfileRow, 22, &selection[0]);
        if (r != kStepClick) return r;
        attempts = !attempts;
    }
}

// Set only while ChangeNetworkScreen shows its list; PaintNetworkRow reads it without a null
// check.
MobitexNetworks* g_networks;

void PaintNetworkRow(int row, int screen_row, void*) {
    // A name of eight characters has no terminator in the record.
    char name[kNetworkNameBytes + 1] = {};
    memcpy(name, g_networks->entries[row].name, kNetworkNameBytes);
    RadioScreenText(screen_row, 0, name);
}

// Lists the networks and asks for a change to the chosen one. Every ending except kStepConsumed
// returns kStepNothing, so the main screen simply carries on.
int ChangeNetworkScreen() {
    auto* networks = static_cast<MobitexNetworks*>(OroMalloc(sizeof(MobitexNetworks)));
    if (!networks) return kStepNothing;
    RadioGetAvailableNetworks(networks);
    g_networks = networks;
    // Counts entries up to the first with id 0, and at most ten even when the record claims more.
    int count = 0;
    while (count < 10 && count < int(networks->count) && networks->entries[count].id != 0) ++count;
    char title[32];
    OsSprintf(title, sizeof title, "Change Network (%s)", MobitexRadio().network_name);
    int selection = 0;
    int r = ListUntil(title, PaintNetworkRow, count, &selection);
    // The count is tested because an empty list can still be clicked, and then there is no entry
    // to read. The confirmation comes last, so it appears only for a real choice.
    if (r == kStepClick && count > 0 && RadioConfirm()) {
        char name[kNetworkNameBytes + 1] = {};
        memcpy(name, networks->entries[selection].name, kNetworkNameBytes);
        // The name travels in the request itself, so freeing the list is safe.
        RadioChangeNetworks(networks->entries[selection].id, name);
    }
    // Cleared before the memory is freed, so the painter's pointer does not outlive the list.
    g_networks = nullptr;
    OroFree(networks);
    return r == kStepConsumed ? r : kStepNothing;
}

// Starts one past the slot taken last and wraps round, which puts that slot in the bottom row. If
// it is slot 2, row 0 shows slot 3.
int SlotAtRow(int row) { return (MobitexLastTakenSlot() + 1 + row) % kMpakSlotCount; }

// A slot's row of either view begins with its state label and, for an MPAK
// received or sent, its traffic state and flags; null for a free slot.
const MpakSlot* SlotRowStart(int row, int screen_row) {
    const MpakSlot* s = MobitexSlot(SlotAtRow(row));
    if (s->head.holders == 0 || s->head.state == 0 || s->head.state > 7) return nullptr;
    const int state = s->head.state;
    RadioScreenText(screen_row, 0, kSlotLabels[state]);
    // Bytes 6 and 7 are header bytes, so at least eight bytes must be present. The top three bits
    // and the low four bits of byte 6 are shown: 0x62 gives "3/2".
    if ((state == kSlotReceived || state == kSlotSent) && s->length >= 8)
        RadioScreenTextf(screen_row, 15, "%d/%d", s->mpak[6] >> 5, s->mpak[6] & 0x0F);
    return s;
}

void PaintSlotRow(int row, int screen_row, void*) {
    const MpakSlot* s = SlotRowStart(row, screen_row);
    if (!s) return;
    const int state = s->head.state;
    const uint8_t* m = s->mpak;
    // A received MPAK has the owner column left blank.
    if (state != kSlotReceived) RadioScreenRightf(screen_row, 42, "%d", s->head.owner);
    // For parameter slots only the first byte is shown; they are not read as an MPAK header.
    if (state == kSlotParamRequest || state == kSlotParamReply) {
        if (s->length >= 1) RadioScreenTextf(screen_row, 90, "0x%02X", m[0]);
    } else if (s->length >= 8) {
        // The column shows the other party: the sender of a received MPAK, the addressee of one
        // going out.
        RadioScreenRightf(screen_row, 85, "%d", int(state == kSlotReceived ? MpakSender(m) : MpakAddressee(m)));
        char type[8];
        int h = MpakHeaderLength(m, s->length);
        // For type 4 the protocol number is the last byte of the header, so it is read only when
        // MpakHeaderLength gives a positive length; otherwise 0 is passed.
        TypeLabel(m[7], h > 0 && m[7] == 4 ? m[h - 1] : 0, type, sizeof type);
        RadioScreenText(screen_row, 90, type);
    }
    RadioScreenRightf(screen_row, 130, "%d", s->length);
}

void TimeOfDay(uint32_t ticks, int* hour, int* minute) {
    // There are 6000 ticks to a minute: 4530000 ticks are 755 minutes, or 12:35.
    uint32_t minutes = ticks / 6000;
    *hour = int(minutes / 60 % 24);
    *minute = int(minutes % 60);
}

void PaintSlotTimeRow(int row, int screen_row, void*) {
    const MpakSlot* s = SlotRowStart(row, screen_row);
    if (!s) return;
    const int state = s->head.state;
    const uint8_t* m = s->mpak;
    MpakHeader h;
    // The header is read only after a successful decode of a received class 0 MPAK. Other slots
    // have no network time to show and get dashes.
    if (state == kSlotReceived && MpakClass(m) == 0 && MpakDecode(m, s->length, &h, nullptr) >= 0)
        RadioScreenTextf(screen_row, 40, "%2d:%02d", h.hour, h.minute);
    else
        RadioScreenText(screen_row, 40, "-----");
    // The slot's tick as a time of day.
    uint32_t now = g_hooks.OsTicksSinceMidnight();
    int hour, minute;
    // The slot's age is taken off the present time of day. At 360000 ticks (1:00), a slot 30000
    // ticks old gives 330000, or 0:55.
    TimeOfDay(now - (g_tick_counter - s->head.tick), &hour, &minute);
    RadioScreenTextf(screen_row, 80, "%2d:%02d", hour, minute);
}

// A click switches between the address view and the time view of the same slots. The flag also
// serves as index, so each view keeps its own selection.
int SlotsScreen() {
    int selection[2] = {0, 0};
    bool times = false;
    for (;;) {
        char title[40];
        if (times) {
            int hour, minute;
            // The time in the title is read when the view opens and stands still until the next
            // click, as ListUntil repeats the same title.
            TimeOfDay(g_hooks.OsTicksSinceMidnight(), &hour, &minute);
            OsSprintf(title, sizeof title, "Status MobiTime LuTime %2d:%02d", hour, minute);
        } else {
            OsSprintf(title, sizeof title, "Status App    MAN  Type Size");
        }
        int r = ListUntil(title, times ? PaintSlotTimeRow : PaintSlotRow, kMpakSlotCount, &selection[times]);
        if (r != kStepClick) return r;
        times = !times;
    }
}

// The ring, a character and a following lower-case letter or digit as one
// unit; a unit that would pass the right edge starts a new line.
int ProfileStringScreen() {
    // Each pass reads the ring afresh, so a click refreshes the screen.
    for (;;) {
        RadioScreenClear();
        RadioScreenTitle("Profile String");
        char ring[kProfileRingBytes + 1];
        RfProfileLastEvents(ring, kProfileRingBytes);
        const int width = RadioScreenWidth();
        int x = 0, row = 0;
        for (int i = 0; i < kProfileRingBytes && row < 20;) {
            char unit[3] = {ring[i], 0, 0};
            int n = 1;
            // "OnRm" splits into "On" and "Rm", and a capital always starts a new unit. The casts
            // matter because islower and isdigit are undefined for negative char values.
            if (i + 1 < kProfileRingBytes && (islower(uint8_t(ring[i + 1])) || isdigit(uint8_t(ring[i + 1])))) {
                unit[1] = ring[i + 1];
                n = 2;
            }
            int w = LcdGetStringWidth(unit, LCD_FONT_8HIGH, n);
            // The width is tested before drawing, so a two-character code is not torn across
            // lines. The loop above stops once row 20 is reached.
            if (x + w > width) {
                x = 0;
                ++row;
            }
            RadioScreenText(row, x, unit);
            x += w;
            i += n;
        }
        int selection = 0, top = 0;
        int r = RadioListScreenStep(kStepKeysWait | kStepClickWait | kStepNoHighlight, 0, &selection, &top);
        if (r == kStepLeft || r == kStepConsumed) return r;
    }
}

void PaintMainRow(int row, int screen_row, void*) {
    const MobitexApiView a = MobitexApi();
    const MobitexStatus& s = a.status;
    const MobitexRadioSide& r = MobitexRadio();
    char text[64];
    switch (row) {
        case 0:
            // The traffic number is kept in tenths: 123 is shown as 12.3.
            RadioScreenTextf(screen_row, 0, "MAN: %8d TrafNum %d.%01d", int(a.own_man), a.traffic_number / 10,
                             a.traffic_number % 10);
            return;
        case 1: {
            // The byte is signed, so 30 gives -83 and 0xF6 gives -123. Coverage is not considered
            // here, unlike in MobitexRssiDbm, so a byte of 0 is shown as -113.
            int rssi = int(int8_t(s.rssi)) - 113;
            OsSprintf(text, sizeof text, "Base %2d Area %2d Rssi %4ddBm", s.base, s.area, rssi);
            // A radio that is off takes precedence over the battery gate, as there is room for one
            // text only.
            if (a.radio_state == 0) strcpy(text + kRowFromBattery, "Radio Off");
            else if (a.battery_gate != 0) strcpy(text + kRowFromBattery, "Low Batt ");
            RadioScreenText(screen_row, 0, text);
            return;
        }
        case 2: {
            // 935012500 Hz is shown as 935.0125MHz: the remainder 12500 is divided by 100 and
            // padded to four digits. The mask keeps the low 13 bits of the first channel.
            uint32_t hz = RadioChannelToHz(s.channel);
            RadioScreenTextf(screen_row, 0, "Ch (%04d, %04d) %d.%04dMHz", s.first_channel & 0x1FFF, s.channel,
                             int(hz / 1000000), int(hz % 1000000 / 100));
            return;
        }
        case 3: {
            // Asks the radio side for the current network; its id is the high half of data word 1,
            // so 0xB4330000 is shown as B433.
            KernelMessage q{};
            MobitexRadioInfo(&q, kInfoNetwork, nullptr, 0, nullptr);
            int n = Append(text, sizeof text, 0, "Net %04X ", unsigned(q.data[1] >> 16));
            if (!(s.word & kStatusAlive)) n = Append(text, sizeof text, n, "Die ");
            if (!(s.word & kStatusRegistered)) n = Append(text, sizeof text, n, "Expr ");
            // No space follows, because the next piece completes the word: "NoGrpLst" without a
            // group list, "GrpLst" with one.
            if (!(s.word & kStatusGroupList)) n = Append(text, sizeof text, n, "No");
            Append(text, sizeof text, n, "GrpLst ");
            RadioScreenText(screen_row, 0, text);
            return;
        }
        case 4: {
            int n = Append(text, sizeof text, 0, "TxPow %ddBm ", 0);
            if (a.in_flight >= 0) n = Append(text, sizeof text, n, "MIR ");
            if (g_screens.fault_count) n = Append(text, sizeof text, n, "Flt %d ", int(g_screens.fault_count));
            if (s.word & kStatusTxKilled) Append(text, sizeof text, n, "TxKill ");
            RadioScreenText(screen_row, 0, text);
            return;
        }
        case 5: {
            // Twenty characters and the zero RfProfileLastEvents writes behind them.
            char events[21];
            RfProfileLastEvents(events, 20);
            RadioScreenRight(screen_row, 0, events);
            return;
        }
        case 6: {
            int n = 0;
            text[0] = '\0';
            if (g_screens.fault_word) n = Append(text, sizeof text, n, "%04x ", unsigned(g_screens.fault_word));
            n = Append(text, sizeof text, n, "FF %d/%d ", 0, 0);
            if (a.rx_stopped) Append(text, sizeof text, n, "StopRx ");
            RadioScreenText(screen_row, 0, text);
            (void)r;
            return;
        }
        default: return;
    }
}

// Hands over the address of a local message, which is valid only until RadioSetup returns. Data
// word 1 is 0 unless the caller gives a value.
void ForwardMessage(uint32_t selector, uint16_t code, uintptr_t word1 = 0) {
    KernelMessage k{};
    k.code = code;
    k.data[1] = word1;
    RadioSetup(selector, intptr_t(&k));
}

// Sends a text of the letter p, one byte or a hundred, addressed to the device's own MAN.
void SendTestMpak(bool long_form) {
    char data[100];
    memset(data, 'p', sizeof data);
    MpakHeader h{};
    h.addressee = MobitexApi().own_man;
    h.type = MPAK_TYPE_TEXT;
    RadioSendMpak(&h, data, long_form ? int(sizeof data) : 1);
}

int SystemMessage(AppMessage* m) { return g_hooks.OsHandleSystemMessage(m); }

// Installed by MobitexStatusScreens, so typed words reach MobitexScreensTyped on the sub-screens
// as well.
const RadioScreenHost kHost = {MobitexScreensTyped, SystemMessage};

int SubScreen(int row) {
    switch (row) {
        case 0: return RadioStatusScreen();
        case 1: return RoamingScreen();
        case 2: return ProfileScreen();
        case 3: return ChangeNetworkScreen();
        case 4: return SlotsScreen();
        case 5: return ProfileStringScreen();
        default: return kStepNothing;
    }
}
}  // namespace

void MobitexScreensReset() { g_screens = ScreensState{}; }

// Adds one character to the collected word and acts as soon as its end matches a command. The
// first match wins, so the order counts: "ndeb" stands before "b", which it also ends in.
void MobitexScreensTyped(uint32_t character) {
    uint32_t c = character & 0xFF;
    // Capitals are folded to lower case first, so a command matches in either case.
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    uint32_t r = RadioTypedPush(&g_screens.typed, c);
    if (RadioTypedEnds(r, "off")) {
        g_hooks.OsRadioOnOff(0);
    } else if (RadioTypedEnds(r, "on")) {
        g_hooks.OsRadioOnOff(1);
    } else if (RadioTypedEnds(r, "p")) {
        // Both forms end in p, so the longer one is told apart here: "lp" sends the hundred-byte
        // text.
        SendTestMpak(RadioTypedEnds(r, "lp"));
    } else if (RadioTypedEnds(r, "clst")) {
        RfProfileResetTimes();
        g_screens.fault_count = 0;
        MobitexClearFreeSlotStates();
    } else if (r == ORO_ENGINEERING_CODE) {
        g_config_flags |= kFlagEngineering;
        g_hooks.OsSaveConfigFlags();
    } else if (RadioTypedEnds(r, "ndeb")) {
        // Clears the whole flag word, not just the engineering bit.
        g_config_flags = 0;
        g_hooks.OsSaveConfigFlags();
    } else if (((r >> 8) & 0xFFFF) == RadioWord("sk", 2)) {
        // The two characters before the last one are "sk" and the last is the digit: "sk3" passes
        // 3. The character is not checked to be a digit.
        RadioRequestSkipnum(nullptr, int(c) - '0');
    } else if (RadioTypedEnds(r, "acc")) {
        RadioAccelerateRetries();
    } else if (RadioTypedEnds(r, "lock")) {
        ForwardMessage(RadioOptForwardRelay, 231);
    } else if (RadioTypedEnds(r, "roam")) {
        ForwardMessage(RadioOptForwardRelay, 226);
    } else if (RadioTypedEnds(r, "scan")) {
        ForwardMessage(RadioOptForwardRelay, 232);
    } else if (RadioTypedEnds(r, "rej")) {
        // Two messages, and code 225 with its value 8 goes ahead of code 241.
        ForwardMessage(RadioOptForwardRelay, 225, 8);
        ForwardMessage(RadioOptForwardRelay, 241);
    } else if (RadioTypedEnds(r, "txki")) {
        ForwardMessage(RadioOptForwardRadio, 502);
    } else if (RadioTypedEnds(r, "txen")) {
        ForwardMessage(RadioOptForwardRadio, 503);
    } else if (RadioTypedEnds(r, "b")) {
        g_hooks.OsStatusScreensRun();
    }
}

// Repaints the main rows on every pass and opens the sub-screen of a clicked row. Row 6 has none,
// hence the limit of 6. A sub-screen ends this loop only with kStepConsumed; any other result
// comes back to the main screen with its selection kept.
void MobitexStatusScreens() {
    RadioScreenSetHost(&kHost);
    int selection = 0, top = 0;
    for (;;) {
        RadioScreenClear();
        RadioScreenTitle("Mobitex2 Radio Status");
        for (int row = 0; row < kMainRows; ++row) PaintMainRow(row, row, nullptr);
        int r = RadioListScreenStep(kStepKeysWait, kMainRows, &selection, &top);
        if (r == kStepLeft || r == kStepConsumed) break;
        if (r == kStepClick && selection < 6 && SubScreen(selection) == kStepConsumed) break;
    }
    TRACE0();
}
