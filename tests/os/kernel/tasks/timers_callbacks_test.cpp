/*
 * Runs small task bodies on a simulated kernel and checks what app timers and message callbacks do
 * to a task's message stream. Each test stores its tasks as lambdas, starts them with Run and, for
 * timers, moves the clock with Tick. The tasks write short strings to a shared log, which the test
 * body compares afterwards, so the order of entries is checked along with their content. Most task
 * bodies end in an endless wait, because a task that returns ends and loses its timers and
 * callback table, which two tests check on purpose.
 */
#include "os/kernel/app_messages.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/kernel.h"
#include "os/kernel/message_callbacks.h"
#include "os/kernel/tasks.h"
#include "task_harness.h"

namespace {

using Timers = TaskHarness;
using Callbacks = TaskHarness;

std::string S(long v) { return std::to_string(v); }

// Never returns, so it must be the last call of a task body. An entry such as "t7@30" holds the
// message's event, which is the timer id, and the tick at which the task got the message, not the
// tick at which the timer was due.
void LogTimerMessages() {
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        TaskHarness::Log("t" + S(m.event) + "@" + S(OroGetTicks()));
    }
}

TEST_F(Timers, SameTickFiresInSetOrderAndReplaceById) {
    tasks = {[] {
        OroSetTimer(2, 50, 0);
        OroSetTimer(1, 50, 0);
        OroSetTimer(7, 100, TIMER_PERIODIC);
        OroSetTimer(7, 30, 2);  // replaces the periodic timer 7
        LogTimerMessages();
    }};
    Run();
    // Four calls leave three timers, because the second call for id 7 took over the first one's
    // place.
    EXPECT_EQ(OsActiveAppTimers(), 3);
    Tick(30);
    Tick(20);
    EXPECT_EQ(log, (std::vector<std::string>{"t7@30", "t2@50", "t1@50"}));
    EXPECT_EQ(OsActiveAppTimers(), 0);
}

TEST_F(Timers, PeriodicTimerIsReArmedWhenItsMessageIsTaken) {
    tasks = {[] {
        OroSetTimer(5, 100, TIMER_PERIODIC);
        // Busy for a while: the message waits until the task takes it.
        AppMessage filter = Msg(0x7777, 0), m;
        // Only the 0x7777 message ends this wait, so the timer message that arrives meanwhile
        // stays in the queue.
        OroWaitForSpecificMessage(&m, &filter, 1);
        LogTimerMessages();
    }};
    Run();
    Tick(100);  // fires; the message waits in the queue
    Tick(30);
    EXPECT_EQ(OsActiveAppTimers(), 0);  // not re-armed while untaken
    // Let the task take it now, 30 ticks late.
    AppMessage wake = Msg(0x7777, 0);
    // The post below comes from the test body and not from a running task, so the current task is
    // set by hand first.
    g_current_task = 0;
    OsPostAppMessage(1, &wake);
    OsPostKernelEvent(5, 0x3FFF);  // any level-5 event makes level 5 run its tasks
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "t5@130");
    // The new period counts from the tick of taking, 130, and not from the due tick, 100. So 99
    // ticks reach 229 with nothing new, and one more gives 230.
    Tick(99);
    EXPECT_EQ(log.size(), 1u);
    Tick(1);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "t5@230");
}

TEST_F(Timers, HandedOverTimerMessageIsReArmedToo) {
    // The task already waits when the timer fires: the message is handed
    // over, and the delivery filter runs when the task is resumed.
    tasks = {[] {
        OroSetTimer(6, 40, TIMER_PERIODIC);
        LogTimerMessages();
    }};
    Run();
    Tick(40);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(OsActiveAppTimers(), 1);
    Tick(40);
    EXPECT_EQ(log, (std::vector<std::string>{"t6@40", "t6@80"}));
}

