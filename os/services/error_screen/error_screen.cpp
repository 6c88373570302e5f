// The device error screen. Level 0 takes over the LCD (the overlay context)
// and the keypad (key events come to level 0) and waits for the user; no
// lower level runs again, so the screen reaches the LCD through the refresh
// itself rather than through level 4.
#include "os/services/error_screen/error_screen.h"

#include <cstdio>
#include <cstring>

#include "hw/tone.h"
#include "oro_model.h"
#include "os/display/display.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/app_start.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/os_version.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/services/debug_link/debug_link.h"
#include "os/services/error_screen/stop_sign.h"
#include "os/services/error_screen/trace_ids.h"
#include "port/memory_probe.h"
#include "port/trace.h"

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_ERROR_SCREEN;

constexpr uint32_t kWheelKey = 0xFFFF;
// The letters are packed as last_four collects them, the oldest on top: INFO is 0x494E464F.
constexpr uint32_t kWordInfo = 'I' << 24 | 'N' << 16 | 'F' << 8 | 'O';
constexpr uint32_t kWordDbug = 'D' << 24 | 'B' << 16 | 'U' << 8 | 'G';
constexpr int kKeyLevelNormal = 5;
constexpr uint32_t kHaltKindDebug = 1, kHaltKindBreakpoint = 3;
constexpr int kDeviceOnStateError = 101, kDeviceOnStateOn = 201;

enum TextId : int {
    kTextReset = 36,
    kTextInternalError = 37,
    kTextApp = 38,
    kTextTask = 39,
    kTextBuild = 40,
    kTextHalted = 41,
    kTextBadLoad = 42,
    kTextDeviceError = 43,
    kTextConnecting = 62,
};

// Where the screens go on each model. The pager's 132 x 65 screen gets the
// handheld's main screen in a box of the same size, centred, and shorter
// info and register views.
struct ErrorScreenLayout {
    int box_x, box_y;     // the box is 120 x 32
    int build_y, push_y;  // info view rows of "Build:" and "Push R to reset"
    int register_rows;    // register view: rows of registers above "Push R to reset"
};
constexpr int kBoxWidth = 120, kBoxHeight = 32;
// Box x is half the spare width: (160 - 120) / 2 = 20 here and (132 - 120) / 2 = 6 on the pager.
// With rows 8 high, 19 register rows put the reset line at 152, and the pager's 7 put it at 56.
constexpr ErrorScreenLayout kHandheldLayout = {20, 64, 70, 80, 19};
constexpr ErrorScreenLayout kPagerLayout = {6, 16, 48, 56, 7};
constexpr ErrorScreenLayout kLayout = kLcdWidth == 160 ? kHandheldLayout : kPagerLayout;
constexpr int kRowHeight = 8;  // font 0
// Inside the box: the stop sign, the error line and the inverted reset window.
constexpr int kSignDx = 3, kSignDy = 7;
// The 10-high error line takes rows 3 to 12 of the box and the reset window rows 15 to 28, so they
// stay clear of each other and of the frame at 32.
constexpr int kTextDx = 28, kTextDy = 3;
constexpr int kResetDx = 28, kResetDy = 15, kResetWidth = 88, kResetHeight = 14, kResetRow = 2;

constexpr auto kStopSign = StopSignBits();
const BitmapDescriptor kStopSignBitmap = {1, kStopSignWidth, kStopSignHeight, kStopSign.data()};

struct Register {
    const char* name;
    size_t offset;
};
// The register view, one register a line; the pager shows the first seven.
constexpr Register kHandheldRegisters[] = {
    {"RAX=", offsetof(RegisterBlock, rax)},
    {"RBX=", offsetof(RegisterBlock, rbx)},
    {"RCX=", offsetof(RegisterBlock, rcx)},
    {"RDX=", offsetof(RegisterBlock, rdx)},
    {"RSI=", offsetof(RegisterBlock, rsi)},
    {"RDI=", offsetof(RegisterBlock, rdi)},
    {"RBP=", offsetof(RegisterBlock, rbp)},
    {"RSP=", offsetof(RegisterBlock, rsp)},
    {"R8=", offsetof(RegisterBlock, r8)},
    {"R9=", offsetof(RegisterBlock, r9)},
    {"R10=", offsetof(RegisterBlock, r10)},
    {"R11=", offsetof(RegisterBlock, r11)},
    {"R12=", offsetof(RegisterBlock, r12)},
    {"R13=", offsetof(RegisterBlock, r13)},
    {"R14=", offsetof(RegisterBlock, r14)},
    {"R15=", offsetof(RegisterBlock, r15)},
    {"RIP=", offsetof(RegisterBlock, rip)},
    {nullptr, 0},  // FLAG and CS share a line
    {"CR2=", offsetof(RegisterBlock, fault_address)},
};
// Seven entries to match register_rows, which is the only bound ErrorScreenDrawRegisters puts on
// its index. The handheld list has 19 entries for 19 rows in the same way; change a list and its
// row count together.
constexpr Register kPagerRegisters[] = {
    {"RIP=", offsetof(RegisterBlock, rip)}, {"RSP=", offsetof(RegisterBlock, rsp)},
    {"RBP=", offsetof(RegisterBlock, rbp)}, {"CR2=", offsetof(RegisterBlock, fault_address)},
    {"RAX=", offsetof(RegisterBlock, rax)}, {"RDI=", offsetof(RegisterBlock, rdi)},
    {"RSI=", offsetof(RegisterBlock, rsi)},
};

