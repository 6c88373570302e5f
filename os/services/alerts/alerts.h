// The alert task at kernel level 4: beeps, tunes and the vibrator with the
// alert configuration, the radio-activity indicator, the holster's effects,
// and the screen refresh and battery events it runs for others. Tasks reach
// it only through kernel messages; device thread only.
#pragma once
#include <cstdint>

#include "oro_alert.h"
#include "oro_types.h"

constexpr int kAlertLevel = 4;
constexpr int kAlertStepTimer = 9;   // kernel timer 9, event 9
constexpr int kIndicatorTimer = 10;  // kernel timer 10, event 10
constexpr int kBuiltInTunes = 6;
constexpr uint32_t kRadioActivityMarker = 0x0543DF68;

// Kernel messages of level 4.
enum : uint16_t {
    kAlertStepEvent = 9,
    kIndicatorEvent = 10,
    kBatteryResetEvent = 0x2009,
    kBeepMessage = 0x4001,
    kAlertMessage = 0x4002,
    kHolsterEvent = KM_HOLSTER,
    kRefreshEvent = 0x5000,
    kRadioActivityMessage = 0x5001,
    kHoldIndicatorMessage = 0x5002,
    kIndicatorRedrawEvent = 0x5003,
    kBatteryCheckEvent = 0x5004,
};

// The vibrator's cadence in ticks: on, off, the pause after a burst, and the
// pulses of a burst.
struct VibratorCadence {
    uint16_t on, off, pause, pulses;
};

struct AlertState {
    AlertConfiguration stored;
    // Copies of the records OroTestAlert passes, taken at the call.
    AlertConfiguration test_copy[8];
    uint32_t next_test_copy;
    VibratorCadence cadence;
    // The tone (a note, a rest or a beep).
    bool tone_running;
    uint32_t tone_end;
    // The tune.
    bool tune_playing;
    uint32_t tune_index;
    uint32_t note_index;
    uint32_t repetitions_left;
    uint8_t volume;
    int32_t volume_step;
    uint8_t duty;
    uint32_t pause_ms;
    uint8_t type;
    // The vibrator.
    bool vibrating;
    uint32_t vibrate_end;
    uint32_t next_toggle;
    int32_t toggle_count;
    bool motor_on;
    uint8_t vibrate_mode;
    bool running;  // a deadline of the above is pending
    // The radio-activity indicator: 0 none, 1 after activity, 2 held.
    uint8_t indicator;
    uint32_t pending_hold;
    // Kept, on the device, in the region that survives a device reset.
    uint32_t radio_marker;
    uint32_t radio_marker_tick;
    // The tick of a radio transmission a device reset cut off, 0 for none.
    uint32_t cut_off_tick;
    bool key_click;
    bool apps_allowed;
};

// The host tone services the alert task drives (hw/tone.h); tests replace
// them to watch the tones.
struct AlertToneOutput {
    void (*start)(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent);
    void (*end)();
    void (*reset)();
};
extern AlertToneOutput g_alert_tone;
AlertToneOutput AlertDefaultToneOutput();

const AlertState& AlertStateNow();
// The alert task as a run starts: the default configuration and cadence,
// nothing running.
void AlertReset();

// The body of level 4 (never returns).
[[noreturn]] void AlertTaskMain();
// Handles one kernel message of level 4 (the loop's body; tests call it).
void AlertHandleMessage(const KernelMessage& m);

// The tunes: 0-5 built in, then those of a loaded resource module.
struct TuneView {
    const char* name;
    const TuneNote* notes;
    uint32_t count;
};
uint32_t AlertTuneCount();
// false for an index past the last tune.
bool AlertTune(uint32_t index, TuneView* out);

extern "C" {
// Subsystem hooks: the start-up beep, whether applications may start, an
// alert sounds, the services of OroAlertNotify and OroSpeakerBeep, the
// indicator state the lock indicator draws.
void SysStartupSpeakerBeep();
int OsAlertAppsMayStart();
int OsAlertSounding();
void OsAlertNotify(int tune, int cap);
void OsSpeakerBeep(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent);
int OsAlertIndicatorState();

// The radio protocol level around a transmission.
void OsBeginRadioActivity(uint32_t ticks);
void OsEndRadioActivity();
void OsHoldRadioIndicator(uint32_t ticks);
}

// The device setup request's vibrator cadence.
void OsAlertSetVibratorCadence(const VibratorCadence& cadence);

// Services of the exports.
void OsTestAlert(int tune, const AlertConfiguration* configuration);
void OsGetAlertConfiguration(AlertConfiguration* out);
void OsSetAlertConfiguration(const AlertConfiguration* in);
int OsGetTuneName(int n, const char** name);
void OsKeypadBeep(int on);
