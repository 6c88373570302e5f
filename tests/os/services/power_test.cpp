// Power off and on in task 0: the waits for the radio and for registered
// tasks, what the tasks are told, the backlight and the power key, the
// radio's choice that survives power-off, alarms while off, the device
// information record, and the Enter key-down that task 0 posts again.
#include <cstring>

#include "hw/lcd.h"
#include "hw/power.h"
#include "os/display/display.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/services/clock/clock.h"
#include "os/services/power/power.h"
#include "services_fixture.h"

namespace {

using Power = ServicesTest;
constexpr uint16_t kAnyLevel5Event = 0x3FFF;

// A task that logs what it takes and, told that the device goes off,
// reports at once when registered.
void RegistersAndReports() {
    ServicesTest::Log("register " + S(OroRegisterForPowerDown()));
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        ServicesTest::Log(S(OroGetCurrentTaskID()) + " " + S(m.device) + " " + S(m.event) + "@" + S(OroGetTicks()));
        if (m.device == DEVICE_SYSTEM && m.event == SYS_EV_DEVICE_OFF) {
            ServicesTest::Log("again " + S(OroRegisterForPowerDown()));
            OroPowerDownHandled();
        }
    }
}

// Registers and never reports.
void RegistersAndForgets() {
    OroRegisterForPowerDown();
    LogMessagesForever();
}

// Waits for one message nobody sends: the device-off message waits in its
// queue.
void WaitsForSomethingElse() {
    AppMessage filter{0x77, 0, 0, {}}, m;
    OroWaitForSpecificMessage(&m, &filter, 1);
    WaitForever();
}

void RequestOff(uint32_t full = 0) {
    OsPostPowerOffRequest(full);
    ServicesTest::PostKernel(5, kAnyLevel5Event);
}

TEST_F(Power, WithTheRadioOffTheDeviceGoesOffAtOnce) {
    RunDevice({LogMessagesForever});
    log.clear();
    RequestOff();
    EXPECT_TRUE(OsDeviceIsOff());
    EXPECT_FALSE(HwPowerDeviceIsOn());                                      // the window knows
    EXPECT_EQ(Logged("1 1 259"), (std::vector<std::string>{"1 1 259@0"}));  // told before the device went off
    EXPECT_TRUE(OsPowerStatusBoxShown());
    EXPECT_STREQ(g_display.status_text, "\nShutting down device");
    EXPECT_FALSE(HwLcdIsOff());  // the box keeps the LCD on until it goes
    AdvanceMs(5000);
    EXPECT_FALSE(OsPowerStatusBoxShown());
    EXPECT_TRUE(HwLcdIsOff());
    if (!kPagerModel) {
        EXPECT_EQ(Logged("led"), (std::vector<std::string>{"led 0@0"}));
    }
}

TEST_F(Power, TheRadioIsWaitedForUntilItReportsOffOr2000Ticks) {
    InstallFakeRadio(true, true);
    RunDevice({LogMessagesForever});
    RequestOff();
    EXPECT_TRUE(OsDeviceIsOff());  // the radio-off message came at once
    EXPECT_EQ(Logged("radio"), (std::vector<std::string>{"radio 0@0"}));
    // Back on: the radio comes on again, as it was on before.
    Key(KEY_EV_DOWN, kPagerModel ? 0xFFFF : 259);
    EXPECT_FALSE(OsDeviceIsOff());
    EXPECT_EQ(radio_state, 1);

    InstallFakeRadio(true, false);  // never reports
    RequestOff();
    EXPECT_FALSE(OsDeviceIsOff());
    EXPECT_TRUE(OsPowerOffRunning());
    AdvanceTicks(1999);
    EXPECT_FALSE(OsDeviceIsOff());
    AdvanceTicks(2);
    EXPECT_TRUE(OsDeviceIsOff());
}

TEST_F(Power, RadioOnOffZeroIsKeptAcrossPowerOffAndOn) {
    InstallFakeRadio(true, true);
    RunDevice({[] {
        ServicesTest::Log("was " + S(RadioOnOff(0)));
        LogMessagesForever();
    }});
    RequestOff();
    Key(KEY_EV_DOWN, kPagerModel ? 0xFFFF : 259);
    EXPECT_FALSE(OsDeviceIsOff());
    EXPECT_EQ(radio_state, 0);
    EXPECT_EQ(Logged("was"), (std::vector<std::string>{"was 1"}));
}

