// The device status screens: a summary list whose rows open the detail
// pages, moved through with the trackwheel, ended with Backspace, Escape,
// Enter or a press before anything is selected.
#include "os/services/status_screens/status_screens.h"

#include <cstdarg>

#include "oro_alert.h"
#include "oro_codes.h"
#include "oro_keypad.h"
#include "oro_model.h"
#include "oro_power.h"
#include "oro_sys.h"
#include "os/display/display.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/format.h"
#include "os/kernel/format_api.h"
#include "os/kernel/heap.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/os_version.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/serial/serial_status.h"
#include "os/services/alerts/alerts.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "os/services/power/power_model.h"
#include "os/services/status_screens/trace_ids.h"
#include "os/storage/config_block.h"
#include "os/storage/db_api.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
// Draws a screen, waits for a message and acts on it, in a loop that a typed command or the system
// handler ends. DrawPage picks the summary or the open page from g_screens.loop; KeypadMessage
// changes that state and answers with an Outcome that decides whether the message also goes to
// OsHandleSystemMessage. Typed characters collect in a four-byte word that TypedCommand compares
// with its commands. Formatted text passes through the single buffer g_text, so one text must be
// on the display before the next is formatted.
static constexpr uint32_t kTraceModule = TRACE_MODULE_STATUS_SCREENS;
constexpr bool kPager = kLcdWidth != 160;
constexpr int kRight = kLcdWidth;           // right-aligned values end here
constexpr int kRightInner = kLcdWidth - 1;  // the file system page's second column
constexpr int kTitleLineY = 8;
constexpr int kSummaryRows = 8;
constexpr int kBandHeight = 9;
constexpr int kTextBytes = 127;
constexpr int kInvert = 5;
constexpr uint32_t kAltBit = 0x01;
constexpr int kOneShot = 2;
constexpr const char* kBanner = "Tarn 2.5.5";
constexpr int kNotifySlotsShown = 4;

// Configuration flags the screens show and set.
constexpr uint32_t kFlagScreensOpened = 0x01;
constexpr uint32_t kFlagDbj = 0x02;
constexpr uint32_t kFlagHcat = 0x08;
constexpr uint32_t kFlagWpup = 0x10;
constexpr uint32_t kFlagEngineering = 0x20;
constexpr uint32_t kFlagDebug = 0x40;

// The values double as selection numbers, so their order must stay that of the rows DrawSummary
// prints below the title: the battery at kStatusRows[1] is 0, WatchPuppy at kStatusRows[7] is 6.
enum Page { kPageBattery, kPageBuild, kPageMemory, kPagePort0, kPagePort1, kPageFileSystem, kPageWatchPuppy };

struct ScreensState {
    StatusLoopState loop{-1, false, 0};
    uint32_t adjust_count = 0;  // a counter nothing raises
};
ScreensState g_screens;

// Shared by the formatted line routines and DrawWatchPuppy. A string argument that points into it
// would be overwritten while it is being formatted.
char g_text[kTextBytes];

void Format(const char* format, va_list args) { OsVsprintf(g_text, sizeof g_text, format, args); }

void SaveFlags() { g_hooks.OsSaveConfigFlags(); }

void Title(const char* text) { OsStatusLine(0, text); }

// A port the serial code does not know reads as closed, with no rings.
SerialPortStatus PortStatus(int port) {
    SerialPortStatus p{};
    if (!g_hooks.SerialGetPortStatus(port, &p)) {
        // Drops whatever a failed call may have left in p. The owner must then become -1, because
        // DrawSummary counts owner 0 as open.
        p = SerialPortStatus{};
        p.owner = -1;
    }
    return p;
}

