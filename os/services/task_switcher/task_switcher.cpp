// The task switcher: a list of CANCEL and the application tasks that may be
// foreground, moved through with the trackwheel.
#include "os/services/task_switcher/task_switcher.h"

#include <algorithm>

#include "oro_keypad.h"
#include "oro_model.h"
#include "oro_sys.h"
#include "os/display/display.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/tasks.h"
#include "os/services/power/power.h"
#include "os/services/task_switcher/trace_ids.h"
#include "port/trace.h"

namespace {
// Lists CANCEL and the eligible tasks in ascending task number and asks for the chosen one to be
// brought to the foreground. OsInvokeTaskSwitcher remembers the current foreground task, posts a
// message to task 0 and requests task 0 for the foreground. TaskSwitcherShow then loops: it checks
// its selection against the live task table, draws, waits for a message, and either moves, chooses
// or passes the message to the system handler. Since entries are task numbers and not list
// positions, tasks may come and go while the list is up.
static constexpr uint32_t kTraceModule = TRACE_MODULE_TASK_SWITCHER;
constexpr bool kPager = kLcdWidth != 160;
constexpr int kRows = kPager ? 3 : 7;
constexpr int kFirstRowY = 10;
constexpr int kRowPitch = 18;
constexpr int kRowHeight = 17;
constexpr int kTitleLineY = 8;
constexpr int kIconX = 2;
constexpr int kIconWidth = 16;
constexpr int kTextX = 20;
constexpr int kTextWidth = kLcdWidth - kTextX;  // 140, on the pager 112
constexpr int kEmptyCentreX = kLcdWidth / 2;
constexpr int kEmptyY = kPager ? 28 : 76;
constexpr uint32_t kNameChanged = 262;
constexpr int kInvert = 5;
constexpr uint8_t kEnter = 13, kEscape = 27, kBackspace = 8;

constexpr uint8_t kDefaultIconBits[32] = {0xFE, 0x3F, 0x03, 0x20, 0xF3, 0xFF, 0x1B, 0x80, 0x1B, 0x80, 0x1A,
                                          0x80, 0x1A, 0x80, 0x12, 0x80, 0x12, 0x80, 0x12, 0x80, 0x12, 0x80,
                                          0x12, 0x80, 0x12, 0x80, 0x1C, 0x80, 0x10, 0x80, 0xE0, 0xFF};

struct SwitcherState {
    int previous_foreground = 0;  // remembered by OroInvokeTaskSwitcher
    bool running = false;
};
SwitcherState g_switcher;

// Entry 0 stands for CANCEL, so task 0 itself can never be offered as an application.
bool IsEntry(int entry) {
    return entry == kSwitcherCancel || (entry >= 1 && entry < kTaskSlots && OsTaskCanBeForeground(entry));
}

// Returns -1 past the last entry, whereas PreviousEntry stops at CANCEL. With tasks 2 and 5
// eligible, the entries after 0 are 2, 5 and then -1; those before 5 are 2 and then 0.
int NextEntry(int entry) {
    for (int e = entry + 1; e < kTaskSlots; ++e)
        if (IsEntry(e)) return e;
    return -1;
}

int PreviousEntry(int entry) {
    for (int e = entry - 1; e > 0; --e)
        if (IsEntry(e)) return e;
    return kSwitcherCancel;
}

void WholeScreenWindow() { OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight); }

void DrawApplicationRow(int task, int y) {
    const TaskRecord& t = g_tasks[task];
    const BitmapDescriptor* icon = t.icon ? t.icon : &kDefaultTaskIcon;
    // The icon stays inside its cell, whatever size the task gave it.
    OsLcdRasterOp(LCD_ROP_COPY, std::min<int>(icon->width, kIconWidth), std::min<int>(icon->height, kRowHeight), icon,
                  0, 0, nullptr, kIconX, y);
    // Leaves the window narrowed to the text cell; Draw restores the whole screen after each row.
    OsLcdSetTextWindow(kTextX, y, kTextWidth, kRowHeight);
    OsLcdPutStringXY(0, 0, t.name ? t.name : "", -1, LCD_ELLIPSIS);
    if (t.subtitle) OsLcdPutStringXY(0, 8, t.subtitle, -1, LCD_ELLIPSIS);
}

void DrawCancelRow(int y) {
    OsLcdSetTextWindow(0, y, kLcdWidth - 2 * y, kRowHeight);
    OsLcdPutStringXY(-1, (kRowHeight - OsLcdGetFontHeight(LCD_FONT_8HIGH)) / 2, OsGetSystemText("CANCEL", 5), -1,
                     LCD_CENTRE);
}

// What one drawing showed: the first and the last entry drawn, and the
// number of rows.
struct SwitcherDrawn {
    int first, last, rows;
};

void Choose(int entry, int previous) {
    if (entry == kSwitcherCancel) {
        // The earlier task may have ended or lost its eligibility while the list was up; task 0
        // takes its place then.
        OsRequestForeground(OsTaskCanBeForeground(previous) ? previous : 0);
        return;
    }
    TRACE1(entry);
    OsRequestForeground(entry);
}
SwitcherDrawn Draw(int first, int selection);
}  // namespace

