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
    h.OsBeginRadioActivity = [](uint32_t) {};
    h.OsEndRadioActivity = Nothing;
    h.OsHoldRadioIndicator = [](uint32_t) {};
}

void ClockNotBuilt(OsHooks& h) {
    h.OsClockInit = Nothing;
    h.OsClockMinuteTick = Nothing;
    h.OsClockOnMessageTaken = LeaveToTask;
    // A day's ticks since boot stand in for the time of day.
    h.OsTicksSinceMidnight = [] { return OroGetTicks() % 8640000u; };
}

void PowerNotBuilt(OsHooks& h) {
    // The radio starts, and is switched on as a device's radio-on choice
    // says from the start.
    h.OsPowerStartupHook = [] {
        g_hooks.RadioStartup();
        g_hooks.RadioSetPowerMode(1);
    };
    h.OsHandleBatteryEvent = NothingWith;
    h.OsDeviceIsOff = No;
    h.SimBatteryUpdate = Nothing;
    // Task 0 registers for the radio and only takes its messages.
    h.OsSystemTaskLoop = [] {
        g_hooks.RadioRegisterTask0();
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
    h.OsBatteryCondition = [] { return 0u; };
    h.PagerBatteryState = No;
    h.OsRadioOnOff = [](int mode) { return g_hooks.RadioSetPowerMode(mode); };
    h.OsHandleSystemMessage = [](AppMessage*) { return 0; };
    h.OsStatusScreensRun = Nothing;
}

void SerialNotBuilt(OsHooks& h) {
    h.SerialInitPorts = Nothing;
    h.SerialOnPortEvent = NothingFor;
    h.OsLineWatchStep = NothingFor;
    h.SerialRepostPending = Nothing;
    h.SerialOnMessageTaken = LeaveToTask;
    h.SerialReleaseTask = NothingFor;
}

void RadioNotBuilt(OsHooks& h) {
    h.NetStartupSerialHook = Nothing;
    h.NetOnRadioResult = NothingWith;
    h.NetUpdateBatteryGate = Nothing;
    h.NetOnMessageTaken = LeaveToTask;
    h.RadioDeregisterTask = NothingFor;
    h.RadioNotifyActivity = [] { TRACE0(); };
    h.RadioRegisterTask0 = Nothing;
    h.RadioSetPowerMode = [](int) { return 0; };
    h.RadioNotifyPowerOffStart = Nothing;
    h.RadioNotifyDeviceOff = [](uint32_t) {};
    h.RadioStartup = Nothing;
    h.RadioDeviceIdentifiers = [](uint32_t* first, uint32_t* second) { *first = *second = 0; };
    h.RadioRunStatusScreens = Nothing;
}

// Without the modem service nothing starts it.
void ModemNotBuilt(OsHooks& h) {
    h.ModemServiceTaskEntry = []() -> OsTaskEntry { return nullptr; };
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

void LedNotBuilt(OsHooks& h) { h.SysInitLeds = Nothing; }
