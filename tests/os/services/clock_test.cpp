// The clock: its date arithmetic as one table, the API's checks, and alarms
// and minute messages reaching the right tasks as the fake host clock moves
// device time on minute by minute.
#include <cstring>

#include "os/kernel/app_messages.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/services/clock/clock.h"
#include "services_fixture.h"
#include "tests/support/test_kernel.h"

namespace {

// The weekday comes from ClockWeekday, so a month such as 13, for which it returns -1, ends up as
// 255 in the unsigned byte. Fields without a parameter, such as format, stay zero.
DateTime Date(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    DateTime t{};
    t.year = uint16_t(year);
    t.month = uint8_t(month);
    t.day = uint8_t(day);
    t.hour = uint8_t(hour);
    t.minute = uint8_t(minute);
    t.second = uint8_t(second);
    t.weekday = uint8_t(ClockWeekday(month, day, year));
    return t;
}

// Gives the tables one string to compare, e.g. "2000-02-29 00:00 wd2". Seconds are left out, so a
// test that cares about them has to check them separately.
std::string Text(const DateTime& t) {
    char b[64];
    snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d wd%d", t.year, t.month, t.day, t.hour, t.minute, t.weekday);
    return b;
}

TEST(ClockArithmetic, OneMinuteOn) {
    struct Case {
        DateTime from;
        const char* after;
    } cases[] = {
        {Date(2000, 2, 28, 23, 59), "2000-02-29 00:00 wd2"},  // 2000 is a leap year (divisible by 400)
        {Date(2000, 2, 29, 23, 59), "2000-03-01 00:00 wd3"},  {Date(2001, 2, 28, 23, 59), "2001-03-01 00:00 wd4"},
        {Date(2099, 12, 31, 23, 59), "2100-01-01 00:00 wd5"},  // the year limit is for setting only
        {Date(2100, 2, 28, 23, 59), "2100-03-01 00:00 wd1"},   // 2100 is not a leap year
        {Date(2003, 4, 30, 23, 59), "2003-05-01 00:00 wd4"},  {Date(2003, 4, 30, 12, 59), "2003-04-30 13:00 wd3"},
        {Date(2003, 4, 30, 12, 7), "2003-04-30 12:08 wd3"},
    };
    // The step is made on a copy so that a failure can still name the starting date. The weekday
    // is checked twice: against the literal in the table and against ClockWeekday for the new
    // date, so the stepped and the computed weekday cannot drift apart.
    for (const Case& c : cases) {
        DateTime t = c.from;
        ClockAdvanceMinute(&t);
        EXPECT_EQ(Text(t), c.after) << Text(c.from);
        EXPECT_EQ(t.weekday, ClockWeekday(t.month, t.day, t.year)) << Text(c.from);
    }
}

// Weekdays count from Sunday as 0, and a month or day out of range gives -1.
TEST(ClockArithmetic, WeekdaysAndPacking) {
    EXPECT_EQ(ClockWeekday(1, 1, 2000), 6);  // a Saturday
    EXPECT_EQ(ClockWeekday(2, 29, 2004), 0);
    EXPECT_EQ(ClockWeekday(12, 31, 2099), 4);
    EXPECT_EQ(ClockWeekday(13, 1, 2000), -1);
    EXPECT_EQ(ClockWeekday(1, 32, 2000), -1);
    // The year starts at bit 20, the month at 16, the day at 11, the hour at 6 and the minute at
    // 0. With the larger units in the higher bits, comparing two packed values as plain integers
    // compares the times.
    EXPECT_EQ(ClockPack(Date(2004, 2, 29, 13, 45)), 2004u << 20 | 2u << 16 | 29u << 11 | 13u << 6 | 45u);
    DateTime none{};
    // An empty record packs to the largest value, so it sorts after every date that can be set and
    // can stand for "no time".
    EXPECT_EQ(ClockPack(none), 0xFFFFFFFFu);
    EXPECT_LT(ClockPack(Date(2003, 12, 31, 23, 59)), ClockPack(Date(2004, 1, 1, 0, 0)));
}

using Clock = ServicesTest;

// Dates from 1998 to 2099 are accepted, if the day exists in that month and year. The order of the
// table matters: the refused rows after 2099-12-31 must leave that date in place for the read
// below.
TEST_F(Clock, SetDateAndTimeRefuseWhatIsNotADate) {
    OsClockInit();
    struct Case {
        DateTime date;
        int result;
    } dates[] = {
        {Date(2003, 2, 29), 0}, {Date(2004, 2, 29), 1},  {Date(2100, 2, 28), 0}, {Date(1997, 12, 31), 0},
        {Date(1998, 1, 1), 1},  {Date(2099, 12, 31), 1}, {Date(2003, 13, 1), 0}, {Date(2003, 0, 1), 0},
        {Date(2003, 4, 31), 0}, {Date(2003, 4, 0), 0},
    };
    for (const auto& c : dates) EXPECT_EQ(OsSetDate(&c.date), c.result) << Text(c.date);
    DateTime now;
    OsGetDateTime(&now);
    EXPECT_EQ(Text(now).substr(0, 10), "2099-12-31");
    EXPECT_EQ(now.weekday, 4);

    struct TimeCase {
        int hour, minute, second, result;
    } times[] = {{23, 59, 59, 1}, {24, 0, 0, 0}, {12, 60, 0, 0}, {12, 0, 60, 0}, {0, 0, 0, 1}};
    // Midnight stands last and must be accepted: had it been refused, the hour read below would
    // still be 23 from the first row.
    for (const auto& c : times) {
        DateTime t = Date(2000, 1, 1, c.hour, c.minute, c.second);
        t.format = 7;
        EXPECT_EQ(OsSetTime(&t), c.result) << c.hour << ":" << c.minute << ":" << c.second;
    }
    OsGetDateTime(&now);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.format, 7);  // stored and returned unchanged
}

