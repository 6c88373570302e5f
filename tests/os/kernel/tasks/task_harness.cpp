/*
 * Builds a test device and runs it on the test thread. SetUp() clears the records and installs the
 * fatal hook before the kernel is set up, so errors during that step are recorded too. Run() then
 * either boots level 5 from the header chain or hands the listed tasks to the test kernel.
 */
#include "task_harness.h"

#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/boot.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/kernel.h"
#include "os/kernel/system_task.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "tests/support/test_kernel.h"

// Static because task entries and the fatal hook are plain function pointers with no fixture to
// reach.
std::vector<std::string> TaskHarness::log;
std::vector<std::string> TaskHarness::fatal_texts;
std::vector<int> TaskHarness::fatal_numbers;

namespace {
void RecordFatal(const FatalErrorRecord& e) {
    TaskHarness::fatal_texts.push_back(e.text ? e.text : "");
    TaskHarness::fatal_numbers.push_back(e.device_error);
}

// Starting from the module header chain hands over as the System task does.
void Level5FromHeaders() {
    OsTaskTableInit();
    OsTaskSwitchInit();
    OsAppTimerInit();
    OsStartApplications();
    OsLeaveBootContext(OsSystemTaskHandOver);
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

void WaitForever() { TestKernelWaitForever(); }

void TaskHarness::SetUp() {
    log.clear();
    fatal_texts.clear();
    fatal_numbers.clear();
    OsSetFatalHook(RecordFatal);
    OsSetDeviceErrorNumber(100);
    TestKernelSetUp();
}

void TaskHarness::TearDown() {
    OsSetFatalHook(nullptr);
    TestKernelTearDown();
}

void TaskHarness::Run() {
    if (from_headers) {
        OsStartKernelLevel(5, Level5FromHeaders, TestKernelLevelTop(5));
        return;
    }
    ASSERT_TRUE(TestKernelRunTasks(tasks, system_body));
}

void TaskHarness::Tick(uint32_t ticks) {
    // The tick runs with interrupts masked, and a level switch it made necessary is carried out
    // before they are enabled again.
    g_interrupt_word = 0;
    OsKernelTick(ticks);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}