// Summary: title, battery, build, memory, the two ports, file system and
// the watchdog; the selected row inverted.
void DrawSummary() {
    const uint32_t f = g_config_flags;
    OsStatusPrintf(0, "Device status    %s%s%s", (f & kFlagDebug) ? "DBG " : "", (f & kFlagEngineering) ? "DP  " : "",
                   (f & kFlagDbj) ? "DBJ" : "");
    OsStatusBatterySummary(kStatusRows[1]);
    OsStatusPrintf(kStatusRows[2], "Build: %s %s", kBanner, __DATE__);
    OsStatusPrintf(kStatusRows[3], "Free mem: %d bytes", int(OsHeapGetStatistics()->free_bytes));
    for (int port = 0; port < 2; ++port)
        OsStatusPrintf(kStatusRows[4 + port], "Comm Port %d %s", port, PortStatus(port).owner >= 0 ? "Open" : "Closed");
    OsStatusLine(kStatusRows[6], "File system");
    OsStatusLine(kStatusRows[7], "WatchPuppy");
    const int selection = g_screens.loop.selection;
    if (selection >= 0) {
        // The band height of 9 matches the spacing of kStatusRows: selection 3 gives 3 * 9 + 10 =
        // 37, which is kStatusRows[4], the row of port 0. The band comes after the text because it
        // inverts what is already drawn.
        const int y = selection * kBandHeight + kStatusRows[1];
        OsLcdRasterOp(kInvert, kLcdWidth, kBandHeight, nullptr, 0, y, nullptr, 0, y);
    }
}

void DrawBuild() {
    Title("Build Info");
    const uint32_t t = g_tick_counter;
    // The divisors take 100 ticks to the second: t = 1234567 gives 3 hours, 205 % 60 = 25 minutes
    // and 12345 % 60 = 45 seconds, shown as 3:25:45.
    OsStatusPrintf(9, "Up For: %d:%02d:%02d", int(t / 360000), int(t / 6000 % 60), int(t / 100 % 60));
    // Net and MM are fixed zeros. The second Adj figure is kept in g_device, not in the state of
    // the screens, so StatusScreensReset leaves it alone.
    OsStatusPrintf(17, "Adj: %d/%d Net: %d MM: %d", int(g_screens.adjust_count), int(g_device.largest_lateness), 0, 0);
    // The version is packed one part to a byte, the highest byte first: 0x01020304 would show as
    // 1.2.3.4.
    OsStatusPrintf(33, "Ver: %d.%d.%d.%d  %s", int(kOsVersion >> 24), int(kOsVersion >> 16 & 0xFF),
                   int(kOsVersion >> 8 & 0xFF), int(kOsVersion & 0xFF), kBanner);
    OsStatusPrintf(41, "Date: %s", __DATE__);
    OsStatusPrintfAt(84, 41, 0, "%s", __TIME__);
    OsStatusPrintf(49, "HW %04x", unsigned(kHardwareId));
}

void DrawMemory() {
    const HeapStatistics& h = *OsHeapGetStatistics();
    Title("Memory");
    OsStatusLine(10, "Alloc'd:");
    OsStatusPrintfAt(kRight, 10, LCD_RIGHT, "%d bytes", int(h.used_bytes));
    OsStatusPrintfAt(kRight, 19, LCD_RIGHT, "%d blocks", int(h.used_count));
    OsStatusLine(38, "Free:");
    OsStatusPrintfAt(kRight, 38, LCD_RIGHT, "%d bytes", int(h.free_bytes));
    OsStatusPrintfAt(kRight, 47, LCD_RIGHT, "%d blocks", int(h.free_count));
    OsStatusPrintfAt(kRight, 56, LCD_RIGHT, "largest %d and %d", int(h.largest_free), int(h.second_largest_free));
}

