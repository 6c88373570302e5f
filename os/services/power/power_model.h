// What the power code does differently on each model: the handheld
// (power_handheld.cpp) and the pager (power_pager.cpp).
#pragma once
#include <cstdint>

#include "oro_model.h"
#include "oro_net.h"

struct PowerModel {
    uint32_t power_key_backlight_ticks;  // the backlight's first period after the power key
    bool power_key_toggles_backlight;    // a second press switches it off again
    uint32_t backlight_idle_seconds;     // the backlight goes off after this long without a key
    bool escape_consumed;                // an Escape key-down ends the status screens
    bool storage_mode;                   // the storage-mode request exists
};
extern const PowerModel kPowerModel;

// The final step of the power-off: LED 1 off and the radio told (handheld).
void PowerModelDeviceOffStep();
// Power-on: the LED's periods and LED 1 off (handheld).
void PowerModelPowerOnStep();

// The hardware id of this build: DataTAC 0x200, Mobitex 0x800, with 0x8C
// for the handheld and 0xA4 for the pager.
constexpr uint32_t kHardwareId = (kDeviceNetwork == 2 ? 0x200u : 0x800u) | (kDeviceType == 3 ? 0x8Cu : 0xA4u);
