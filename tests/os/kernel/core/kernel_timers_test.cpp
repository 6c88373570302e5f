/*
 * Checks when kernel timers fire and how they are started, restarted and cancelled. Expiries are
 * absolute values of the tick counter, which the fixture sets to 0. A due slot posts its code to
 * the level that started it, so the tests pose as level 4 while arming and then read from g_fired
 * what that level received.
 */
#include <vector>

#include "kernel_fixture.h"

namespace {

using Timers = KernelFixture;

std::vector<std::pair<uint16_t, uint32_t>> g_fired;  // (code, tick counter when taken)

// Takes one message for each entry. The kernel enters it again after it returns, so it goes on
// collecting.
void Collector() {
    KernelMessage m;
    OsReceiveKernelMessage(&m);
    g_fired.emplace_back(m.code, g_tick_counter);
}

// Ticks with interrupts masked, as the event pump does, then runs the
// levels that became ready.
void Tick(uint32_t n) {
    g_interrupt_word = 0;
    OsKernelTick(n);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}

// Arms a slot as level 4 would.
void StartAs4(int id, uint16_t code, uint32_t expiry) {
    int saved = g_kernel.current_level;
    g_kernel.current_level = 4;
    OsStartKernelTimer(id, code, expiry);
    g_kernel.current_level = saved;
}

TEST_F(Timers, SameTickFiresInSlotOrderInOneTick) {
    g_fired.clear();
    Start(4, [] {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        g_fired.emplace_back(m.code, g_tick_counter);
        OsReceiveKernelMessage(&m);
        g_fired.emplace_back(m.code, g_tick_counter);
        OsKernelSleep(0x7FFFFFFF);
    });
    // Slot 6 is armed before slot 2, so firing in order of arming would give 106 first.
    StartAs4(6, 106, 30);
    StartAs4(2, 102, 30);
    Tick(30);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].first, 102);
    EXPECT_EQ(g_fired[1].first, 106);
}

TEST_F(Timers, OneLargeTickFiresEverythingDue) {
    g_fired.clear();
    Start(4, Collector);
    StartAs4(3, 13, 10);
    StartAs4(4, 14, 20);
    // Passes both deadlines in one step; neither may be lost, and the earlier one comes first.
    Tick(500);
    EXPECT_EQ(g_tick_counter, 500u);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].first, 13);
    EXPECT_EQ(g_fired[1].first, 14);
}

TEST_F(Timers, FarTimerFiresOnTimeThroughTheCheckpoint) {
    g_fired.clear();
    Start(4, Collector);
    StartAs4(5, 15, 150000);
    EXPECT_EQ(g_ktimers.nearest_slot, -1);  // beyond the cache's horizon
    Tick(100000);
    EXPECT_TRUE(g_fired.empty());
    // With 50000 ticks left the timer has come within the horizon, so the cache now names it.
    EXPECT_EQ(g_ktimers.nearest_slot, 5);
    Tick(49999);
    EXPECT_TRUE(g_fired.empty());
    Tick(1);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].second, 150000u);
}

TEST_F(Timers, CancelRemovesQueuedEventAndArmedSlot) {
    g_fired.clear();
    // Level 4 is busy sleeping, so a fired event waits in its queue.
    Start(4, [] { OsKernelSleep(0x7FFFFFFF); });
    StartAs4(7, 17, 5);
    OsKernelTick(5);
    EXPECT_EQ(OsKernelQueueLength(4), 1);
    int saved = g_kernel.current_level;
    g_kernel.current_level = 4;
    // A cancel also takes back an event that has fired but is still queued. It works on the
    // current level's queue, hence the pose as level 4.
    OsCancelKernelTimer(7);
    EXPECT_EQ(OsKernelQueueLength(4), 0);
    OsStartKernelTimer(8, 18, 20);
    OsCancelKernelTimer(8);
    g_kernel.current_level = saved;
    OsKernelTick(100);
    EXPECT_EQ(OsKernelQueueLength(4), 0);
}

TEST_F(Timers, RestartKeepsThePhase) {
    g_tick_counter = 1000;
    OsKernelTimerInit();
    OsStartKernelTimer(9, 9, 1000);
    g_tick_counter = 1030;
    OsRestartKernelTimer(9, 9, 100);
    // Counted from the old expiry, not from now: 1000 + 100 = 1100, where 1030 + 100 would drift.
    // That leaves 1100 - 1030 = 70 ticks.
    EXPECT_EQ(g_ktimers.slot[9].expiry, 1100u);
    EXPECT_EQ(OsKernelTimerRemaining(9), 70);
}

TEST_F(Timers, OutOfRangeSlotsChangeNothing) {
    KernelTimerState before = g_ktimers;
    for (int id : {-1, kKernelTimerSlots, 1000}) {
        OsStartKernelTimer(id, 1, 10);
        OsCancelKernelTimer(id);
    }
    // Comparing the whole state also catches a write to a neighbouring slot or to the cache.
    EXPECT_EQ(memcmp(&before, &g_ktimers, sizeof before), 0);
}

TEST_F(Timers, StartAndCancelRestoreTheInterruptWord) {
    for (uint32_t word : {0u, kInterruptsEnabled}) {
        g_interrupt_word = word;
        OsStartKernelTimer(3, 3, 10);
        // The caller's word must come back as it was. Simply enabling interrupts would break a
        // caller that had them masked.
        EXPECT_EQ(g_interrupt_word, word);
        OsCancelKernelTimer(3);
        EXPECT_EQ(g_interrupt_word, word);
    }
}

TEST_F(Timers, DataTacBuildHasTwentyEightSlots) {
    EXPECT_EQ(kKernelTimerSlots, 28);
    EXPECT_EQ(kSleepTimerBase, 19);
    OsStartKernelTimer(27, 1, 10);
    // Index 27 is the last valid slot.
    EXPECT_EQ(g_ktimers.slot[27].armed, 1u);
}

}  // namespace
