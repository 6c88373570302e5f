// Power: the power-off sequence with its waits, power-on, the transient
// status box, the radio's on/off choice that survives power-off, the device
// information record, and task 0's message loop, which receives the power
// requests and the service chords. The device is never really off: while
// "off" the display, backlight, LED and radio are off and the tasks have
// been told, but the kernel keeps running.
#include "os/services/power/power.h"

#include <cstring>

#include "hw/lcd.h"
#include "hw/power.h"
#include "oro_keypad.h"
#include "oro_model.h"
#include "oro_net.h"
#include "oro_power.h"
#include "oro_sys.h"
#include "os/display/display.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/services/alerts/alerts.h"
#include "os/services/clock/clock.h"
#include "os/services/power/battery.h"
#include "os/services/power/power_model.h"
#include "os/services/power/trace_ids.h"
#include "os/services/task_switcher/task_switcher.h"
#include "port/trace.h"

namespace {
// Runs the power-off as a chain of steps in task 0, driven by messages and one-shot timers.
// StartPowerOff switches the radio off and may wait for it, ContinuePowerOff tells the tasks and
// may wait for the registered ones, and FinalStep marks the device off. Both waits have a time
// limit, so neither a silent radio nor a silent task blocks the sequence for good. OsPowerOn
// reverses the result and uses the radio marker to decide whether the radio comes back. The steps
// share g_power, whose off_state tells late timers and messages whether they still matter.
static constexpr uint32_t kTraceModule = TRACE_MODULE_POWER;
constexpr int kSystemLevel = 5;
constexpr int kBoxTimer = 14;
constexpr uint32_t kBoxTicks = 500;
constexpr uint32_t kRadioWaitTicks = 2000;
constexpr uint32_t kRegisteredWaitTicks = 12000;
constexpr uint32_t kCutOffTransmissionLimit = 30000;
constexpr uint32_t kRadioOnMarker = 0xAF532576;
constexpr uint32_t kRadioOffMarker = 0;
constexpr int kInHolster = 0x701;
constexpr uint32_t kOneShot = 0;
constexpr uint32_t kAltBit = 0x01;

// Task 0's application timers.
enum : int { kRadioWaitTimer = 1, kRegisteredWaitTimer = 2, kBacklightTimer = 3 };

// The power-off state word.
constexpr uint32_t kOffRunning = 0x80;
// The wait bits are added to kOffRunning: 0x80 is running with no wait, 0x82 waits for the radio,
// 0x84 for the tasks. Zero means that no power-off runs.
constexpr uint32_t kOffWaitsForRadio = 0x02;
constexpr uint32_t kOffWaitsForTasks = 0x04;

// System events of the power code (device 1).
enum : uint32_t {
    kEvBackground = SYS_EV_BACKGROUND,
    kEvPowerOff = SYS_EV_FULL_POWER_OFF,  // word 2: 1 for a full power-off
    kEvStorageMode = SYS_EV_STORAGE_MODE,
};
constexpr uint32_t kRadioOffEvent = 0x607;

// Everything the power code remembers between messages; PowerReset puts back the defaults written
// here.
struct PowerState {
    bool device_off = false;
    uint32_t off_state = 0;
    // Kept after the sequence ends, so that OsPowerOffWasFull can answer while the device is off.
    uint32_t full = 0;
    bool storage_mode = false;
    // One bit for each task slot that asked for time before the device goes off; task 3 holds bit
    // 0x08.
    uint32_t registrations = 0;
    // Public device memory: the radio is to be on (kRadioOnMarker) or off.
    uint32_t radio_marker = kRadioOnMarker;
    // Non-null exactly while a box is up, so it doubles as the shown flag. Only the pointer is
    // kept, so the text must stay valid as long as the box does.
    const char* box_text = nullptr;
    // Used by the next power-off that starts and cleared there; this too is a bare pointer.
    const char* pending_text = nullptr;
    // An Enter key-down with ALT was posted again to task 0: the copy is
    // not posted a second time.
    bool enter_copy_posted = false;
};
PowerState g_power;

// A null text equals only another null, which lets the first box count as a change.
bool SameText(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return strcmp(a, b) == 0;
}

// Kernel timer 14 belongs to level 5 whoever arms it.
void ArmBoxTimer() {
    // The timer call takes no level, so the current level is swapped around it and then put back.
    int saved = g_kernel.current_level;
    g_kernel.current_level = kSystemLevel;
    OsStartKernelTimer(kBoxTimer, kBoxTimer, g_tick_counter + kBoxTicks);
    g_kernel.current_level = saved;
}
void CancelBoxTimer() {
    int saved = g_kernel.current_level;
    g_kernel.current_level = kSystemLevel;
    OsCancelKernelTimer(kBoxTimer);
    g_kernel.current_level = saved;
}

bool BacklightOn() { return HwLcdBacklight() != 0; }

// Reached when no task is registered, or from the registered-wait timer. Clearing off_state ends
// the sequence and lets tasks register again.
void FinalStep() {
    SimSetBacklight(0);
    OsKillAppTimer(0, kBacklightTimer);
    SimSetDeviceOnState(202);
    // A box still on the screen keeps the LCD powered; OsHideStatusBox switches it off later,
    // because device_off is set by then.
    if (!g_power.box_text) SimLcdPowerOff();
    PowerModelDeviceOffStep();
    g_hooks.SerialResetAllPorts();
    g_hooks.KeyResetModifiers();
    g_power.device_off = true;
    g_power.off_state = 0;
    g_power.registrations = 0;
    TRACE0();
    // The flag is cleared before the hook runs, so one storage request acts for one power-off
    // only.
    if (g_power.storage_mode) {
        g_power.storage_mode = false;
        SimBatteryPowerOffHook();
    }
}

// Every application task is told that the device goes off. The message is
// posted, and task 0 lets the tasks run once before it goes on: a task that
// waits for some other message can no longer hold the power-off up for
// good (tasks that need time register for power-down).
void TellTasksDeviceOff() {
    AppMessage off{DEVICE_SYSTEM, SYS_EV_DEVICE_OFF, 0, {0, 0, 0, 0}};
    for (int task = 1; task < kTaskSlots; ++task)
        if (OsTaskLive(task)) OsPostAppMessage(task, &off);
    // Yields only as task 0 at the system level and outside a call gate; in other contexts the
    // messages are posted and the tasks see them later.
    if (g_current_task == 0 && g_kernel.current_level == kSystemLevel && !g_in_callgate) OroTaskYield();
}

// The sequence goes on whenever no wait is pending.
void ContinuePowerOff() {
    // Compares the whole word, so a pending wait (0x82 or 0x84) stops here as well as an idle
    // state of 0.
    if (g_power.off_state != kOffRunning) return;
    // The radio may have answered before its timer ran out, so the timer is dropped.
    OsKillAppTimer(0, kRadioWaitTimer);
    TRACE0();
    TellTasksDeviceOff();
    g_power.off_state |= kOffWaitsForTasks;
    // Tasks may have reported during the yield above. If none is left the final step follows at
    // once, otherwise they get at most 12000 ticks, which is 120 s.
    if (g_power.registrations) {
        OsSetAppTimer(0, kRegisteredWaitTimer, int32_t(kRegisteredWaitTicks), kOneShot);
        return;
    }
    FinalStep();
}

void StartPowerOff(uint32_t full) {
    // A request during a running power-off changes neither its text nor its full flag.
    if (g_power.off_state != 0) return;
    TRACE1(full);
    g_hooks.RadioNotifyPowerOffStart();
    g_power.off_state = kOffRunning;
    g_power.full = full;
    g_hooks.OsAlertNotify(-1, 1);
    // Taken and cleared in one go, so that a special text does not show up again at a later
    // power-off.
    const char* text = g_power.pending_text;
    g_power.pending_text = nullptr;
    OsShowStatusBox(text ? text : OsGetSystemText("\nShutting down device", 67), 0);
    // A nonzero result means there is a radio shutdown to wait for, at most 2000 ticks or 20 s.
    // The marker then says on, so that power-on restores the radio; with zero it says off and the
    // radio stays off.
    if (g_hooks.RadioSetPower(0) != 0) {
        g_power.radio_marker = kRadioOnMarker;
        g_power.off_state |= kOffWaitsForRadio;
        OsSetAppTimer(0, kRadioWaitTimer, int32_t(kRadioWaitTicks), kOneShot);
    } else {
        g_power.radio_marker = kRadioOffMarker;
    }
    // Called in both cases: with the radio wait pending it returns at once, and RadioWaitOver
    // calls it again.
    ContinuePowerOff();
}

// Either the radio's event or the timer gets here first; the cleared bit makes the later one do
// nothing.
void RadioWaitOver() {
    if (!(g_power.off_state & kOffWaitsForRadio)) return;
    g_power.off_state &= ~kOffWaitsForRadio;
    ContinuePowerOff();
}

void BacklightCheck() {
    uint32_t idle = OroGetIdleTime();
    if (idle >= kPowerModel.backlight_idle_seconds) {
        SimSetBacklight(0);
        return;
    }
    // Waits just for the rest of the idle period: with a limit of 20 s and 5 s idle, (20 - 5) *
    // 100 gives 1500 ticks. A key press in between makes the next check wait again.
    OsSetAppTimer(0, kBacklightTimer, int32_t((kPowerModel.backlight_idle_seconds - idle) * 100), kOneShot);
}

void PowerKeyPressed() {
    if (kPowerModel.power_key_toggles_backlight && BacklightOn()) {
        SimSetBacklight(0);
        return;
    }
    // The light goes on only if the timer was set, since that timer is what switches it off again.
    if (OsSetAppTimer(0, kBacklightTimer, int32_t(kPowerModel.power_key_backlight_ticks), kOneShot)) SimSetBacklight(1);
}

int SystemEvent(AppMessage* m) {
    switch (m->event) {
        case kEvBackground:
            return 1;
        case kEvStorageMode:
            if (!kPowerModel.storage_mode) return 0;
            // No sequence is needed when the device is already off, so the hook runs directly.
            if (g_power.device_off) {
                SimBatteryPowerOffHook();
                return 1;
            }
            // Set before StartPowerOff, which returns early if a power-off already runs; that
            // sequence's final step then still finds the flag.
            g_power.storage_mode = true;
            StartPowerOff(m->sub);
            return 1;
        case kEvPowerOff:
            StartPowerOff(m->sub);
            return 1;
        default:
            return 0;
    }
}

int TimerEvent(const AppMessage* m) {
    switch (m->event) {
        case kRadioWaitTimer:
            RadioWaitOver();
            return 1;
        case kRegisteredWaitTimer:
            // A timer message that arrives after the sequence has ended is consumed without
            // effect.
            if (g_power.off_state & kOffWaitsForTasks) FinalStep();
            return 1;
        case kBacklightTimer:
            BacklightCheck();
            return 1;
        default:
            return 0;
    }
}

int KeypadEvent(const AppMessage* m) {
    if (m->event == KEY_EV_WHEEL_PRESS) return 1;
    if (m->event != KEY_EV_DOWN) return 0;
    // The key is in the upper 16 bits and the modifiers in the lower: 0x000D0001 gives key 13,
    // Enter, with ALT.
    const uint32_t key = uint32_t(m->data[2] >> 16);
    const uint32_t modifiers = uint32_t(m->data[2] & 0xFFFF);
    if (key == 8 || (key == 27 && kPowerModel.escape_consumed)) return 1;
    if (key != 13) return 0;
    if (modifiers & kAltBit) {
        // Its copy is taken here again: posted once, never twice.
        if (g_power.enter_copy_posted) {
            g_power.enter_copy_posted = false;
        } else {
            g_power.enter_copy_posted = true;
            OsPostAppMessage(0, m);
        }
    }
    return 1;
}

// The service chords (device 101, the key in word 1), with task 0 in the
// foreground while their screens run.
void RunChord(uint32_t key, int* previous) {
    switch (key) {
        case 'B':
            g_hooks.OsStatusScreensRun();
            break;
        case 'R':
            g_hooks.RadioStatusScreensRun();
            break;
        case 'S':
            if (!g_app_switch_locked) {
                // The user may pick another task here, so the value is refreshed afterwards;
                // otherwise ServiceChord would switch back to the old one.
                g_hooks.TaskSwitcherShow(*previous);
                *previous = g_foreground_task;
            }
            break;
        default:
            TRACE1(key);
            break;
    }
}

void ServiceChord(uint32_t key) {
    // Falls back to task 0 when there is no live foreground task to return to.
    int previous = g_foreground_task > 0 && OsTaskLive(g_foreground_task) ? g_foreground_task : 0;
    if (!OsRequestForeground(0)) {
        TRACE1(key);
        return;
    }
    RunChord(key, &previous);
    // Messages that queued up while the screens ran are handled before the foreground is given
    // back. Further chords run right here, because OsHandleSystemMessage would only post them to
    // task 0 again.
    while (g_tasks[0].queue_head) {
        AppMessage m;
        OroGetMessageRaw(&m);
        if (m.device == DEVICE_SERVICE_CHORD) RunChord(m.event, &previous);
        else OsHandleSystemMessage(&m);
    }
    if (previous != g_foreground_task) OsRequestForeground(previous);
}
}  // namespace

