// The battery of this build's model as the window's menu drives it: each
// step of a table sets a level (or switches the device off or on, or sets
// test mode) and names the battery events level 5 then handles, the
// battery's readings and the status box that shows.
#include <cstring>

#include "os/display/display.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "services_fixture.h"

namespace {

using Battery = ServicesTest;
constexpr uint16_t kAnyLevel5Event = 0x3FFF;

enum Action { kLevel, kPowerKey, kTestOn, kRequestOff };

struct Step {
    Action action;
    int level;
    std::vector<std::string> events;  // battery events handled, in order
    int percent;
    uint32_t status;
    uint32_t condition;
    bool off_after;
    const char* box;  // the status box showing afterwards, "" for none
};

void RunSteps(ServicesTest& t, const std::vector<Step>& steps) {
    t.RunDevice({LogMessagesForever});
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        ServicesTest::log.clear();
        switch (s.action) {
            case kLevel:
                ServicesTest::SetBatteryLevel(s.level);
                break;
            case kPowerKey:
                ServicesTest::Key(KEY_EV_DOWN, kPagerModel ? 0xFFFF : 259);
                break;
            case kTestOn:
                SimBatteryTestMode(1);
                ServicesTest::SetBatteryLevel(s.level);
                break;
            case kRequestOff:
                OsPostPowerOffRequest(0);
                ServicesTest::PostKernel(5, kAnyLevel5Event);  // level 5 runs its tasks
                break;
        }
        ServicesTest::AdvanceMs(100);
        std::vector<std::string> events;
        for (const std::string& e : ServicesTest::Logged("bat ")) events.push_back(e.substr(4, e.find('@') - 4));
        EXPECT_EQ(events, s.events);
        EXPECT_EQ(OroGetBatteryLevel(), s.percent);
        EXPECT_EQ(OroGetBatteryStatus(), s.status);
        EXPECT_EQ(OsBatteryCondition(), s.condition);
        EXPECT_EQ(OsDeviceIsOff() != 0, s.off_after);
        EXPECT_EQ(std::string(g_display.status_shown ? g_display.status_text : ""), s.box);
    }
}

constexpr uint32_t kRadio = kBatteryTooLowForRadio;
constexpr uint32_t kBoth = kBatteryTooLowForRadio | kBatteryTooLowForDevice;

TEST_F(Battery, MenuLevelsAsTheModelClassifiesThem) {
    if (!kPagerModel) {
        const char* low = "Battery too low for\nradio usage";
        RunSteps(
            *this,
            {
                {kLevel, 100, {}, 100, 0, 0, false, ""},
                {kLevel, 2, {"2020", "2010"}, 2, 0x4000, kRadio, false, low},
                {kLevel, 2, {}, 2, 0x4000, kRadio, false, low},  // notified once
                {kLevel, 100, {"2020"}, 100, 0, 0, false, low},
                {kLevel, 2, {"2020", "2010"}, 2, 0x4000, kRadio, false, low},  // again after Good
                {kLevel, -1, {"2020", "2011"}, 0, 0xC000, kBoth, true, "Battery drained\nShutting down device"},
                {kLevel, 2, {"2020"}, 2, 0x4000, kRadio, true, "Battery drained\nShutting down device"},  // not dead
                                                                                                          // any more
                {kLevel, 100, {"2020", "2002"}, 100, 0, 0, true, "Battery drained\nShutting down device"},
                {kLevel, -1, {"2020"}, 0, 0xC000, kBoth, true, "Battery drained\nShutting down device"},
            });
    } else {
        const char* replace = "Please replace\nbattery now";
        RunSteps(*this, {
                            {kLevel, 100, {}, 100, 0, 0, false, ""},
                            {kLevel, 0, {"2020", "2004"}, 0, 0, 0, false, replace},
                            {kLevel, 0, {}, 0, 0, 0, false, replace},
                            {kLevel, 100, {"2020"}, 100, 0, 0, false, replace},
                            {kLevel, -1, {"2020", "2005"}, 0, 0, kBoth, true, "Battery drained\nShutting down device"},
                            {kLevel, 0, {"2020"}, 0, 0, 0, true, "Battery drained\nShutting down device"},
                            {kPowerKey, 0, {}, 0, 0, 0, true, "\033Battery too low for\ndevice usage"},
                            {kLevel, 100, {"2020", "2006"}, 100, 0, 0, true, ""},
                        });
    }
}

TEST_F(Battery, TestModeLetsTheDeviceOnAtLow) {
    if (!kPagerModel) GTEST_SKIP() << "the pager's cell reads normal in test mode";
    RunSteps(*this, {
                        {kLevel, 0, {"2020", "2004"}, 0, 0, 0, false, "Please replace\nbattery now"},
                        {kRequestOff, 0, {}, 0, 0, 0, true, "\nShutting down device"},
                        // Test mode on while off and not normal, then the update that stores
                        // normal: 0x2006 twice, and the box goes.
                        {kTestOn, 0, {"2006", "2006"}, 0, 0, 0, true, ""},
                        {kPowerKey, 0, {}, 0, 0, 0, false, ""},
                        // The class of the level (low) differs from the stored one (normal)
                        // at every later update.
                        {kLevel, 0, {"2020"}, 0, 0, 0, false, ""},
                        {kLevel, 0, {"2020"}, 0, 0, 0, false, ""},
                    });
}

TEST_F(Battery, TheCellReadsItsVoltageFromTheLevel) {
    if (!kPagerModel) GTEST_SKIP() << "a pager cell";
    RunDevice({});
    struct Case {
        int level, millivolts, percent;
    } cases[] = {{100, 1500, 100}, {40, 1200, 40}, {0, 800, 0}, {-1, 1000, 0}};
    for (const Case& c : cases) {
        SetBatteryLevel(c.level);
        AdvanceMs(10);
        EXPECT_EQ(OsBatteryReadings().millivolts, c.millivolts) << c.level;
        EXPECT_EQ(OsBatteryReadings().percent, c.percent) << c.level;
    }
}

TEST_F(Battery, MenuLevelsOutsideTheRangeAreClamped) {
    RunDevice({});
    SetBatteryLevel(1000);
    AdvanceMs(10);
    EXPECT_EQ(OroGetBatteryLevel(), 100);
    SetBatteryLevel(-50);
    AdvanceMs(10);
    EXPECT_EQ(OroGetBatteryLevel(), 0);
}

TEST_F(Battery, TheStatisticsRecordIsRebuiltOnlyWithoutItsMagic) {
    BatteryStats* s = OsBatteryStats();
    SimBatteryStatsReset();
    EXPECT_EQ(s->magic, kBatteryStatsMagic);
    EXPECT_EQ(s->highest_temperature, -100);
    EXPECT_EQ(s->lowest_temperature, 100);
    s->highest_temperature = 31;
    SimBatteryStatsReset();  // intact: kept
    EXPECT_EQ(s->highest_temperature, 31);
    s->magic = 0;
    SimBatteryStatsReset();  // restored from the kept copy
    EXPECT_EQ(s->magic, kBatteryStatsMagic);
    EXPECT_EQ(s->highest_temperature, -100);
    s->highest_temperature = 31;
    OsBatteryClearStats();  // the status screens' "cbat": a fresh record
    EXPECT_EQ(s->highest_temperature, -100);
}

}  // namespace
