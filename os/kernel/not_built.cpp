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
// Take-time hooks: 1 leaves the message to the task.
int LeaveToTask(int, AppMessage*) { return 1; }
}  // namespace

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
    // A radio that stays off and has no identifiers.
    h.RadioRegisterSystemTask = Nothing;
    h.RadioSetPower = [](int mode) {
        TRACE1(mode);
        return 0;
    };
    h.RadioNotifyPowerOffStart = Nothing;
    h.RadioNotifyDeviceOff = [](uint32_t) {};
    h.RadioStartup = Nothing;
    h.RadioDeviceIdentifiers = [](uint32_t* first, uint32_t* second) { *first = *second = 0; };
    h.RadioStatusScreensRun = [] { TRACE0(); };
}

// Without the modem service nothing starts it.
void ModemNotBuilt(OsHooks& h) {
    h.ModemServiceTaskEntry = []() -> OsTaskEntry { return nullptr; };
    h.ModemServiceTakeOver = [](int, uint32_t) {};
}

void LedNotBuilt(OsHooks& h) { h.SysInitLeds = Nothing; }