void DrawPort(int port) {
    const SerialPortStatus p = PortStatus(port);
    OsStatusPrintf(0, "Comm %d", port);
    // The task table is indexed only after OsTaskLive has accepted the number; a port whose owner
    // has ended reads as closed here.
    if (p.owner > 0 && OsTaskLive(p.owner))
        OsStatusPrintf(9, "by %s", g_tasks[p.owner].name ? g_tasks[p.owner].name : "?");
    else OsStatusLine(9, "Closed");
    OsStatusPrintf(17, "Buff: Tx %d, Rx %d", int(p.tx_ring_bytes), int(p.rx_ring_bytes));
    for (int slot = 0; slot < kNotifySlotsShown; ++slot) {
        const uint32_t pattern = p.notify_pattern[slot];
        const int32_t task = p.notify_task[slot];
        // A zero pattern marks a slot with nothing to show. Its row stays blank, since y follows
        // the slot number and not the count of slots drawn: slot 2 is at 33 + 16 = 49 either way.
        if (pattern == 0) continue;
        const int y = 33 + 8 * slot;
        const char* name = OsTaskLive(task) && g_tasks[task].name ? g_tasks[task].name : "?";
        // Confines the name to 80 columns, so that a long one cannot run into the pattern bytes,
        // which start at column 83.
        OsLcdSetTextWindow(0, y, 80, 8);
        OsLcdPutStringXY(0, 0, name, -1, 0);
        // Text positions count from the window's corner, so the whole screen has to be restored
        // before the bytes are placed by screen coordinates.
        OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
        const int columns[4] = {83, 95, 107, 119};
        // Lowest byte first: the pattern 0x00000D0A prints as 0a 0d 00 00.
        for (int b = 0; b < 4; ++b) OsStatusPrintfAt(columns[b], y, 0, "%02x", unsigned(pattern >> (8 * b) & 0xFF));
    }
}

void DrawFileSystem() {
    // Only elements 1 and 3 are shown. Zeroing the array makes an element that the call leaves
    // alone print as 0.
    uint32_t info[4] = {};
    OsDbFileSysInfo(info);
    Title("File System");
    // Both labels are one string, so the value rows 12 and 20 rely on a line feed of 8 pixels,
    // that of the font OsStatusScreensRun selects. The same holds for rows 32 and 40 below.
    OsStatusLine(12, "Free Space\nFree Handles");
    OsStatusPrintfAt(kRight, 12, LCD_RIGHT, "%d", int(OsDbFreeSpace()));
    OsStatusPrintfAt(kRight, 20, LCD_RIGHT, "%d", int(OsDbFreeRec()));
    OsStatusLine(32, "Sectors\nGC's");
    OsStatusPrintfAt(kRightInner, 32, LCD_RIGHT, "%d", int(info[1]));
    OsStatusPrintfAt(kRightInner, 40, LCD_RIGHT, "%d", int(info[3]));
}

void DrawWatchPuppy() {
    Title("WatchPuppy");
    bool any = false;
    // Each entry starts on a new line; the first one below the title line.
    OsLcdPutStringXY(0, 2, "", -1, LCD_WRAP);
    for (int task = 0; task < kTaskSlots; ++task) {
        if (g_task_side.overruns[task] == 0) continue;
        any = true;
        // Formatted here and not by OsStatusPrintf, which would put each entry at a fixed row;
        // these follow the cursor and may wrap.
        OsSprintf(g_text, sizeof g_text, "\n%d: %uX max%u %s", task, unsigned(g_task_side.overruns[task]),
                  unsigned(g_task_side.longest_run_ms[task]), g_tasks[task].name ? g_tasks[task].name : "?");
        OsStatusText(g_text);
    }
    if (!any) OsStatusLine(20, "All clean");
}

// Repaints everything from the loop state, so the message code only has to change that state. A
// case that returns has drawn its page; one that breaks falls back to the summary.
void DrawPage() {
    OsLcdClearDisplay();
    OsLcdDrawLine(LCD_MODE_SET, 0, kTitleLineY, kLcdWidth, kTitleLineY);
    StatusLoopState& s = g_screens.loop;
    if (s.page_open) {
        switch (s.selection) {
            case kPageBattery:
                OsStatusBatteryPage();
                return;
            case kPageBuild:
                // Without the engineering flag the Build row opens nothing.
                if (g_config_flags & kFlagEngineering) {
                    DrawBuild();
                    return;
                }
                break;
            case kPageMemory:
                DrawMemory();
                return;
            case kPagePort0:
                DrawPort(0);
                return;
            case kPagePort1:
                DrawPort(1);
                return;
            case kPageFileSystem:
                DrawFileSystem();
                return;
            case kPageWatchPuppy:
                DrawWatchPuppy();
                return;
            default:
                break;
        }
        // Keeps the state in step with the summary about to be drawn; otherwise the next wheel
        // press would close a page that was never shown.
        s.page_open = false;
    }
    DrawSummary();
}

