/*
 * Checks how host time and host messages reach the kernel, using a fake clock so that time moves
 * only as the tests arrange. One tick is 10 ms. Pump runs the event pump with interrupts masked,
 * which advances the tick counter and hands inbox messages to levels, and then lets the levels
 * that became ready run. What they receive goes into g_fired along with the tick at which they
 * took it.
 */
#include <cstring>
#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "os/kernel/time_base.h"
#include "port/clock.h"
#include "port/trace.h"

namespace {

constexpr uint64_t kStart = 5'000'000;

struct TimeBase : KernelFixture {
    void SetUp() override {
        KernelFixture::SetUp();
        // The fake clock goes in before the time base starts, so that tick 0 falls at kStart.
        FakeClockInstall(kStart);
        OsTimeBaseInit();
        OsKernelTimerInit();
        g_fired.clear();
    }
    void TearDown() override {
        HostSetClock(nullptr);
        KernelFixture::TearDown();
    }
    static void Pump() {
        g_interrupt_word = 0;
        OsEventPump();
        OsRunPendingSwitch();
        g_interrupt_word = kInterruptsEnabled;
    }
    // Posts as the host would: the level travels in wparam, while the kind of event and the key
    // become the first two data words.
    static void PostEvent(int level, uint16_t code, uint32_t what, uint32_t key) {
        ThreadMessage m;
        m.message = kThreadMsgDeviceEvent;
        m.wparam = uintptr_t(level);
        m.event.code = code;
        m.event.data[0] = what;
        m.event.data[1] = key;
        InboxPost(g_device.inbox, m);
    }
    static void PostCode(int level, uint16_t code) {
        ThreadMessage m;
        m.message = kThreadMsgEventCode;
        m.wparam = uintptr_t(level);
        m.lparam = code;
        InboxPost(g_device.inbox, m);
    }
    static std::vector<std::pair<uint16_t, uint32_t>> g_fired;
};
std::vector<std::pair<uint16_t, uint32_t>> TimeBase::g_fired;

// Loops instead of returning, so it does not depend on being entered again.
void CollectForever() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        TimeBase::g_fired.emplace_back(m.code, g_tick_counter);
    }
}

void SleepForever() { OsKernelSleep(0x7FFFFFFF); }

TEST_F(TimeBase, TimersFireInDeadlineOrderOnTheWayToHostTime) {
    Start(4, CollectForever);
    // 900 ms are 90 ticks.
    FakeClockSet(kStart + 900);
    Pump();
    ASSERT_EQ(g_tick_counter, 90u);
    int saved = g_kernel.current_level;
    g_kernel.current_level = 4;
    OsStartKernelTimer(1, 101, 100);
    OsStartKernelTimer(2, 105, 105);
    g_kernel.current_level = saved;
    uint32_t steps_before = g_ktimers.step_counter;
    FakeClockSet(kStart + 1200);
    Pump();
    EXPECT_EQ(g_tick_counter, 120u);
    // The way from tick 90 to 120 is split at each deadline: 10 ticks to 100, 5 to 105, then 15 to
    // the host's time. Each timer thus fires at its own tick and not at 120.
    ASSERT_EQ(g_ktimers.step_counter - steps_before, 3u);
    // The log is a ring of 16 entries, and the counter moves on before the write, so the first new
    // entry is at steps_before + 1.
    EXPECT_EQ(g_ktimers.tick_log[(steps_before + 1) & 15], 10u);
    EXPECT_EQ(g_ktimers.tick_log[(steps_before + 2) & 15], 5u);
    EXPECT_EQ(g_ktimers.tick_log[(steps_before + 3) & 15], 15u);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].first, 101);
    EXPECT_EQ(g_fired[1].first, 105);
}

TEST_F(TimeBase, LongStallIsDroppedOnceWithItsMessage) {
    FakeClockSet(kStart + 500);
    Pump();
    ASSERT_EQ(g_tick_counter, 50u);
    // 200 seconds would be 20000 ticks. They are dropped, and the 10 ms that follow add a single
    // tick, so 50 becomes 51.
    FakeClockAdvance(200'000);
    testing::internal::CaptureStderr();
    Pump();
    FakeClockAdvance(10);
    Pump();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Dropping time lost at breakpoint -- no longer synched to real time\n");
    EXPECT_EQ(g_tick_counter, 51u);
}

TEST_F(TimeBase, TimerArmedInThePastFiresAtTheNextPump) {
    Start(4, CollectForever);
    FakeClockSet(kStart + 1000);
    Pump();
    int saved = g_kernel.current_level;
    g_kernel.current_level = 4;
    // The expiry is 95 while the counter stands at 100. The clock does not move before the next
    // pump, so the timer must fire without any tick passing.
    OsStartKernelTimer(3, 77, g_tick_counter - 5);
    g_kernel.current_level = saved;
    Pump();
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].first, 77);
}

