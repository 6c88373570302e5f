// The device window's menu commands and the marks they leave, on the menu
// bar itself (no display is needed for it).
#include <FL/Fl_Menu_Bar.H>
#include <gtest/gtest.h>

#include "host/window/device_window.h"
#include "host/window/window_api.h"

namespace {

// Runs window menu commands against a real menu bar and compares three things: the fields of
// g_win, the simulator's state and the marks on the items. SetUp puts the shared state into a
// known start and then syncs the bar, so each test begins from the same marks whatever ran before.
// The tests then send command ids through WindowMenuCommand and look the items up again by id.
struct WindowMenu : ::testing::Test {
    Fl_Menu_Bar* bar = nullptr;
    void SetUp() override {
        bar = WindowCreateMenu(502);
        g_win.menu = bar;
        g_win.in_holster = false;
        g_win.pc_keyboard = true;
        g_win.battery_command = kCmdGoodBattery;
        SimSetCharging(0);
        WindowSyncMenu();
    }
    void TearDown() override {
        // g_win outlives the test, so its pointer is cleared before the bar it refers to is
        // deleted.
        g_win.menu = nullptr;
        delete bar;
    }
    bool Checked(int id) const {
        for (int i = 0; i < bar->size(); ++i) {
            const Fl_Menu_Item& item = bar->menu()[i];
            // The item's user data holds the command id, cast to a pointer. Entries without a
            // label end a menu level in FLTK's flat array, and those without a callback are passed
            // over too.
            if (item.label() && item.user_data() == reinterpret_cast<void*>(intptr_t(id)) && item.callback())
                return item.value() != 0;
        }
        // A missing item fails the test here; the false returned below would otherwise satisfy an
        // EXPECT_FALSE.
        ADD_FAILURE() << "no item " << id;
        return false;
    }
};

TEST_F(WindowMenu, StartsWithPcKeyboardLargeDisplayOutOfHolsterAndGoodBattery) {
    EXPECT_TRUE(Checked(kCmdPcKeyboard));
    EXPECT_FALSE(Checked(kCmdHandheldKeyboard));
    EXPECT_TRUE(Checked(kCmdLargeDisplay));
    EXPECT_FALSE(Checked(kCmdActualSize));
    EXPECT_TRUE(Checked(kWindowModel.cmd_out_of_holster));
    EXPECT_FALSE(Checked(kWindowModel.cmd_in_holster));
    EXPECT_TRUE(Checked(kCmdGoodBattery));
    EXPECT_FALSE(Checked(kWindowModel.cmd_charging));
}

// Putting the device in the holster switches charging off: the Charging
// mark goes with it instead of staying set.
TEST_F(WindowMenu, HolsterCommandsClearChargingAndItsMark) {
    WindowMenuCommand(kWindowModel.cmd_charging);
    EXPECT_TRUE(SimChargingOn());
    EXPECT_TRUE(Checked(kWindowModel.cmd_charging));

    WindowMenuCommand(kWindowModel.cmd_in_holster);
    EXPECT_TRUE(g_win.in_holster);
    EXPECT_FALSE(SimChargingOn());
    EXPECT_FALSE(Checked(kWindowModel.cmd_charging));
    EXPECT_TRUE(Checked(kWindowModel.cmd_in_holster));
    EXPECT_FALSE(Checked(kWindowModel.cmd_out_of_holster));

    // Charging goes on again because the holster command above left it off, and the checks below
    // would otherwise pass with nothing cleared.
    WindowMenuCommand(kWindowModel.cmd_charging);
    WindowMenuCommand(kWindowModel.cmd_out_of_holster);
    EXPECT_FALSE(g_win.in_holster);
    EXPECT_FALSE(SimChargingOn());
    EXPECT_FALSE(Checked(kWindowModel.cmd_charging));
    EXPECT_TRUE(Checked(kWindowModel.cmd_out_of_holster));
}

TEST_F(WindowMenu, BatteryAndKeyboardCommandsSetTheirStateAndMarks) {
    struct Case {
        int command;
        int level;
    } const cases[] = {{kCmdLowBattery, 2}, {kCmdDeadBattery, -1}, {kCmdGoodBattery, 100}};
    // Good battery comes last, so its mark has to return after another level was set rather than
    // remain from SetUp.
    for (const Case& c : cases) {
        WindowMenuCommand(c.command);
        EXPECT_EQ(SimBatteryMenuLevel(), c.level);
        // Exactly one of the three may be marked: after kCmdLowBattery the expected values are
        // false, true, false.
        for (int id : {kCmdGoodBattery, kCmdLowBattery, kCmdDeadBattery}) EXPECT_EQ(Checked(id), id == c.command);
    }
    WindowMenuCommand(kCmdHandheldKeyboard);
    EXPECT_FALSE(g_win.pc_keyboard);
    EXPECT_TRUE(Checked(kCmdHandheldKeyboard));
    EXPECT_FALSE(Checked(kCmdPcKeyboard));
    WindowMenuCommand(kCmdPcKeyboard);
    EXPECT_TRUE(g_win.pc_keyboard);
}

TEST_F(WindowMenu, RadioPanelItemIsEnabledOnceAPanelIsThere) {
    // Also false when no such item exists, so only the later EXPECT_TRUE proves that it is there.
    auto active = [&] {
        for (int i = 0; i < bar->size(); ++i) {
            const Fl_Menu_Item& item = bar->menu()[i];
            if (item.label() && item.user_data() == reinterpret_cast<void*>(intptr_t(kCmdShowRadioPanel)))
                return item.active() != 0;
        }
        return false;
    };
    EXPECT_FALSE(active());
    // Static, so the lambda below can count without a capture.
    static int shown = 0;
    SimSetRadioPanel([] { ++shown; });
    WindowSyncMenu();
    EXPECT_TRUE(active());
    WindowMenuCommand(kCmdShowRadioPanel);
    EXPECT_EQ(shown, 1);
    // SetUp does not reset the panel, so it is removed here for the tests that follow.
    SimSetRadioPanel(nullptr);
}

}  // namespace
