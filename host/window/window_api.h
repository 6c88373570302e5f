// What the device window offers the rest of the simulator: the device-on
// state, the battery and charging state the menus set, the key click, the
// LED, and the radio panel item.
#pragma once
#include <cstdint>

#include "oro_types.h"

// Window messages of the device window beyond those of the device thread.
enum : uint32_t {
    kWindowMsgLed = 0x800C,        // wparam the LED state (0 off, 1 on, 2 blink)
    kWindowMsgMenuState = 0x800D,  // the state behind a menu mark changed
};

// 201 device on, 202 device off; other values are ignored (device thread).
void SimSetDeviceOnState(int state);
bool SimDeviceIsOff();

// The battery level the Simulation menu set (100, 2 or 0, -1): stored, and
// event 0x5004 posted to level 4. Any thread.
void SimSetBatteryLevel(int level);
int SimBatteryMenuLevel();
// The charging state: stored, and event 0x2020 posted to level 5 when it
// changed. Any thread.
void SimSetCharging(int on);
bool SimChargingOn();

// The host beep of a key press, while key clicks are on (the default) and
// the device is on. Window thread.
void SimKeyClick();
void SimSetKeyClickEnabled(bool on);

// The radio simulation control panel that the Simulation menu shows; its
// item is enabled only once a panel is set.
void SimSetRadioPanel(void (*show)());

extern "C" {
// LED 1 of the handheld: state 0 off, 1 on, 2 blinking; other LEDs are
// traced. Through call gates; the window does the timing.
ORO_EXPORT void OroSetLed(int led, int state);
// The blink periods in milliseconds; the third value is not used.
ORO_EXPORT void OroConfigureLEDs(int on_ms, int off_ms, int third);
}
// The blink periods the window uses (250 and 3000 ms until configured).
void SimStoreLedPeriods(int on_ms, int off_ms);
int SimLedOnPeriod();
int SimLedOffPeriod();