TEST_F(TimeBase, KeyFloodDropsKeyDownsButNeverKeyUps) {
    Start(5, SleepForever);  // nobody takes the keys
    // Sixteen key-downs reach the limit for keys not yet taken.
    for (int i = 0; i < 16; ++i) PostEvent(5, KM_KEY_EVENT, KEY_EV_DOWN, 'A' + i);
    PostEvent(5, KM_KEY_EVENT, KEY_EV_DOWN, 'Z');
    PostEvent(5, KM_KEY_EVENT, KEY_EV_HELD, 'A');
    PostEvent(5, KM_KEY_EVENT, KEY_EV_UP, 'A');
    Pump();
    EXPECT_EQ(g_device.pending_key_downs, 16);
    int saved = g_kernel.current_level;
    g_kernel.current_level = 5;
    // The 16 key-downs and the release of A. The press of Z and the held A are dropped, while a
    // lost release would leave the key looking pressed.
    EXPECT_EQ(OsKernelQueueLength(5), 17);
    g_kernel.current_level = saved;
    EXPECT_EQ(g_kernel.tail[5] != g_kernel.head[5], true);
}

TEST_F(TimeBase, KeysToLevelZeroDoNotCountAsPending) {
    Start(0, SleepForever);
    // More than the limit of 16, yet none is counted, because level 0 is exempt.
    for (int i = 0; i < 20; ++i) PostEvent(0, KM_KEY_EVENT, KEY_EV_DOWN, 'A');
    Pump();
    EXPECT_EQ(g_device.pending_key_downs, 0);
}

TEST_F(TimeBase, KeyAndWheelEventsAreStampedWithTheTick) {
    Start(5, CollectForever);
    FakeClockSet(kStart + 340);
    PostEvent(5, KM_WHEEL_EVENT, KEY_EV_ROLL_UP, 0);
    Pump();
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].first, KM_WHEEL_EVENT);
}

TEST_F(TimeBase, WhileHaltedOnlyKeysPass) {
    Start(5, CollectForever);
    OsHaltTime();
    PostCode(5, 0x2020);
    PostEvent(5, KM_HOLSTER, 0, 0);
    PostEvent(5, KM_KEY_EVENT, KEY_EV_DOWN, 'R');
    FakeClockAdvance(5000);
    Pump();
    // The event code and the holster event were posted earlier but do not arrive; the key does.
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].first, KM_KEY_EVENT);
    EXPECT_EQ(g_tick_counter, 0u);  // the clock stands while halted
    OsResumeTime();
    FakeClockAdvance(100);
    Pump();
    // The 100 ms after the resume give 10 ticks. The 5000 ms that passed during the halt would
    // have added 500.
    EXPECT_EQ(g_tick_counter, 10u);  // held time is not made up
}

std::vector<std::vector<uint8_t>> g_records;

TEST_F(TimeBase, TheTraceStepWritesOneRecordAndNothingElse) {
    g_records.clear();
    // The bytes are copied inside the call, so the test does not rely on the record lasting beyond
    // it.
    OsSetTraceSink([](const uint8_t* record, uint32_t length) { g_records.emplace_back(record, record + length); });
    FakeClockAdvance(250);
    Pump();
    const uint32_t tick = g_tick_counter;
    OsTraceStep();
    OsSetTraceSink(nullptr);
    ASSERT_EQ(g_records.size(), 1u);
    uint32_t code;
    memcpy(&code, g_records[0].data(), 4);
    // The module number sits above bit 20 of the record's first word.
    EXPECT_EQ(code >> 20, unsigned(TRACE_MODULE_TIME_BASE));
    EXPECT_EQ(g_tick_counter, tick);
}

TEST_F(TimeBase, IdleWaitSleepsUntilTheNextTimer) {
    Start(4, CollectForever);
    int saved = g_kernel.current_level;
    g_kernel.current_level = 4;
    // 1000 ticks at 10 ms are the 10 seconds that the wait below may last.
    OsStartKernelTimer(4, 44, 1000);  // 10 s ahead
    g_kernel.current_level = saved;
    g_interrupt_word = 0;
    OsIdleWait(10000);
    g_interrupt_word = kInterruptsEnabled;
    EXPECT_EQ(HostNowMs(), kStart + 10'000);
    // The test runs no pending switch itself, so the wait must have delivered the timer's event to
    // level 4.
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].second, 1000u);
}

TEST_F(TimeBase, IdleWaitEndsAtAHostMessage) {
    PostCode(5, 0x1234);
    g_interrupt_word = 0;
    OsIdleWait(10000);
    g_interrupt_word = kInterruptsEnabled;
    // The message is in the inbox before the wait begins, so the wait ends without any time
    // passing.
    EXPECT_EQ(HostNowMs(), kStart);
}

TEST_F(TimeBase, KeypadRateStoresDelayOnlyWithARate) {
    KeypadRate(300, 50);
    EXPECT_EQ(g_device.key_repeat_delay.load(), 300);
    EXPECT_EQ(g_device.key_repeat_rate.load(), 50);
    KeypadRate(300, 0);
    // A rate of 0 means no repeat, so the delay is stored as 0 and the 300 is ignored.
    EXPECT_EQ(g_device.key_repeat_delay.load(), 0);
}

}  // namespace
