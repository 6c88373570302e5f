// The simulated battery pack: the level the user set and the charger.
#include "hw/battery.h"

#include <algorithm>
#include <atomic>

namespace {
struct BatteryRegisters {
    std::atomic<int> level{kBatteryLevelFull};
    std::atomic<bool> charger{false};
};
BatteryRegisters g_battery;
}  // namespace

void HwBatterySetLevel(int level) { g_battery.level.store(std::clamp(level, kBatteryLevelDead, kBatteryLevelFull)); }
int HwBatteryLevel() { return g_battery.level.load(); }
bool HwBatterySetCharger(bool on) { return g_battery.charger.exchange(on) != on; }
bool HwBatteryCharger() { return g_battery.charger.load(); }

void HwBatteryReset() {
    g_battery.level.store(kBatteryLevelFull);
    g_battery.charger.store(false);
}