TEST_F(Power, ARegisteredTaskThatReportsAtOnceLetsTheDeviceGoOff) {
    RunDevice({RegistersAndReports});
    EXPECT_EQ(Logged("register"), (std::vector<std::string>{"register 1"}));
    RequestOff();
    AdvanceTicks(2);
    EXPECT_EQ(Logged("again"), (std::vector<std::string>{"again 0"}));  // refused while a power-off runs
    EXPECT_TRUE(OsDeviceIsOff());
}

TEST_F(Power, ARegisteredTaskThatNeverReportsDelaysThePowerOffBy12000Ticks) {
    RunDevice({RegistersAndForgets});
    RequestOff();
    AdvanceTicks(11999);
    EXPECT_FALSE(OsDeviceIsOff());
    AdvanceTicks(2);
    EXPECT_TRUE(OsDeviceIsOff());
}

TEST_F(Power, ATaskWaitingForSomethingElseDoesNotHoldThePowerOffUp) {
    RunDevice({WaitsForSomethingElse, LogMessagesForever});
    RequestOff();
    EXPECT_TRUE(OsDeviceIsOff());
    int queued = 0;
    for (auto* n = g_tasks[1].queue_head; n; n = n->next) queued += n->message.event == SYS_EV_DEVICE_OFF;
    EXPECT_EQ(queued, 1);  // it finds the message when it next takes one
    // Task 0 still serves its messages: the power key brings the device on.
    Key(KEY_EV_DOWN, kPagerModel ? 0xFFFF : 259);
    EXPECT_FALSE(OsDeviceIsOff());
}

TEST_F(Power, PowerOnTellsTheTasksAndRunsTheTimersThatFellDueWhileOff) {
    RunDevice({[] {
        OroSetTimer(4, 300, 0);
        LogMessagesForever();
    }});
    RequestOff();
    AdvanceMs(5000);
    EXPECT_TRUE(Logged("1 4 4").empty());  // no timer while off
    log.clear();
    Key(KEY_EV_DOWN, kPagerModel ? 0xFFFF : 259);
    EXPECT_FALSE(OsDeviceIsOff());
    EXPECT_TRUE(HwPowerDeviceIsOn());
    EXPECT_FALSE(HwLcdIsOff());
    EXPECT_EQ(Logged("1 "), (std::vector<std::string>{"1 1 260@500", "1 4 4@500"}));
    if (!kPagerModel) {
        EXPECT_EQ(Logged("led"), (std::vector<std::string>{"led 0@500"}));
    }
}

TEST_F(Power, TheBatteryDrainedTextReplacesShuttingDown) {
    RunDevice({});
    SetBatteryLevel(-1);
    AdvanceMs(10);
    EXPECT_TRUE(OsDeviceIsOff());
    EXPECT_STREQ(g_display.status_text, "Battery drained\nShutting down device");
}

TEST_F(Power, ThePowerKeyAndTheBacklight) {
    RunDevice({LogMessagesForever});
    Key(KEY_EV_DOWN, kPagerModel ? 257 : 259);
    if (kPagerModel) {
        // Three ALT presses in a row are the pager's power key: on for 10 s.
        Key(KEY_EV_DOWN, 257);
        Key(KEY_EV_DOWN, 257);
        EXPECT_NE(HwLcdBacklight(), 0);
        AdvanceMs(9990);
        EXPECT_NE(HwLcdBacklight(), 0);
        AdvanceMs(20);
        EXPECT_EQ(HwLcdBacklight(), 0);
        return;
    }
    Key(KEY_EV_UP, 259);
    EXPECT_NE(HwLcdBacklight(), 0);
    AdvanceMs(5000);
    // A second press within 20 s switches it off again.
    Key(KEY_EV_DOWN, 259);
    Key(KEY_EV_UP, 259);
    EXPECT_EQ(HwLcdBacklight(), 0);
    // On again; a key at 15 s keeps it on until 20 s after that key.
    Key(KEY_EV_DOWN, 259);
    Key(KEY_EV_UP, 259);
    AdvanceMs(15000);
    Key(KEY_EV_DOWN, 'A');
    Key(KEY_EV_UP, 'A');
    AdvanceMs(10000);
    EXPECT_NE(HwLcdBacklight(), 0);
    AdvanceMs(15000);
    EXPECT_EQ(HwLcdBacklight(), 0);
}

void AlarmInTwoMinutes() {
    DateTime t;
    OroGetDateTime(&t);
    ClockAdvanceMinute(&t);
    ClockAdvanceMinute(&t);
    OroSetAlarmClock(&t, 1);
    LogMessagesForever();
}