// Five calls get a null record but only four raise fatal error 55: clearing an alarm needs no
// record, so it succeeds with 1. The task carries on after each error here, which is why the later
// calls are logged at all.
TEST_F(Clock, NullRecordsAreRefusedAsBadPointers) {
    OsClockInit();
    Run({[] {
        OroGetDateTime(nullptr);
        Log("set date " + S(OroSetDate(nullptr)));
        Log("set time " + S(OroSetTime(nullptr)));
        Log("alarm " + S(OroSetAlarmClock(nullptr, 1)));
        Log("clear " + S(OroSetAlarmClock(nullptr, 0)));
        WaitForever();
    }});
    EXPECT_EQ(log, (std::vector<std::string>{"set date 0", "set time 0", "alarm 0", "clear 1"}));
    EXPECT_EQ(fatal_numbers, (std::vector<int>{55, 55, 55, 55}));
}

// One tick is 10 ms. Set at 10:30:45, the clock reads :50 after 5 s, is still in 10:30 at 14.99 s
// and reaches 10:31:00 at exactly 15 s. The first minute is therefore cut short by the seconds
// that were set, not counted as a full 60 s from the setting.
TEST_F(Clock, SecondsCountFromTheMinuteBaseAndTheNextMinuteComesOnTime) {
    OsClockInit();
    DateTime t = Date(2000, 1, 1, 10, 30, 45);
    ASSERT_EQ(OsSetTime(&t), 1);
    Run({});
    AdvanceMs(5000);
    DateTime now;
    OsGetDateTime(&now);
    EXPECT_EQ(now.second, 50);
    EXPECT_EQ(now.minute, 30);
    AdvanceMs(9990);  // 14.99 s after setting: still 10:30
    OsGetDateTime(&now);
    EXPECT_EQ(now.minute, 30);
    AdvanceMs(10);  // 15 s after setting 10:30:45
    OsGetDateTime(&now);
    EXPECT_EQ(now.minute, 31);
    EXPECT_EQ(now.second, 0);
}

