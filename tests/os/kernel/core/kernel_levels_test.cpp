/*
 * Exercises message passing, scheduling, critical sections and sleep between kernel levels, with
 * the test body as idle level 6. A lower number means a higher priority, so a post to a waiting
 * level runs it before the post returns, unless interrupts are masked or a critical section is
 * open. Level entries append to g_log, and the tests read the order of execution from it. Tests
 * that need the log clear it first, because it outlives the fixture.
 */
#include <cstring>
#include <vector>

#include "kernel_fixture.h"

namespace {

using Levels = KernelFixture;

std::vector<std::pair<int, uint16_t>> g_log;  // (level, code) in the order received
KernelMessage g_last;
int32_t g_last_result;

// Takes one message and returns. The kernel then enters it again, so it is soon waiting for the
// next one. The buffer is filled with 0xAB first, so that words the kernel does not write can be
// recognised, and L tags the log entry with the level.
template <int L>
void Receiver() {
    KernelMessage m;
    memset(&m, 0xAB, sizeof m);
    g_last_result = OsReceiveKernelMessage(&m);
    g_last = m;
    g_log.emplace_back(L, m.code);
}

// A level that sleeps for ever, so that messages to it queue up.
void Sleeper() { OsKernelSleep(0x7FFFFFFF); }

KernelMessage Msg(uint16_t code, uintptr_t w0 = 0) {
    KernelMessage m{};
    m.code = code;
    m.data[0] = w0;
    return m;
}

TEST_F(Levels, InitialisationSetsStatesAndPool) {
    for (int level = 0; level < 6; ++level) EXPECT_EQ(g_kernel.state[level], kLevelNotStarted);
    EXPECT_EQ(g_kernel.state[kIdleLevel], kLevelIdleBeforeStart);
    EXPECT_EQ(g_kernel.current_level, kIdleLevel);
    EXPECT_EQ(g_kernel.direct_sender[0], kDirectSenderUnset);
}

TEST_F(Levels, FiftySixMessagesQueueAndTheNextIsFatal) {
    // The sleeper takes nothing from its queue, so each post holds on to a pool node.
    Start(5, Sleeper);
    for (int i = 0; i < 56; ++i) {
        KernelMessage m = Msg(uint16_t(1000 + i));
        OsPostKernelMessage(5, &m);
    }
    EXPECT_TRUE(fatal_texts.empty());
    KernelMessage m = Msg(2000);
    OsPostKernelMessage(5, &m);
    ASSERT_EQ(fatal_texts.size(), 1u);
    EXPECT_EQ(fatal_texts[0], "Out of mts Messages");
    EXPECT_EQ(fatal_numbers[0], 21);
    // A second exhaustion does not link the reserve node again.
    m = Msg(2001);
    OsPostKernelMessage(5, &m);
    m = Msg(2002);
    OsPostKernelMessage(5, &m);
    // Three posts beyond the limit give two fatal errors in all.
    EXPECT_EQ(fatal_texts.size(), 2u);
    // A reserve node linked to itself would turn the list into a cycle, and a walk along it would
    // not end.
    EXPECT_NE(g_kernel.reserve.next, &g_kernel.reserve);
}

TEST_F(Levels, PostToWaitingHigherLevelRunsItBeforeReturning) {
    g_log.clear();
    Start(3, Receiver<3>);
    EXPECT_EQ(g_kernel.state[3], kLevelReceiving);
    KernelMessage m = Msg(77, 0x1234);
    OsPostKernelMessage(3, &m);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_last.code, 77);
    EXPECT_EQ(g_last.data[0], 0x1234u);
    EXPECT_EQ(g_last.sender, kIdleLevel);
    // -1 means that the sender wants no reply. A level number would be the one to reply to.
    EXPECT_EQ(g_last_result, -1);
}

