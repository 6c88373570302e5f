// The service chords of a running simulator, typed on the device's keys
// (given through the debug link, as the window's keys go): the task
// switcher giving the foreground back to the application chosen, the device
// status screens and a typed word of theirs.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/host/diag/diag_sim.h"

namespace {

constexpr uint32_t kKeyRightShift = 256, kKeyAlt = 257, kKeyPower = 259, kKeyEnter = 13;

void Down(DiagSim& s, uint32_t key) { s.Command('k', "", key, 0); }
void Up(DiagSim& s, uint32_t key) { s.Command('k', "", key, 1); }
void Type(DiagSim& s, const std::string& letters) {
    for (char c : letters) {
        s.Command('k', std::string(1, c));
        s.Command('k', std::string(1, c) + "-");
    }
}
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
// Polls the simulator's standard error until it holds the line n times.
bool WaitForCount(const DiagSim& s, const std::string& line, size_t n, int timeout_ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Count(s.Err(), line) < n) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ALT and then Shift held down, and a letter.
void Chord(DiagSim& s, char letter) {
    Down(s, kKeyAlt);
    Down(s, kKeyRightShift);
    Type(s, std::string(1, letter));
    Up(s, kKeyRightShift);
    Up(s, kKeyAlt);
}

// The system messages DiagApp reports: foreground 0x100, background 0x101,
// device off 0x103, device on 0x104.
TEST(ServiceScreens, TheSwitcherGivesTheForegroundBackAndTheStatusScreensTakeTheirTypedWords) {
    DiagSim s;
    ASSERT_TRUE(s.Start({"/N"}, "screens")) << s.Err();
    ASSERT_TRUE(s.WaitErr("DiagApp: system 100")) << s.Err();
    // The task switcher: CANCEL first, one roll down to DiagApp, Enter.
    Chord(s, 'S');
    ASSERT_TRUE(WaitForCount(s, "DiagApp: system 101", 1)) << "the switcher takes the foreground\n" << s.Err();
    s.Command('r', "D", 1);
    Down(s, kKeyEnter);
    Up(s, kKeyEnter);
    ASSERT_TRUE(WaitForCount(s, "DiagApp: system 100", 2)) << "DiagApp is chosen\n" << s.Err();

    Chord(s, 'B');
    ASSERT_TRUE(WaitForCount(s, "DiagApp: system 101", 2)) << "the status screens take it\n" << s.Err();
    // "off" on the status screens: the normal power-off.
    Type(s, "off");
    ASSERT_TRUE(s.WaitErr("DiagApp: system 103")) << s.Err();
    Down(s, kKeyPower);  // the power key switches the device on again
    Up(s, kKeyPower);
    EXPECT_TRUE(WaitForCount(s, "DiagApp: system 104", 2)) << "on at the start and now\n" << s.Err();
}

}  // namespace
