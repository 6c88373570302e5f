// The alert task: kernel level 4. One kernel timer (9) steps the running
// alert from deadline to deadline: the end of the tone or note, the next
// toggle of the vibrator and the end of the vibration. Because level 4 is
// above the application level, an alert keeps its timing however busy the
// tasks are.
#include <cstring>
#include <iterator>

#include "hw/battery.h"
#include "hw/tone.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/boot.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/keypad/keypad.h"
#include "os/services/alerts/alerts.h"
#include "os/services/alerts/trace_ids.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
// Plays tunes and beeps, runs the vibrator, and switches the display and the radio indicator on
// holster and radio changes. Requests are posted as messages to level 4, where AlertTaskMain
// receives them and AlertHandleMessage dispatches them. StartAlert writes the plan of an alert
// into g_alert, ArmStepTimer arms the timer for its nearest deadline, and Step carries out what is
// due and arms again until nothing is pending. A radio activity sets a marker that suspends Step;
// its end clears the marker and posts a step event, which resumes the alert from the deadlines
// still held in g_alert.
static constexpr uint32_t kTraceModule = TRACE_MODULE_ALERTS;
constexpr int kSystemLevel = 5;
// At 10 ms a tick this is 1000 seconds.
constexpr int32_t kFurthestDeadline = 100000;  // ticks; further ones are not armed
constexpr uint32_t kTicksPerTenth = 10;        // 100 ms
constexpr uint32_t kMsPerTick = 10;
constexpr uint32_t kShortestIndicatorHold = 15;
constexpr int kInHolster = 0x701;

constexpr AlertConfiguration kDefaultConfiguration = {
    50, 50, 100, 3, 30, ALERT_VIBRATE_CONTINUOUS, ALERT_VIBRATE_THEN_TUNE, ALERT_TUNE, 20};
constexpr VibratorCadence kDefaultCadence = {30, 20, 100, 2};

AlertState StartState() {
    AlertState a{};
    a.stored = kDefaultConfiguration;
    a.cadence = kDefaultCadence;
    a.key_click = true;
    a.apps_allowed = true;
    return a;
}

AlertState g_alert = StartState();
}  // namespace

// Tones go through this table of three calls and not straight to the Sim functions, so another
// output can be put in g_alert_tone.
AlertToneOutput AlertDefaultToneOutput() { return AlertToneOutput{SimToneStart, SimToneEnd, SimToneReset}; }
AlertToneOutput g_alert_tone = AlertDefaultToneOutput();