// Keeps the n newest characters, which sit in the low bytes: Last(0x41424344, 2) is 0x4344. The
// test for 4 avoids a shift by 32 bits, which C++ leaves undefined.
uint32_t Last(uint32_t word, int n) { return n >= 4 ? word : word & ((1u << (8 * n)) - 1); }

// kNext lets the key go on to the system handler, kRedraw uses it up, and kEnd leaves the screens.
enum class Typed { kNext, kRedraw, kEnd };

// The typed commands, in the order they are tested.
Typed TypedCommand(uint32_t w, uint8_t character) {
    // Commands that do not return let the tests below run too, and the key still reaches the
    // system handler.
    if (Last(w, 3) == ORO_TYPED_WORD(0, 'o', 'f', 'f')) OroRequestPowerOff();
    // The three older characters are the command and the newest is its argument: "fct0" passes 0,
    // "fct1" passes 1 and any other fourth character passes -1.
    if ((w >> 8) == ORO_TYPED_WORD(0, 'f', 'c', 't')) {
        SimBatteryTestMode(character == '0' ? 0 : character == '1' ? 1 : -1);
        return Typed::kRedraw;
    }
    // Has to stay above the test for a single "r", which would otherwise end the screens before
    // the counters are cleared.
    if (Last(w, 2) == ORO_TYPED_WORD(0, 0, 't', 'r')) {
        OsStatusClearAdjustCounters();
        return Typed::kRedraw;
    }
    if (w == ORO_TYPED_WORD('d', 'i', 's', 'c')) OroRequestStorageMode();
    if (w == ORO_ENGINEERING_CODE) {
        g_config_flags |= kFlagEngineering;
        SaveFlags();
    }
    if (w == ORO_TYPED_WORD('h', 'c', 'a', 't')) {
        g_config_flags |= kFlagHcat;
        SaveFlags();
    }
    if (w == ORO_TYPED_WORD('w', 'p', 'u', 'p')) {
        g_config_flags |= kFlagWpup;
        SaveFlags();
    }
    if (w == ORO_TYPED_WORD('n', 'd', 'e', 'b')) {
        // Clears the whole word, including the flag that OsStatusScreensRun set on entry.
        g_config_flags = 0;
        SaveFlags();
        return Typed::kEnd;
    }
    // Any "r" that gets this far ends the screens, so a new command with an "r" in it would be cut
    // short unless it is complete and tested above.
    if (Last(w, 1) == 'r') {
        // Posted to task 0, which is running this loop, so the chord waits in the queue until the
        // screens have returned.
        AppMessage chord{DEVICE_SERVICE_CHORD, 'R', 0, {0, 0, 0, 0}};
        OsPostAppMessage(0, &chord);
        return Typed::kEnd;
    }
    if (w == ORO_TYPED_WORD('b', 'e', 'e', 'p')) OroSpeakerBeep(500, 15000, 50, 100);
    if (Last(w, 2) == ORO_TYPED_WORD(0, 0, 'v', 'n')) SimVibratorOn();
    if (Last(w, 2) == ORO_TYPED_WORD(0, 0, 'v', 'f')) SimVibratorOff();
    if (w == ORO_TYPED_WORD('c', 'b', 'a', 't')) OsBatteryClearStats();
    return Typed::kNext;
}

// kRedraw keeps the message from the system handler, kSystem passes it on, and kEnd returns from
// OsStatusScreensRun.
enum class Outcome { kRedraw, kSystem, kEnd };