TEST_F(Timers, KillRemovesAQueuedTimerMessage) {
    tasks = {[] {
        OroSetTimer(3, 10, 0);
        // The first Tick(10) fires timer 3 into the queue and the second ends the sleep, so the
        // kill comes when the timer has already expired and only its message is left.
        OroSleep(20);  // the timer fires meanwhile and its message waits
        OroKillTimer(3);
        TaskHarness::Log(OroPeekMessage() ? "still queued" : "removed");
        WaitForever();
    }};
    Run();
    Tick(10);
    Tick(10);
    EXPECT_EQ(log, (std::vector<std::string>{"removed"}));
}

TEST_F(Timers, AbsoluteTimerInThePastFiresAtTheNextExpiryRun) {
    tasks = {[] {
        // The clock starts at 0 and Tick(40) carries it past the due tick 5 before timers are
        // looked at, so the log shows 40.
        OroSetTimer(4, 5, TIMER_ABSOLUTE);
        LogTimerMessages();
    }};
    g_tick_counter = 0;
    Run();
    Tick(40);
    EXPECT_EQ(log, (std::vector<std::string>{"t4@40"}));
}

TEST_F(Timers, ForeignAndSleepIdsAreRefusedAndThePoolIsBounded) {
    tasks = {[] {
        TaskHarness::Log("sleep id " + S(OroSetTimer(TIMER_SLEEP, 10, 0)));
        TaskHarness::Log("sleep type " + S(OroSetTimer(1, 10, TIMER_SLEEP)));
        TaskHarness::Log("zero period " + S(OroSetTimer(1, 0, TIMER_PERIODIC)));
        int ok = 0;
        // Adds up the return values, 1 for a set timer and 0 for a refused one. The three refused
        // calls above must not use up a slot, or the sum would fall short of 47.
        for (int id = 0; id < kAppTimers; ++id) ok += OroSetTimer(id, 1000 + id, 0);
        TaskHarness::Log("set " + S(ok) + ", 48th " + S(OroSetTimer(99, 10, 0)));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"sleep id 0", "sleep type 0", "zero period 0", "set 47, 48th 0"}));
}

TEST_F(Timers, SleepWakesAfterItsTicksAndAFullPoolDoesNotSleepForever) {
    tasks = {[] {
        OroSleep(25);
        TaskHarness::Log("woke @" + S(OroGetTicks()));
        // A sleep needs a timer from the same pool, so filling the pool leaves none for the next
        // OroSleep. The second log entry still shows tick 25, which proves that no time passed.
        for (int id = 0; id < kAppTimers; ++id) OroSetTimer(id, 1000, 0);
        OroSleep(10);  // no timer left: returns at once
        TaskHarness::Log("no sleep @" + S(OroGetTicks()));
        WaitForever();
    }};
    Run();
    Tick(24);
    EXPECT_TRUE(log.empty());
    Tick(1);
    EXPECT_EQ(log, (std::vector<std::string>{"woke @25", "no sleep @25"}));
}

TEST_F(Timers, TimersOfAnEndingTaskAreReleased) {
    // The body returns right after setting the timer, so the task ends while the timer is still
    // pending.
    tasks = {[] { OroSetTimer(1, 10, 0); }};
    Run();
    EXPECT_EQ(OsActiveAppTimers(), 0);
}

// Callbacks log their name and swallow when their name says so.
int32_t CbA(AppMessage* m) {
    TaskHarness::Log("A" + S(m->event));
    return 1;
}
int32_t CbB(AppMessage* m) {
    TaskHarness::Log("B" + S(m->event));
    // Returning 0 swallows the message: older callbacks and the task itself do not get it. Any
    // other event is passed on with 1.
    return m->event == 2 ? 0 : 1;
}
int32_t CbNested(AppMessage*) {
    AppMessage inner;
    OroGetMessage(&inner);
    return 1;
}

// Posts to the calling task, so one task can fill its own queue before it starts to read.
void PostSelf(uint32_t event) {
    AppMessage m = Msg(0x4000, event);
    OroPostMessage(OroGetCurrentTaskID(), &m);
}

