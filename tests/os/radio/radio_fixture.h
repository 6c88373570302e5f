// The DataTAC radio manager on a kernel on the test thread: level 5 with
// up to three agent tasks that run the test's actions and log the radio
// messages they take, a recording level 3 (or the real protocol level with
// a recording level 1 in the modem's place).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oro.h"
#include "oro_radio.h"

struct RadioFixture : ::testing::Test {
    // How many agent tasks (tasks 1..agents) to start.
    int agents = 2;
    // Run the real protocol level at 3 (and record frames at level 1).
    bool real_protocol = false;
    bool modem_on_port = false;
    // Run the real link level at 1 (with the recording level 3).
    bool link_level = false;

    static std::vector<std::string> log;              // what the agents saw, in order
    static std::vector<KernelMessage> primitives;     // what level 3 received (recording level 3)
    static std::vector<std::vector<uint8_t>> frames;  // what level 1 was handed (real protocol level)
    static std::vector<int> fatal_numbers;
    static std::vector<std::string> fatal_texts;

    void SetUp() override;
    void TearDown() override;
    // Boots the levels and the agents (each registers for the radio first
    // unless register_agents is false).
    void Start(bool register_agents = true);
    // Runs action as task `task` (1..agents); returns when every task waits.
    static void Do(int task, std::function<void()> action);
    // Task `task` stops taking radio messages (they stay queued) or takes them again.
    static void Hold(int task, bool hold);
    // A kernel message to level 5 as if from level 3.
    static void Event(uint16_t code, uintptr_t value = 0, uintptr_t pointer = 0);
    // Moves the device clock on.
    static void Tick(uint32_t ticks);
    // Turns the radio on through the power path and acknowledges it.
    static void RadioOn();
    // A frame from the modem to the protocol level: posted to the real
    // level 3, or handled on the test thread beside the recording one.
    static void Frame(uint8_t type, const std::vector<uint8_t>& payload);
    static std::vector<uint16_t> PrimitiveCodes();
    static std::vector<uint8_t> FrameTypes();
    static void Log(const std::string& s) { log.push_back(s); }
};

std::string Hex(uint32_t v);