extern "C" {
int OsDeviceIsOff() { return g_power.device_off ? 1 : 0; }
int OsPowerOffRunning() { return g_power.off_state != 0 ? 1 : 0; }
int OsPowerStatusBoxShown() { return g_power.box_text ? 1 : 0; }
void OsRequestFullPowerOff() { OsPostPowerOffRequest(1); }

// Called by task 0's loop and, through the hook table, by other code that reads task 0's messages.
// The result is 1 for a consumed message and 0 for one left to the caller.
int OsHandleSystemMessage(AppMessage* m) {
    switch (m->device) {
        case DEVICE_SYSTEM:
            return SystemEvent(m);
        case DEVICE_TIMER:
            return TimerEvent(m);
        case DEVICE_RADIO:
            // The radio's event counts only while the sequence waits for it; at other times it is
            // left unconsumed.
            if (m->event == kRadioOffEvent && (g_power.off_state & kOffWaitsForRadio)) {
                RadioWaitOver();
                return 1;
            }
            return 0;
        case DEVICE_POWER_KEY:
            PowerKeyPressed();
            return 1;
        case DEVICE_KEYPAD:
            return KeypadEvent(m);
        case DEVICE_SERVICE_CHORD:
        case DEVICE_TASK_SWITCHER:
            // These two need the task loop, which picks them out before it calls this function, so
            // they go back into task 0's queue.
            OsPostAppMessage(0, m);
            return 1;
        case DEVICE_CLOCK:
        case DEVICE_SERIAL:
        case DEVICE_HOLSTER:
            return 0;
        default:
            TRACE2(m->device, m->event);
            return 0;
    }
}

void OsSystemTaskLoop() {
    g_hooks.RadioRegisterSystemTask();
    for (;;) {
        // Without a live application in the foreground the switcher is shown before the loop
        // blocks for the next message.
        if (g_foreground_task <= 0 || !OsTaskLive(g_foreground_task)) g_hooks.TaskSwitcherShow(0);
        AppMessage m;
        OroGetMessageRaw(&m);
        if (m.device == DEVICE_TASK_SWITCHER) g_hooks.TaskSwitcherShow(TaskSwitcherPrevious());
        else if (m.device == DEVICE_SERVICE_CHORD) ServiceChord(m.event);
        else OsHandleSystemMessage(&m);
    }
}

void OsPowerStartupHook() {
    g_hooks.RadioStartup();
    // The radio restore step of power-on.
    const uint32_t cut_off = AlertStateNow().cut_off_tick;
    // The radio stays off for a cut-off value from 1 to 30000; 0 or 30001 lets it come on if the
    // marker agrees. OsPowerOn applies the same rule.
    if (g_power.radio_marker == kRadioOnMarker && (cut_off == 0 || cut_off > kCutOffTransmissionLimit))
        g_hooks.RadioSetPower(1);
}
}