TEST_F(Callbacks, NewestFirstSwallowingAndDuplicates) {
    tasks = {[] {
        OroRegisterMessageCallback(0, 0, CbA);
        OroRegisterMessageCallback(0, 0, CbB);
        OroRegisterMessageCallback(0, 0, CbB);  // a duplicate changes nothing
        PostSelf(1);
        PostSelf(2);  // B swallows it, A never sees it
        PostSelf(3);
        AppMessage m;
        OroGetMessage(&m);
        TaskHarness::Log("task " + S(m.event));
        // The second call meets message 2 first. CbB swallows it, so the same call goes on to
        // message 3, and two calls use up three messages.
        OroGetMessage(&m);
        TaskHarness::Log("task " + S(m.event));
        TaskHarness::Log("entries " + S(OsCallbackTable(OroGetCurrentTaskID())->count));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"B1", "A1", "task 1", "B2", "B3", "A3", "task 3", "entries 2"}));
}

TEST_F(Callbacks, MaskedDeregistrationAndGrowth) {
    tasks = {[] {
        for (uint32_t v = 0; v < 5; ++v) OroRegisterMessageCallback(0x600 | v, 0xFFFF, CbA);
        int task = OroGetCurrentTaskID();
        TaskHarness::Log("capacity " + S(OsCallbackTable(task)->capacity));
        // A null callback means removal. All five entries match, and a table with no entries left
        // is freed, not kept empty.
        OroRegisterMessageCallback(0x600, 0xFF00, nullptr);  // every 0x6xx entry with a mask covering 0xFF00
        TaskHarness::Log(OsCallbackTable(task) ? "kept" : "freed");
        OroRegisterMessageCallback(0x700, 0xFFFF, CbB);
        OroRegisterMessageCallback(0, 0, nullptr);  // mask 0: all
        TaskHarness::Log(OsCallbackTable(task) ? "kept" : "freed");
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"capacity 8", "freed", "freed"}));
    EXPECT_EQ(OsCallbackTableBytes(8), OsCallbackTableBytes(4) + 4 * sizeof(MessageCallbackEntry));
}

int32_t CbRegistersMore(AppMessage* m) {
    // Registering from inside a callback grows the table under the runner.
    for (uint32_t i = 0; i < 8; ++i) OroRegisterMessageCallback(0x100 + i, 0xFFFF, CbA);
    // Reads the message after eight registrations have made the table grow, so m must not depend
    // on the table's old memory. The new entries match 0x100 to 0x107 only, so CbA does not log
    // event 5.
    TaskHarness::Log("grew at " + S(m->event));
    return 1;
}

TEST_F(Callbacks, RegisteringFromInsideACallbackIsSafe) {
    tasks = {[] {
        OroRegisterMessageCallback(5, 0xFFFF, CbRegistersMore);
        PostSelf(5);
        AppMessage m;
        OroGetMessage(&m);
        TaskHarness::Log("task " + S(m.event));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"grew at 5", "task 5"}));
}

TEST_F(Callbacks, NestedGetMessageIsFatal) {
    tasks = {[] {
        OroRegisterMessageCallback(0, 0, CbNested);
        PostSelf(1);
        // Leaves a message in the queue for the OroGetMessage call inside the callback.
        PostSelf(2);
        AppMessage m;
        OroGetMessage(&m);
        WaitForever();
    }};
    Run();
    ASSERT_FALSE(fatal_texts.empty());
    EXPECT_EQ(fatal_texts[0], "Nested msg callback");
    EXPECT_EQ(fatal_numbers[0], 57);
}

TEST_F(Callbacks, TableIsFreedWhenTheTaskEnds) {
    tasks = {[] { OroRegisterMessageCallback(0, 0, CbA); }};
    Run();
    EXPECT_EQ(OsCallbackTable(1), nullptr);
}

}  // namespace
