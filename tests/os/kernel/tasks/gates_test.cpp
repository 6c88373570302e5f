// Call gates as OS code and tasks meet them: a gate without an export runs
// its service on the system stack when called on a task's stack and directly
// inside another service; the kernel scheduler's gate switches levels from
// the system stack.
#include <string>

#include "os/kernel/call_gates.h"
#include "os/kernel/kernel.h"
#include "task_harness.h"

namespace {

using Gates = TaskHarness;

// Where the service ran, and the in-callgate flag it saw.
struct ServiceSeen {
    uintptr_t sp;
    uint32_t in_callgate;
};
ServiceSeen g_seen;

intptr_t RecordService() {
    volatile char here = 0;
    g_seen = {reinterpret_cast<uintptr_t>(&here), g_in_callgate};
    return 7;
}

ORO_INTERNAL_GATE(intptr_t, TestInternalGate, (), RecordService())

bool OnSystemStack(uintptr_t sp) {
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(g_system_stack.bounds.bottom);
    return sp >= bottom && sp < bottom + g_system_stack.bounds.size;
}

TEST_F(Gates, AnInternalGateRunsItsServiceOnTheSystemStackOnce) {
    tasks = {[] {
        const intptr_t result = TestInternalGate();
        TaskHarness::Log("result " + std::to_string(result) + ", system stack " +
                         std::to_string(OnSystemStack(g_seen.sp)) + ", flag " + std::to_string(g_seen.in_callgate) +
                         ", after " + std::to_string(g_in_callgate));
        // From inside a service it runs there and then, below the service's
        // own frames rather than over them from the stack's top.
        OsPlainGate([] {
            volatile char outer = 0;
            TestInternalGate();
            TaskHarness::Log("nested below " + std::to_string(g_seen.sp < reinterpret_cast<uintptr_t>(&outer)) +
                             ", flag " + std::to_string(g_seen.in_callgate));
        });
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"result 7, system stack 1, flag 1, after 0", "nested below 1, flag 1"}));
}

constexpr uint16_t kWake = 0x7123;
uintptr_t g_level5_sp_while_4_ran = 0;

void Level4() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        if (m.code != kWake) continue;
        g_level5_sp_while_4_ran = reinterpret_cast<uintptr_t>(g_kernel.ctx[5].sp);
        TaskHarness::Log("level 4 ran");
    }
}

TEST_F(Gates, RescheduleFromATaskSwitchesLevelsFromTheSystemStack) {
    tasks = {[] {
        StackBounds s = g_kernel.stack[4];
        OsStartKernelLevel(4, Level4, uintptr_t(s.bottom) + s.size);  // runs until it waits
        // Posted with interrupts masked: level 4 is ready, the switch pending.
        g_interrupt_word = 0;
        OsPostKernelEvent(4, kWake);
        g_interrupt_word = kInterruptsEnabled;
        TaskHarness::Log("posted");
        OsReschedule();
        TaskHarness::Log("back, level 5 left from the system stack " +
                         std::to_string(OnSystemStack(g_level5_sp_while_4_ran)));
        WaitForever();
    }};
    Run();
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "level 4 ran", "back, level 5 left from the system stack 1"}));
}

}  // namespace
