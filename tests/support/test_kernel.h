// A device kernel on the calling thread, for tests and benchmarks that run
// tasks and levels: the calling thread stands in for the idle level 6. Each
// set-up starts afresh (the levels and tasks of an earlier one are left where
// they waited, on stacks this one uses again). Compiled into each test binary
// with the OS library of its build (ORO_TEST_KERNEL_SOURCES).
#pragma once
#include <cstdint>
#include <vector>

#include "os/kernel/boot.h"

// Stacks, device heap, time base, kernel, kernel timers; the in-callgate flag
// set as at boot and interrupts enabled. The scheduler's host look and its
// idle sleep become no-ops (TestKernelTearDown puts them back).
void TestKernelSetUp();
void TestKernelTearDown();
// The stack area the levels and task slots use.
const StackArea& TestKernelStacks();
// The top of a level's stack, for OsStartKernelLevel.
uintptr_t TestKernelLevelTop(int level);

// Starts level 5 as a System task that creates one task per entry (8,000-byte
// stacks, the flags of a module's task), yields twice so that each runs its
// start code, then runs body (if any) as task 0 and waits for good. Returns
// when every task waits. False when a task could not be created.
bool TestKernelRunTasks(const std::vector<void (*)()>& entries, void (*body)());
// Blocks the calling task for good (it waits for a message nobody sends).
[[noreturn]] void TestKernelWaitForever();
