// What the key processing asks of other subsystems: power, alerts, the
// crash dump, the configuration flags and the radio.
//
// The functions below are defined weak in keypad_services.cpp, with a
// default that only traces (or answers "no"), for builds in which the
// subsystem that owns them is not present yet; that subsystem's own
// definition replaces the default. The key processing calls them through
// g_keypad_services so that tests can watch the calls.
#pragma once
#include <cstdint>

extern "C" {
// Power (power and battery logic).
int OsPowerOffRunning();        // the power-off sequence is running
int OsPowerStatusBoxShown();    // the power code shows its transient status box
int OsRequestPowerOn();         // 1 when the device came on
void OsRequestFullPowerOff();   // the service of OroRequestFullPowerOff
// Alerts (the alert task).
int OsAlertSounding();
void OsAlertNotify(int tune, int cap);  // the service of OroAlertNotify; -1 stops the alert
void OsSpeakerBeep(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent);
int OsAlertIndicatorState();    // 0 none, 1 after radio activity, 2 held
// The crash dump.
void OsWriteCrashDump();
// The DataTAC radio manager: user activity.
void RadioNotifyActivity();
}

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
