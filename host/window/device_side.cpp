// What the window's menus set for the device: the battery level and the
// charger (the simulated battery's registers), each with its event to the
// device; and the device-on state the power code keeps.
#include "host/window/window_api.h"
#include "host/window_queue.h"
#include "hw/battery.h"
#include "hw/power.h"
#include "port/device_thread.h"

namespace {
constexpr int kAlertLevel = 4;
constexpr int kKeyInputLevel = 5;
constexpr uint16_t kBatteryCheckEvent = 0x5004;
constexpr uint16_t kChargingChangedEvent = 0x2020;
}  // namespace

bool SimDeviceIsOff() { return !HwPowerDeviceIsOn(); }

void SimSetBatteryLevel(int level) {
    HwBatterySetLevel(level);
    SimPostDeviceEventCode(kAlertLevel, kBatteryCheckEvent);
}
int SimBatteryMenuLevel() { return HwBatteryLevel(); }

void SimSetCharging(int on) {
    if (!HwBatterySetCharger(on != 0)) return;
    SimPostDeviceEventCode(kKeyInputLevel, kChargingChangedEvent);
    // The Charging item's mark follows the state, whoever changed it.
    WindowQueuePost(kWindowMsgMenuState, 0, 0);
}
bool SimChargingOn() { return HwBatteryCharger(); }
