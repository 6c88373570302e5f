// The window's state that other threads set: the device-on state from the
// power code, the battery level and charging flag from the menus (and the
// device code). Each is an atomic.
#include <atomic>

#include "host/window/window_api.h"
#include "host/window_queue.h"
#include "port/device_thread.h"

namespace {
std::atomic<bool> g_device_off{false};
std::atomic<int> g_battery_level{100};
std::atomic<bool> g_charging{false};

constexpr int kAlertLevel = 4;
constexpr int kKeyInputLevel = 5;
constexpr uint16_t kBatteryCheckEvent = 0x5004;
constexpr uint16_t kChargingChangedEvent = 0x2020;
}  // namespace

void SimSetDeviceOnState(int state) {
    if (state == 201) g_device_off.store(false);
    else if (state == 202) g_device_off.store(true);
}
bool SimDeviceIsOff() { return g_device_off.load(); }

void SimSetBatteryLevel(int level) {
    g_battery_level.store(level);
    SimPostDeviceEventCode(kAlertLevel, kBatteryCheckEvent);
}
int SimBatteryMenuLevel() { return g_battery_level.load(); }

void SimSetCharging(int on) {
    if (g_charging.exchange(on != 0) == (on != 0)) return;
    SimPostDeviceEventCode(kKeyInputLevel, kChargingChangedEvent);
    // The Charging item's mark follows the state, whoever changed it.
    WindowQueuePost(kWindowMsgMenuState, 0, 0);
}
bool SimChargingOn() { return g_charging.load(); }

