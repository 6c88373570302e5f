// Application modules as a user runs them: named on the orosim command line.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

struct Applications : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    std::string mods = BinDir() + "/testmods/";
    ChildProcess Start(std::vector<std::string> args) {
        args.insert(args.begin(), "/HI");
        return StartChild(BinDir() + "/orosim", args, {"ORO_BOX_LOG=" + boxes}, dir.path, dir.path);
    }
    void Quit(ChildProcess* sim) {
        kill(sim->pid, SIGTERM);
        ASSERT_TRUE(WaitChild(sim, 20000));
        EXPECT_EQ(sim->exit_status, 0);
    }
};

TEST_F(Applications, TwoModulesStartAndExchangeMessages) {
    ChildProcess sim = Start({mods + "ping.so", mods + "pong.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "sync 1, reply 4", 20000)) << ReadFile(sim.stderr_path);
    Quit(&sim);
    std::string err = ReadFile(sim.stderr_path);
    const char* const expected[] = {
        "Loaded app \"ping.so\"", "Loaded app \"pong.so\"",
        "Ping: ping starts, task 1\n", "Pong: pong starts, task 2\n",
        "Ping: ping 100, foreground 1\n",  // the lower task gets the foreground
        "Ping: post 1\n", "Pong: pong got 1 from 1\n", "Pong: pong got 2 from 1\n", "Ping: send 1\n",
        "Pong: pong got 3 from 1\n", "Ping: sync 1, reply 4\n",
    };
    size_t at = 0;
    for (const char* line : expected) {
        size_t next = err.find(line, at);
        ASSERT_NE(next, std::string::npos) << "'" << line << "' in order in\n" << err;
        at = next;
    }
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(Applications, WildcardLoadsMatchesInNameOrder) {
    ChildProcess sim = StartChild(BinDir() + "/orosim", {"/HI", "p*.so"}, {"ORO_BOX_LOG=" + boxes}, mods, dir.path);
    ASSERT_TRUE(WaitForText(sim.stderr_path, "sync 1, reply 4", 20000)) << ReadFile(sim.stderr_path);
    Quit(&sim);
}

TEST_F(Applications, RefusedModulesShowTheirBoxesAndTheRestRuns) {
    ChildProcess sim = Start({mods + "ping.so", mods + "ping.so", mods + "noheader.so", mods + "bogus.so",
                              mods + "pong.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "sync 1, reply 4", 20000)) << ReadFile(sim.stderr_path);
    Quit(&sim);
    std::string log = ReadFile(boxes);
    EXPECT_NE(log.find("Pager Error|Cannot load ping.so more than once\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Pager Error|noheader.so is not a valid Application\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Loading error|Unable to open bogus.so\\n"), std::string::npos) << log;
}

TEST_F(Applications, UnsupportedApiIsReportedAndStopsTheDevice) {
    ChildProcess sim = Start({mods + "unsupported.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "API Call Unsupported", 20000)) << ReadFile(sim.stderr_path);
    Quit(&sim);
    EXPECT_EQ(ReadFile(boxes),
              "OroCatastrophicAPIFailure|Unsupported API 'RadioSendMpak' was called.\\n\\nPlease click 'OK' and then "
              "type 'info' at the following RESET screen for more debugging information.\n");
    EXPECT_EQ(ReadFile(sim.stderr_path).find("still here"), std::string::npos);
}

// A C++ application: new and delete work on the device heap, objects made
// by static constructors at load time go back to the host heap, <cctype>
// answers with the device's table, and a pure virtual call is the device's
// error 56 while the simulator goes on running.
TEST_F(Applications, CxxObjectsLiveOnTheDeviceHeapAndAPureVirtualCallIsError56) {
    ChildProcess sim = Start({mods + "objects.so"});
    const bool stopped = WaitForText(sim.stderr_path, "_purcall called", 20000);
    if (!stopped) KillChild(&sim);  // leaves nothing running
    ASSERT_TRUE(stopped) << ReadFile(sim.stderr_path);
    Quit(&sim);
    std::string err = ReadFile(sim.stderr_path);
    std::vector<const char*> expected = {
        "Objects: new takes 1\n",
        "Objects: new[] takes 1\n",
        "Objects: all back 1\n",
        "Objects: huge nothrow 1\n",
        "Objects: load-time objects freed\n",
        "Objects: ctype 1 9f\n",
        "56",
        "_purcall called",
    };
#if defined(ORO_SANITIZE)
    // The sanitizer's runtime, loaded first, puts its own operator new in
    // front of every other, DEVAPI.EXE's too: there objects use its heap.
    expected.erase(expected.begin(), expected.begin() + 4);
#endif
    size_t at = 0;
    for (const char* line : expected) {
        size_t next = err.find(line, at);
        ASSERT_NE(next, std::string::npos) << "'" << line << "' in order in\n" << err;
        at = next;
    }
    EXPECT_EQ(err.find("came back"), std::string::npos) << err;
    EXPECT_EQ(err.find("Freeing invalid pointer"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(Applications, ModulesWhoseDataLeavesNoHeapAreRefused) {
    ChildProcess sim = Start({mods + "bigdata.so"});
    ASSERT_TRUE(WaitChild(&sim, 20000));
    EXPECT_EQ(sim.exit_status, 255);
    EXPECT_NE(ReadFile(boxes).find("Pager Error|The data sections of the application modules ("), std::string::npos)
        << ReadFile(boxes);
    EXPECT_EQ(ReadFile(sim.stderr_path).find("bigdata ran"), std::string::npos);
}

TEST_F(Applications, PeriodicTimerAndSleepRunOnTheDeviceClock) {
    ChildProcess sim = Start({mods + "timers.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "Timers: slept", 20000)) << ReadFile(sim.stderr_path);
    Quit(&sim);
    std::string err = ReadFile(sim.stderr_path);
    // Each period is counted from when the task took the previous message,
    // so it is never shorter than 10 ticks; the sleep is never shorter than 25.
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        at = err.find("Timers: timer 7 after ", at);
        ASSERT_NE(at, std::string::npos) << err;
        at += strlen("Timers: timer 7 after ");
        unsigned ticks = unsigned(std::stoul(err.substr(at)));
        EXPECT_GE(ticks, i == 0 ? 9u : 10u) << err;
        EXPECT_LT(ticks, 200u) << err;
    }
    at = err.find("Timers: slept ");
    ASSERT_NE(at, std::string::npos);
    unsigned slept = unsigned(std::stoul(err.substr(at + strlen("Timers: slept "))));
    EXPECT_GE(slept, 25u);
    EXPECT_LT(slept, 300u);
}

}  // namespace
