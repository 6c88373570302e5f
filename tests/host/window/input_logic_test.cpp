// The device window's input rules: PC keys, held buttons, the trackwheel's
// press sources, drags, wheel turns and rolls.
#include "host/window/input_logic.h"

#include <FL/Enumerations.H>
#include <gtest/gtest.h>

#include <vector>

#include "host/window/skin_layout.h"

namespace {

TEST(PcKeys, MapToTheirButtonsAndCodes) {
    struct Case {
        int fl_key;
        int button;
        uint16_t code;
    } const cases[] = {
        {'a', 'A', 'A'},          {'z', 'Z', 'Z'},          {FL_BackSpace, 8, 8},   {FL_Enter, 13, 13},
        {FL_KP_Enter, 13, 13},    {FL_Shift_L, 1006, 258},  {FL_Shift_R, 1004, 256}, {FL_Control_L, 1003, 257},
        {FL_Control_R, 1003, 257}, {FL_Escape, 27, 27},     {' ', 32, 32},          {FL_Page_Down, 92, 259},
        {FL_Delete, 91, 127},
        // Keys the device has no button for.
        {'1', 0, 0}, {FL_Alt_L, 0, 0}, {FL_Page_Up, 0, 0}, {FL_F + 11, 0, 0}, {FL_Up, 0, 0}, {FL_Tab, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PcKeyButton(c.fl_key), c.button) << c.fl_key;
        EXPECT_EQ(SkinKeyCode(c.button), c.code) << c.fl_key;
    }
    EXPECT_EQ(SkinKeyCode(kControlTrackwheel), 0xFFFF);
    EXPECT_FALSE(SkinIsKey(kControlTrackwheel));
    EXPECT_FALSE(SkinIsKey(kControlLcd));
}

TEST(PcKeys, ThePagerTakesOnlyItsOwnKeysAndEscape) {
    struct Case {
        int fl_key;
        int handheld, pager;
    } const cases[] = {
        {'q', 'Q', 'Q'},        {FL_BackSpace, 8, 8}, {FL_Enter, 13, 13},     {' ', 32, 32},
        {FL_Control_L, 1003, 1003}, {FL_Shift_R, 1004, 1004}, {FL_Escape, 27, 27},
        // Keys the pager lacks: Delete, BLight (Page Down) and the left Shift.
        {FL_Delete, 91, 0},     {FL_Page_Down, 92, 0}, {FL_Shift_L, 1006, 0}, {FL_Tab, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PcKeyButtonOn(kHandheldSkin, c.fl_key), c.handheld) << c.fl_key;
        EXPECT_EQ(PcKeyButtonOn(kPagerSkin, c.fl_key), c.pager) << c.fl_key;
    }
}

TEST(PcKeys, RepeatingButtonsAndTheirTimers) {
    struct Case {
        int button;
        int pc_key;
        int delay;  // with a keypad delay of 250
    } const cases[] = {
        {'Q', 'q', 250}, {8, FL_BackSpace, 250}, {13, FL_Enter, 250}, {27, FL_Escape, 250}, {32, ' ', 250},
        {91, FL_Delete, 250}, {92, FL_Page_Down, 1500}, {1003, 0, 0}, {1004, 0, 0}, {1006, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ButtonPcKey(c.button), c.pc_key) << c.button;
        EXPECT_EQ(ButtonTimerDelay(c.button, 250), c.delay) << c.button;
    }
    // KeypadRate with a rate of 0 leaves a delay of 0: no timer.
    EXPECT_EQ(ButtonTimerDelay('Q', 0), 0);
    EXPECT_EQ(ButtonTimerDelay(92, 0), 1500);
}

// A button's timer expiring again and again while the PC key is held: one
// held event at the first expiry, none after, release once the key is up.
TEST(HeldButtons, HeldEventOnceWhileThePcKeyStaysDown) {
    bool held_sent = false;
    std::vector<int> posted;
    int restart = 250;
    for (int expiry = 0; expiry < 4; ++expiry) {
        RepeatStep s = ButtonTimerStep(true, true, &held_sent, 200);
        if (s.post_held) posted.push_back(514);
        EXPECT_FALSE(s.release);
        restart = s.restart_ms;
        EXPECT_EQ(restart, 200);
    }
    EXPECT_EQ(posted, std::vector<int>{514});
    RepeatStep up = ButtonTimerStep(false, true, &held_sent, 200);
    EXPECT_TRUE(up.release);
    EXPECT_FALSE(up.post_held);
    EXPECT_EQ(up.restart_ms, 0);
}

TEST(HeldButtons, MouseHeldButtonGetsNoHeldEvent) {
    // Clicked with the mouse: the PC key is not down when the timer expires.
    bool held_sent = false;
    RepeatStep s = ButtonTimerStep(false, true, &held_sent, 200);
    EXPECT_FALSE(s.post_held);
    EXPECT_TRUE(s.release);
    EXPECT_EQ(s.restart_ms, 0);
    // Another button became current meanwhile: the timer just stops.
    s = ButtonTimerStep(true, false, &held_sent, 200);
    EXPECT_FALSE(s.post_held);
    EXPECT_FALSE(s.release);
    EXPECT_EQ(s.restart_ms, 0);
    EXPECT_FALSE(held_sent);
}

TEST(TypedCharacters, AreLookedUpInTheAltColumn) {
    // Two small maps in the key map's layout: a few letter rows of each model,
    // a non-letter row, the zero row.
    const KeyMapRow handheld[] = {{'b', '!', 'B'}, {'c', ')', 'C'}, {'q', '1', 'Q'}, {'z', '$', 'Z'},
                                  {8, 8, 8},       {127, 127, 127}, {0, 0, 0}};
    const KeyMapRow pager[] = {{'c', ';', 'C'}, {'x', '$', 'X'}, {'z', '_', 'Z'}, {8, 127, 8}, {0, 0, 0}};
    struct Case {
        const KeyMapRow* map;
        int character;
        uint16_t key;
    } const cases[] = {
        {handheld, '!', 'B'}, {handheld, '1', 'Q'}, {handheld, '$', 'Z'}, {handheld, ')', 'C'},
        {pager, ';', 'C'},    {pager, '$', 'X'},    {pager, '_', 'Z'},
        // Not in the ALT column, letters, blanks and control characters.
        {handheld, '%', 0},   {handheld, 'b', 0},   {handheld, 'B', 0},   {handheld, ' ', 0},
        {handheld, 8, 0},     {pager, 127, 0},      {pager, '!', 0},      {handheld, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(AltTypedKey(c.character, c.map), c.key) << c.character;
}

TEST(KeyPosting, HolsterAndDeviceOffLetOnlyBacklightThrough) {
    for (bool holster : {false, true}) {
        for (bool off : {false, true}) {
            EXPECT_TRUE(KeyPostAllowed(259, holster, off));
            EXPECT_EQ(KeyPostAllowed('A', holster, off), !holster && !off);
            EXPECT_EQ(KeyPostAllowed(0xFFFF, holster, off), !holster && !off);
        }
    }
}

TEST(Trackwheel, PressIsPostedByTheFirstSourceAndReleaseByTheLast) {
    uint8_t holders = 0;
    std::vector<int> posted;
    auto press = [&](uint8_t s) { if (TrackwheelPress(&holders, s)) posted.push_back(516); };
    auto release = [&](uint8_t s) { if (TrackwheelRelease(&holders, s)) posted.push_back(517); };
    press(kWheelRightButton);
    press(kWheelMiddleButton);  // already held: no second press
    release(kWheelRightButton); // the middle button still holds it
    EXPECT_EQ(posted, std::vector<int>{516});
    release(kWheelMiddleButton);
    EXPECT_EQ(posted, (std::vector<int>{516, 517}));
    // A source that does not hold it lets go: nothing.
    release(kWheelLeftArrow);
    press(kWheelLeftArrow);
    press(kWheelRightArrow);
    release(kWheelLeftArrow);
    release(kWheelRightArrow);
    EXPECT_EQ(posted, (std::vector<int>{516, 517, 516, 517}));
    EXPECT_EQ(holders, 0);
}

TEST(Trackwheel, DragGivesOneStepPerSevenPixels) {
    struct Case {
        std::vector<int> ys;   // pointer positions after a start at y 100
        std::vector<int> steps;
    } const cases[] = {
        {{93, 86, 80}, {1, 1, 0}},        // 20 pixels up: two steps
        {{80}, {2}},                      // the same in one move
        {{107, 114, 121}, {-1, -1, -1}},  // down
        {{97, 106, 94}, {0, 0, 0}},       // within the dead band around the start
        {{86, 100, 114}, {2, -2, -2}},    // up, back, down
    };
    for (const Case& c : cases) {
        int last = 0;
        std::vector<int> got;
        for (int y : c.ys) got.push_back(DragSteps(100, y, &last));
        EXPECT_EQ(got, c.steps);
    }
}

TEST(Trackwheel, WheelDeltaKeepsItsRemainder) {
    struct Case {
        std::vector<int> deltas;
        std::vector<int> steps;
        int remainder;
    } const cases[] = {
        {{360}, {3}, 0},
        {{120, -120}, {1, -1}, 0},
        {{60, 60, 60}, {0, 1, 0}, 60},
        {{-200}, {-1}, -80},
        {{-80, -50}, {0, -1}, -10},
        {{100, -30, 50}, {0, 0, 1}, 0},
    };
    for (const Case& c : cases) {
        int remainder = 0;
        std::vector<int> got;
        for (int d : c.deltas) got.push_back(WheelSteps(&remainder, d));
        EXPECT_EQ(got, c.steps);
        EXPECT_EQ(remainder, c.remainder);
    }
}

TEST(Trackwheel, RollsPostOneEventUntilTheDeviceTakesTheCount) {
    std::atomic<int32_t> accumulator{0};
    std::atomic<bool> outstanding{false};
    EXPECT_TRUE(AddRoll(accumulator, outstanding, 3));
    EXPECT_FALSE(AddRoll(accumulator, outstanding, -1));
    EXPECT_FALSE(AddRoll(accumulator, outstanding, 2));
    EXPECT_EQ(accumulator.load(), 4);
    // The device takes the count with the event.
    outstanding.store(false);
    accumulator.store(0);
    EXPECT_FALSE(AddRoll(accumulator, outstanding, 0));
    EXPECT_TRUE(AddRoll(accumulator, outstanding, -2));
    EXPECT_EQ(accumulator.load(), -2);
}

TEST(DeviceEvents, KeyRollAndHolsterRecords) {
    DeviceEvent k = KeyDeviceEvent(513, 'A');
    EXPECT_EQ(k.code, 0x4003);
    EXPECT_EQ(k.data[0], 513u);
    EXPECT_EQ(k.data[1], uintptr_t('A'));
    EXPECT_EQ(k.data[2], 0u);
    DeviceEvent r = RollDeviceEvent(519);
    EXPECT_EQ(r.code, 0x4004);
    EXPECT_EQ(r.data[1], 519u);
    DeviceEvent h = HolsterDeviceEvent();
    EXPECT_EQ(h.code, 0x4006);
    EXPECT_EQ(h.data[0] | h.data[1] | h.data[2] | h.data[3], 0u);
}

// The key rectangles of the skin touch here and there by a pixel or two;
// what matters is that a click in the middle of a key reaches that key.
TEST(SkinLayouts, KeysLieOnTheSkinAndTheirCentresAreTheirOwn) {
    for (const SkinLayout* skin : {&kHandheldSkin, &kPagerSkin}) {
        int keys = 0;
        for (int i = 0; i < skin->count; ++i) {
            const SkinControl& a = skin->controls[i];
            EXPECT_GE(a.rect.x, 0);
            EXPECT_GE(a.rect.y, 0);
            EXPECT_LE(a.rect.x + a.rect.w, skin->width) << a.id;
            EXPECT_LE(a.rect.y + a.rect.h, skin->height) << a.id;
            if (!SkinIsKey(a.id) && a.id != kControlTrackwheel) continue;
            ++keys;
            const int cx = a.rect.x + a.rect.w / 2, cy = a.rect.y + a.rect.h / 2;
            for (int j = 0; j < skin->count; ++j) {
                const SkinControl& b = skin->controls[j];
                if (j == i || (!SkinIsKey(b.id) && b.id != kControlTrackwheel)) continue;
                bool inside = cx >= b.rect.x && cx < b.rect.x + b.rect.w && cy >= b.rect.y && cy < b.rect.y + b.rect.h;
                EXPECT_FALSE(inside) << "the centre of " << a.id << " lies in " << b.id;
            }
        }
        EXPECT_EQ(keys, skin == &kHandheldSkin ? 36 : 32);
    }
    EXPECT_NE(SkinFind(kHandheldSkin, kControlLed), nullptr);
    EXPECT_EQ(SkinFind(kPagerSkin, kControlLed), nullptr);
    SkinRect lcd = SkinScaled(SkinFind(kPagerSkin, kControlLcd)->rect, true);
    EXPECT_EQ(lcd.x, 35);
    EXPECT_EQ(lcd.w, 200);
    EXPECT_EQ(lcd.h, 66);
}

}  // namespace
