// The hooks the DataTAC radio fills: its entries into the System task, the
// dispatcher, the scheduler, message delivery, the task end, the keypad
// and the power logic.
#include "os/kernel/hooks.h"
#include "os/kernel/tasks.h"
#include "os/radio/datatac/protocol_level.h"
#include "os/radio/datatac/radio_manager.h"
#include "os/radio/datatac/status_screens.h"
#include "os/radio/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_RADIO_HOOKS;

void OnRadioResult(const KernelMessage* message) {
    if (!RadioOnProtocolEvent(message)) TRACE1(message->code);
}
}  // namespace

void DatatacRegisterHooks(OsHooks& h) {
    h.NetStartupSerialHook = [] { RadioStartModemService(1, 0); };
    h.NetOnRadioResult = OnRadioResult;
    h.NetUpdateBatteryGate = RadioUpdateBatteryGate;
    h.NetOnMessageTaken = [](int task, AppMessage* message) { return RadioOnMessageTaken(message, task); };
    h.RadioDeregisterTask = RadioDeregisterTask;
    h.RadioNotifyActivity = RadioNotifyActivity;
    h.RadioStartModemService = RadioStartModemService;
    // The test-command task of the serial sync bytes is the Mobitex builds'.
    h.NetSerialSyncHook = [](int, uint32_t) { return 0; };
    h.RadioRegisterSystemTask = [] { RadioRegisterService(); };
    h.RadioSetPower = RadioSetPower;
    h.RadioNotifyPowerOffStart = RadioNotifyPowerOffStart;
    h.RadioNotifyDeviceOff = RadioNotifyDeviceOff;
    h.RadioStartup = RadioStartup;
    h.RadioDeviceIdentifiers = RadioDeviceIdentifiers;
    h.RadioStatusScreensRun = RadioShowStatusScreens;
    // The debug link's radio commands: the radio manager has no debug
    // output of its own ('x' 3), the protocol level's hook does nothing
    // ('z'), the debug counters are the Mobitex builds' ('p').
    h.RadioDebugHook = [](int number) { TRACE1(uint32_t(number)); };
    h.RadioProtocolDebugHook = RadioProtocolDebugHook;
    h.RadioDebugCounters = [] { TRACE0(); };
}
