// The service chords, the power key, the device's power and alert states,
// the lock indicator, user activity and bad input.
#include <algorithm>

#include "keypad_fixture.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/keypad/roll_accumulator.h"
#include "os/storage/config_block.h"

namespace {

using DeviceStates = KeypadTest;
using Strings = std::vector<std::string>;

// Each row presses ALT (257), shift (256) and one chord key. A chord shows up in one of three
// places: a service call in the log, a message to system task 0, or a fatal error. The "A" row
// proves that a key without a chord has none of these effects.
TEST_F(DeviceStates, ServiceChordsAfterAltThenShift) {
    struct Case {
        const char* key;
        bool switch_locked;
        Strings log, system_task;
        const char* fatal;
    };
    const Case cases[] = {
        {"D", false, {"crash dump"}, {}, nullptr},
        {"D", true, {}, {}, nullptr},
        {"Q", false, {"beep 2500 5 20 100", "save flags", "beep 2500 5 20 100"}, {}, nullptr},
        {"B", false, {}, {"chord B"}, nullptr},
        {"R", false, {}, {"chord R"}, nullptr},
        {"S", false, {}, {"chord S"}, nullptr},
        {"V", false, {}, {"chord B"}, nullptr},
        {"8", false, {}, {}, "User requested halt"},
        {"A", false, {}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.switch_locked ? " with the switch lock" : ""));
        Reset();
        // Must follow Reset, which clears the switch lock.
        SetAppSwitchLocked(c.switch_locked);
        g_config_flags = 0x01;
        // Joins the key to the last step, so "Q" gives "DQ". The row "8" gives "D8", which Play
        // reads as key code 8 and not as the character '8'.
        Play(std::string("D257 D256 D") + c.key);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(Queue(0), c.system_task);
        // No keypad message for the chord key; its down ends the shift lock
        // that ALT and shift turned on.
        EXPECT_EQ(Queue(1), ForModel({"520 m=01", "520 m=47", "520 m=43"}));
        // Starting from 0x01 shows that Q adds a bit and keeps the others: 0x01 | 0x40 = 0x41.
        EXPECT_EQ(g_config_flags, std::string(c.key) == "Q" ? 0x41u : 0x01u);
        if (c.fatal) {
            EXPECT_EQ(fatal_texts, Strings{c.fatal});
            EXPECT_EQ(fatal_numbers, std::vector<int>{0});
        } else {
            EXPECT_TRUE(fatal_texts.empty());
        }
    }
}

TEST_F(DeviceStates, AChordNeedsAltThenShiftRightBeforeIt) {
    // The first D completes the chord and uses up the sequence, so the second D, pressed with no
    // new ALT and shift, must not write another dump.
    Play("D257 D256 DD UD DD");
    EXPECT_EQ(log, Strings{"crash dump"}) << "the second D needs the sequence again";

    Reset();
    Play("D256 D257 DD");
    EXPECT_TRUE(log.empty()) << "shift first";
    EXPECT_EQ(Queue(1), ForModel({"520 m=42", "520 m=43"}));

    Reset();
    Play("D257 D258 DD");
    EXPECT_EQ(log, Strings{"crash dump"}) << "either shift";
    EXPECT_EQ(KeyModifierWord(), ModelWord(KEY_MOD_ALT | KEY_MOD_SHIFT | KEY_MOD_LEFT_SHIFT)) << "no lock is left";
}

TEST_F(DeviceStates, PowerKey) {
    if (kPagerModel) GTEST_SKIP() << "the pager has no power key";
    Play("D259 U259");
    EXPECT_EQ(Queue(0), Strings{"power"});
    EXPECT_TRUE(Queue(1).empty());

    Reset();
    // The held event starts the full power off, so the release that follows must not queue the
    // normal power message as well.
    Play("D259 H259 U259");
    EXPECT_EQ(log, Strings{"full power off"});
    EXPECT_TRUE(Queue(0).empty()) << "nothing on the release after a long press";

    Reset();
    KeySetLcdForcedOff(true);
    Play("D259 U259");
    EXPECT_TRUE(Queue(0).empty());
    EXPECT_EQ(Queue(1), Strings{"513 259 m=00"}) << "an ordinary key while the user has the LCD off";
}