void StartClock() {
    OsClockInit();
    DateTime t{};
    t.year = 2004, t.month = 6, t.day = 1, t.hour = 9;
    OsSetDate(&t);
    OsSetTime(&t);
}

TEST_F(Power, AnAlarmWakesTheDeviceFromANormalPowerOff) {
    StartClock();
    RunDevice({AlarmInTwoMinutes});
    RequestOff();
    ASSERT_TRUE(OsDeviceIsOff());
    log.clear();
    AdvanceMs(60000);
    EXPECT_TRUE(Logged("1 3 769").empty());  // no minute messages while off
    AdvanceMs(60000);
    EXPECT_FALSE(OsDeviceIsOff());
    EXPECT_EQ(Logged("1 3 768").size(), 1u);
}

TEST_F(Power, AfterAFullPowerOffTheAlarmWaitsForTheDeviceToComeOn) {
    StartClock();
    RunDevice({AlarmInTwoMinutes});
    RequestOff(1);
    AdvanceMs(180000);
    EXPECT_TRUE(OsDeviceIsOff());
    EXPECT_TRUE(Logged("1 3 768").empty());
    Key(KEY_EV_DOWN, kPagerModel ? 0xFFFF : 259);
    AdvanceMs(60000);
    EXPECT_EQ(Logged("1 3 768").size(), 1u);
}

TEST_F(Power, AnAlarmRefusedForALowBatteryIsDeliveredAtTheNextPowerOn) {
    StartClock();
    RunDevice({AlarmInTwoMinutes});
    RequestOff();
    SetBatteryLevel(-1);
    AdvanceMs(121000);
    EXPECT_TRUE(OsDeviceIsOff());
    EXPECT_TRUE(Logged("1 3 768").empty());
    EXPECT_STREQ(g_display.status_text, "\033Battery too low for\ndevice usage");
    // Not asked again every minute: no box at the minute boundary at 300 s.
    AdvanceMs(179000);
    EXPECT_EQ(g_tick_counter, 30000u);
    EXPECT_FALSE(OsPowerStatusBoxShown());
    SetBatteryLevel(100);
    Key(KEY_EV_DOWN, kPagerModel ? 0xFFFF : 259);
    EXPECT_FALSE(OsDeviceIsOff());
    EXPECT_EQ(Logged("1 3 768").size(), 1u);
}

TEST_F(Power, TheDeviceInformationRecord) {
    RunDevice({[] {
        DeviceInfo info;
        memset(&info, 0x5A, sizeof info);
        OroGetDeviceInfo(&info);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&info);
        int nonzero = 0;
        for (size_t i = 0; i < sizeof info; ++i) nonzero += b[i] != 0;
        ServicesTest::Log(S(info.device_type) + " " + S(info.network) + " " + S(info.hardware_id) + " " + S(nonzero));
        OroGetDeviceInfo(nullptr);
        LogMessagesForever();
    }});
    static_assert(sizeof(DeviceInfo) == 64);
    EXPECT_EQ(offsetof(DeviceInfo, radio_id1), 4u);
    EXPECT_EQ(offsetof(DeviceInfo, radio_id2), 20u);
    EXPECT_EQ(offsetof(DeviceInfo, hardware_id), 40u);
    // The handheld DataTAC build: 3, 2, 0x28C; the pager DataTAC: 1, 2, 0x2A4.
    EXPECT_EQ(Logged("")[0], kPagerModel ? "1 2 676 4" : "3 2 652 4");
    EXPECT_EQ(fatal_numbers, std::vector<int>{55});
}

TEST_F(Power, AnEnterKeyDownWithAltIsPostedAgainOnceOnly) {
    // Task 0 does not run: what it posts to itself stays in its queue.
    AppMessage enter{DEVICE_KEYPAD, KEY_EV_DOWN, 13, {0, 0, 13u << 16 | 1u, 0}};
    g_current_task = 0;
    EXPECT_EQ(OsHandleSystemMessage(&enter), 1);
    ASSERT_NE(g_tasks[0].queue_head, nullptr);
    AppMessage copy = g_tasks[0].queue_head->message;
    EXPECT_EQ(copy.event, uint32_t(KEY_EV_DOWN));
    // Its copy is consumed and not posted a third time.
    g_tasks[0].queue_head = g_tasks[0].queue_head->next;
    if (!g_tasks[0].queue_head) g_tasks[0].queue_tail = nullptr;
    EXPECT_EQ(OsHandleSystemMessage(&copy), 1);
    EXPECT_EQ(g_tasks[0].queue_head, nullptr);
}

}  // namespace