uint64_t RegisterAt(const RegisterBlock& r, size_t offset) {
    uint64_t v;
    // Copying the bytes needs no typed pointer to the field. The offset must leave 8 bytes before
    // the end of the block.
    memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + offset, 8);
    return v;
}

void Text(int x, int y, const char* text) { OsLcdPutStringXY(x, y, text, -1, 0); }

// Clears the overlay context and makes it the whole screen, font 0.
void BeginView() {
    // The window is widened before the clear, so a smaller one left by earlier drawing does not
    // limit the new view.
    OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
    OsLcdClearDisplay();
    OsLcdSetCurrentFont(LCD_FONT_8HIGH);
}

void Refresh() { g_hooks.LcdRefreshScreen(); }

// Everything of the device that must stop or show the error.
void StopTheDevice() {
    g_hooks.SimHwHookHalt();
    g_hooks.SimHwHookFatal(-1);
    SimSetBacklight(0);
    g_hooks.SerialResetAllPorts();
    g_hooks.OsBatteryShowCharging(1);
    SimToneReset();
    SimVibratorOff();
    g_hooks.SimSetDeviceOnState(kDeviceOnStateError);
    g_hooks.SimSetDeviceOnState(kDeviceOnStateOn);
    // The LCD gets power before OsErrorScreenRun enters the overlay and draws.
    SimLcdPowerOn();
}

}  // namespace

// Picks the line shown in the box. Number 2 shows the caller's own text, with null as an empty
// line, and a number without a case follows the label, as in Device Error 255. A text longer than
// the buffer is cut to size - 1 characters and still ends in a NUL.
void ErrorScreenNumberText(uint16_t device_error, const char* text, char* out, size_t size) {
    switch (device_error) {
        case 0:
            snprintf(out, size, "%s", OsGetSystemText("Device Halted", kTextHalted));
            return;
        case 1:
        case 3:
            snprintf(out, size, "%s", OsGetSystemText("Bad Load", kTextBadLoad));
            return;
        case 2:
            snprintf(out, size, "%s", text ? text : "");
            return;
        case 4:
            snprintf(out, size, "%s", OsGetSystemText("Connecting to loader", kTextConnecting));
            return;
        default:
            snprintf(out, size, "%s%u", OsGetSystemText("Device Error ", kTextDeviceError), unsigned(device_error));
    }
}

void ErrorScreenDrawMain(uint16_t device_error, const char* text) {
    const int bx = kLayout.box_x, by = kLayout.box_y;
    OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
    OsLcdClearDisplay();
    OsLcdIconsEnable(0);
    OsLcdDrawBox(LCD_MODE_SET, bx, by, bx + kBoxWidth, by + kBoxHeight);
    OsLcdCopyBitmapToDisplay(&kStopSignBitmap, bx + kSignDx, by + kSignDy);
    OsLcdReplaceFont(LCD_FONT_8HIGH, nullptr);
    OsLcdReplaceFont(LCD_FONT_10HIGH, nullptr);
    OsLcdSetCurrentFont(LCD_FONT_10HIGH);
    char line[64];
    ErrorScreenNumberText(device_error, text, line, sizeof line);
    Text(bx + kTextDx, by + kTextDy, line);
    const int rx = bx + kResetDx, ry = by + kResetDy;
    // Narrowing the window makes the text centre within the 88-wide reset area and makes kResetRow
    // count from its top. The 10-high font at row 2 leaves 2 rows below it in the 14-high window.
    OsLcdSetTextWindow(rx, ry, kResetWidth, kResetHeight);
    OsLcdPutStringXY(-1, kResetRow, OsGetSystemText("Reset", kTextReset), -1, LCD_CENTRE);
    // The inversion takes screen coordinates, unlike the text before it, and has to come after
    // that text so that letters and background are swapped together.
    OsLcdRasterOp(LCD_ROP_INVERT, kResetWidth, kResetHeight, nullptr, 0, 0, nullptr, rx, ry);
    OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
    Refresh();
    OsLcdSetCurrentFont(LCD_FONT_8HIGH);
}

