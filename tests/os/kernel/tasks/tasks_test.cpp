#include <cstring>

#include "os/kernel/app_messages.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "task_harness.h"

namespace {

using Tasks = TaskHarness;

std::string Id() { return std::to_string(OroGetCurrentTaskID()); }

void YieldTwice() {
    TaskHarness::Log("a" + Id());
    OroTaskYield();
    TaskHarness::Log("b" + Id());
    OroTaskYield();
    TaskHarness::Log("c" + Id());
    WaitForever();
}

TEST_F(Tasks, YieldRunsReadyTasksInTurn) {
    tasks = {YieldTwice, YieldTwice, YieldTwice};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3"}));
}

void LoneYielder() {
    int before = OroGetCurrentTaskID();
    OroTaskYield();  // nobody else is ready: no switch
    TaskHarness::Log(OroGetCurrentTaskID() == before ? "same" : "switched");
    WaitForever();
}

TEST_F(Tasks, OnlyReadyTaskContinuesAtOnce) {
    tasks = {LoneYielder};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"same"}));
}

void Returns() { TaskHarness::Log("ran " + Id()); }

TEST_F(Tasks, EntryThatReturnsEndsItsTaskAndFreesTheSlot) {
    tasks = {Returns};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"ran 1"}));
    EXPECT_EQ(g_tasks[1].state, kTaskFree);
}

void Child() {
    TaskHarness::Log("child " + Id());
    OroTerminateThread();
}

void Parent() {
    int c = OroCreateThread(Child, 4000);
    TaskHarness::Log("created " + std::to_string(c));
    AppMessage m;
    int from = OroGetMessageRaw(&m);
    TaskHarness::Log("parent got " + std::to_string(m.event) + " from " + std::to_string(from));
    WaitForever();
}

TEST_F(Tasks, EndingChildPostsToItsParent) {
    tasks = {Parent};
    Run();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "created 2");
    EXPECT_EQ(log[1], "child 2");
    EXPECT_EQ(log[2], "parent got 267 from 2");  // 0x10B from the child
}

TEST_F(Tasks, TaskOfTheSystemTaskEndsWithoutMessage) {
    tasks = {Returns};
    system_body = [] {
        AppMessage m;
        TaskHarness::Log(OroPeekMessage() ? "queued" : "none");
        (void)m;
    };
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"ran 1", "none"}));
}

void Spawner() {
    // Slots 1-4 are taken (1 is this task); freeing 2 leaves it for the
    // wrap of the round-robin search.
    int a = OroCreateThread(WaitForever, 4000);
    int b = OroCreateThread(WaitForever, 4000);
    int c = OroCreateThread(Returns, 4000);
    OroTaskYield();  // c runs and ends, freeing its slot
    int d = OroCreateThread(WaitForever, 4000);
    TaskHarness::Log(std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d));
    WaitForever();
}

TEST_F(Tasks, SlotSearchGoesOnFromTheLastCreated) {
    tasks = {Spawner};
    Run();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "2345");
}

TEST_F(Tasks, CreateRefusesStacksBeyondTheSlot) {
    system_body = [] {
        TaskHarness::Log(std::to_string(OroCreateThread(WaitForever, 99953)));
        TaskHarness::Log(std::to_string(OroCreateThread(WaitForever, 99952)));
        TaskHarness::Log(std::to_string(OroCreateThread(nullptr, 100)));
    };
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"0", "1", "0"}));
}

void Overflow() {
    // Writes over its own guard words, as a runaway stack would.
    uint32_t zero = 0;
    memcpy(reinterpret_cast<void*>(g_tasks[OroGetCurrentTaskID()].stack_block + 32), &zero, 4);
    OroTaskYield();
    WaitForever();
}

TEST_F(Tasks, DamagedGuardWordsStopTheDeviceAtTheNextSwitch) {
    tasks = {Overflow};
    Run();
    ASSERT_FALSE(fatal_texts.empty());
    EXPECT_EQ(fatal_texts[0], "Application stack overflow");
    EXPECT_EQ(fatal_numbers[0], 58);
}

// Uses depth + 1 KB of stack, every byte of it written.
__attribute__((noinline)) void UseStack(int depth) {
    volatile char buf[1024];
    for (volatile char& c : buf) c = char(depth);
    if (depth > 0) UseStack(depth - 1);
    (void)buf[0];
}

void MeasureStack() {
    UseStack(8);
    uint32_t first = OroStackUsage();
    uint32_t second = OroStackUsage();
    // The device's figure: 9 KB of this host's stack, divided by the scale,
    // within the 8,000 bytes the task named.
    TaskHarness::Log(first >= 9 * 1024 / kHostStackScale ? "deep" : "shallow:" + std::to_string(first));
    TaskHarness::Log(first <= 8000 ? "within" : "beyond:" + std::to_string(first));
    TaskHarness::Log(second < first ? "less" : "not less");
    WaitForever();
}

