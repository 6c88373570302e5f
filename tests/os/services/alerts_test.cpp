// The alert task's timing against the fake clock: tunes with their
// repetitions and rising volume, the vibrator's cadence (the window's
// shake), beeps, the configuration rules, the tunes' names, a radio
// transmission that holds an alert, the holster and the indicator.
#include <cstring>

#include "hw/lcd.h"
#include "hw/tone.h"
#include "os/kernel/kernel.h"
#include "os/services/alerts/alerts.h"
#include "port/device_thread.h"
#include "services_fixture.h"

namespace {

using Alerts = ServicesTest;

std::vector<std::string> Tones() { return ServicesTest::Logged("tone"); }
std::vector<std::string> Vibrator() { return ServicesTest::Logged("vib"); }

// Task 1 runs one call, then waits.
void (*g_call)() = nullptr;
void CallThenWait() {
    g_call();
    WaitForever();
}

// A call of the radio protocol level: what it posts to level 4 runs when
// it is done.
void FromRadioLevel(void (*call)(uint32_t), uint32_t ticks) {
    g_interrupt_word = 0;
    call(ticks);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}

TEST_F(Alerts, ATuneRepeatsWithRisingVolumeAndItsPauses) {
    g_call = [] { OroAlertNotify(1, ALERT_NO_CAP); };  // out of the holster: type 1, the tune alone
    Run({CallThenWait});
    AdvanceTicks(700);
    // The tune starts with a rest of no length: its first note comes with
    // the next tick. At 61 the notes are done and a pause of 2 s follows.
    EXPECT_EQ(Tones(), (std::vector<std::string>{
                           "tone 2000 100 50 50@1", "tone 3000 200 50 50@11", "tone 4000 200 50 50@31",
                           "tone 5000 100 50 50@51", "tone 2000 100 50 75@261", "tone 3000 200 50 75@271",
                           "tone 4000 200 50 75@291", "tone 5000 100 50 75@311", "tone 2000 100 50 100@521",
                           "tone 3000 200 50 100@531", "tone 4000 200 50 100@551", "tone 5000 100 50 100@571"}));
    EXPECT_TRUE(Vibrator().empty());
    EXPECT_FALSE(AlertStateNow().running);
}

TEST_F(Alerts, ACapLimitsTheRepetitionsAndZeroSendsNothing) {
    g_call = [] { OroAlertNotify(5, 1); };
    Run({CallThenWait});
    AdvanceTicks(400);
    // Tune 5: 2500 Hz, a rest of 500 ms, 2500 Hz, once.
    EXPECT_EQ(Tones(), (std::vector<std::string>{"tone 2500 100 50 50@1", "tone 2500 100 50 50@61"}));
    log.clear();
    g_call = [] { OroAlertNotify(2, 0); };
    Run({CallThenWait});
    AdvanceTicks(100);
    EXPECT_TRUE(Tones().empty());
}

TEST_F(Alerts, InTheHolsterItVibratesFirstThenPlaysAfterThePause) {
    SimSetHolster(true);
    g_call = [] {
        AlertConfiguration c;
        OroGetAlertConfiguration(&c);
        c.repetitions = 1;
        c.vibrate_mode = 0;  // pulsed
        OroSetAlertConfiguration(&c);
        OroAlertNotify(1, ALERT_NO_CAP);
    };
    Run({CallThenWait});
    AdvanceTicks(600);
    // Bursts of on 300 ms, off 200 ms, on 300 ms, 1 s off, for 3 s.
    EXPECT_EQ(Vibrator(), (std::vector<std::string>{"vib on@0", "vib off@30", "vib on@50", "vib off@80", "vib on@180",
                                                    "vib off@210", "vib on@230", "vib off@260"}));
    ASSERT_FALSE(Tones().empty());
    EXPECT_EQ(Tones()[0], "tone 2000 100 50 50@500");  // after the 2 s pause
}

TEST_F(Alerts, ContinuousVibrationAndTheVibrateTimeZeroRule) {
    SimSetHolster(true);
    g_call = [] {
        AlertConfiguration c = {50, 50, 100, 1, 10, ALERT_VIBRATE_CONTINUOUS, ALERT_VIBRATE_AND_TUNE, ALERT_TUNE, 20};
        OroTestAlert(6, &c);
    };
    Run({CallThenWait});
    AdvanceTicks(300);
    EXPECT_EQ(Vibrator(), (std::vector<std::string>{"vib on@0", "vib off@100"}));
    EXPECT_EQ(Tones().front(), "tone 1500 500 50 50@1");  // together with the vibration
    log.clear();
    g_call = [] {
        AlertConfiguration c = {50, 50, 100, 1, 0, 0, ALERT_VIBRATE, ALERT_TUNE, 20};
        OroTestAlert(1, &c);  // vibrate only, with no vibrate time: nothing
    };
    Run({CallThenWait});
    AdvanceTicks(100);
    EXPECT_TRUE(Vibrator().empty());
    EXPECT_TRUE(Tones().empty());
}

TEST_F(Alerts, ABeepIsDroppedWhileATunePlays) {
    g_call = [] {
        OroSpeakerBeep(800, 50, 30, 90);
        OroAlertNotify(2, 1);
        OroSpeakerBeep(900, 50, 30, 90);
    };
    Run({CallThenWait});
    AdvanceTicks(100);
    std::vector<std::string> tones = Tones();
    ASSERT_GE(tones.size(), 2u);
    EXPECT_EQ(tones[0], "tone 800 50 30 90@0");
    EXPECT_EQ(tones[1], "tone 2000 100 50 50@1");
    EXPECT_EQ(std::count(tones.begin(), tones.end(), "tone 900 50 30 90@0"), 0);
    EXPECT_EQ(Logged("reset"), (std::vector<std::string>{"reset@0"}));  // the beep cancels queued tones first
}

TEST_F(Alerts, TheStoredConfigurationKeepsItsRanges) {
    g_call = [] {
        AlertConfiguration c = {0, 0, 200, 0, 7, 2, 9, 3, 40};
        OroSetAlertConfiguration(&c);
        AlertConfiguration out;
        OroGetAlertConfiguration(&out);
        char text[64];
        snprintf(text, sizeof text, "%d %d %d %d %d %d %d %d %d", out.duty, out.first_volume, out.last_volume,
                 out.repetitions, out.vibrate_time, out.vibrate_mode, out.type_in_holster, out.type_out_of_holster,
                 out.pause);
        ServicesTest::Log(text);
        c.duty = 120;
        OroSetAlertConfiguration(&c);
        OroGetAlertConfiguration(&out);
        ServicesTest::Log("duty " + S(out.duty));
    };
    Run({CallThenWait});
    EXPECT_EQ(log, (std::vector<std::string>{"1 1 100 1 7 2 4 3 40", "duty 99"}));
}

TEST_F(Alerts, TuneNamesAndTheirRange) {
    g_call = [] {
        const char* name = "unchanged";
        ServicesTest::Log("count " + S(OroGetNumberOfTunes()));
        for (int n : {0, 1, 6, 7, -3}) {
            int r = OroGetTuneName(n, &name);
            ServicesTest::Log(S(n) + " " + S(r) + " " + name);
        }
    };
    Run({CallThenWait});
    EXPECT_EQ(log, (std::vector<std::string>{"count 6", "0 -1 unchanged", "1 0 Tune1", "6 0 Tune6", "7 -1 Tune6",
                                             "-3 -1 Tune6"}));
}

TEST_F(Alerts, BadTunesAndNoConfigurationPlayNothing) {
    g_call = [] {
        OroAlertNotify(-2, 1);
        OroAlertNotify(-100000, 1);
        OroAlertNotify(7, 1);  // past the last tune
        OroTestAlert(1, nullptr);
        OroTestAlert(-9, nullptr);
    };
    Run({CallThenWait});
    AdvanceTicks(100);
    EXPECT_TRUE(Tones().empty());
    EXPECT_TRUE(fatal_texts.empty());
}

TEST_F(Alerts, TestAlertReadsTheRecordAsItWasAtTheCall) {
    g_call = [] {
        AlertConfiguration c = {25, 40, 40, 1, 0, 1, 0, ALERT_TUNE, 0};
        g_interrupt_word = 0;  // level 4 takes the message only after the record has changed
        OroTestAlert(5, &c);
        memset(&c, 0, sizeof c);
        g_interrupt_word = kInterruptsEnabled;
    };
    Run({CallThenWait});
    AdvanceTicks(10);
    EXPECT_EQ(Tones().front(), "tone 2500 100 25 40@1");
}

TEST_F(Alerts, ARadioTransmissionHoldsTheAlertAndPushesItsVibrationBack) {
    SimSetHolster(true);
    g_call = [] {
        AlertConfiguration c = {50, 50, 100, 1, 30, 0, ALERT_VIBRATE, ALERT_TUNE, 20};
        OroTestAlert(1, &c);
    };
    Run({CallThenWait});
    AdvanceTicks(10);
    FromRadioLevel(OsBeginRadioActivity, 20);
    EXPECT_EQ(Vibrator(), (std::vector<std::string>{"vib on@0", "vib off@10"}));
    EXPECT_EQ(AlertStateNow().indicator, 1);
    AdvanceTicks(50);  // held: the steps only trace
    EXPECT_EQ(Vibrator().size(), 2u);
    FromRadioLevel([](uint32_t) { OsEndRadioActivity(); }, 0);
    AdvanceTicks(400);
    // On again at 60; the next toggle at 60 + 30, and the end pushed back by
    // as much as the toggle moved (from 30 to 90): to 360, with the motor in
    // its pause by then.
    EXPECT_EQ(Vibrator(),
              (std::vector<std::string>{"vib on@0", "vib off@10", "vib on@60", "vib off@90", "vib on@110",
                                        "vib off@140", "vib on@240", "vib off@270", "vib on@290", "vib off@320"}));
    EXPECT_FALSE(AlertStateNow().vibrating);
}

TEST_F(Alerts, TheHolsterStopsTheAlertAndSwitchesTheLcd) {
    g_call = [] { OroAlertNotify(1, ALERT_NO_CAP); };
    Run({CallThenWait});
    AdvanceTicks(5);
    EXPECT_TRUE(AlertStateNow().running);
    EXPECT_FALSE(HwToneKeyClickAllowed());  // no key click while an alert runs
    SimSetHolster(true);
    PostKernel(4, KM_HOLSTER);
    EXPECT_FALSE(AlertStateNow().running);
    EXPECT_TRUE(HwToneKeyClickAllowed());
    EXPECT_TRUE(HwLcdIsOff());
    SimSetHolster(false);
    PostKernel(4, KM_HOLSTER);
    EXPECT_FALSE(HwLcdIsOff());
    g_call = [] { KeypadBeep(0); };
    Run({CallThenWait});
    EXPECT_FALSE(HwToneKeyClickAllowed());
}

TEST_F(Alerts, TheRadioActivityIndicatorHoldsAndFalls) {
    Run({});
    PostKernel(4, kRadioActivityMessage, 5);  // below the shortest hold of 15 ticks
    EXPECT_EQ(AlertStateNow().indicator, 1);
    AdvanceTicks(14);
    EXPECT_EQ(AlertStateNow().indicator, 1);
    AdvanceTicks(1);
    EXPECT_EQ(AlertStateNow().indicator, 0);
    PostKernel(4, kHoldIndicatorMessage, 40);
    EXPECT_EQ(AlertStateNow().indicator, 2);
    PostKernel(4, kRadioActivityMessage, 20);  // waits for the hold to end
    AdvanceTicks(39);
    EXPECT_EQ(AlertStateNow().indicator, 2);
    AdvanceTicks(1);
    EXPECT_EQ(AlertStateNow().indicator, 1);
    AdvanceTicks(20);
    EXPECT_EQ(AlertStateNow().indicator, 0);
}

}  // namespace