void ErrorScreenDrawInfo(const char* text, int level, int task) {
    BeginView();
    Text(0, 0, OsGetSystemText("INTERNAL DEVICE ERROR", kTextInternalError));
    // The failure text wraps in the rows above the task line and the build.
    OsLcdSetTextWindow(0, kRowHeight, kLcdWidth, kLayout.build_y - 2 * kRowHeight);
    OsLcdPutStringXY(0, 0, text ? text : "", -1, LCD_WRAP | LCD_ELLIPSIS);
    int x = 0, y = 0;
    // The cursor is read before the window is widened, while it still counts from the top of the
    // text window.
    OsLcdGetCursorPoint(&x, &y);
    OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
    char line[96];
    // Level 5 with a valid slot is shown as an application with its name; anything else is shown
    // by level number, and g_tasks is not touched.
    if (level == 5 && task >= 0 && task < kTaskSlots) {
        const char* name = g_tasks[task].name;
        snprintf(line, sizeof line, "%s%d : %s", OsGetSystemText("App ", kTextApp), task, name ? name : "");
    } else {
        snprintf(line, sizeof line, "%s%d", OsGetSystemText("Task ", kTextTask), level % 100000);
    }
    // On the pager the text window is 48 - 16 = 32 high, or four rows. With all four used y is 24
    // and this line lands at 8 + 24 + 8 = 40, just above the build line at 48.
    Text(0, kRowHeight + y + kRowHeight, line);  // the row after the text's last
    // The precisions cut the date to month and day and the time to hours and minutes.
    snprintf(line, sizeof line, "%s%s, %.6s, %.5s", OsGetSystemText("Build:", kTextBuild), kOsVersionBanner,
             OsBuildDate(), OsBuildTime());
    Text(0, kLayout.build_y, line);
    Text(0, kLayout.push_y, OsGetSystemText("Push R to reset", kTextReset));
    Refresh();
}

void ErrorScreenDrawRegisters(const RegisterBlock* registers) {
    BeginView();
    RegisterBlock r;
    // The pointer came with the failure and may itself be bad, so the view works on a probed copy.
    // A null or unreadable block gives the notice instead, and the reset line is still drawn.
    if (!registers || !PortMemoryRead(&r, registers, sizeof r)) {
        Text(0, kRowHeight, "**Can't show reg context**");  // on the second row
    } else {
        const Register* list = kLcdWidth == 160 ? kHandheldRegisters : kPagerRegisters;
        char line[48];
        for (int row = 0; row < kLayout.register_rows; ++row) {
            // A null name marks the handheld row shared by FLAG and CS; the pager list has no such
            // row.
            if (list[row].name) {
                snprintf(line, sizeof line, "%s%016llX", list[row].name,
                         static_cast<unsigned long long>(RegisterAt(r, list[row].offset)));
            } else {
                snprintf(line, sizeof line, "FLAG=%08llX CS=%04llX", static_cast<unsigned long long>(r.rflags),
                         static_cast<unsigned long long>(r.cs & 0xFFFF));
            }
            Text(0, row * kRowHeight, line);
        }
    }
    Text(0, kLayout.register_rows * kRowHeight, OsGetSystemText("Push R to reset", kTextReset));
    Refresh();
}

// Decides which view a key leads to and leaves the drawing to the caller. The state in keys has to
// live across calls, since a word is recognised only from four successive letters.
ErrorScreenKey ErrorScreenTakeKey(ErrorScreenKeys& keys, uint32_t key) {
    if (key == kWheelKey || key == 'R' || key == 'r') return ErrorScreenKey::kReset;
    // The next key after the register view just leads back to the info view and is not added to
    // last_four.
    if (keys.showing_registers) {
        keys.showing_registers = false;
        return ErrorScreenKey::kInfo;
    }
    // Clearing bit 0x20 folds lower case into upper, 0x69 to 0x49 for the letter I, and the shift
    // pushes out the oldest letter. Typing X, I, N, F, O therefore still ends in a match for INFO.
    keys.last_four = keys.last_four << 8 | ((key & ~0x20u) & 0xFF);
    if (keys.last_four == kWordInfo) return ErrorScreenKey::kInfo;
    if (keys.last_four == kWordDbug) {
        keys.showing_registers = true;
        return ErrorScreenKey::kRegisters;
    }
    return ErrorScreenKey::kNone;
}