namespace {

uint32_t Now() { return g_tick_counter; }
// The signed difference keeps the test right when the tick counter wraps: at 0xFFFFFFFE a deadline
// of 5 gives -7, not yet due. Deadlines must lie less than 2^31 ticks ahead.
bool Due(uint32_t deadline) { return int32_t(Now() - deadline) >= 0; }

// Kernel timers 9 and 10 belong to level 4 whoever arms them.
void StartTimer(int id, uint16_t code, uint32_t expiry) {
    // The timer calls take no level, so the current level is switched for the length of the call
    // and then put back.
    int saved = g_kernel.current_level;
    g_kernel.current_level = kAlertLevel;
    OsStartKernelTimer(id, code, expiry);
    g_kernel.current_level = saved;
}
void CancelTimer(int id) {
    int saved = g_kernel.current_level;
    g_kernel.current_level = kAlertLevel;
    OsCancelKernelTimer(id);
    g_kernel.current_level = saved;
}

// Key clicks need both the setting and a silent alert task, so this has to run after a change of
// either key_click or running.
void UpdateKeyClick() { HwToneSetKeyClickAllowed(g_alert.key_click && !g_alert.running); }

// Arms timer 9 for the earliest pending deadline.
void ArmStepTimer() {
    bool any = false;
    int32_t best = 0;
    auto consider = [&](uint32_t deadline) {
        // Signed, so that an overdue deadline comes out negative and wins over those still ahead.
        int32_t d = int32_t(deadline - Now());
        if (d > kFurthestDeadline) return;
        if (!any || d < best) best = d;
        any = true;
    };
    if (g_alert.vibrating) {
        consider(g_alert.vibrate_end);
        consider(g_alert.next_toggle);
    }
    if (g_alert.tone_running) consider(g_alert.tone_end);
    // An alert counts as running exactly while a deadline is armed; when none is left, this is
    // where it ends.
    g_alert.running = any;
    // An overdue deadline is armed for the present tick, not for one in the past: best = -3
    // expires at Now().
    if (any) StartTimer(kAlertStepTimer, kAlertStepEvent, Now() + uint32_t(best > 0 ? best : 0));
    else CancelTimer(kAlertStepTimer);
    UpdateKeyClick();
}

// A tone, a note or a rest (frequency 0): the host tone starts when it is
// audible; the alert waits for its end either way.
void Tone(uint32_t frequency, uint32_t duration_ms, uint32_t duty, uint32_t volume) {
    // A rest starts no host tone but still sets tone_running and tone_end, because the expiry of
    // tone_end is what makes Step call NextNote. Durations round down to whole ticks: 125 ms waits
    // 12 ticks, and less than 10 ms is due at once.
    if (frequency && duration_ms) g_alert_tone.start(frequency, duration_ms, duty, volume);
    g_alert.tone_running = true;
    g_alert.tone_end = Now() + duration_ms / kMsPerTick;
}

void StartTune(uint32_t rest_ms) {
    if (g_alert.tune_index >= AlertTuneCount()) return;
    g_alert.tune_playing = true;
    g_alert.note_index = 0;
    // The tune opens with a rest, even one of 0 ms, so that its first note is started by NextNote
    // like all later ones.
    Tone(0, rest_ms, 0, 0);
}

// g_device.vibrating is the state of the motor, g_alert.motor_on the state the alert wants. They
// differ while a radio activity holds the motor off, and Step uses the difference to switch it on
// again.
void VibratorOn() {
    if (!g_device.vibrating) SimVibratorOn();
}
void VibratorOff() {
    if (g_device.vibrating) SimVibratorOff();
}

void StopAlert() {
    CancelTimer(kAlertStepTimer);
    VibratorOff();
    g_alert_tone.end();
    g_alert.tone_running = false;
    g_alert.tune_playing = false;
    g_alert.vibrating = false;
    g_alert.motor_on = false;
    g_alert.running = false;
    UpdateKeyClick();
}

// Message 0x4002 {tune, configuration, cap}.
void StartAlert(int32_t tune, const AlertConfiguration* c, uint32_t cap) {
    // Tune 0 returns before StopAlert, so a running alert goes on undisturbed.
    if (tune == 0) return;
    StopAlert();
    // -1 stops; no tune is numbered below it, and no configuration stops too.
    if (tune < 0 || !c) return;
    uint8_t type = OsHolsterStatus() == kInHolster ? c->type_in_holster : c->type_out_of_holster;
    uint32_t repetitions = c->repetitions;
    // The cap only lowers the count: 3 repetitions with a cap of 1 play once. With a cap of 0 the
    // old alert has already been stopped and no new one starts.
    if (repetitions > cap) repetitions = cap;
    if (repetitions == 0) return;
    // Without vibration time the vibrating part is dropped: vibration alone becomes no alert, and
    // the two mixed types become a plain tune.
    if (c->vibrate_time == 0) {
        if (type == ALERT_VIBRATE) type = ALERT_NONE;
        else if (type == ALERT_VIBRATE_AND_TUNE || type == ALERT_VIBRATE_THEN_TUNE) type = ALERT_TUNE;
    }
    if (type == ALERT_NONE || type > ALERT_VIBRATE_THEN_TUNE) return;
    g_alert.type = type;
    g_alert.repetitions_left = repetitions;
    g_alert.volume = c->first_volume;
    // The volume rises evenly from first to last: 50 to 100 over 3 repetitions gives a step of 50
    // / 2 = 25, so 50, 75, 100. Requiring more than one repetition also keeps the divisor above 0.
    // A last volume below the first gives a constant volume.
    g_alert.volume_step = c->last_volume >= c->first_volume && repetitions > 1
                              ? int32_t(c->last_volume - c->first_volume) / int32_t(repetitions - 1)
                              : 0;
    g_alert.pause_ms = uint32_t(c->pause) * 100;
    g_alert.duty = c->duty;
    // Tunes are numbered from 1, the table from 0.
    g_alert.tune_index = uint32_t(tune - 1);
    g_alert.vibrate_mode = c->vibrate_mode;
    // ALERT_VIBRATE_THEN_TUNE starts no tune here; Step does so when the vibration ends.
    if (type == ALERT_TUNE || type == ALERT_VIBRATE_AND_TUNE) StartTune(0);
    if (type != ALERT_TUNE) {
        g_alert.vibrate_end = Now() + uint32_t(c->vibrate_time) * kTicksPerTenth;
        g_alert.vibrating = true;
        g_alert.motor_on = true;
        VibratorOn();
        g_alert.toggle_count = 0;
        // A continuous vibration puts its toggle on the same tick as its end. Step tests the end
        // first and clears vibrating, so that toggle is not carried out.
        g_alert.next_toggle =
            c->vibrate_mode == ALERT_VIBRATE_CONTINUOUS ? g_alert.vibrate_end : Now() + g_alert.cadence.on;
    }
    ArmStepTimer();
}

void NextNote() {
    TuneView tune;
    if (!AlertTune(g_alert.tune_index, &tune)) {
        g_alert.tune_playing = false;
        return;
    }
    if (g_alert.note_index < tune.count) {
        const TuneNote& n = tune.notes[g_alert.note_index++];
        Tone(n.frequency, n.duration, g_alert.duty, g_alert.volume);
        return;
    }
    // One repetition is used up each time the notes run out. On the last one no Tone call follows,
    // so tone_running stays false and no tone deadline is armed.
    if (--g_alert.repetitions_left == 0) {
        g_alert.tune_playing = false;
        return;
    }
    // The pause is a rest like any other; when it expires, NextNote begins again at note 0 with
    // the raised volume.
    Tone(0, g_alert.pause_ms, 0, 0);
    g_alert.volume = uint8_t(g_alert.volume + g_alert.volume_step);
    g_alert.note_index = 0;
    TRACE1(g_alert.volume);
}

// Timer 9 (and event 9 after a radio transmission).
void Step() {
    // Returns without arming the timer. The deadlines stay as they are, and the event posted by
    // OsEndRadioActivity brings the next step.
    if (g_alert.radio_marker == kRadioActivityMarker) {
        TRACE0();
        return;
    }
    AlertState& a = g_alert;
    const VibratorCadence& v = a.cadence;
    if (a.vibrating && a.motor_on && !g_device.vibrating) {
        // The transmission switched the motor off: on again, and in pulsed
        // mode the rest of the vibration moves back by the time lost.
        SimVibratorOn();
        if (a.vibrate_mode != ALERT_VIBRATE_CONTINUOUS) {
            // The interrupted pulse is given its full length again. With next_toggle at 110, the
            // present tick 150 and an on time of 30, next is 180 and vibrate_end moves by 70.
            uint32_t next = Now() + v.on;
            a.vibrate_end += next - a.next_toggle;
            a.next_toggle = next;
        }
    }
    // Must come before the toggle test, which would otherwise switch the motor once more on the
    // last tick.
    if (a.vibrating && Due(a.vibrate_end)) {
        a.vibrating = false;
        a.motor_on = false;
        VibratorOff();
        if (a.type == ALERT_VIBRATE_THEN_TUNE) StartTune(a.pause_ms);
    }
    if (a.vibrating && Due(a.next_toggle)) {
        ++a.toggle_count;
        // The count starts at 0 with the motor on; odd counts switch it off, even ones on. With 2
        // pulses: 1 off, 2 on, 3 = 2 * 2 - 1 begins the long pause. Setting -1 there makes the
        // next toggle 0, which is even and opens a new group.
        if (a.toggle_count >= int32_t(v.pulses) * 2 - 1) {
            a.motor_on = false;
            VibratorOff();
            a.next_toggle = Now() + v.pause;
            a.toggle_count = -1;
        } else if (a.toggle_count & 1) {
            a.motor_on = false;
            VibratorOff();
            a.next_toggle = Now() + v.off;
        } else {
            a.motor_on = true;
            VibratorOn();
            a.next_toggle = Now() + v.on;
        }
    }
    if (a.tone_running && Due(a.tone_end)) {
        g_alert_tone.end();
        // Cleared before NextNote, which sets it again if another note or rest follows.
        a.tone_running = false;
        if (a.tune_playing) NextNote();
    }
    ArmStepTimer();
}

void Beep(const KernelMessage& m) {
    // A tune has precedence: a beep is dropped, even during the tune's rests. While an alert only
    // vibrates, beeps get through.
    if (g_alert.tune_playing) return;
    g_alert_tone.reset();
    Tone(uint32_t(m.data[0]), uint32_t(m.data[1]), uint32_t(m.data[2]), uint32_t(m.data[3]));
    ArmStepTimer();
}

void HolsterChanged() {
    // With the device on, a holster change silences the alert and switches the display, unless the
    // keypad code forces it off. The System level gets its event in either case.
    if (!OsDeviceIsOff()) {
        StopAlert();
        if (!KeyLcdForcedOff()) {
            if (OsHolsterStatus() == kInHolster) {
                SimLcdPowerOff();
            } else {
                g_hooks.RadioNotifyActivity();
                SimLcdPowerOn();
            }
        }
    }
    OsPostKernelEventUnlessQueued(kSystemLevel, KM_HOLSTER);
}

// Timer 10, and a radio activity that starts at once.
void IndicatorStep() {
    // Called for a radio activity, this consumes the pending hold, shows state 1 and arms timer
    // 10. When the timer expires with no new hold pending, the state returns to 0.
    if (g_alert.pending_hold) {
        g_alert.indicator = 1;
        StartTimer(kIndicatorTimer, kIndicatorEvent, Now() + g_alert.pending_hold);
        g_alert.pending_hold = 0;
    } else {
        g_alert.indicator = 0;
    }
    g_hooks.KeyDrawLockIndicator();
}

// The minimum also keeps the result from being 0, which in pending_hold would mean that nothing is
// pending.
uint32_t AtLeastShortestHold(uintptr_t ticks) {
    return ticks < kShortestIndicatorHold ? kShortestIndicatorHold : uint32_t(ticks);
}

void PostToAlertLevel(uint16_t code, uintptr_t d0, uintptr_t d1, uintptr_t d2, uintptr_t d3) {
    KernelMessage m{};
    m.code = code;
    m.data[0] = d0;
    m.data[1] = d1;
    m.data[2] = d2;
    m.data[3] = d3;
    OsPostKernelMessage(kAlertLevel, &m);
}
}  // namespace