TEST_F(Levels, PostWithInterruptsMaskedOnlySetsSwitchPending) {
    g_log.clear();
    Start(3, Receiver<3>);
    // With the word at 0 the post delivers the message but may not switch, so level 3 has not run
    // when the post returns. OsRunPendingSwitch then makes the switch.
    g_interrupt_word = 0;
    KernelMessage m = Msg(78);
    OsPostKernelMessage(3, &m);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_kernel.switch_pending, 1u);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].second, 78);
}

void PostFrom3To5() {
    KernelMessage m = Msg(90);
    OsPostKernelMessage(5, &m);
    g_log.emplace_back(3, 1);  // level 3 went on before level 5 ran
    KernelMessage x;
    // Blocking here is what lets level 5 run.
    OsReceiveKernelMessage(&x);
}

TEST_F(Levels, PostToLowerPriorityWaitingLevelDoesNotSwitch) {
    g_log.clear();
    // Level 5 starts first so that it is already waiting when level 3 posts to it.
    Start(5, Receiver<5>);
    Start(3, PostFrom3To5);
    // Level 3 ran on after its post; level 5 ran only when 3 blocked.
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], std::make_pair(3, uint16_t(1)));
    EXPECT_EQ(g_log[1], std::make_pair(5, uint16_t(90)));
}

TEST_F(Levels, EventToReceiverLeavesItsDataWords) {
    g_log.clear();
    Start(4, Receiver<4>);
    OsPostKernelEvent(4, 0x5000);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_last.code, 0x5000);
    EXPECT_EQ(g_last.sender, kSenderEvent);
    uintptr_t fill;
    // Built with memset so that the pattern fills a word of whatever width uintptr_t has.
    memset(&fill, 0xAB, sizeof fill);
    // An event carries a code and no data, so the receiver's words still hold the fill from
    // Receiver.
    EXPECT_EQ(g_last.data[0], fill);
    EXPECT_EQ(g_last.data[3], fill);
}

TEST_F(Levels, EventUnlessQueuedAndPurge) {
    Start(5, Sleeper);
    OsPostKernelEventUnlessQueued(5, 0x4006);
    OsPostKernelEventUnlessQueued(5, 0x4006);
    EXPECT_EQ(OsKernelQueueLength(5), 1);
    // Purge works on the current level's queue: run it as level 5.
    KernelMessage a = Msg(33, 1), b = Msg(33, 2);
    OsPostKernelMessage(5, &a);
    OsPostKernelMessage(5, &b);
    EXPECT_EQ(OsKernelQueueLength(5), 3);
    // Changes only the recorded level number; the code still runs on the test's stack. The number
    // must be put back before the kernel next schedules.
    int saved = g_kernel.current_level;
    g_kernel.current_level = 5;
    OsPurgeKernelEvent(33);
    g_kernel.current_level = saved;
    ASSERT_EQ(OsKernelQueueLength(5), 2);
    EXPECT_EQ(g_kernel.head[5]->message.code, 0x4006);
    // One purge removes one message, the oldest with that code: of the two with code 33, a goes
    // and b stays.
    EXPECT_EQ(g_kernel.head[5]->next->message.data[0], 2u);
}

TEST_F(Levels, ReplaceOrPostOverwritesOwnMessage) {
    Start(5, Sleeper);
    KernelMessage a = Msg(40, 7), b = Msg(40, 8), c = Msg(40, 7);
    // c agrees with a in code and first word but not in the second. With 1 as the last argument
    // the second word does not count in the match, so c still takes a's place.
    c.data[1] = 99;
    OsReplaceOrPostKernelMessage(5, &a, 1);
    OsReplaceOrPostKernelMessage(5, &b, 1);  // another first word: queued
    OsReplaceOrPostKernelMessage(5, &c, 1);  // replaces a in place
    ASSERT_EQ(OsKernelQueueLength(5), 2);
    EXPECT_EQ(g_kernel.head[5]->message.data[1], 99u);
}

