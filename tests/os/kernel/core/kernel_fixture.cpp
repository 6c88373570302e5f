/*
 * Gives each test a freshly initialised kernel and starts levels on mapped stacks. The fatal hook
 * goes in before initialisation, and interrupts are enabled last. Start registers the stack's
 * bounds before it enters the level, and comes back once the level blocks.
 */
#include "kernel_fixture.h"

#include <sys/mman.h>

#include "os/kernel/hooks.h"
#include "port/context.h"

std::vector<std::string> KernelFixture::fatal_texts;
std::vector<int> KernelFixture::fatal_numbers;

void KernelFixture::RecordFatal(const FatalErrorRecord& e) {
    fatal_texts.push_back(e.text ? e.text : "");
    fatal_numbers.push_back(e.device_error);
}

void KernelFixture::SetUp() {
    fatal_texts.clear();
    fatal_numbers.clear();
    OsSetFatalHook(RecordFatal);
    OsHooksInstall();
    OsThreadStackBounds();
    g_tick_counter = 0;
    OsKernelInit();
    OsKernelTimerInit();
    g_interrupt_word = kInterruptsEnabled;
}

void KernelFixture::TearDown() {
    OsSetFatalHook(nullptr);
    // Levels are abandoned where they block; their stacks stay mapped so
    // that nothing points into freed memory.
}

void KernelFixture::Start(int level, KernelLevelEntry entry) {
    void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(stack, MAP_FAILED);
    stacks.push_back(stack);
    OsSetLevelStack(level, {stack, kStackBytes});
    // The entry takes the upper end, since stacks grow downwards.
    OsStartKernelLevel(level, entry, uintptr_t(stack) + kStackBytes);
}
