// Defaults of what the radio asks of subsystems that are not in this build.
#include "os/radio/datatac/radio_hooks.h"

#include "os/storage/config_block.h"
#include "oro_sys.h"

#define ORO_WEAK __attribute__((weak))

ORO_WEAK int OsBatteryCondition() { return 0; }
ORO_WEAK int PagerBatteryState() { return 0; }
ORO_WEAK int OsRequestPowerOn() { return 1; }
ORO_WEAK void OsBeginRadioActivity(uint32_t) {}
ORO_WEAK void OsEndRadioActivity() {}
ORO_WEAK void OsHoldRadioIndicator(uint32_t) {}

extern "C" ORO_WEAK void ModemServiceTask();
ModemServiceEntry ModemServiceTaskEntry() { return ModemServiceTask ? ModemServiceTask : nullptr; }

ORO_WEAK uint32_t OsTicksSinceMidnight() { return OroGetTicks() % 8640000u; }
ORO_WEAK void OsShowDeviceStatusScreens() {}
ORO_WEAK int OsHandleSystemMessage(AppMessage*) { return 0; }

uint32_t RadioConfigFlags() { return g_config_flags; }
void RadioSetConfigFlags(uint32_t flags) {
    g_config_flags = flags;
    FlashSaveConfigFlags();
}