const AlertState& AlertStateNow() { return g_alert; }

void AlertReset() {
    // The stored configuration and the cadence return to their defaults too. The key click
    // permission is kept outside g_alert and so has to be worked out again.
    g_alert = StartState();
    UpdateKeyClick();
}

void AlertHandleMessage(const KernelMessage& m) {
    switch (m.code) {
        case kAlertStepEvent:
            Step();
            break;
        case kIndicatorEvent:
            IndicatorStep();
            break;
        case kBatteryResetEvent:
            SimBatteryReset();
            break;
        case kBeepMessage:
            Beep(m);
            break;
        case kAlertMessage:
            StartAlert(int32_t(m.data[0]), reinterpret_cast<const AlertConfiguration*>(m.data[1]), uint32_t(m.data[2]));
            break;
        case kHolsterEvent:
            HolsterChanged();
            break;
        case kRefreshEvent:
        case kIndicatorRedrawEvent:
            g_hooks.LcdRefreshScreen();
            break;
        case kRadioActivityMessage:
            g_alert.pending_hold = AtLeastShortestHold(m.data[0]);
            // In state 2 the activity is only noted in pending_hold; timer 10 picks it up when the
            // longer hold ends, and the state goes from 2 to 1 and then to 0.
            if (g_alert.indicator != 2) IndicatorStep();
            break;
        case kHoldIndicatorMessage:
            g_alert.indicator = 2;
            g_hooks.KeyDrawLockIndicator();
            StartTimer(kIndicatorTimer, kIndicatorEvent, Now() + AtLeastShortestHold(m.data[0]));
            break;
        case kBatteryCheckEvent:
            g_hooks.SimBatteryUpdate();
            break;
        default:
            break;
    }
}

