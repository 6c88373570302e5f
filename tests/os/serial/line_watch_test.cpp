// The line watch of a port no task owns: DSR dropped and raised when a
// computer raises DTR, the fixed receive patterns, the radio's start codes,
// and the notify patterns that tasks register.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "oro_codes.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/time_base.h"
#include "port/host_ui.h"
#include "serial_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_kernel.h"

namespace {

struct LineWatch : SerialTest {
    static std::vector<std::string> calls;  // the hooks the line watch called
    static int modem_accepts;
    TempDir dir;
    std::string box_file;  // one per set-up: a table's cases do not share one
    int set_ups = 0;

    void SetUp() override {
        SerialTest::SetUp();
        calls.clear();
        modem_accepts = 1;
        box_file = dir.File("boxes" + std::to_string(++set_ups));
        setenv("ORO_BOX_LOG", box_file.c_str(), 1);
        g_hooks.SimBatteryTestMode = [](int mode) { calls.push_back("battery " + std::to_string(mode)); };
        g_hooks.RadioStartModemService = [](int port, uint32_t code) {
            char text[48];
            snprintf(text, sizeof text, "modem %d %08X", port, code);
            calls.push_back(text);
            return modem_accepts;
        };
        g_hooks.ModemServiceTakeOver = [](int port, uint32_t reg) {
            char text[48];
            snprintf(text, sizeof text, "takeover %d %08X", port, reg);
            calls.push_back(text);
        };
        g_hooks.NetSerialSyncHook = [](int port, uint32_t reg) {
            if (reg == ORO_MOBITEX_SYNC_PATTERN) calls.push_back("sync " + std::to_string(port));
            return 0;
        };
        level0.clear();
        // Level 0 has no handler for what the line watch sends it: here it
        // only keeps it.
        OsStartKernelLevel(
            0,
            [] {
                for (;;) {
                    KernelMessage m;
                    OsReceiveKernelMessage(&m);
                    level0.push_back(m.code);
                    level0.push_back(uint32_t(m.data[0]));
                }
            },
            TestKernelLevelTop(0));
    }
    void TearDown() override {
        unsetenv("ORO_BOX_LOG");
        SerialTest::TearDown();
    }