TEST_F(DeviceStates, PagerPowerKeyIsThreeAltPresses) {
    if (!kPagerModel) GTEST_SKIP() << "the handheld has a power key";
    // Play moves the clock one tick per step, so the three presses fall close enough together to
    // count as one power key press. The app sees ALT turn on with the first press and off with the
    // second, and nothing of the third.
    Play("D257 U257 D257 U257 D257 U257");
    EXPECT_EQ(Queue(0), Strings{"power"});
    EXPECT_EQ(Queue(1), (Strings{"520 m=01", "520 m=00"}));
    EXPECT_EQ(KeyModifierWord(), 0u) << "the third press does not arm ALT";

    Reset();
    Play("D257 U257 D257 U257");
    // Puts the third press 101 ticks after the last release, where Play would have put it one tick
    // after.
    KeyAt(tick + 101, KEY_EV_DOWN, KEY_ALT);
    EXPECT_TRUE(Queue(0).empty()) << "too slow";

    Reset();
    Play("D257 U257 D257 U257 DA D257 U257");
    EXPECT_TRUE(Queue(0).empty()) << "another key between";

    Reset();
    KeySetLcdForcedOff(true);
    Play("D257 U257 D257 U257 D257");
    EXPECT_TRUE(Queue(0).empty());
}

TEST_F(DeviceStates, OffAndPowerOffTakeNoKeys) {
    const uint32_t power_key = kPagerModel ? KEY_TRACKWHEEL : KEY_POWER;
    device_off = true;
    Key(KEY_EV_DOWN, 'A');
    Key(KEY_EV_DOWN, power_key);
    // Set by hand so that the roll has a flag to clear: a roll dropped while the device is off
    // must still let the next one through.
    g_roll_outstanding = true;
    Wheel(KEY_EV_ROLL_UP);
    EXPECT_EQ(log, Strings{"power on"});
    EXPECT_TRUE(Queue(1).empty());
    EXPECT_TRUE(Queue(0).empty());
    EXPECT_FALSE(g_roll_outstanding);

    Reset();
    // Unlike the off state above, a running power off ignores the power key too, so no power-on
    // request is logged.
    power_off_running = true;
    KeySetListener(2);
    Play("DA D256");
    Key(KEY_EV_DOWN, power_key);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(Queue(1).empty());
    EXPECT_TRUE(Queue(2).empty()) << "not even the listener";
    EXPECT_EQ(KeyModifierWord(), 0u);
}

TEST_F(DeviceStates, AKeyPressHidesThePowerStatusBox) {
    status_box = true;
    Play("DA R518 D257");
    // A, and ALT on the handheld (on the pager ALT is the power key).
    EXPECT_EQ(KernelEvents(5, 0x2021), kPagerModel ? 1 : 2);
    EXPECT_EQ(Queue(1), Strings{"520 m=01"}) << "only the modifier keys go on";

    Reset();
    status_box = true;
    Key(KEY_EV_DOWN, kPagerModel ? KEY_ALT : KEY_POWER);
    EXPECT_EQ(KernelEvents(5, 0x2021), 0) << "the power key leaves the box";
}

TEST_F(DeviceStates, AKeyDownOrRollStopsASoundingAlert) {
    alert_sounding = true;
    Play("DA HA UA R518");
    // The key down and the roll stop the alert; the held and release events do not. The second
    // stop appears because the recorder leaves alert_sounding set.
    EXPECT_EQ(log, (Strings{"alert stop", "alert stop"}));
    EXPECT_EQ(Queue(1).size(), 3u) << "the keys still arrive";
}

TEST_F(DeviceStates, TheRadioHearsOfKeysOncePerTenSeconds) {
    // Reset puts the next notice far in the future, so it is brought back here. The down at tick 5
    // reports and sets the next notice to 1005; tick 500 is too early, 1005 reports again and 1006
    // is too early.
    g_keypad.next_radio_tick = 0;
    KeyAt(5, KEY_EV_DOWN, 'A');
    KeyAt(500, KEY_EV_UP, 'A');
    KeyAt(1005, KEY_EV_DOWN, 'B');
    KeyAt(1006, KEY_EV_DOWN, 'C');
    EXPECT_EQ(log, (Strings{"radio", "radio"}));
}

TEST_F(DeviceStates, IdleTimeCountsFromTheLastKeyEvent) {
    KeyAt(300, KEY_EV_DOWN, 'A');
    g_tick_counter = 1050;
    // 1050 - 300 = 750 ticks, at 100 ticks a second 7.5 seconds, rounded down to 7.
    EXPECT_EQ(KeyIdleSeconds(), 7u);
    KeyRestartIdleTime();
    EXPECT_EQ(KeyIdleSeconds(), 0u);
}

TEST_F(DeviceStates, KeyDownsComeOffThePumpsCount) {
    g_device.pending_key_downs = 2;
    // Only the two downs count, taking 2 to 0; the release of A leaves the number alone.
    Play("DA UA DB");
    EXPECT_EQ(g_device.pending_key_downs, 0);
    Play("DC");
    EXPECT_EQ(g_device.pending_key_downs, 0) << "never below zero";
}

