// What the key processing asks of other subsystems: power, alerts, the
// crash dump, the configuration flags and the radio. Each service is a
// subsystem hook of its owner (os/kernel/hooks.h); the key processing calls
// them through g_keypad_services so that tests can watch the calls.
#pragma once
#include <cstdint>

struct KeypadServices {
    int (*device_off)();
    int (*power_off_running)();
    int (*power_status_box_shown)();
    int (*request_power_on)();
    void (*request_full_power_off)();
    int (*alert_sounding)();
    void (*alert_notify)(int tune, int cap);
    void (*speaker_beep)(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent);
    int (*alert_indicator_state)();
    void (*write_crash_dump)();
    void (*save_config_flags)();
    void (*radio_activity)();  // RadioNotifyActivity, or the Mobitex radio task's activity event
};

extern KeypadServices g_keypad_services;

// Toggles a bit of the configuration flags (ConfigFlags) in RAM.
void KeyToggleConfigFlag(uint32_t bit);
// The services as the build defines them (tests restore them with this).
KeypadServices KeypadDefaultServices();
