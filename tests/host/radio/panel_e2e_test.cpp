// The radio simulation control panel under Xvfb: it opens with the
// simulator option; a click on "Out of coverage" fails the application's
// next SDU; the signal slider reaches the application as a new signal
// strength; closed and shown again from the menu it keeps its choices.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "tests/host/window/x_session.h"

namespace {
// The panel's layout in dialog units, as the panel draws it.
int X(int dlu) { return dlu * 7 / 4; }
int Y(int dlu) { return dlu * 8 / 5; }

struct PanelTest : ::testing::Test {
    XSession x;
    std::string panel_id;
    int panel_x = 0, panel_y = 0;

    void SetUp() override {
        if (!WindowToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick is missing";
        setenv("RADIOTEST_PERIOD", "50", 1);
        char lli[16];
        snprintf(lli, sizeof lli, "/RLLI=%08X", 0x50000000u | (unsigned(getpid()) & 0xFFFFFF));
        ASSERT_TRUE(x.Start({lli, BinDir() + "/testmods/radiotest.so"})) << x.SimError();
        unsetenv("RADIOTEST_PERIOD");
        ASSERT_TRUE(FindPanel()) << x.SimError();
    }
    bool FindPanel() {
        for (int i = 0; i < 100; ++i) {
            std::string ids = x.Tool("xdotool", {"search", "--onlyvisible", "--class", "RadSimD"});
            if (!ids.empty()) {
                panel_id = ids.substr(0, ids.find('\n'));
                std::string info = x.Tool("xdotool", {"getwindowgeometry", panel_id});
                size_t at = info.find("Position: ");
                if (at != std::string::npos) {
                    panel_x = std::stoi(info.substr(at + 10));
                    panel_y = std::stoi(info.substr(info.find(',', at) + 1));
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Click(int dlu_x, int dlu_y) {
        x.Tool("xdotool",
               {"mousemove", std::to_string(panel_x + X(dlu_x)), std::to_string(panel_y + Y(dlu_y)), "click", "1"});
    }
    // The signal values the application took after `from` in its output.
    std::vector<int> Signals(size_t from) {
        std::string err = x.SimError().substr(from);
        std::vector<int> out;
        std::regex line("RadioTest: rt 604 (-?\\d+)");
        for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
            out.push_back(std::stoi((*it)[1]));
        return out;
    }
    bool Eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return done();
    }
    // How dark the mark of a radio button at a dialog-unit point is.
    int Darkness(const Screenshot& shot, int dlu_x, int dlu_y) {
        int sum = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = 2; dx <= 8; ++dx) {
                const uint8_t* p = shot.At(panel_x + X(dlu_x) + dx, panel_y + Y(dlu_y) + dy);
                sum += 255 - (p[0] + p[1] + p[2]) / 3;
            }
        return sum;
    }
};
}  // namespace

TEST_F(PanelTest, CoverageAndSignalReachTheApplicationAndTheChoicesStay) {
    ASSERT_TRUE(Eventually([&] { return x.SimError().find("RadioTest: rt 602") != std::string::npos; }))
        << x.SimError();
    // Out of coverage: the application's next SDU fails with the modem's 144.
    size_t from = x.SimError().size();
    Click(20, 39);  // "Out of coverage"
    ASSERT_TRUE(Eventually([&] { return x.SimError().find("r252", from) != std::string::npos; })) << x.SimError();
    EXPECT_TRUE(Eventually([&] {
        std::vector<int> s = Signals(from);
        return !s.empty() && s.back() == -256;
    }));
    // Back in coverage, and the slider moved: the application reads the new signal.
    Click(131, 39);  // "In coverage:"
    from = x.SimError().size();
    Click(132 + 80, 56);  // near the slider's right end
    ASSERT_TRUE(Eventually([&] {
        std::vector<int> s = Signals(from);
        return !s.empty() && s.back() > -100 && s.back() <= -50;
    })) << x.SimError().substr(from);

    // Closed (Escape) and shown again from the menu: still in coverage, and
    // the success choice a click made stays too.
    Click(133, 125);  // "Random success:"
    x.Tool("xdotool", {"windowfocus", "--sync", panel_id});
    x.Tool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(Eventually([&] {
        return x.Tool("xdotool", {"search", "--onlyvisible", "--class", "RadSimD"}).empty();
    }));
    x.Tool("xdotool", {"windowfocus", "--sync", x.window_id});
    x.Tool("xdotool", {"key", "alt+s"});
    x.Tool("xdotool", {"key", "r"});
    ASSERT_TRUE(FindPanel());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot shot;
    ASSERT_TRUE(x.Shoot(&shot));
    EXPECT_GT(Darkness(shot, 128, 39), Darkness(shot, 17, 39) + 200) << "in coverage is still checked";
    EXPECT_GT(Darkness(shot, 130, 125), Darkness(shot, 15, 125) + 200) << "random success is still checked";
    EXPECT_EQ(x.Stop(), 0);
}
