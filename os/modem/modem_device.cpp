// The device services of the Z7 device control commands that have no call
// of their own: the device setup requests, and the backlight.
#include "os/modem/modem_device.h"

#include "oro_codes.h"
#include "oro_sys.h"
#include "os/display/lcd_driver.h"

namespace {
// A code the device's setup requests do not handle: the battery's query
// answers it with 0.
constexpr uint32_t kUnhandledSetupCode = ORO_SETUP_BATTERY_QUERY;
}  // namespace

intptr_t ModemDeviceSetup(ModemSetup request, intptr_t argument) {
    switch (request) {
        case ModemSetup::kKeyListener: return OroPagerSetup(ORO_SETUP_KEY_LISTENER, 0);
        case ModemSetup::kBatteryCharge: return OroPagerSetup(ORO_SETUP_BATTERY_CHARGE_MA, 0);
        case ModemSetup::kBatteryLoad: return OroPagerSetup(ORO_SETUP_BATTERY_LOAD_MA, 0);
        case ModemSetup::kBatteryVoltage: return OroPagerSetup(ORO_SETUP_BATTERY_MV, 0);
        case ModemSetup::kBatteryPresent: return OroPagerSetup(ORO_SETUP_BATTERY_PRESENT, 0);
        case ModemSetup::kAppRecord: return OroPagerSetup(ORO_SETUP_FAKE_APP_RECORD, argument);
        case ModemSetup::kConfigFlags: return OroPagerSetup(ORO_SETUP_CONFIG_FLAGS, argument);
        case ModemSetup::kUnhandledCode: return OroPagerSetup(kUnhandledSetupCode, argument);
    }
    return 0;
}

void ModemSetBacklight(int on) { SimSetBacklight(on); }
