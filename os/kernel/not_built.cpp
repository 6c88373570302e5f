// What a device does without the subsystems that are not part of the OS
// builds yet: each stub fills its subsystem's hooks with that behaviour, and
// each build's composition names the stub of every subsystem it lacks. A
// subsystem that lands replaces its stub here by its own Register function.
#include "oro_sys.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_NOT_BUILT;

void Nothing() {}
void NothingFor(int) {}
void NothingWith(const KernelMessage*) {}
int No() { return 0; }
int Yes() { return 1; }
// Take-time hooks: 1 leaves the message to the task.
int LeaveToTask(int, AppMessage*) { return 1; }
}  // namespace

// Without the checking allocator the device heap serves every allocation.
void AllocatorNotBuilt(OsHooks& h) {
    h.OsMalloc = OsHeapAlloc;
    h.OsRealloc = OsHeapRealloc;
    h.OsFree = OsHeapFree;
}

void AlertsNotBuilt(OsHooks& h) {
    h.SysStartupSpeakerBeep = Nothing;
    h.OsAlertAppsMayStart = Yes;
    h.OsAlertSounding = No;
    h.OsAlertNotify = [](int tune, int cap) { TRACE2(tune, cap); };
    h.OsSpeakerBeep = [](uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent) {
        TRACE4(frequency_hz, duration_ms, duty_percent, volume_percent);
    };
    h.OsAlertIndicatorState = No;
    h.OsBeginRadioActivity = [](uint32_t ticks) { TRACE1(ticks); };
    h.OsHoldRadioIndicator = [](uint32_t ticks) { TRACE1(ticks); };
    h.OsTestAlert = [](int tune, const uint8_t*) { TRACE1(tune); };
}

void ClockNotBuilt(OsHooks& h) {
    h.OsClockInit = Nothing;
    h.OsClockMinuteTick = Nothing;
    h.OsClockOnMessageTaken = LeaveToTask;
    // Without the clock the device's day begins when it starts.
    h.OsTicksSinceMidnight = [] { return OroGetTicks() % 8640000u; };
}

void PowerNotBuilt(OsHooks& h) {
    // The power module's boot step: the radio's start, then the radio on,
    // as it is at the first power-on.
    h.OsPowerStartupHook = [] {
        g_hooks.RadioStartup();
        g_hooks.RadioSetPower(1);
    };
    h.OsHandleBatteryEvent = NothingWith;
    h.OsDeviceIsOff = No;
    h.SimBatteryUpdate = Nothing;
    // Task 0 only takes its messages.
    h.OsSystemTaskLoop = [] {
        for (;;) {
            AppMessage m;
            OroGetMessageRaw(&m);
        }
    };
    h.OsPowerOffRunning = No;
    h.OsPowerStatusBoxShown = No;
    h.OsRequestPowerOn = [] {
        TRACE0();
        return 0;
    };
    h.OsRequestFullPowerOff = [] { TRACE0(); };
    h.OsBatteryCondition = [] { return uint32_t(0); };
    h.PagerBatteryState = No;
    h.OsRadioOnOff = [](int mode) { return g_hooks.OsDeviceIsOff() ? 0 : g_hooks.RadioSetPower(mode); };
}

void SerialNotBuilt(OsHooks& h) {
    h.SerialInitPorts = Nothing;
    h.SerialOnPortEvent = NothingFor;
    h.OsLineWatchStep = NothingFor;
    h.SerialRepostPending = Nothing;
    h.SerialOnMessageTaken = LeaveToTask;
    h.SerialReleaseTask = NothingFor;
    // Without serial ports the comm port never opens.
    h.SerialCommOpen = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; };
    h.SerialCommClose = Nothing;
    h.SerialCommRead = [](void*, int) { return 0; };
    h.SerialCommSend = [](const void*, int) { return -1; };
    h.SerialCommSettings = [](uint32_t, uint32_t, uint32_t, uint32_t) { return 0; };
    h.SerialCommGetDtr = No;
}

void RadioNotBuilt(OsHooks& h) {
    h.NetStartupSerialHook = Nothing;
    h.NetOnRadioResult = NothingWith;
    h.NetUpdateBatteryGate = Nothing;
    h.NetOnMessageTaken = LeaveToTask;
    h.RadioDeregisterTask = NothingFor;
    h.RadioNotifyActivity = [] { TRACE0(); };
    h.RadioStartup = Nothing;
    h.RadioSetPower = [](int mode) {
        TRACE1(mode);
        return 0;
    };
    h.NetSerialSyncHook = [](int, uint32_t) { return 0; };
    h.RadioRunStatusScreens = Nothing;
}

void TaskSwitcherNotBuilt(OsHooks& h) {
    h.TaskSwitcherNotifyForeground = Nothing;
    h.OsInvokeTaskSwitcher = Nothing;
}

void DebugLinkNotBuilt(OsHooks& h) {
    h.DebugOpen = Nothing;
    h.DebugInputWaiting = No;
    h.DebugLinkBusy = No;
    h.DebugFlush = Nothing;
}

void CrashDumpNotBuilt(OsHooks& h) {
    h.OsWriteCrashDump = [] { TRACE0(); };
}

void LedNotBuilt(OsHooks& h) {
    h.SysInitLeds = Nothing;
    h.OsSetLed = [](int led, int state) { TRACE2(led, state); };
}
