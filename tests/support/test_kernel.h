// A device kernel on the calling thread, for tests and benchmarks that run
// tasks and levels: the calling thread stands in for the idle level 6. Each
// set-up starts afresh (the levels and tasks of an earlier one are left where
// they waited, on stacks this one uses again). Compiled into each test binary
// with the OS library of its build (ORO_TEST_KERNEL_SOURCES).
#pragma once
#include <cstdint>

#include "kernel/boot.h"

// Stacks, device heap, time base, kernel, kernel timers; the in-callgate flag
// set as at boot and interrupts enabled. The scheduler's host yield becomes a
// no-op (TestKernelTearDown puts it back).
void TestKernelSetUp();
void TestKernelTearDown();
// The stack area the levels and task slots use.
const StackArea& TestKernelStacks();
// The top of a level's stack, for OsStartKernelLevel.
uintptr_t TestKernelLevelTop(int level);