// The failure is stored in g_debug_link first, because the trace call below and the debugger's
// link-state command both read it there. The text and registers must stay valid until the reset,
// as the views go back to them whenever they are drawn.
void OsErrorScreenRun(const char* text, RegisterBlock* registers, int level, int task) {
    g_debug_link.failed_level = level;
    g_debug_link.failed_task = task;
    g_debug_link.register_block = registers;
    DebugLinkTraceFailedTask();
    TRACE_TEXT(text);
    StopTheDevice();

    LcdOverlayEnter();
    ErrorScreenDrawMain(OsDeviceErrorNumber(), text);
    // The keypad is turned to level 0 only after the main screen is up; level 5 gets it back just
    // before the reset.
    g_device.key_input_level.store(0);

    ErrorScreenKeys keys{0, false};
    for (;;) {
        while (!OsKernelMessagesPending()) OsWaitHostEvent();
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        if (m.code == kKmDebugInput) {
            // The result is not used, so a loader-mode exit does not close the error screen. The
            // reader returns with the interrupt word at 0, which is why it is set again right
            // after.
            DebugLinkRead();
            g_interrupt_word = kInterruptsEnabled;
            continue;
        }
        // Key releases and other messages are dropped, so a press counts once.
        if (m.code != KM_KEY_EVENT || m.data[0] != KEY_EV_DOWN) continue;
        const uint32_t key = uint32_t(m.data[1]);
        if (key == kWheelKey || key == 'R') break;
        // The key goes on to ErrorScreenTakeKey afterwards, so D writes the dump and also serves
        // as the first letter of DBUG.
        if (key == 'D') g_hooks.OsWriteCrashDump();
        switch (ErrorScreenTakeKey(keys, key)) {
            case ErrorScreenKey::kInfo:
                ErrorScreenDrawInfo(text, level, task);
                break;
            case ErrorScreenKey::kRegisters:
                ErrorScreenDrawRegisters(registers);
                break;
            default:
                break;
        }
    }
    g_device.key_input_level.store(kKeyLevelNormal);
    OsLcdClearDisplay();
    Refresh();
    OsInitiateReset();
}

// Unpacks two message shapes that share data[1] for the text and data[2] for the registers. A
// fatal error packs level and task into data[3], so 0x00030005 is level 5, task 3. A halt request
// carries its kind above the level in data[0] and the task alone in data[3].
void OsErrorScreenFromMessage(const KernelMessage& m) {
    auto* registers = reinterpret_cast<RegisterBlock*>(m.data[2]);
    const char* text = reinterpret_cast<const char*>(m.data[1]);
    if (m.code == kKmFatalError) {
        // Set before the screen starts serving the debugger, since LeaveLoader refuses to resume
        // time in this state.
        g_debug_link.link_state = kLinkFatal;
        OsHaltTime();
        OsErrorScreenRun(text, registers, int(m.data[3] & 0xFFFF), int(m.data[3] >> 16));
    }
    const uint32_t kind = uint32_t(m.data[0] >> 16);
    const int level = int(m.data[0] & 0xFFFF);
    const int task = int(m.data[3]);
    g_debug_link.register_block = registers;
    g_debug_link.failed_level = level;
    g_debug_link.failed_task = task;
    // These two kinds go to the debugger and not to the error screen: time stands still while
    // DebugLinkHaltLoop runs, and the method returns normally once the debugger lets go.
    if (kind == kHaltKindDebug || kind == kHaltKindBreakpoint) {
        g_debug_link.link_state = kLinkHalted;
        OsHaltTime();
        DebugLinkHaltLoop();
        OsResumeTime();
        return;
    }
    RegisterBlock r{};
    // The low two bits of CS are the x86 privilege level, 3 in user mode. They are tested only
    // after a successful copy, so a missing or unreadable block counts as not user mode.
    const bool user_mode = registers && PortMemoryRead(&r, registers, sizeof r) && (r.cs & 3) == 3;
    // Kind 5 becomes 255 from user mode and 205 otherwise. The number has to be set before
    // OsErrorScreenRun, which reads it back for the main screen.
    OsSetDeviceErrorNumber(uint16_t(kind + (user_mode ? 250 : 200)));
    g_debug_link.link_state = kLinkFatal;
    OsHaltTime();
    OsErrorScreenRun(text, registers, level, task);
}