TEST_F(Clock, TheMinuteTimerIsReArmedFromTheBaseNotFromWhenItWasHandled) {
    OsClockInit();
    DateTime t = Date(2000, 1, 1, 8, 0, 0);
    ASSERT_EQ(OsSetTime(&t), 1);
    const uint32_t base = ClockStateNow().minute_base;
    // The minute tick is handled 250 ticks late.
    g_tick_counter += 6250;
    // The tick runs as level 5, the owner the timer slot must show afterwards; the level is put
    // back once it returns.
    g_kernel.current_level = 5;
    OsClockMinuteTick();
    g_kernel.current_level = 6;
    // A minute is 6000 ticks, so handling the tick at base + 6250 still moves the base by 6000
    // exactly. The next expiry is base + 12000, only 5750 ticks away; counting from the moment of
    // handling would add every delay to the clock for good.
    EXPECT_EQ(ClockStateNow().minute_base, base + 6000);
    EXPECT_EQ(g_ktimers.slot[kClockTimerSlot].expiry, base + 12000);
    EXPECT_EQ(g_ktimers.slot[kClockTimerSlot].owner, 5);
}

// Tasks 1-3: task 1 sets an alarm two minutes on, task 2 one minute on,
// task 3 none; each logs what it takes.
void AlarmTask(int minutes) {
    DateTime now;
    OroGetDateTime(&now);
    DateTime when = now;
    // Stepping minute by minute lets the carry into the hour, day and year happen by itself: two
    // steps from 2003-12-31 23:58 give 2004-01-01 00:00.
    for (int i = 0; i < minutes; ++i) ClockAdvanceMinute(&when);
    ServicesTest::Log("set " + S(OroGetCurrentTaskID()) + " " + S(OroSetAlarmClock(&when, 1)));
    LogMessagesForever();
}

// OroGetAlarm returns the number of the task whose alarm is due first and fills in its time. Here
// that is task 2 at 23:59, then task 1 at 00:00, then 0 once both have gone off.
TEST_F(Clock, AlarmsWakeTheirOwnTaskAsMinutesPass) {
    OsClockInit();
    DateTime start = Date(2003, 12, 31, 23, 58, 0);
    ASSERT_EQ(OsSetDate(&start), 1);
    ASSERT_EQ(OsSetTime(&start), 1);
    Run({[] { AlarmTask(2); }, [] { AlarmTask(1); }, LogMessagesForever});
    EXPECT_EQ(Logged("set"), (std::vector<std::string>{"set 1 1", "set 2 1"}));
    DateTime next;
    EXPECT_EQ(OroGetAlarm(&next), 2);
    EXPECT_EQ(Text(next), "2003-12-31 23:59 wd3");
    log.clear();
    AdvanceMs(60000);
    // A logged message reads task, device, event and, after the @, the tick it was taken at: the
    // alarm is event 768 of device 3, the minute message event 769.
    EXPECT_EQ(Logged("2 3 768"), (std::vector<std::string>{"2 3 768@6000"}));  // the alarm
    EXPECT_TRUE(Logged("1 3 768").empty());
    EXPECT_EQ(Logged("3 3 769").size(), 1u);  // every task gets its minute message
    EXPECT_EQ(OroGetAlarm(&next), 1);
    EXPECT_EQ(Text(next), "2004-01-01 00:00 wd4");
    AdvanceMs(60000);
    EXPECT_EQ(Logged("1 3 768"), (std::vector<std::string>{"1 3 768@12000"}));
    DateTime untouched = Date(1999, 9, 9);
    DateTime copy = untouched;
    EXPECT_EQ(OroGetAlarm(&copy), 0);  // none left: the record is left alone
    EXPECT_EQ(memcmp(&copy, &untouched, sizeof copy), 0);
}

