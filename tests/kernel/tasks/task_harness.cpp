/*
 * Boots the test kernel, runs a test's tasks on it and records fatal errors for later checks.
 * SetUp must come before Run, because Level5 finds the fixture through g_harness. Level5 prepares
 * the task table, switching and timers, then starts applications from their headers or creates a
 * task for each listed entry. Tick advances kernel time from outside the tasks.
 */
#include "task_harness.h"

#include "kernel/app_start.h"
#include "kernel/app_timers.h"
#include "kernel/boot.h"
#include "kernel/call_gates.h"
#include "kernel/device_thread.h"
#include "kernel/heap_init.h"
#include "kernel/kernel.h"
#include "kernel/system_task.h"
#include "kernel/tasks.h"
#include "tests/support/test_kernel.h"

std::vector<std::string> TaskHarness::log;
std::vector<std::string> TaskHarness::fatal_texts;
std::vector<int> TaskHarness::fatal_numbers;

namespace {
TaskHarness* g_harness = nullptr;

void RecordFatal(const FatalErrorRecord& e) {
    // A null text is kept as an empty string, so both lists stay the same length.
    TaskHarness::fatal_texts.push_back(e.text ? e.text : "");
    TaskHarness::fatal_numbers.push_back(e.device_error);
}

void SystemTaskBody() {
    if (g_harness->system_body) g_harness->system_body();
    WaitForever();
}

void Level5() {
    OsTaskTableInit();
    OsTaskSwitchInit();
    OsAppTimerInit();
    if (g_harness->from_headers) {
        OsStartApplications();
        OsLeaveBootContext(OsSystemTaskHandOver);
    }
    for (auto entry : g_harness->tasks) {
        int t = OsCreateTask(entry, 8000);
        ASSERT_GT(t, 0);
        g_tasks[t].flags |= kTaskFlagsModule;
    }
    // The two yields give the created tasks a turn before the system body starts.
    OsLeaveBootContext([] {
        OroTaskYield();
        OroTaskYield();
        SystemTaskBody();
    });
}
}  // namespace

AppMessage Msg(uint32_t device, uint32_t event, uint32_t sub, uintptr_t d0) {
    AppMessage m{};
    m.device = device;
    m.event = event;
    m.sub = sub;
    m.data[0] = d0;
    return m;
}

void WaitForever() {
    AppMessage filter = Msg(0xDEAD, 0xDEAD);
    for (;;) {
        AppMessage m;
        OroWaitForSpecificMessage(&m, &filter, 1);
    }
}

void TaskHarness::SetUp() {
    log.clear();
    fatal_texts.clear();
    fatal_numbers.clear();
    g_harness = this;
    OsSetFatalHook(RecordFatal);
    OsSetDeviceErrorNumber(100);
    TestKernelSetUp();
}

void TaskHarness::TearDown() {
    OsSetFatalHook(nullptr);
    TestKernelTearDown();
}

void TaskHarness::Run() { OsStartKernelLevel(5, Level5, TestKernelLevelTop(5)); }

void TaskHarness::Tick(uint32_t ticks) {
    // The tick and the switch it may cause run with interrupts off, as in a timer interrupt;
    // afterwards they are on whatever the earlier state.
    g_interrupt_word = 0;
    OsKernelTick(ticks);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}
