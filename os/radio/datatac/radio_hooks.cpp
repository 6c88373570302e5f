// Defaults of what the radio asks of subsystems that are not in this build.
#include "os/radio/datatac/radio_hooks.h"

#define ORO_WEAK __attribute__((weak))

ORO_WEAK int OsBatteryCondition() { return 0; }
ORO_WEAK int PagerBatteryState() { return 0; }
ORO_WEAK int OsRequestPowerOn() { return 1; }
ORO_WEAK void OsBeginRadioActivity(uint32_t) {}
ORO_WEAK void OsEndRadioActivity() {}
ORO_WEAK void OsHoldRadioIndicator(uint32_t) {}

extern "C" ORO_WEAK void ModemServiceTask();
ModemServiceEntry ModemServiceTaskEntry() { return ModemServiceTask ? ModemServiceTask : nullptr; }
