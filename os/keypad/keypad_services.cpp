// The services the key processing takes from other subsystems: each goes
// to the subsystem hook of its owner (os/kernel/hooks.h), looked up at the
// call, so that the table below stays the same whatever the build holds.
#include "os/keypad/keypad_services.h"

#include "oro_net.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/storage/config_block.h"

namespace {
constexpr int kMobitexRadioLevel = 3;
constexpr uint16_t kMobitexActivityEvent = 0x5005;

void NotifyRadioActivity() {
#ifdef ORO_NET_MOBITEX
    OsPostKernelEvent(kMobitexRadioLevel, kMobitexActivityEvent);
#else
    g_hooks.RadioNotifyActivity();
#endif
}

int DeviceOff() { return g_hooks.OsDeviceIsOff(); }
int PowerOffRunning() { return g_hooks.OsPowerOffRunning(); }
int PowerStatusBoxShown() { return g_hooks.OsPowerStatusBoxShown(); }
int RequestPowerOn() { return g_hooks.OsRequestPowerOn(); }
void RequestFullPowerOff() { g_hooks.OsRequestFullPowerOff(); }
int AlertSounding() { return g_hooks.OsAlertSounding(); }
void AlertNotify(int tune, int cap) { g_hooks.OsAlertNotify(tune, cap); }
void SpeakerBeep(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent) {
    g_hooks.OsSpeakerBeep(frequency_hz, duration_ms, duty_percent, volume_percent);
}
int AlertIndicatorState() { return g_hooks.OsAlertIndicatorState(); }
void WriteCrashDump() { g_hooks.OsWriteCrashDump(); }
void SaveConfigFlags() { g_hooks.OsSaveConfigFlags(); }
}  // namespace

KeypadServices KeypadDefaultServices() {
    return KeypadServices{DeviceOff,           PowerOffRunning, PowerStatusBoxShown, RequestPowerOn,
                          RequestFullPowerOff, AlertSounding,   AlertNotify,         SpeakerBeep,
                          AlertIndicatorState, WriteCrashDump,  SaveConfigFlags,     NotifyRadioActivity};
}

KeypadServices g_keypad_services = KeypadDefaultServices();

void KeyToggleConfigFlag(uint32_t bit) { g_config_flags ^= bit; }
