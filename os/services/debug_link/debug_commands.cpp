// The debug command interpreter of the debug link (command 0x9F8). The
// payload: bytes 0-3 a number, bytes 4-5 a value, byte 6 the command letter,
// from byte 7 further letters or a text. Its results are trace records.
//
// The help command '?' sends the code-only records of lines 239 to 272 of
// this module; the trace viewer shows the source lines they name, which
// are the help text at the end of this file.
#include <cstring>

#include "hw/debug_channel.h"
#include "oro_model.h"
#include "os/display/display.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/heap.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/message_callbacks.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/keypad/roll_accumulator.h"
#include "os/services/debug_link/debug_link.h"
#include "os/serial/serial_status.h"
#include "os/services/debug_link/trace_ids.h"
#include "os/storage/flash_device.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_DEBUG_COMMANDS;

constexpr uint32_t kHelpFirstLine = 239;
constexpr uint32_t kHelpLastLine = 272;
constexpr uint32_t kWheelKey = 0xFFFF;
constexpr uint32_t kClicksAtMost = 16;
constexpr uint32_t kRollStepsAtMost = 128;
constexpr uint32_t kTicksPerMinute = 6000;
// Far enough for any alarm test, short of the tick counter's signed range.
constexpr uint32_t kTimeMoveMinutesAtMost = 100000;
constexpr int kKeyLevel = 5;
constexpr int kLoaderTextId = 35;
constexpr uint32_t kFlashInfoVersion = 560;

struct Command {
    uint32_t number;
    uint16_t value;
    char letter;
    char next;         // byte 7
    char after;        // byte 8
    const char* text;  // from byte 7, NUL-terminated within the payload
};

void PostKey(uint32_t event, uint32_t key) {
    DeviceEvent e{};
    e.code = KM_KEY_EVENT;
    e.data[0] = event;
    e.data[1] = key;
    SimPostDeviceEvent(g_device.key_input_level.load(), &e);
}

void Key(const Command& c) {
    if (c.next >= 'A' && c.next <= 'z' && ((c.next | 0x20) >= 'a' && (c.next | 0x20) <= 'z')) {
        PostKey(c.after == '-' ? KEY_EV_UP : KEY_EV_DOWN, uint32_t(c.next & ~0x20));
    } else {
        PostKey(c.value != 0 ? KEY_EV_UP : KEY_EV_DOWN, c.number);
    }
}

void Wheel(const Command& c) {
    switch (c.next) {
        case '+':
            PostKey(KEY_EV_DOWN, kWheelKey);
            return;
        case '-':
            PostKey(KEY_EV_UP, kWheelKey);
            return;
        case 'U':
        case 'u':
        case 'D':
        case 'd': {
            if (c.number < 1 || c.number > kRollStepsAtMost) {
                TRACE1(c.number);
                return;
            }
            const int32_t steps = (c.next | 0x20) == 'u' ? int32_t(c.number) : -int32_t(c.number);
            g_roll_accumulator.fetch_add(steps);
            if (!g_roll_outstanding.exchange(true)) {
                DeviceEvent e{};
                e.code = KM_WHEEL_EVENT;
                e.data[0] = KEY_EV_ROLL_UP;
                SimPostDeviceEvent(kKeyLevel, &e);
            }
            return;
        }
        default: {
            const uint32_t clicks = c.number < kClicksAtMost ? c.number : kClicksAtMost;
            for (uint32_t i = 0; i < clicks; ++i) {
                PostKey(KEY_EV_DOWN, kWheelKey);
                PostKey(KEY_EV_UP, kWheelKey);
            }
        }
    }
}

void MoveTime(uint32_t minutes) {
    if (minutes > kTimeMoveMinutesAtMost) {
        TRACE1(minutes);
        return;
    }
    OsAdvanceDeviceTime(minutes * kTicksPerMinute);
}

void LoaderReset() {
    LcdOverlayEnter();
    OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
    OsLcdClearDisplay();
    OsLcdPutStringXY(kLcdWidth / 2, kLcdHeight == 160 ? 76 : 28, OsGetSystemText("Jtag Loader...", kLoaderTextId), -1,
                     LCD_CENTRE);
    g_hooks.LcdRefreshScreen();
    OsInitiateReset();
}

// "sbs": a serial port's received bytes waiting and its receive ring's size,
// then its bytes to send and its transmit ring's size.
void SerialCounts(int port) {
    SerialPortStatus status{};
    if (!g_hooks.SerialGetPortStatus(port, &status)) {
        TRACE1(uint32_t(port));
        return;
    }
    TRACE2(status.rx_waiting, status.rx_ring_bytes);
    TRACE2(status.tx_pending, status.tx_ring_bytes);
}

