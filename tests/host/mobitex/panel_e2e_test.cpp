// The Mobitex radio simulation control panel end to end: orosim under Xvfb
// with the MpakPeer application; the panel's controls reach the device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/host/window/x_session.h"

namespace {
struct PanelTest : ::testing::Test {
    XSession x;
    TempDir net;
    void SetUp() override {
        if (!WindowToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick is missing";
        setenv("ORO_NETSIM_DELAY_PERCENT", "2", 1);
    }
    void TearDown() override { unsetenv("ORO_NETSIM_DELAY_PERCENT"); }
    // A click at a point of the panel's layout (dialog units, as the panel scales them).
    void Click(int dlu_x, int dlu_y) {
        x.Tool("xdotool", {"mousemove", std::to_string(x.window_x + dlu_x * 7 / 4),
                           std::to_string(x.window_y + dlu_y * 8 / 5), "click", "1"});
    }
    bool Logged(const std::string& text) { return x.SimError().find("MpakPeer: " + text) != std::string::npos; }
};
}  // namespace

TEST_F(PanelTest, CoverageFromThePanelReachesTheApplication) {
    ASSERT_TRUE(x.Start({"--mobitex", "/PS", "/RSIM=7001", "/RDIR=" + net.path, BinDir() + "/testmods/mpakpeer.so"},
                        "", "RadSimM"))
        << x.SimError();
    EXPECT_NE(x.Tool("xdotool", {"search", "--name", "Mobitex Simulation Control Panel"}), "");
    ASSERT_TRUE(Eventually([&] { return Logged("sig -83"); })) << x.SimError();
    Click(25, 39);  // "Out of coverage"
    EXPECT_TRUE(Eventually([&] { return Logged("sig -256"); })) << x.SimError();
    Click(135, 39);  // "In coverage:"
    EXPECT_TRUE(Eventually([&] { return x.SimError().rfind("MpakPeer: sig -83") > x.SimError().find("sig -256"); }));

    // Closed, the panel comes back with the Simulation menu's command.
    std::string panel = x.window_id;
    x.Tool("xdotool", {"windowfocus", "--sync", panel});
    x.Tool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(Eventually([&] { return x.Tool("xdotool", {"search", "--class", "RadSimM"}).empty(); }));
    std::string device = x.Tool("xdotool", {"search", "--class", "PagerSim"});
    device = device.substr(0, device.find('\n'));
    x.Tool("xdotool", {"windowfocus", "--sync", device});
    x.Tool("xdotool", {"key", "alt+s"});
    x.Tool("xdotool", {"key", "r"});
    EXPECT_TRUE(Eventually([&] { return !x.Tool("xdotool", {"search", "--class", "RadSimM"}).empty(); }));
    EXPECT_EQ(x.Stop(), 0);
    EXPECT_EQ(x.BoxLog(), "");
}
