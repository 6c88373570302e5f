// What a device does without the subsystems that are not part of the OS
// builds yet: each stub fills its subsystem's hooks with that behaviour, and
// each build's composition names the stub of every subsystem it lacks. A
// subsystem that lands replaces its stub here by its own Register function.
#include "oro_sys.h"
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

void AlertsNotBuilt(OsHooks& h) {
    h.SysStartupSpeakerBeep = Nothing;
    h.OsAlertAppsMayStart = Yes;
    h.OsAlertSounding = No;
    h.OsAlertNotify = [](int tune, int cap) { TRACE2(tune, cap); };
    h.OsSpeakerBeep = [](uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent) {
        TRACE4(frequency_hz, duration_ms, duty_percent, volume_percent);
    };
    h.OsAlertIndicatorState = No;
    h.OsToneOff = Nothing;
    h.OsSetVibratorCadence = [](uint16_t on, uint16_t off, uint16_t pause, uint16_t pulses) {
        TRACE4(on, off, pause, pulses);
    };
}

void ClockNotBuilt(OsHooks& h) {
    h.OsClockInit = Nothing;
    h.OsClockMinuteTick = Nothing;
    h.OsClockOnMessageTaken = LeaveToTask;
}

void PowerNotBuilt(OsHooks& h) {
    h.OsPowerStartupHook = Nothing;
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
    h.SimHwHookHalt = [] { TRACE0(); };
    h.SimHwHookFatal = [](int value) { TRACE1(uint32_t(value)); };
    h.SimHwHookDebugPoll = Nothing;
    h.SimHwHookDebugDone = Nothing;
    // No battery to ask: every item is answered 0.
    h.SimBatterySetupQuery = [](uint32_t item, intptr_t) -> intptr_t {
        TRACE1(item);
        return 0;
    };
    h.OsBatteryStatusValue = []() -> intptr_t {
        TRACE0();
        return 0;
    };
    h.SimSetCharging = [](int on) { TRACE1(uint32_t(on)); };
    h.SimSetDeviceOnState = NothingFor;
    h.SimBatteryTestMode = [](int mode) { TRACE1(mode); };
}

void RadioNotBuilt(OsHooks& h) {
    h.NetStartupSerialHook = Nothing;
    h.NetOnRadioResult = NothingWith;
    h.NetUpdateBatteryGate = Nothing;
    h.NetOnMessageTaken = LeaveToTask;
    h.RadioDeregisterTask = NothingFor;
    h.RadioNotifyActivity = [] { TRACE0(); };
    h.RadioDebugHook = [](int number) { TRACE1(uint32_t(number)); };
    h.RadioProtocolDebugHook = [](const char* text, uint32_t number, uint32_t value) {
        OsPrintCopyFun(TraceCode(kTraceModule, __LINE__, 4), text);
        TRACE2(number, value);
    };
    h.RadioDebugCounters = [] { TRACE0(); };
    // No radio takes a serial port.
    h.RadioStartModemService = [](int port, uint32_t code) {
        TRACE2(port, code);
        return 0;
    };
    h.NetSerialSyncHook = [](int, uint32_t) { return 0; };
}

void TaskSwitcherNotBuilt(OsHooks& h) {
    h.TaskSwitcherNotifyForeground = Nothing;
    h.OsInvokeTaskSwitcher = Nothing;
}

void LedNotBuilt(OsHooks& h) { h.SysInitLeds = Nothing; }