    // Raises the peer's DTR on the unowned port and lets the watch open.
    void Watch(int port) {
        PeerLines(port, kHwLineDsr);
        Round(port);
        Tick(50);
        ASSERT_EQ(g_serial.port[port].line_watch, kWatchOn);
    }
    // The boxes shown so far, waiting for want of them (they come from a
    // thread of their own).
    std::vector<std::string> Boxes(size_t want) {
        std::vector<std::string> lines;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            lines.clear();
            std::ifstream in(box_file);
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= want || std::chrono::steady_clock::now() > end) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static std::vector<uint32_t> level0;  // code and first data word of what level 0 received
};
std::vector<std::string> LineWatch::calls;
std::vector<uint32_t> LineWatch::level0;
int LineWatch::modem_accepts = 1;

TEST_F(LineWatch, DtrRaisedOnAnUnownedPortDropsDsrThenRaisesItForTwoSeconds) {
    Boot();
    PeerLines(1, kHwLineDsr);
    Round(1);
    struct Step {
        uint32_t ticks;
        uint8_t state;
        bool dsr;
        uint32_t active;
    } steps[] = {
        {0, kWatchDsrHeldOff, false, 2}, {49, kWatchDsrHeldOff, false, 2}, {1, kWatchOn, true, 2},
        {199, kWatchOn, true, 2},        {1, kWatchOff, true, 0},
    };
    uint32_t at = 0;
    for (const Step& s : steps) {
        Tick(s.ticks);
        at += s.ticks;
        EXPECT_EQ(g_serial.port[1].line_watch, s.state) << "tick " << at;
        EXPECT_EQ(bool(Host(1).driven & kHwLineDtr), s.dsr) << "tick " << at;
        EXPECT_EQ(g_serial.active_ports.load(), s.active) << "tick " << at;
    }
    PeerLines(1, 0);
    Round(1);
    EXPECT_FALSE(Host(1).driven & kHwLineDtr);
}

TEST_F(LineWatch, ABootWithDtrUpStartsTheWatch) {
    SerialReset();
    g_serial.manual_rounds = true;
    HwSerialSetComOpener([](int com, int*) {
        HwSerialLine* l = HwSerialScriptCreate();
        HwSerialScriptSetPeerLines(l, kHwLineDsr);
        line[com == kPort0Com ? 0 : 1] = l;
        return l;
    });
    Boot();
    EXPECT_EQ(g_serial.port[0].line_watch, kWatchDsrHeldOff);
    EXPECT_EQ(g_serial.port[1].line_watch, kWatchDsrHeldOff);
}

TEST_F(LineWatch, BytesOutsideTheWatchAreThrownAway) {
    Boot();
    uint32_t purges = Host(1).rx_purges;
    PeerSends(1, "\x0e\xaa\x0f\xf0");
    Round(1);
    EXPECT_EQ(Status(1).rx_waiting, 0u);
    EXPECT_EQ(Host(1).rx_purges, purges + 1);
    EXPECT_EQ(Boxes(0), std::vector<std::string>{});
}

TEST_F(LineWatch, FixedPatternsAndStartCodes) {
    const std::string probe_box =
        "Application load attempted|Sorry, the ORO Simulator does not support dynamic application loading.";
    struct Case {
        const char* what;
        std::string bytes;
        uint8_t phase;
        int modem_accepts;
        std::vector<std::string> calls;
        size_t boxes;
        std::vector<uint32_t> level0;
        uint8_t watch_after;
        uint32_t left;  // bytes left in the ring
    } cases[] = {
        {"the load probe", "\x0e\xaa\x0f\xf0", 1, 1, {}, 1, {}, kWatchOn, 0},
        {"the load probe twice", "\x0e\xaa\x0f\xf0 \x0e\xaa\x0f\xf0", 1, 1, {}, 2, {}, kWatchOn, 0},
        {"battery test", "\x88\x6a\x3f\x24", 1, 1, {"battery 2"}, 0, {}, kWatchOn, 0},
        {"loader link", std::string("\x04\xc9\xc9\x03", 4), 1, 1, {}, 0, {0x5013, 1}, kWatchOff, 0},
        // The modem service gets the start code's bytes and what follows
        // them, which wait in the ring until it opens the port.
        {"NCL start", std::string("\x01\x41\x00\x07\x0e\xaa\x0f\xf0", 8), 1, 1,
         {"modem 1 07004101", "takeover 1 07004101"}, 0, {}, kWatchHeldForModem, 4},
        {"NCL start, more bytes after it", std::string("\x01\x41\x00\x07\x0e|\xaa\x0f\xf0", 9), 1, 1,
         {"modem 1 07004101", "takeover 1 07004101"}, 0, {}, kWatchHeldForModem, 4},
        {"NCL start before the first idle", std::string("\x01\x41\x00\x07", 4), 0, 1, {}, 0, {}, kWatchOn, 0},
        {"KUP start refused", "\x9d\xae\xbf\x55\x0e\xaa\x0f\xf0", 1, 0, {"modem 1 55BFAE9D"}, 1, {}, kWatchOn, 0},
        {"Mobitex sync", "\x3e\xbb\xc9\x6f", 1, 1, {"sync 1"}, 0, {}, kWatchOn, 0},
        {"split over two bursts", "\x88\x6a|\x3f\x24", 1, 1, {"battery 2"}, 0, {}, kWatchOn, 0},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        Boot();
        Watch(1);
        modem_accepts = c.modem_accepts;
        std::stringstream parts(c.bytes);
        for (std::string part; std::getline(parts, part, '|');) {
            g_os_phase = c.phase;
            PeerSends(1, part);
            Round(1);
        }
        EXPECT_EQ(calls, c.calls) << c.what;
        std::vector<std::string> boxes = Boxes(c.boxes);
        EXPECT_EQ(boxes, std::vector<std::string>(c.boxes, probe_box)) << c.what;
        EXPECT_EQ(level0, c.level0) << c.what;
        EXPECT_EQ(g_serial.port[1].line_watch, c.watch_after) << c.what;
        EXPECT_EQ(Status(1).rx_waiting, c.left) << c.what;
    }
}

TEST_F(LineWatch, APortHeldForTheModemServiceIsReleasedAfterTwoSeconds) {
    Boot();
    Watch(1);
    PeerSends(1, std::string("\x01\x41\x00\x07\x0e", 5));
    Round(1);
    ASSERT_EQ(g_serial.port[1].line_watch, kWatchHeldForModem);
    PeerSends(1, "more");
    Round(1);
    EXPECT_EQ(Status(1).rx_waiting, 5u) << "kept for the service while it starts";
    Tick(199);
    EXPECT_EQ(g_serial.port[1].line_watch, kWatchHeldForModem);
    Tick(1);
    EXPECT_EQ(g_serial.port[1].line_watch, kWatchOff) << "no service opened the port";
    EXPECT_EQ(Status(1).rx_waiting, 0u) << "what it kept goes";
    PeerSends(1, "late");
    Round(1);
    EXPECT_EQ(Status(1).rx_waiting, 0u);
}

TEST_F(LineWatch, RegisteringAndDeregisteringNotifyPatterns) {
    Boot(3);
    auto reg = [](int task, uint32_t pattern) {
        int r = -1;
        InTask(task, [&] { r = CommRegisterNotifyPattern(&pattern); });
        return r;
    };
    auto dereg = [](int task, uint32_t pattern) {
        int r = -1;
        InTask(task, [&] { r = CommDeRegisterNotifyPattern(&pattern); });
        return r;
    };
    struct Step {
        const char* what;
        int (*call)(int, uint32_t);
        int task;
        uint32_t pattern;
        int result;
    };
    const Step steps[] = {
        {"a new pattern", reg, 1, 0x11, COMM_PATTERN_REGISTERED},
        {"again by its task", reg, 1, 0x11, COMM_PATTERN_ALREADY_YOURS},
        {"again by another task", reg, 2, 0x11, COMM_PATTERN_TAKEN},
        {"another task's deregistered", dereg, 2, 0x11, COMM_PATTERN_NOT_YOURS},
        {"an unknown one deregistered", dereg, 1, 0x99, COMM_PATTERN_UNKNOWN},
        {"its own deregistered", dereg, 1, 0x11, COMM_PATTERN_DEREGISTERED},
        {"deregistered twice", dereg, 1, 0x11, COMM_PATTERN_UNKNOWN},
    };
    for (const Step& s : steps) EXPECT_EQ(s.call(s.task, s.pattern), s.result) << s.what;

    // Eight slots; a ninth pattern drops the oldest, whoever registered it.
    for (uint32_t i = 1; i <= 8; ++i) ASSERT_EQ(reg(i <= 2 ? 2 : 1, 0x100 + i), COMM_PATTERN_REGISTERED) << i;
    EXPECT_EQ(reg(3, 0x200), COMM_PATTERN_OLDEST_DROPPED);
    SerialPortStatus s = Status(0);
    EXPECT_EQ(s.notify_pattern[0], 0x102u);
    EXPECT_EQ(s.notify_task[0], 2);
    EXPECT_EQ(s.notify_pattern[7], 0x200u);
    EXPECT_EQ(s.notify_task[7], 3);
    EXPECT_EQ(dereg(2, 0x101), COMM_PATTERN_UNKNOWN);

    // NULL or 0 frees every slot of the caller.
    int freed = -1;
    InTask(1, [&] { freed = CommRegisterNotifyPattern(nullptr); });
    EXPECT_EQ(freed, COMM_PATTERN_ALL_FREED);
    EXPECT_EQ(dereg(2, 0), COMM_PATTERN_ALL_FREED);
    s = Status(0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(s.notify_task[i], -1) << i;
    EXPECT_EQ(s.notify_task[7], 3);
}

TEST_F(LineWatch, ARegisteredPatternWakesItsTaskOnceUntilTaken) {
    Boot(2);
    InTask(2, [] {
        uint32_t pattern = 0x44434241;  // "ABCD"
        ASSERT_EQ(CommRegisterNotifyPattern(&pattern), COMM_PATTERN_REGISTERED);
        uint32_t zero_first = 0x43424100;  // a pattern whose first byte is 0 never matches
        ASSERT_EQ(CommRegisterNotifyPattern(&zero_first), COMM_PATTERN_REGISTERED);
    });
    for (int port : {0, 1}) Watch(port);
    PeerSends(0, std::string("\x00"
                             "ABCD"
                             "ABCD",
                             9));
    Round(0);
    EXPECT_EQ(Status(0).rx_waiting, 0u);  // after a match the rest is thrown away
    PeerSends(1, "ABCD");
    Round(1);  // the first message is not taken yet: no second one
    EXPECT_EQ(Take(2), std::vector<std::string>{"2: 506 44434241 0"});
    PeerSends(1, "xABCD");
    Round(1);
    EXPECT_EQ(Take(2), std::vector<std::string>{"2: 506 44434241 1"});
    EXPECT_EQ(Take(1), std::vector<std::string>{});
}

// A slot counts only while its task, taken as an unsigned value, is below
// 31; a device that is off and may not come on is not woken.
TEST_F(LineWatch, OnlyLiveSlotsOfAWakeableDeviceMatch) {
    Boot(1);
    Watch(1);
    g_serial.notify[0] = {0x44434241, -2};
    g_serial.notify[1] = {0x44434241, 31};
    PeerSends(1, "ABCD");
    Round(1);
    EXPECT_EQ(Take(1), std::vector<std::string>{});
    InTask(1, [] {
        uint32_t pattern = 0x48474645;  // "EFGH"
        ASSERT_EQ(CommRegisterNotifyPattern(&pattern), COMM_PATTERN_REGISTERED);
    });
    g_hooks.OsDeviceIsOff = [] { return 1; };
    g_hooks.OsRequestPowerOn = [] { return 0; };
    PeerSends(1, "EFGH");
    Round(1);
    EXPECT_EQ(Take(1), std::vector<std::string>{});
    g_hooks.OsRequestPowerOn = [] { return 1; };
    PeerSends(1, "EFGH");
    Round(1);
    EXPECT_EQ(Take(1), std::vector<std::string>{"1: 506 48474645 1"});
}

}  // namespace

namespace {

// The load probe's box stands on a thread of its own: while the user has
// not answered it, the device goes on (here: its scan reaches the next
// pattern).
std::mutex g_box_mutex;
std::condition_variable g_box_cv;
int g_boxes_open = 0;
bool g_box_answered = false;

int BlockingBox(HostBoxKind, const char*, const char*) {
    std::unique_lock<std::mutex> lock(g_box_mutex);
    ++g_boxes_open;
    g_box_cv.notify_all();
    g_box_cv.wait(lock, [] { return g_box_answered; });
    return kBoxAnswerOk;
}
const HostUiOps kBlockingBoxes = {BlockingBox};

TEST_F(LineWatch, AnUnansweredProbeBoxDoesNotStopTheDevice) {
    unsetenv("ORO_BOX_LOG");
    HostUiSetOps(&kBlockingBoxes);
    Boot();
    Watch(1);
    PeerSends(1, "\x0e\xaa\x0f\xf0\x88\x6a\x3f\x24");
    Round(1);
    EXPECT_EQ(calls, std::vector<std::string>{"battery 2"});
    {
        std::unique_lock<std::mutex> lock(g_box_mutex);
        EXPECT_TRUE(g_box_cv.wait_for(lock, std::chrono::seconds(5), [] { return g_boxes_open == 1; }));
        g_box_answered = true;
    }
    g_box_cv.notify_all();
    HostUiSetOps(nullptr);
}

}  // namespace
