// Defaults of the services the key processing takes from other subsystems,
// for builds without them: each traces and does nothing.
#include "os/keypad/keypad_services.h"

#include "os/keypad/trace_ids.h"
#include "os/kernel/kernel.h"
#include "os/kernel/subsystem_hooks.h"
#include "os/kernel/trace.h"
#include "oro_net.h"
#include "os/storage/config_block.h"

#define ORO_WEAK __attribute__((weak))

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_KEYPAD_SERVICES;

constexpr int kMobitexRadioLevel = 3;
constexpr uint16_t kMobitexActivityEvent = 0x5005;

void NotifyRadioActivity() {
#ifdef ORO_NET_MOBITEX
    OsPostKernelEvent(kMobitexRadioLevel, kMobitexActivityEvent);
#else
    RadioNotifyActivity();
#endif
}
}  // namespace

ORO_WEAK int OsPowerOffRunning() { return 0; }
ORO_WEAK int OsPowerStatusBoxShown() { return 0; }
ORO_WEAK int OsRequestPowerOn() {
    TRACE0();
    return 0;
}
ORO_WEAK void OsRequestFullPowerOff() { TRACE0(); }
ORO_WEAK int OsAlertSounding() { return 0; }
ORO_WEAK void OsAlertNotify(int tune, int cap) { TRACE2(tune, cap); }
ORO_WEAK void OsSpeakerBeep(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent,
                            uint32_t volume_percent) {
    TRACE4(frequency_hz, duration_ms, duty_percent, volume_percent);
}
ORO_WEAK int OsAlertIndicatorState() { return 0; }
ORO_WEAK void OsWriteCrashDump() { TRACE0(); }
ORO_WEAK void RadioNotifyActivity() { TRACE0(); }

KeypadServices KeypadDefaultServices() {
    return KeypadServices{OsDeviceIsOff,         OsPowerOffRunning, OsPowerStatusBoxShown, OsRequestPowerOn,
                          OsRequestFullPowerOff, OsAlertSounding,   OsAlertNotify,         OsSpeakerBeep,
                          OsAlertIndicatorState, OsWriteCrashDump,  OsSaveConfigFlags,     NotifyRadioActivity};
}

KeypadServices g_keypad_services = KeypadDefaultServices();

void KeyToggleConfigFlag(uint32_t bit) { g_config_flags ^= bit; }