TEST_F(Levels, WithEveryLevelBlockedTheIdleLevelRuns) {
    g_log.clear();
    Start(2, Receiver<2>);
    Start(4, Receiver<4>);
    // The idle level is the fallback when no other level can run, so a state that would hold back
    // another level must not stop it from being chosen.
    g_kernel.state[kIdleLevel] = kLevelReceiving;  // whatever its state
    OsKernelSchedule();
    EXPECT_EQ(g_kernel.current_level, kIdleLevel);
}

TEST_F(Levels, ReceiveInsideCriticalSectionReturnsAtOnce) {
    OsEnterCritical();
    KernelMessage m{};
    // Blocking is not possible inside a critical section, so with an empty queue the call returns
    // -1 and raises no fatal error.
    EXPECT_EQ(OsReceiveKernelMessage(&m), -1);
    OsLeaveCritical();
    EXPECT_TRUE(fatal_texts.empty());
}

TEST_F(Levels, PendingSwitchRunsWhenOutermostCriticalSectionIsLeft) {
    g_log.clear();
    Start(3, Receiver<3>);
    OsEnterCritical();
    OsEnterCritical();
    KernelMessage m = Msg(51);
    OsPostKernelMessage(3, &m);
    EXPECT_TRUE(g_log.empty());
    OsLeaveCritical();
    // The first leave only brings the nesting from 2 to 1, so the switch stays pending until the
    // second.
    EXPECT_TRUE(g_log.empty());
    OsLeaveCritical();
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(Levels, FatalErrorsOfMisuse) {
    struct Case {
        const char* what;
        void (*act)();
        const char* text;
        int number;
    };
    const Case cases[] = {
        {"leave without enter", [] { OsLeaveCritical(); }, "Critical section error", 25},
        {"post to level 7", [] { KernelMessage m{}; OsPostKernelMessage(7, &m); }, "MTS send bad task", 23},
        {"event to level -1", [] { OsPostKernelEvent(-1, 1); }, "MTS send bad task", 23},
        {"reply to level 9", [] { KernelMessage m{}; OsReplyKernelMessage(9, &m); }, "MTS send bad task", 23},
    };
    for (const Case& c : cases) {
        fatal_texts.clear();
        fatal_numbers.clear();
        c.act();
        ASSERT_EQ(fatal_texts.size(), 1u) << c.what;
        EXPECT_EQ(fatal_texts[0], c.text) << c.what;
        EXPECT_EQ(fatal_numbers[0], c.number) << c.what;
    }
}

TEST_F(Levels, PostToLevelNeverStartedIsDropped) {
    KernelMessage m = Msg(5);
    OsPostKernelMessage(2, &m);
    OsPostKernelEvent(2, 6);
    EXPECT_EQ(OsKernelQueueLength(2), 0);
    EXPECT_TRUE(fatal_texts.empty());
}

int g_entries = 0;
uint32_t g_word_at_entry = 0;
// The first two entries return with interrupts masked and the third blocks in a receive. The word
// noted last is therefore the one seen after a masked return, which shows that the kernel enabled
// interrupts again.
void ReturningEntry() {
    ++g_entries;
    g_word_at_entry = g_interrupt_word;
    if (g_entries < 3) {
        g_interrupt_word = 0;
        return;  // entered again, interrupts enabled
    }
    KernelMessage m;
    OsReceiveKernelMessage(&m);
}

TEST_F(Levels, EntryThatReturnsIsEnteredAgain) {
    g_entries = 0;
    Start(1, ReturningEntry);
    EXPECT_EQ(g_entries, 3);
    EXPECT_EQ(g_word_at_entry, kInterruptsEnabled);
}

// Send-and-wait from level 5 to level 3, which replies.
KernelMessage g_reply;
// Answers with the code plus one and the first word doubled, so 300 with 21 comes back as 301 with
// 42. Without a waiting sender the result is negative and no reply is sent.
void Replier() {
    KernelMessage m;
    int32_t from = OsReceiveKernelMessage(&m);
    g_log.emplace_back(3, m.code);
    if (from >= 0) {
        KernelMessage r = Msg(uint16_t(m.code + 1), m.data[0] * 2);
        OsReplyKernelMessage(from, &r);
    }
}
void Asker() {
    KernelMessage m = Msg(300, 21);
    OsSendKernelMessageAndWait(3, &m, &g_reply);
    g_log.emplace_back(5, g_reply.code);
    KernelMessage x;
    OsReceiveKernelMessage(&x);
}

TEST_F(Levels, SendAndWaitToReceivingLevel) {
    g_log.clear();
    g_reply = {};
    // Level 3 must be waiting before level 5 asks, so that the send is taken at once.
    Start(3, Replier);
    Start(5, Asker);
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0], std::make_pair(3, uint16_t(300)));
    EXPECT_EQ(g_log[1], std::make_pair(5, uint16_t(301)));
    EXPECT_EQ(g_reply.data[0], 42u);
}

