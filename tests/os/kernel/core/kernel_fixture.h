// A kernel on the test thread: the test body runs as the idle level 6 and
// starts levels on stacks of their own.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/kernel/fatal.h"
#include "os/kernel/kernel.h"

struct KernelFixture : ::testing::Test {
    static constexpr size_t kStackBytes = 256 * 1024;
    static std::vector<std::string> fatal_texts;
    static std::vector<int> fatal_numbers;

    void SetUp() override;
    void TearDown() override;
    // Starts a level with its entry on a fresh stack.
    void Start(int level, KernelLevelEntry entry);
    static void RecordFatal(const FatalErrorRecord& e);

    std::vector<void*> stacks;
};
