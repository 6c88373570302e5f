// The device's power state, one register.
#include <atomic>

#include "hw/power.h"

namespace {
std::atomic<bool> g_device_on{true};
}

void HwPowerSetDeviceOn(bool on) { g_device_on.store(on); }
bool HwPowerDeviceIsOn() { return g_device_on.load(); }