TEST_F(Levels, SendAndWaitToBusyLevelIsTakenLater) {
    // Level 3 sleeps, so the send queues (state 3) and moves to 5 when taken.
    g_log.clear();
    Start(3, [] {
        OsKernelSleep(50);
        Replier();
        KernelMessage m;
        // Keeps level 3 blocked after its reply so that level 5 can run. Returning instead would
        // enter the lambda again and start another sleep.
        OsReceiveKernelMessage(&m);
    });
    Start(5, Asker);
    EXPECT_EQ(g_kernel.state[5], kLevelSentWaitingTake);
    // The tick runs masked, so the wake-up only marks a switch. Level 3 then takes the queued
    // request in OsRunPendingSwitch.
    g_interrupt_word = 0;
    OsKernelTick(50);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[1], std::make_pair(5, uint16_t(301)));
}

TEST_F(Levels, QueuedMessageWithReplyBitFromAnEventSenderIsSafe) {
    // A queued message whose sender word claims level 255 and a reply.
    Start(5, Sleeper);
    KernelMessage m = Msg(61);
    OsPostKernelMessage(5, &m);
    g_kernel.head[5]->message.sender = kSenderEvent | kSenderReplyWanted;
    int saved = g_kernel.current_level;
    g_kernel.current_level = 5;
    KernelMessage out;
    // The message is already queued, so the receive does not block. The event sender is no level
    // that could be replied to, so the result must be -1 in spite of the reply bit.
    EXPECT_EQ(OsReceiveKernelMessage(&out), -1);
    g_kernel.current_level = saved;
    EXPECT_EQ(out.code, 61);
}

TEST_F(Levels, SleepingLevelWakesOnItsTimer) {
    g_log.clear();
    Start(2, [] {
        OsKernelSleep(20);
        g_log.emplace_back(2, 1);
        KernelMessage m;
        OsReceiveKernelMessage(&m);
    });
    EXPECT_EQ(g_kernel.state[2], kLevelSleeping);
    EXPECT_EQ(OsKernelLevelBusy(2), 1);
    // One tick short of the 20 asked for, so the level must still be asleep.
    OsKernelTick(19);
    EXPECT_TRUE(g_log.empty());
    g_interrupt_word = 0;
    OsKernelTick(1);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
    EXPECT_EQ(g_log.size(), 1u);
}

TEST_F(Levels, WakeEventWhileMaskedOnlyMarksTheSwitch) {
    g_log.clear();
    Start(2, [] {
        OsKernelSleep(5);
        g_log.emplace_back(2, 2);
        KernelMessage m;
        OsReceiveKernelMessage(&m);
    });
    g_interrupt_word = 0;
    // No tick is run here. The wake event alone ends the sleep, ahead of its timer.
    OsPostKernelEvent(2, KM_SLEEP_WAKE);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_kernel.switch_pending, 1u);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
    EXPECT_EQ(g_log.size(), 1u);
}

}  // namespace
