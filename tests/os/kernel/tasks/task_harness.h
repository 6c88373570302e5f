// A device OS on the test thread, up to the System task's loop: the test
// thread is the idle level 6; level 5 runs the System task, which creates
// the tasks a test asks for and then runs the test's own task-0 body. When
// every task waits, control comes back to the test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oro.h"
#include "os/kernel/fatal.h"

struct TaskHarness : ::testing::Test {
    // Task entries created before the System task leaves its boot context.
    std::vector<void (*)()> tasks;
    // What task 0 does once every task has run its start code.
    void (*system_body)() = nullptr;
    // Start from the module header chain (and hand over as the System task
    // does) instead of creating the tasks above.
    bool from_headers = false;

    static std::vector<std::string> log;
    static std::vector<std::string> fatal_texts;
    static std::vector<int> fatal_numbers;

    void SetUp() override;
    void TearDown() override;
    // Boots level 5 and runs until every task waits.
    void Run();
    // Moves the clock on by ticks and runs what became due.
    static void Tick(uint32_t ticks);
    static void Log(const std::string& s) { log.push_back(s); }
};

AppMessage Msg(uint32_t device, uint32_t event, uint32_t sub = 0, uintptr_t d0 = 0);
// Blocks the calling task for good (it waits for a message nobody sends).
[[noreturn]] void WaitForever();