void Help() {
    for (uint32_t line = kHelpFirstLine; line <= kHelpLastLine; ++line) OsPrintFun(TraceCode(kTraceModule, line, 4));
}

}  // namespace

void DebugCommandRun(const uint8_t* payload, uint32_t length) {
    (void)length;  // the payload buffer is zero-filled past what was sent
    Command c;
    memcpy(&c.number, payload, 4);
    memcpy(&c.value, payload + 4, 2);
    c.letter = char(payload[6]);
    c.next = char(payload[7]);
    c.after = char(payload[8]);
    c.text = reinterpret_cast<const char*>(payload + 7);
    switch (c.letter) {
        case '?':
            Help();
            break;
        case 'a':
            if (c.next == 'm') {
                OsTaskQueueReport();
                OsMessageCallbackDump();
            } else {
                OsListModuleHeaders();
            }
            break;
        case 'c':
            g_hooks.SimHwHookFatal(c.next == 't' ? int(c.number) : -1);
            break;
        case 'e':
            OsPrintCopyFun(TraceCode(kTraceModule, __LINE__, 4), c.text);
            break;
        case 'h':
            OsHeapDump(c.number == 0 ? -1 : int(c.number));
            break;
        case 'i':
            TRACE3(5, Flash().size() / 1024, kFlashInfoVersion);
            TRACE4(2, 5, 5, 0);
            break;
        case 'k':
            Key(c);
            break;
        case 'm':
            if (c.next == 's') OsKernelStackReport();
            else if (c.next == 't') OsKernelTimerDump();
            else OsKernelCheckMessages();
            break;
        case 'r':
            Wheel(c);
            break;
        case 's':
            if (c.next == 'b' && c.after == 's') SerialCounts(int(c.number));
            else OsTaskStackReport(c.next == '-');
            break;
        case 't':
            if (c.next == 't') MoveTime(c.number);
            else OsAppTimerDump();
            break;
        case 'v':
            if (c.next == 'a') g_device_heap.trace = !g_device_heap.trace;
            else TRACE1(uint8_t(c.next));
            break;
        case 'x':
            if (c.number == 0) LoaderReset();
            else if (c.number == 3) g_hooks.RadioDebugHook(int(c.number));
            else TRACE1(c.number);
            break;
        case 'y':
            TRACE0();
            SimDebugCommandHook();
            TRACE0();
            break;
        case 'z':
            g_hooks.RadioProtocolDebugHook(c.text, c.number, c.value);
            break;
#ifdef ORO_NET_MOBITEX
        case 'p':
            g_hooks.RadioDebugCounters();
            break;
#endif
        default:
            TRACE1(uint8_t(c.letter));
            break;
    }
}

// The help text, on the source lines the help command names; blank lines keep it there.
// clang-format off














static_assert(__LINE__ + 1 == 239, "the help text must stay on lines 239 to 272");
// Debug commands: number (4 bytes), value (2 bytes), letter, then more letters or a text.
//  ?      this help
//  a      the loaded module headers
//  am     the task queues and the message callbacks
//  c      hardware fault hook with -1
//  ct     hardware fault hook with the number
//  e TEXT echo the text
//  h      heap blocks of the task given by the number (0: every block)
//  i      flash size in KB and the version record
//  k X    key X down (k X- key X up)
//  k      the number as a key: down, or up when the value is not 0
//  m      kernel message check
//  ms     kernel stack report
//  mt     kernel timer dump
//  r+     trackwheel press
//  r-     trackwheel release
//  r      that many trackwheel clicks (at most 16)
//  rU rD  roll up or down by the number of steps (1-128)
//  s      task stack report
//  s-     task stack report, unused stack filled again
//  sbs    serial port (the number) bytes waiting and pending
//  t      application timer dump
//  tt     advance device time by the number of minutes
//  va     heap trace on or off
//  x      number 0: show the loader text and reset the device
//  x      number 3: the radio manager's debug hook
//  y      the simulator's debug command hook
//  z TEXT the radio protocol's debug hook with the text, number and value
//  p      Mobitex builds: print and clear the radio debug counters
// Debug link commands beside 0x9F8: 0x908/0x910 port read, 0x930 memory read,
// 0x938 link state, 0x948 halt hook, 0x988/0x990 port write, 0x998 memory write,
// 0x999 version, 0x9A0 flash write, 0x9B8 loader mode on, 0x9C0 loader mode off,
// 0x9CA password check, 0x9CC check for no password; I/O ports are simulated.
// End of the help.
static_assert(__LINE__ == 273, "the help text must stay on lines 239 to 272");
// clang-format on
