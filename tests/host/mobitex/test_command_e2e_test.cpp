// The serial test-command task end to end: test equipment on the far side of
// a pty pair (socat) at the comm port of a Mobitex simulator under Xvfb
// starts the task with the sync bytes, then beeps, draws a tile on the LCD
// and reads back the keys typed on the device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "host/window/lcd_present.h"
#include "host/window/skin_layout.h"
#include "host/window/window_model.h"
#include "hw/tone.h"
#include "tests/host/window/x_session.h"
#include "tests/os/radio/mobitex/tc_client.h"

namespace {
constexpr int kMenuBar = 25;
const Rgb kInk{10, 10, 10};
const Rgb kPaper{210, 210, 210};
const uint8_t kSync[4] = {0x3E, 0xBB, 0xC9, 0x6F};

struct TestEquipment : ::testing::Test {
    TempDir com;
    ChildProcess socat;
    XSession x;
    int fd = -1;
    TcClientReader reader;
    std::vector<TcReply> replies;

    void SetUp() override {
        if (!WindowToolsPresent() || FindProgram("socat").empty()) GTEST_SKIP() << "xvfb-run, xdotool or socat is missing";
        socat = StartChild(FindProgram("socat"),
                           {"-d", "-d", "pty,raw,echo=0,link=" + com.File("COM1"), "pty,raw,echo=0,link=" + com.File("pc-side")},
                           {}, com.path, com.path);
        ASSERT_TRUE(Eventually([&] { return access(com.File("pc-side").c_str(), F_OK) == 0; }));
        setenv("ORO_COM_DIR", com.path.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", com.File("audio.raw").c_str(), 1);
    }
    void TearDown() override {
        if (fd >= 0) close(fd);
        if (x.sim_pid > 0) {
            EXPECT_EQ(x.Stop(), 0) << x.SimError();
        }
        if (socat.pid > 0) {
            kill(socat.pid, SIGTERM);
            if (!WaitChild(&socat, 5000)) KillChild(&socat);
        }
        for (const char* v : {"ORO_COM_DIR", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"}) unsetenv(v);
    }
    void Write(const std::string& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Reads what the device sends until a reply satisfies want.
    bool Await(const std::function<bool(const TcReply&)>& want, int timeout_ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            TcReply r;
            while (reader.Next(&r)) {
                replies.push_back(r);
                if (want(r)) return true;
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                char buf[512];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) reader.Feed(std::string(buf, size_t(n)));
            }
        }
    }
    bool Command(const std::string& command, const std::vector<uint8_t>& data = {}) {
        Write(TcClientFrame(command, data));
        return Await([](const TcReply& r) { return r.control == "*1" || r.control == "*0"; });
    }
    // LCD pixel (lx, ly) of the handheld at Large size.
    bool Ink(const Screenshot& s, int lx, int ly) {
        const SkinRect lcd = SkinFind(kHandheldSkin, kControlLcd)->rect;
        const uint8_t* p = s.At(x.window_x + lcd.x + 2 * lx, x.window_y + kMenuBar + lcd.y + 2 * ly);
        return Rgb{p[0], p[1], p[2]} == kInk;
    }
};
}  // namespace

TEST_F(TestEquipment, SyncBytesStartTheTaskThatBeepsDrawsAndReportsKeys) {
    ASSERT_TRUE(x.Start({"--mobitex", "/PS", "/S1", "/N"})) << x.SimError();
    fd = open(com.File("pc-side").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The sync bytes during the line watch, again until the task answers a ping.
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        Write(std::string(reinterpret_cast<const char*>(kSync), 4) + "^#");
        up = Await([](const TcReply& r) { return r.control == "&"; }, 200);
    }
    ASSERT_TRUE(up) << x.SimError();

    ASSERT_TRUE(Command("Z BUZZ,3E8,64,32,50"));  // 1000 Hz for 100 ms
    EXPECT_TRUE(Eventually([&] {
        std::string audio = ReadFile(com.File("audio.raw"));
        return audio.find_first_not_of(char(kToneSilence)) != std::string::npos;
    })) << "the beep reached the tone output";

    ASSERT_TRUE(Command("Z INIT"));
    ASSERT_TRUE(Command("Z LCD,TILE,8,10,4,8,3", {0xFF, 0x00, 0xFF, 0x00}));
    Screenshot shot;
    auto tiles_shown = [&] {
        if (!x.Shoot(&shot)) return false;
        for (int lx = 8; lx < 20; ++lx)
            for (int ly = 0x10; ly < 0x18; ++ly)
                if (Ink(shot, lx, ly) != (lx % 2 == 0)) return false;
        return !Ink(shot, 20, 0x10);
    };
    EXPECT_TRUE(Eventually(tiles_shown)) << "three 4 x 8 tiles of alternate columns at (8, 16)";

    // Keys typed on the device reach the task, which holds the foreground.
    x.Tool("xdotool", {"windowfocus", "--sync", x.window_id});
    x.Tool("xdotool", {"key", "k"});
    ASSERT_TRUE(Eventually([&] {
        replies.clear();
        if (!Command("Z KEY")) return false;
        return Await([](const TcReply& r) { return r.command.rfind("Z KEY,", 0) == 0 && r.command != "Z KEY,00,00"; },
                     300);
    })) << x.SimError();
    const TcReply& keys = replies.back();
    EXPECT_NE(keys.command.find(",201,"), std::string::npos) << keys.command << ": a key down";
    EXPECT_TRUE(keys.valid);
}
