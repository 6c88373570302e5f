// The simulated battery as the OS's battery driver reads it and the
// window's Simulation menu sets it: the level the user chose and the
// charger. The OS (os/services) owns this contract; hw/battery implements
// it. Any thread: each value is a register of its own.
#pragma once

// The levels the menu sets: Good Battery, Low Battery (2 on the handheld,
// 0 on the pager) and Dead Battery. Any other value is clamped to
// [kBatteryLevelDead, kBatteryLevelFull].
constexpr int kBatteryLevelFull = 100;
constexpr int kBatteryLevelDead = -1;

void HwBatterySetLevel(int level);
int HwBatteryLevel();
// The charger; true when the state changed.
bool HwBatterySetCharger(bool on);
bool HwBatteryCharger();
// As at power-up: full, charger off (the start of a run, and tests).
void HwBatteryReset();
