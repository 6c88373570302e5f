// The hooks the Mobitex radio fills for the rest of the OS.
#include "os/kernel/hooks.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/status_screens.h"

namespace {
// The Mobitex builds start no modem service.
void NoModemService() {}
}  // namespace

void MobitexRegisterHooks(OsHooks& h) {
    h.NetStartupSerialHook = NoModemService;
    h.NetOnRadioResult = MobitexOnRadioResult;
    h.NetUpdateBatteryGate = MobitexUpdateBatteryGate;
    h.NetOnMessageTaken = MobitexOnMessageTaken;
    h.RadioDeregisterTask = MobitexDeregisterTask;
    h.RadioNotifyActivity = MobitexNotifyActivity;
    h.RadioStartup = MobitexRadioStartup;
    h.RadioSetPower = MobitexSetPower;
    h.NetSerialSyncHook = MobitexSerialSyncHook;
    h.RadioRunStatusScreens = MobitexStatusScreens;
}