void AlertTaskMain() {
    AlertState& a = g_alert;
    // The tick of a radio activity still marked at task start is saved before the marker is
    // cleared. The marker must go, since Step does nothing while it is set.
    a.cut_off_tick = a.radio_marker == kRadioActivityMarker ? a.radio_marker_tick : 0;
    a.radio_marker = 0;
    g_hooks.LcdInit();
    a.apps_allowed = SimBootAppsAllowed() != 0;
    if (OsHolsterStatus() == kInHolster) SimLcdPowerOff();
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        // Frequent messages are left out of the trace; step events are traced only while a radio
        // activity suspends them.
        if (m.code != kRefreshEvent && m.code != kRadioActivityMessage && m.code != kBatteryCheckEvent &&
            m.code != kIndicatorEvent && (m.code != kAlertStepEvent || a.radio_marker == kRadioActivityMarker))
            TRACE1(m.code);
        AlertHandleMessage(m);
    }
}

void SysStartupSpeakerBeep() { OroSpeakerBeep(3520, 40, 50, 50); }
int OsAlertAppsMayStart() { return g_alert.apps_allowed ? 1 : 0; }
int OsAlertSounding() { return g_alert.running ? 1 : 0; }
int OsAlertIndicatorState() { return g_alert.indicator; }

void OsAlertNotify(int tune, int cap) {
    if (tune < -1) {
        TRACE1(uint32_t(tune));
        return;
    }
    // Posted, this request would make StartAlert stop the running alert before finding that there
    // is nothing to play. A tune of -1 passes whatever the cap.
    if (cap == 0 && tune > 0) return;
    // The message points at the stored configuration itself, so level 4 uses the settings in force
    // when it takes the message. A cap of -1 becomes 0xFFFFFFFF and limits nothing.
    PostToAlertLevel(kAlertMessage, uintptr_t(intptr_t(tune)), uintptr_t(&g_alert.stored), uint32_t(cap), 0);
}