// An alarm is compared by the minute, so the current one is refused although the clock stands at
// 12:00:30. An hour of 24 is refused as well, whatever the present time.
TEST_F(Clock, AnAlarmMustLieAfterTheCurrentMinute) {
    OsClockInit();
    DateTime start = Date(2004, 6, 1, 12, 0, 30);
    OsSetDate(&start);
    OsSetTime(&start);
    Run({[] {
        DateTime t;
        OroGetDateTime(&t);
        ServicesTest::Log("now " + S(OroSetAlarmClock(&t, 1)));
        t.minute = 59;
        t.hour = 11;
        ServicesTest::Log("past " + S(OroSetAlarmClock(&t, 1)));
        t.hour = 24;
        ServicesTest::Log("bad " + S(OroSetAlarmClock(&t, 1)));
        WaitForever();
    }});
    EXPECT_EQ(log, (std::vector<std::string>{"now 0", "past 0", "bad 0"}));
}

// The second argument of Run is the body of task 0. OroGetAlarm answers with a task number, so its
// 0 can mean "none" only because task 0 is refused an alarm.
TEST_F(Clock, TheSystemTaskHasNoAlarmSoNoneReadsAsZero) {
    OsClockInit();
    DateTime start = Date(2004, 6, 1, 12, 0, 0);
    OsSetDate(&start);
    OsSetTime(&start);
    Run({}, [] {
        DateTime t;
        OroGetDateTime(&t);
        ClockAdvanceMinute(&t);
        ServicesTest::Log("task 0 alarm " + S(OroSetAlarmClock(&t, 1)));
        TestKernelWaitForever();
    });
    EXPECT_EQ(log, std::vector<std::string>{"task 0 alarm 0"});
    DateTime t;
    EXPECT_EQ(OroGetAlarm(&t), 0);
}

// The task ends with its alarm still set. The slot may be given to another task later, so the
// alarm has to be dropped with its owner.
TEST_F(Clock, AnAlarmGoesWithItsTask) {
    OsClockInit();
    DateTime start = Date(2004, 6, 1, 12, 0, 0);
    OsSetDate(&start);
    OsSetTime(&start);
    Run({[] {
        DateTime t;
        OroGetDateTime(&t);
        ClockAdvanceMinute(&t);
        OroSetAlarmClock(&t, 1);
        OroTerminateThread();
    }});
    EXPECT_EQ(g_tasks[1].state, uint32_t(kTaskFree));
    DateTime t;
    EXPECT_EQ(OroGetAlarm(&t), 0);
    AdvanceMs(60000);  // nothing is posted to the free slot
    EXPECT_EQ(fatal_texts, std::vector<std::string>{});
}

TEST_F(Clock, ATaskThatLeavesItsMinuteMessageGetsNoSecond) {
    OsClockInit();
    DateTime start = Date(2004, 6, 1, 12, 0, 0);
    OsSetTime(&start);
    Run({[] {
             // Takes only a message of device 0x77.
             AppMessage filter{0x77, 0, 0, {}}, m;
             // The filter passes over clock messages, so they stay in this task's queue while
             // three minutes go by. The task only starts logging after a 0x77 message has released
             // it.
             OroWaitForSpecificMessage(&m, &filter, 1);
             LogMessagesForever();
         },
         LogMessagesForever});
    AdvanceMs(180000);
    // Task 2 takes its messages at once and so gets all three, which shows that the minutes did
    // pass while task 1 holds just one.
    EXPECT_EQ(Logged("2 3 769").size(), 3u);
    int queued = 0;
    for (auto* n = g_tasks[1].queue_head; n; n = n->next) queued += n->message.device == DEVICE_CLOCK;
    EXPECT_EQ(queued, 1);
    // Once it takes that one, the next minute brings another.
    const int saved = g_current_task;
    // The wake-up message is posted as if from task 0, and the real current task is restored
    // before level 5 is run to let task 1 take it.
    g_current_task = 0;
    AppMessage wake{0x77, 0, 0, {}};
    OsPostAppMessage(1, &wake);
    g_current_task = saved;
    PostKernel(5, 0x3FFF);
    AdvanceMs(60000);
    // Two in all: the one that had been waiting in the queue and the one from the minute after it
    // was taken.
    EXPECT_EQ(Logged("1 3 769").size(), 2u);
}

}  // namespace