Outcome KeypadMessage(const AppMessage& m) {
    StatusLoopState& s = g_screens.loop;
    const uint32_t modifiers = uint32_t(m.data[2] & 0xFFFF);
    switch (m.event) {
        case KEY_EV_ROLL_UP:
        case KEY_EV_ROLL_DOWN: {
            const bool up = m.event == KEY_EV_ROLL_UP;
            if (modifiers & kAltBit) {
                // The mask wraps the contrast within 0 to 31: one step up from 31 gives 0, and one
                // step down from 0 gives -1 & 0x1F = 31.
                int contrast = (LcdGetContrast() + (up ? -1 : 1)) & 0x1F;
                TRACE1(contrast);
                LcdSetContrast(contrast);
                return Outcome::kRedraw;
            }
            // Adding kSummaryRows - 1 steps back without a negative remainder: up from 3 is (3 +
            // 7) % 8 = 2. With nothing selected, down gives 0 and up gives 6. An open page stays
            // open, so rolling leafs through the pages.
            s.selection = (s.selection + (up ? kSummaryRows - 1 : 1)) % kSummaryRows;
            return Outcome::kSystem;
        }
        case KEY_EV_WHEEL_PRESS:
            // With no row to open, the press is left to the system handler, whose non-zero answer
            // ends the run.
            if (s.selection < 0) return Outcome::kSystem;
            s.page_open = !s.page_open;
            return Outcome::kRedraw;
        case KEY_EV_DOWN: {
            const uint8_t character = uint8_t(m.sub);
            // The oldest of the four characters drops out at the top. Every key down counts, so a
            // stray key in the middle of a command spoils it.
            s.typed = s.typed << 8 | character;
            switch (TypedCommand(s.typed, character)) {
                case Typed::kRedraw:
                    return Outcome::kRedraw;
                case Typed::kEnd:
                    return Outcome::kEnd;
                case Typed::kNext:
                    return Outcome::kSystem;
            }
            return Outcome::kSystem;
        }
        default:
            return Outcome::kSystem;
    }
}
}  // namespace

void OsStatusLine(int row, const char* text) { OsLcdPutStringXY(0, row, text, -1, LCD_WRAP); }

void OsStatusText(const char* text) { OsLcdPutStringXY(-1, -1, text, -1, LCD_WRAP); }

void OsStatusPrintf(int row, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Format(format, args);
    va_end(args);
    OsStatusLine(row, g_text);
}

void OsStatusPrintfAt(int x, int row, uint32_t flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Format(format, args);
    va_end(args);
    OsLcdPutStringXY(x, row, g_text, -1, flags);
}

// The sign is separate because a whole part of 0 could not carry it. Hundredths are cut, not
// rounded, and need two digits when printed: 4057 mV gives 4 and 5, meaning 4.05.
StatusVolts OsStatusVolts(int32_t millivolts) {
    const int32_t magnitude = millivolts < 0 ? -millivolts : millivolts;
    return StatusVolts{millivolts < 0 ? "-" : "", magnitude / 1000, magnitude % 1000 / 10};
}

void OsStatusClearAdjustCounters() {
    g_screens.adjust_count = 0;
    g_device.largest_lateness = 0;
}

StatusLoopState OsStatusLoopState() { return g_screens.loop; }

// Clears adjust_count as well, whereas OsStatusScreensRun resets only the loop part and keeps the
// counter.
void StatusScreensReset() { g_screens = ScreensState{}; }

void OsStatusScreensRun() {
    g_config_flags |= kFlagScreensOpened;
    SaveFlags();
    OsLcdSetCurrentFont(LCD_FONT_8HIGH);
    g_screens.loop = StatusLoopState{-1, false, 0};
    for (;;) {
        DrawPage();
        AppMessage m;
        OroGetMessageRaw(&m);
        // Armed again after each message, so the periodic redraw comes only once 500 ticks have
        // passed without another message.
        OsSetAppTimer(0, kStatusRefreshTimer, kStatusRefreshTicks, kOneShot);
        Outcome outcome = m.device == DEVICE_KEYPAD ? KeypadMessage(m) : Outcome::kSystem;
        if (outcome == Outcome::kEnd) return;
        // A zero answer goes round the loop and redraws, which is how a changed selection or a
        // timer message reaches the display.
        if (outcome == Outcome::kSystem && OsHandleSystemMessage(&m)) return;
    }
}
