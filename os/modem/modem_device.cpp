// The device services of the Z7 device control commands that the device
// API has no call for.
#include "os/modem/modem_device.h"

#include "oro_codes.h"
#include "oro_sys.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/hooks.h"
#include "os/keypad/keypad.h"
#include "os/modem/trace_ids.h"
#include "os/storage/config_block.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_DEVICE_CONTROL;
}

intptr_t ModemDeviceSetup(ModemSetup request, intptr_t argument) {
    switch (request) {
        case ModemSetup::kKeyListener: KeySetListener(OroGetCurrentTaskID()); return 0;
        case ModemSetup::kBatteryCharge: return g_hooks.SimBatterySetupQuery(ORO_SETUP_BATTERY_CHARGE_MA, nullptr);
        case ModemSetup::kBatteryLoad: return g_hooks.SimBatterySetupQuery(ORO_SETUP_BATTERY_LOAD_MA, nullptr);
        case ModemSetup::kBatteryVoltage: return g_hooks.SimBatterySetupQuery(ORO_SETUP_BATTERY_MV, nullptr);
        case ModemSetup::kBatteryPresent: return g_hooks.SimBatterySetupQuery(ORO_SETUP_BATTERY_PRESENT, nullptr);
        case ModemSetup::kConfigFlags:
            g_config_flags = uint32_t(argument);
            g_hooks.OsSaveConfigFlags();
            return 0;
        case ModemSetup::kAppRecord:
        case ModemSetup::kUnhandledCode:
            // No service fills these records in this build: the list is empty.
            TRACE2(uint32_t(request), uint32_t(argument));
            return 0;
    }
    return 0;
}

void ModemSetBacklight(int on) { SimSetBacklight(on); }
