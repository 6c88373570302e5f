// What the device window offers the rest of the simulator: the device-on
// state, the battery and charging state the menus set, the key click, and
// the radio panel item.
#pragma once
#include <cstdint>

#include "oro_types.h"

// Window messages of the device window beyond those of the device side.
enum : uint32_t {
    kWindowMsgMenuState = 0x800D,  // the state behind a menu mark changed
};

// The device is off (the power code's state, hw/power.h).
bool SimDeviceIsOff();

// The battery level the Simulation menu set (100, 2 or 0, -1; others are
// clamped to -1..100): stored, and event 0x5004 posted to level 4. Any thread.
void SimSetBatteryLevel(int level);
int SimBatteryMenuLevel();
// The charging state: stored, and event 0x2020 posted to level 5 when it
// changed. Any thread.
void SimSetCharging(int on);
bool SimChargingOn();

// The host beep of a key press, while the device allows key clicks
// (hw/tone.h) and is on. Window thread.
void SimKeyClick();

// The radio simulation control panel that the Simulation menu shows; its
// item is enabled only once a panel is set.
void SimSetRadioPanel(void (*show)());