TEST_F(DeviceStates, UnknownKeysAndEventsAreDropped) {
    struct Case {
        uint16_t code;
        uint32_t event, key;
    };
    // The rows cover an unknown event number, a wheel event sent as a key event, keys outside the
    // known set, and a key event sent as a wheel event.
    const Case cases[] = {
        {KM_KEY_EVENT, 600, 'A'},         {KM_KEY_EVENT, KEY_EV_WHEEL_PRESS, KEY_TRACKWHEEL},
        {KM_KEY_EVENT, KEY_EV_DOWN, 'a'}, {KM_KEY_EVENT, KEY_EV_DOWN, 300},
        {KM_KEY_EVENT, KEY_EV_DOWN, 0x1FFFF}, {KM_WHEEL_EVENT, KEY_EV_DOWN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.event) + " " + std::to_string(c.key));
        Reset();
        // Key-up messages and a listener are turned on so that a bad event has every chance to
        // show up in a queue.
        KeySetSendKeyUp(1);
        KeySetListener(2);
        g_roll_outstanding = true;
        KernelMessage m{};
        m.code = c.code;
        m.data[0] = c.event;
        m.data[1] = c.key;
        KeyHandleRawEvent(&m);
        EXPECT_TRUE(Queue(1).empty());
        EXPECT_TRUE(Queue(2).empty());
        EXPECT_EQ(g_roll_outstanding, c.code == KM_KEY_EVENT) << "a bad roll still lets the next one come";
    }
}

TEST_F(DeviceStates, TheLockIndicatorShowsTheStrongestState) {
    const uint8_t kAltLockGlyph[] = {0xFF, 0x81, 0xF3, 0xE7, 0xCF, 0x81, 0xFF};
    const uint8_t kShiftGlyph[] = {0xFF, 0xF7, 0xFB, 0x81, 0xFB, 0xF7, 0xFF};
    const uint8_t kAltGlyph[] = {0xFF, 0x83, 0xED, 0xED, 0xED, 0x83, 0xFF};
    const uint8_t kAlert1Glyph[] = {0x20, 0x70, 0x38, 0x1D, 0x0F, 0x07, 0x0F};
    const uint8_t kAlert2Glyph[] = {0x78, 0x70, 0x78, 0x5C, 0x0E, 0x07, 0x02};
    // Compares glyphs by their bytes, not by address. A null pointer gives "none" and an unknown
    // picture "?", so a mismatch reads clearly in the failure text.
    auto name = [&](const uint8_t* g) -> std::string {
        if (!g) return "none";
        const std::pair<const uint8_t*, const char*> glyphs[] = {
            {kAltLockGlyph, "alt lock"}, {kShiftGlyph, "shift"}, {kAltGlyph, "alt"}, {kAlert1Glyph, "alert 1"}, {kAlert2Glyph, "alert 2"}};
        for (const auto& [bytes, n] : glyphs)
            if (std::equal(bytes, bytes + kLockIndicatorColumns, g)) return n;
        return "?";
    };
    struct Case {
        KeypadState state;
        int alert;
        const char* glyph;
    };
    KeypadState none, shift_one_shot, shift_held, shift_lock, alt_one_shot, alt_and_shift, alt_lock;
    shift_one_shot.shift_one_shot = true;
    shift_held.shift_held = true;
    shift_lock.shift_lock = true;
    alt_one_shot.alt_one_shot = true;
    alt_and_shift.alt_held = alt_and_shift.shift_lock = true;
    alt_lock.alt_lock = alt_lock.alt_held = true;
    // An alert wins over every lock state, with 3 drawn like 1. Below that come ALT lock, ALT and
    // shift: a held ALT hides a shift lock.
    const Case cases[] = {
        {none, 0, "none"},          {shift_one_shot, 0, "shift"}, {shift_held, 0, "shift"},
        {shift_lock, 0, "shift"},   {alt_one_shot, 0, "alt"},     {alt_and_shift, 0, "alt"},
        {alt_lock, 0, "alt lock"},  {alt_lock, 1, "alert 1"},     {none, 3, "alert 1"},
        {shift_lock, 2, "alert 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyph);
        g_keypad = c.state;
        alert_state = c.alert;
        EXPECT_EQ(name(KeyLockIndicatorGlyph()), c.glyph);
    }

    // Drawing: the glyph while one applies, then one clearing, then nothing.
    g_keypad = alt_one_shot;
    alert_state = 0;
    // Unlike KeyLockIndicatorGlyph, this call remembers what it drew last, so the order and number
    // of the calls from here on matter.
    EXPECT_EQ(name(KeyLockIndicatorNextWrite()), "alt");
    g_keypad.alt_one_shot = false;
    const uint8_t* clear = KeyLockIndicatorNextWrite();
    // Has to stop the test on null, since the next line reads through the pointer.
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(std::all_of(clear, clear + kLockIndicatorColumns, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(KeyLockIndicatorNextWrite(), nullptr);
}

}  // namespace