bool OsPowerOffWasFull() { return g_power.device_off && g_power.full != 0; }

void OsPostPowerOffRequest(uint32_t full) {
    AppMessage m{DEVICE_SYSTEM, kEvPowerOff, full, {0, 0, 0, 0}};
    OsPostAppMessage(0, &m);
}

void OsPostStorageModeRequest() {
    AppMessage m{DEVICE_SYSTEM, kEvStorageMode, 0, {0, 0, 0, 0}};
    OsPostAppMessage(0, &m);
}

void OsPowerOn() {
    // Makes the call harmless when the device is already on, which OsRequestPowerOn relies on.
    if (!g_power.device_off) return;
    AppMessage on{DEVICE_SYSTEM, SYS_EV_DEVICE_ON, 0, {0, 0, 0, 0}};
    OsBroadcastMessage(&on);
    g_power.device_off = false;
    TRACE0();
    const uint32_t cut_off = AlertStateNow().cut_off_tick;
    if (g_power.radio_marker == kRadioOnMarker && (cut_off == 0 || cut_off > kCutOffTransmissionLimit))
        g_hooks.RadioSetPower(1);
    // In the holster the display stays dark.
    if (OsHolsterStatus() != kInHolster) SimLcdPowerOn();
    SimSetDeviceOnState(201);
    OsAppTimerExpiry();
    PowerModelPowerOnStep();
    OsClockPoweredOn();
    // The battery may be too low even now; the event's handler then posts a new power-off request
    // with its own text.
    if (OsBatteryCondition() & kBatteryTooLowForDevice) OsPostKernelEvent(kSystemLevel, 0x2011);
}