TEST_F(Tasks, StackUsageMeasuresSinceTheLastCallInDeviceFigures) {
    tasks = {MeasureStack};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"deep", "within", "less"}));
}

// A task that names 8 KB: about what it may use on the device passes; five
// times that would overflow on the device and stops it at the next switch,
// although this host's stack has room for it.
void UsesItsStack() {
    UseStack(5);
    OroTaskYield();
    TaskHarness::Log("5 KB fine");
    WaitForever();
}
void RunsPastItsStack() {
    UseStack(40);
    OroTaskYield();
    WaitForever();
}

TEST_F(Tasks, AStackOverflowIsCaughtAtTheNamedSize) {
    system_body = [] {
        OroCreateThread(UsesItsStack, 8192);
        OroCreateThread(RunsPastItsStack, 8192);
    };
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"5 KB fine"}));
    ASSERT_FALSE(fatal_texts.empty());
    EXPECT_EQ(fatal_texts[0], "Application stack overflow");
    EXPECT_EQ(fatal_numbers[0], 58);
}

void Named() { WaitForever(); }

TEST_F(Tasks, FindTaskByNamePrefix) {
    tasks = {Named, Named};
    system_body = [] {
        g_tasks[1].name = "Mailer";
        g_tasks[2].name = "Mail";
        TaskHarness::Log(std::to_string(OroFindTask("Mail")));
        TaskHarness::Log(std::to_string(OroFindTask("Mailer")));
        TaskHarness::Log(std::to_string(OroFindTask("Sys")));
        TaskHarness::Log(std::to_string(OroFindTask("Nobody")));
    };
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "1", "0", "-1"}));
}

void BlockFromLevel4() {
    AppMessage m;
    OroGetMessageRaw(&m);  // a blocking call outside level 5
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
    }
}

TEST_F(Tasks, BlockingCallFromAnotherLevelIsACallgateError) {
    system_body = [] {
        StackBounds s = g_kernel.stack[4];
        OsStartKernelLevel(4, BlockFromLevel4, uintptr_t(s.bottom) + s.size);
    };
    Run();
    ASSERT_FALSE(fatal_texts.empty());
    EXPECT_EQ(fatal_texts[0], "Callgate error");
    EXPECT_EQ(fatal_numbers[0], 51);
}

}  // namespace

// The scheduler's host sleep: only on a pass that hands the device to no
// task with news, and never before the System task has handed over. The
// tasks start their work when task 0 tells them to.
namespace idle {
int g_sleeps = 0;
bool g_boot_done = false;

void WaitForGo() {
    AppMessage m;
    OroGetMessageRaw(&m);
}

void Yielder() {
    WaitForGo();
    for (int i = 0; i < 5; ++i) OroTaskYield();
    TaskHarness::Log("sleeps " + std::to_string(g_sleeps));
    WaitForever();
}

void Echo() {
    for (;;) {
        AppMessage m;
        int from = OroGetMessageRaw(&m);
        OroReplyMessage(from, &m);
    }
}

void Caller() {
    WaitForGo();
    AppMessage m = Msg(0x4000, 1), reply{};
    for (int i = 0; i < 100; ++i) OroSendSyncMessage(1, &m, &reply);
    TaskHarness::Log("sleeps " + std::to_string(g_sleeps));
    WaitForever();
}

void Go() {
    if (g_boot_done) OsSchedulerBootDone();
    AppMessage go = Msg(0x4000, 0);
    for (int t = 1; t < kTaskSlots; ++t)
        if (g_tasks[t].state == kTaskReceiving && g_tasks[t].entry != Echo) OsPostAppMessage(t, &go);
}
}  // namespace idle

TEST_F(Tasks, IdlePassesGiveTheHostASleepAndNewsPassesDoNot) {
    struct Case {
        const char* name;
        bool boot_done;
        std::vector<void (*)()> entries;
        std::vector<std::string> log;
    } cases[] = {
        {"lone yielder", true, {idle::Yielder}, {"sleeps 5"}},
        {"lone yielder while booting", false, {idle::Yielder}, {"sleeps 0"}},
        // From the second yield on, every pass of two yielders hands the
        // device to one that has nothing new.
        {"two yielders", true, {idle::Yielder, idle::Yielder}, {"sleeps 9", "sleeps 10"}},
        {"sync round trips", true, {idle::Echo, idle::Caller}, {"sleeps 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        g_hooks.SchedulerIdle = [] { ++idle::g_sleeps; };
        idle::g_sleeps = 0;
        idle::g_boot_done = c.boot_done;
        tasks = c.entries;
        system_body = idle::Go;
        Run();
        EXPECT_EQ(log, c.log);
    }
}
