// The key processing on the test thread: a fresh message pool and task
// table with tasks 1-3 live (task 1 in the foreground), kernel levels 4 and
// 5 queueing what is posted to them, and the services of other subsystems
// replaced by recorders. Events go straight into KeyHandleRawEvent.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oro_model.h"
#include "os/kernel/hooks.h"
#include "os/keypad/keypad.h"
#include "os/keypad/keypad_services.h"

#ifdef ORO_MODEL_PAGER
constexpr bool kPagerModel = true;
#else
constexpr bool kPagerModel = false;
#endif

struct KeypadTest : ::testing::Test {
    // What the recorders saw: "power on", "full power off", "alert stop",
    // "beep 2500 5 20 100", "save flags", "crash dump", "radio".
    static std::vector<std::string> log;
    static std::vector<std::string> fatal_texts;
    static std::vector<int> fatal_numbers;
    // Answers of the recorders.
    static bool device_off, power_off_running, status_box, alert_sounding;
    static int alert_state;

    void SetUp() override { Reset(); }
    void TearDown() override;
    // Back to the start state (also between the cases of a table).
    static void Reset();

    // One raw event at the next tick (or at the given tick).
    static void Key(uint32_t event, uint32_t key);
    static void KeyAt(uint32_t tick, uint32_t event, uint32_t key);
    static void Wheel(uint32_t code);
    // A sequence of events: "D<key>" down, "U" up, "H" held, "T" typed on
    // the PC, "R<code>" a trackwheel event; the key is a letter A-Z or a
    // number ("D256 U256 DA").
    static void Play(const std::string& steps);

    // The messages queued for a task, described: "513 A m=42" (event,
    // character, modifier word), "520 m=01", "copy 513 65" (a key listener's
    // copy: event, key), "power", "chord B".
    static std::vector<std::string> Queue(int task);
    static std::vector<AppMessage> Messages(int task);
    static std::string Describe(const AppMessage& m);
    // Expected descriptions written for the handheld, as this build's model
    // gives them (the pager has no left or right shift bits).
    static std::vector<std::string> ForModel(std::vector<std::string> expected);
    static uint32_t ModelWord(uint32_t handheld_word);
    // Kernel events of a code queued for a level.
    static int KernelEvents(int level, uint16_t code);
    static void SetAppSwitchLocked(bool locked);

    static uint32_t tick;
};
