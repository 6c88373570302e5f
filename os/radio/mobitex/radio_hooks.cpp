// The hooks the Mobitex radio fills: its entries into the System task, the
// dispatcher, the scheduler, message delivery, the task end, the keypad,
// the serial line watch, the power logic and the debug link.
#include "os/kernel/hooks.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/mobitex/status_screens.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_HOOKS;

// The Mobitex builds start no modem service: the serial sync bytes start
// the test-command task instead.
int NoModemService(int port, uint32_t code) {
    TRACE2(port, code);
    return 0;
}

// The power-off sequence and the device off need nothing of the Mobitex
// radio task beyond the radio's own off (RadioSetPower).
void PowerOffStart() { TRACE0(); }
void DeviceOff(uint32_t value) { TRACE1(value); }

void RegisterSystemTask() { MobitexRegister(); }
}  // namespace

void MobitexRegisterHooks(OsHooks& h) {
    h.NetStartupSerialHook = [] {};
    h.NetOnRadioResult = MobitexOnRadioResult;
    h.NetUpdateBatteryGate = MobitexUpdateBatteryGate;
    h.NetOnMessageTaken = MobitexOnMessageTaken;
    h.RadioDeregisterTask = MobitexDeregisterTask;
    h.RadioNotifyActivity = MobitexNotifyActivity;
    h.RadioStartModemService = NoModemService;
    h.NetSerialSyncHook = MobitexSerialSyncHook;
    h.RadioRegisterSystemTask = RegisterSystemTask;
    h.RadioSetPower = MobitexSetPower;
    h.RadioNotifyPowerOffStart = PowerOffStart;
    h.RadioNotifyDeviceOff = DeviceOff;
    h.RadioStartup = MobitexRadioStartup;
    h.RadioDeviceIdentifiers = MobitexDeviceIdentifiers;
    h.RadioStatusScreensRun = MobitexStatusScreens;
    h.RadioDebugHook = [](int) { MobitexDebugRadioManager(); };
    h.RadioProtocolDebugHook = MobitexDebugRadioProtocol;
    h.RadioDebugCounters = MobitexStatisticsDump;
}