void OsShowStatusBox(const char* text, int keep) {
    // Must compare before box_text is replaced. Showing the same text again renews the box without
    // another alert.
    if (!SameText(text, g_power.box_text)) g_hooks.OsAlertNotify(5, 1);
    if (g_power.box_text) LcdHideStatusBox();
    g_power.box_text = text;
    LcdShowStatusBox(text);
    // The LCD is off with the device, so it is powered for the box alone.
    if (g_power.device_off) SimLcdPowerOn();
    // During a power-off keep is ignored and the timer is armed anyway.
    if (keep && g_power.off_state == 0) CancelBoxTimer();
    else ArmBoxTimer();
}

void OsHideStatusBox() {
    if (!g_power.box_text) return;
    LcdHideStatusBox();
    g_power.box_text = nullptr;
    // Undoes the LCD power that OsShowStatusBox or FinalStep left on for the box.
    if (g_power.device_off || OsHolsterStatus() == kInHolster) SimLcdPowerOff();
    OsLcdForceRefresh();
}

void OsCancelStatusBox() {
    if (!g_power.box_text) return;
    CancelBoxTimer();
    OsHideStatusBox();
}

void OsSetPendingPowerOffText(const char* text) { g_power.pending_text = text; }

void SimSetDeviceOnState(int state) {
    if (state == 201) HwPowerSetDeviceOn(true);
    else if (state == 202) HwPowerSetDeviceOn(false);
}

