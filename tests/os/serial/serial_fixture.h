// The serial ports on a kernel on the test thread, with scripted host lines:
// the System task attaches the ports as at boot (COM 4 behind port 0, COM 3
// behind port 1), tasks run what a test hands them, and the test plays the
// peer and runs the port threads' rounds itself.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "hw/serial_script.h"
#include "oro.h"
#include "os/serial/serial_api.h"
#include "os/serial/serial_port.h"

struct SerialTest : ::testing::Test {
    static constexpr int kPort0Com = 4;
    static constexpr int kPort1Com = 3;

    // What tasks took, one line per delivered message: "task: event sub port".
    static std::vector<std::string> log;
    static std::vector<std::pair<int, intptr_t>> notices;  // device notices: code, value
    static std::vector<std::string> fatal_texts;
    static HwSerialLine* line[kSerialPorts];  // the scripted line behind each port
    static int failing_com;                   // a COM number that cannot be opened

    void SetUp() override;
    void TearDown() override;

    // Boots the serial ports with /S options naming com1 (port 1) and com0
    // (port 0; -1 none) and starts `tasks` tasks; returns when all wait.
    void Boot(int tasks = 1, int com0 = kPort0Com, int com1 = kPort1Com);
    // Runs work in task t; returns when every task waits again.
    static void InTask(int t, std::function<void()> work);
    // Task t takes every message queued for it (those the OS consumes are
    // not logged) and returns the log lines that came of it.
    static std::vector<std::string> Take(int t);
    // One round of the port's thread; its news goes to the System task.
    static void Round(int port);
    static void Tick(uint32_t ticks);
    // A kernel event for level 5, handled before this returns.
    static void Deliver(uint16_t code);

    static void PeerSends(int port, const std::string& bytes);
    static void PeerLines(int port, uint32_t inputs);
    static std::string Wire(int port) { return HwSerialScriptTakeSent(line[port]); }
    static HwSerialScriptRecord Host(int port) { return HwSerialScriptRecordOf(line[port]); }
    static SerialPortStatus Status(int port);
};

// A settings record.
SerialSettingsRecord Settings(uint32_t baud, uint32_t bits = 8, uint32_t parity = 0, uint32_t stop = 1,
                              uint32_t rx = 2048, uint32_t tx = 2048, uint32_t flow = 0);
std::string Bytes(size_t n, char first = 'a');
