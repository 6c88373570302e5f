// The device's own services on a kernel on the test thread: level 4 runs
// the alert task, level 5 the System task with the test's tasks, the test
// thread is the idle level 6, and time moves only when the test moves the
// fake host clock (the event pump then catches the device clock up and
// every due kernel timer fires). What the window is told (vibrator, LED,
// repaints) and the tones the alert task starts are recorded with their
// device tick.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oro.h"
#include "oro_model.h"

struct ServicesTest : ::testing::Test {
    // "vib on@120", "vib off@150", "tone 2000 100 50 50@200", "reset@10",
    // "led 0@0", and what the test's tasks log.
    static std::vector<std::string> log;
    static std::vector<std::string> fatal_texts;
    static std::vector<int> fatal_numbers;

    void SetUp() override;
    void TearDown() override;
    // Boots level 5 with tasks (each an application task that may be
    // foreground) and body as task 0; returns when every task waits.
    void Run(const std::vector<void (*)()>& tasks, void (*body)() = nullptr);
    // The same with task 0 handing over and running its own message loop,
    // as the System task does after its start-up.
    void RunDevice(const std::vector<void (*)()>& tasks);
    // The window's battery menu: the level, and event 0x5004 to level 4.
    static void SetBatteryLevel(int level);
    // A radio for the power code: on at the start; switching it off posts
    // the radio-off message to task 0 when posts_off_event.
    static void InstallFakeRadio(bool on, bool posts_off_event);
    static int radio_state;
    // Moves the host clock on by ms (in steps the pump never drops) and
    // lets the device run what became due.
    static void AdvanceMs(uint64_t ms);
    // The same one tick at a time, so that each level handles every timer
    // at its own tick, as the idle device thread waking at each deadline.
    static void AdvanceTicks(uint32_t ticks);
    // Lets the device run what is already due.
    static void Pump();
    static void Log(const std::string& s) { log.push_back(s); }
    // The log entries that start with prefix.
    static std::vector<std::string> Logged(const std::string& prefix);
    // A key event as the event pump delivers it to level 5, stamped with
    // the tick.
    static void Key(uint32_t event, uint32_t key);
    // The LCD as the window shows it: a pixel (true for ink), and the number
    // of ink pixels in the rectangle [x0, x1) x [y0, y1).
    static bool Pixel(int x, int y);
    static int InkIn(int x0, int y0, int x1, int y1);
    // Posts an application message to task 0 and lets level 5 run.
    static void PostToTask0(uint32_t device, uint32_t event);
    // Posts a kernel message to a level from the test (the idle level).
    static void PostKernel(int level, uint16_t code, uintptr_t d0 = 0, uintptr_t d1 = 0, uintptr_t d2 = 0,
                           uintptr_t d3 = 0);
};

// The test's model.
constexpr bool kPagerModel = kLcdWidth != 160;

// A task that logs every message it takes: "<task> <device> <event>@<tick>".
void LogMessagesForever();
[[noreturn]] void WaitForever();
std::string S(long v);