void OsSpeakerBeep(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent) {
    PostToAlertLevel(kBeepMessage, frequency_hz, duration_ms, duty_percent, volume_percent);
}

void OsTestAlert(int tune, const AlertConfiguration* configuration) {
    if (tune < -1) {
        TRACE1(uint32_t(tune));
        return;
    }
    if (!configuration && tune > 0) return;
    // The caller's record may be gone when level 4 takes the message: the
    // message carries a copy.
    const AlertConfiguration* copy = nullptr;
    if (configuration) {
        // The copies are used in rotation, so each must be taken by level 4 before as many further
        // calls as there are slots have come in.
        AlertConfiguration& slot = g_alert.test_copy[g_alert.next_test_copy++ % std::size(g_alert.test_copy)];
        slot = *configuration;
        copy = &slot;
    }
    PostToAlertLevel(kAlertMessage, uintptr_t(intptr_t(tune)), uintptr_t(copy), 0xFFFFFFFFu, 0);
}

void OsGetAlertConfiguration(AlertConfiguration* out) { *out = g_alert.stored; }

void OsSetAlertConfiguration(const AlertConfiguration* in) {
    auto clamp = [](uint8_t v, uint8_t lo, uint8_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    AlertConfiguration& s = g_alert.stored;
    // Levels and counts are forced into range, so 0 repetitions are stored as 1. An unknown alert
    // type is ignored and the old one kept. A running alert keeps the values StartAlert copied.
    s.duty = clamp(in->duty, 1, 99);
    s.first_volume = clamp(in->first_volume, 1, 100);
    s.last_volume = clamp(in->last_volume, 1, 100);
    s.repetitions = clamp(in->repetitions, 1, 255);
    s.vibrate_time = in->vibrate_time;
    s.vibrate_mode = in->vibrate_mode;
    if (in->type_in_holster <= ALERT_VIBRATE_THEN_TUNE) s.type_in_holster = in->type_in_holster;
    if (in->type_out_of_holster <= ALERT_VIBRATE_THEN_TUNE) s.type_out_of_holster = in->type_out_of_holster;
    s.pause = in->pause;
}

void OsKeypadBeep(int on) {
    g_alert.key_click = on != 0;
    UpdateKeyClick();
}

// Step reads the cadence afresh at each toggle, so a change reaches a vibration already running.
void OsAlertSetVibratorCadence(const VibratorCadence& cadence) { g_alert.cadence = cadence; }

void OsBeginRadioActivity(uint32_t ticks) {
    TRACE1(ticks);
    // Set before the tone and motor go off, so that a step meanwhile does not switch the motor on
    // again. motor_on and the deadlines are left alone for the resumption.
    g_alert.radio_marker = kRadioActivityMarker;
    g_alert.radio_marker_tick = Now();
    g_alert_tone.end();
    VibratorOff();
    OsBatteryShowCharging(0);
    PostToAlertLevel(kRadioActivityMessage, ticks, 0, 0, 0);
}

void OsEndRadioActivity() {
    TRACE0();
    g_alert.radio_marker = 0;
    g_alert.radio_marker_tick = Now();
    // Posted after the marker is cleared, or Step would return at once. A note cut off is not
    // repeated; if its time has passed, the next one follows.
    OsPostKernelEvent(kAlertLevel, kAlertStepEvent);
    OsBatteryShowCharging(HwBatteryCharger() ? 1 : 0);
}

void OsHoldRadioIndicator(uint32_t ticks) { PostToAlertLevel(kHoldIndicatorMessage, ticks, 0, 0, 0); }
