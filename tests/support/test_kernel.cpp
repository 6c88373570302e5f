/*
 * Runs the kernel's levels and tasks on the calling thread. TestKernelSetUp has to come first: it
 * reserves the stacks and the heap once per process and resets the kernel state on every call.
 * TestKernelRunTasks then starts SystemTask on level 5, passing the entries and the body through
 * globals because the level's entry function takes no arguments.
 */
#include "tests/support/test_kernel.h"

#include <sys/mman.h>

#include <cstdlib>

#include "oro.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/context.h"

namespace {
StackArea g_area;
void* g_heap = nullptr;
std::vector<void (*)()> g_entries;
void (*g_body)() = nullptr;
bool g_created = true;

void SystemTask() {
    OsTaskTableInit();
    OsTaskSwitchInit();
    OsAppTimerInit();
    for (auto entry : g_entries) {
        int t = OsCreateTask(entry, 8000);
        // Valid ids start at 1 here. A failure is only noted, so the remaining entries still get
        // their tasks.
        if (t <= 0) {
            g_created = false;
            continue;
        }
        g_tasks[t].flags |= kTaskFlagsModule;
    }
    OsLeaveBootContext([] {
        OroTaskYield();
        OroTaskYield();
        if (g_body) g_body();
        TestKernelWaitForever();
    });
}
}  // namespace

bool TestKernelRunTasks(const std::vector<void (*)()>& entries, void (*body)()) {
    g_entries = entries;
    g_body = body;
    g_created = true;
    OsStartKernelLevel(5, SystemTask, TestKernelLevelTop(5));
    return g_created;
}

void TestKernelWaitForever() {
    AppMessage filter{0xDEAD, 0xDEAD, 0, {}};
    // The loop keeps the [[noreturn]] promise even if a wait should end.
    for (;;) {
        AppMessage m;
        OroWaitForSpecificMessage(&m, &filter, 1);
    }
}

const StackArea& TestKernelStacks() { return g_area; }

// Stacks grow downwards, so the top is the end of the block: bottom 0x10000 with size 0x4000 gives
// 0x14000.
uintptr_t TestKernelLevelTop(int level) { return uintptr_t(g_area.level[level].bottom) + g_area.level[level].size; }

void TestKernelSetUp() {
    OsThreadStackBounds();
    if (!g_area.base && !OsReserveStackArea(&g_area)) abort();
    // The frames of an earlier set-up's levels and tasks never returned.
    for (int i = 1; i <= kTaskSlotCount; ++i) OsStackForget(g_area.task_slot[i]);
    for (int level = 0; level < 6; ++level) OsStackForget(g_area.level[level]);
    OsStackForget(g_area.system);
    g_system_stack = {g_area.system, g_area.system_top};
    // Task slots count from 1; task 0 gets its own stack block below.
    for (int i = 1; i <= kTaskSlotCount; ++i) OsSetTaskSlotStack(i, g_area.task_slot[i], g_area.task_slot_top[i]);
    OsSetSystemTaskStackBlock(g_area.task0_stack_block);
    // Mapped once and used again by later set-ups. MAP_32BIT keeps the address in the low 2 GB, so
    // it fits in 32 bits.
    if (!g_heap)
        g_heap = mmap(nullptr, kHeapBaseBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    OsHeapInit(g_heap, kHeapBaseBytes);
    OsHooksInstall();
    // These must follow OsHooksInstall, which puts the normal hooks in place and would overwrite
    // them.
    g_hooks.SchedulerYield = [] {};
    g_hooks.SchedulerIdle = [] {};
    OsKernelReset();
    for (int level = 0; level < 6; ++level) OsSetLevelStack(level, g_area.level[level]);
}

void TestKernelTearDown() { OsHooksInstall(); }