// Defined outside the unnamed namespace because the header declares it extern. The 16 x 16 size
// has to agree with the table: 256 bits are 32 bytes.
const BitmapDescriptor kDefaultTaskIcon = {1, 16, 16, kDefaultIconBits};

namespace {
SwitcherDrawn Draw(int first, int selection) {
    SwitcherDrawn drawn{first, first, 0};
    WholeScreenWindow();
    OsLcdClearDisplay();
    OsLcdDrawLine(LCD_MODE_SET, 0, kTitleLineY, kLcdWidth - 1, kTitleLineY);
    OsLcdPutStringXY(0, 0, OsGetSystemText("Change to:", 6), -1, 0);
    for (int entry = first; entry >= 0 && drawn.rows < kRows; entry = NextEntry(entry)) {
        const int y = kFirstRowY + kRowPitch * drawn.rows;
        if (entry == kSwitcherCancel) DrawCancelRow(y);
        else DrawApplicationRow(entry, y);
        WholeScreenWindow();
        if (entry == selection) OsLcdRasterOp(kInvert, kLcdWidth, kRowHeight, nullptr, 0, y, nullptr, 0, y);
        drawn.last = entry;
        ++drawn.rows;
    }
    // With CANCEL alone, the list gives way to a notice. CANCEL remains the selection though it is
    // not visible, so Enter or a wheel press still leaves.
    if (drawn.rows == 1) {
        OsLcdClearDisplay();
        OsLcdPutStringXY(kEmptyCentreX, kEmptyY, OsGetSystemText("No Applications Loaded", 7), -1, LCD_CENTRE);
    }
    return drawn;
}
}  // namespace

int TaskSwitcherShow(int previous) {
    // Its own handler never runs it again while it runs.
    if (g_switcher.running) {
        TRACE0();
        return 0;
    }
    g_switcher.running = true;
    int selection = kSwitcherNone, first = kSwitcherNone, result = 0;
    for (;;) {
        // Checked on every pass, since a task may have gone while the loop waited. A lost
        // selection sends the list back to its top.
        if (!IsEntry(selection)) selection = first = kSwitcherCancel;
        if (!IsEntry(first)) first = kSwitcherCancel;
        SwitcherDrawn drawn = Draw(first, selection);
        // Scrolls down by one entry. On the pager with entries 0, 2, 5 and 7, moving from 5 to 7
        // first draws 0, 2, 5; as 7 > 5, first becomes 2 and the second drawing shows 2, 5, 7.
        if (selection > drawn.last && NextEntry(first) >= 0) {
            first = NextEntry(first);
            Draw(first, selection);
        }
        AppMessage m;
        OroGetMessage(&m);
        // Negative means no choice yet, because 0 is already CANCEL.
        int chosen = -1;
        if (m.device == DEVICE_KEYPAD) {
            const uint8_t key = uint8_t(m.data[2] >> 16);
            if (m.event == KEY_EV_DOWN && key == kEnter) chosen = selection;
            else if (m.event == KEY_EV_DOWN && (key == kEscape || key == kBackspace)) chosen = kSwitcherCancel;
            else if (m.event == KEY_EV_WHEEL_PRESS) chosen = selection;
            else if (m.event == KEY_EV_ROLL_UP && selection != kSwitcherCancel) selection = PreviousEntry(selection);
            else if (m.event == KEY_EV_ROLL_DOWN && NextEntry(selection) >= 0) selection = NextEntry(selection);
        } else if ((result = OsHandleSystemMessage(&m)) != 0) {
            break;
        }
        if (chosen >= 0) {
            Choose(chosen, previous);
            break;
        }
        // Scrolls up: when the selection moves above the top row, it becomes the top row.
        if (selection < first) first = selection;
    }
    // Both ways out of the loop pass here. An exit that skipped this would make every later call
    // return 0 at once, until TaskSwitcherReset.
    g_switcher.running = false;
    return result;
}

void TaskSwitcherReset() { g_switcher = SwitcherState{}; }

int TaskSwitcherPrevious() { return g_switcher.previous_foreground; }

void TaskSwitcherNotifyForeground() {
    // Task 0 is never notified, nor is a task that has ended.
    if (g_foreground_task <= 0 || !OsTaskLive(g_foreground_task)) return;
    AppMessage m{DEVICE_SYSTEM, kNameChanged, 0, {0, 0, 0, 0}};
    OsPostAppMessage(g_foreground_task, &m);
}

void OsInvokeTaskSwitcher() {
    AppMessage m{DEVICE_TASK_SWITCHER, 1, 0, {0, 0, 0, 0}};
    OsPostAppMessage(0, &m);
    // Must come before the request below, which may change g_foreground_task and so lose the task
    // that CANCEL returns to.
    g_switcher.previous_foreground = g_foreground_task > 0 && OsTaskLive(g_foreground_task) ? g_foreground_task : 0;
    OsRequestForeground(0);
}