int OsRegisterForPowerDown() {
    // Registration is refused once a power-off has begun, so a task must register beforehand.
    if (g_power.off_state != 0) return 0;
    g_power.registrations |= 1u << g_current_task;
    return 1;
}

void OsPowerDownHandled() {
    g_power.registrations &= ~(1u << g_current_task);
    // The last task to report sets the wait timer to 0 ticks, so the final step runs in task 0 and
    // not in the reporting task. Before the task wait begins only the bit is cleared, and
    // ContinuePowerOff sees that.
    if (g_power.registrations == 0 && (g_power.off_state & kOffWaitsForTasks))
        OsSetAppTimer(0, kRegisteredWaitTimer, 0, kOneShot);
}

int OsRadioOnOff(int mode) {
    if (g_power.device_off) return 0;
    // Modes other than 0, 1 and 2 leave the marker alone but still reach the radio.
    if (mode == 0) g_power.radio_marker = kRadioOffMarker;
    else if (mode == 1 || mode == 2) g_power.radio_marker = kRadioOnMarker;
    return g_hooks.RadioSetPower(mode);
}

void OsGetDeviceInfo(DeviceInfo* info) {
    OsCheckAppOutBuffer(info, sizeof *info);
    if (!info) return;
    // Fields that are not filled in below read as zero.
    memset(info, 0, sizeof *info);
    info->device_type = uint8_t(kDeviceType);
    info->network = uint8_t(kDeviceNetwork);
    g_hooks.RadioDeviceIdentifiers(&info->radio_id1, &info->radio_id2);
    info->hardware_id = kHardwareId;
}

void PowerReset() { g_power = PowerState{}; }
