// The Mobitex radio on a kernel on the test thread: level 5 with agent tasks
// that run the test's actions and log the radio messages they take, the
// real relay at level 2, and at level 3 a recording radio task (the test
// answers for it), the real simulator task on a simulator whose events the
// test thread delivers, or the real modem link on a COM port.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hw/netsim_mobitex.h"
#include "oro.h"
#include "oro_radio_mobitex.h"
#include "tests/support/temp_dir.h"

enum class Radio { kRecording, kSimulator, kModem };

struct MobitexFixture : ::testing::Test {
    int agents = 2;
    Radio radio = Radio::kRecording;
    uint32_t own_man = 1234;
    int com_port = 0;  // the modem's COM port (kModem)

    static std::vector<std::string> log;          // what the agents saw, in order
    static std::vector<KernelMessage> requests;   // what the recording radio task received
    static std::vector<int> fatal_numbers;
    static std::vector<std::string> fatal_texts;
    static std::vector<std::pair<int, std::string>> notices;
    // The received MPAKs the agents read when they took 0x601 (header mode).
    struct Received {
        int task;
        int result;  // RadioGetMpak's
        MpakHeader header;
        std::string data;
    };
    static std::vector<Received> received;

    TempDir dir;
    MobitexSim* sim = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Boots the levels and the agents (each registers for the radio unless
    // register_agents is false).
    void Start(bool register_agents = true);
    // Runs action as task `task` (1..agents); returns when every task waits.
    static void Do(int task, std::function<void()> action);
    // Task `task` stops taking radio messages (they stay queued) or takes them again.
    static void Hold(int task, bool hold);
    // A report to level 5 as if from the radio task (data word 1 = slot).
    static void Report(uint16_t code, int slot = 0, uintptr_t w0 = 0, uintptr_t w2 = 0, uintptr_t w3 = 0);
    // A kernel message to level 3.
    static void ToRadio(uint16_t code, uintptr_t w0 = 0, uintptr_t w1 = 0);
    static void Tick(uint32_t ticks);
    // The radio on (with the recording task, its report 468 too) and the
    // battery gate open.
    void RadioOn();
    // Delivers the simulator's and the COM link's events that came so far.
    static void Pump();
    // Pumps (and ticks the clock by step) until done() or timeout_ms of host time.
    static bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000, uint32_t step = 0);
    static std::vector<uint16_t> RequestCodes();
    static bool Logged(const std::string& line);
    static void Log(const std::string& s) { log.push_back(s); }
};

// The lines of a task's messages: "1:601 t2 r0" (task, event, tag, data 2).
std::string Hex(uint32_t v);
