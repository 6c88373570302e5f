// The simulator as a user starts it: orosim from its command line, headless.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs each simulator in a temporary directory, with its boxes written to a log there, and
// remembers each pid for TearDown.
struct SimulatorProcess : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    std::vector<pid_t> started;
    ChildProcess Start(std::vector<std::string> args) {
        ChildProcess c =
            StartChild(BinDir() + "/orosim", args, {"ORO_DEBUG=1", "ORO_BOX_LOG=" + boxes}, dir.path, dir.path);
        // Recorded before any assertion can leave the test, so that TearDown knows of the process.
        started.push_back(c.pid);
        return c;
    }
    // A test that failed half way leaves no simulator behind.
    void TearDown() override {
        // The list also holds processes that a test has already waited for.
        for (pid_t pid : started) KillIfRunning(pid);
    }
};

TEST_F(SimulatorProcess, BootsAllLevelsInOrderIdlesAndQuitsOnSigterm) {
    ChildProcess sim = Start({"/HI", "/PS"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "MTS: all levels started", 20000)) << ReadFile(sim.stderr_path);
    std::string err = ReadFile(sim.stderr_path);
    size_t at = 0;
    for (int level = 0; level <= 5; ++level) {
        // Each search starts at the previous match, so the levels 0 to 5 must appear in rising
        // order and not merely somewhere in the text.
        size_t next = err.find("MTS: starting level " + std::to_string(level), at);
        ASSERT_NE(next, std::string::npos) << "level " << level << " in\n" << err;
        at = next;
    }
    // Idle: no level is ready, so the device thread sleeps instead of spinning.
    long before = ChildCpuTicks(sim.pid);
    sleep(2);
    long after = ChildCpuTicks(sim.pid);
    // At Linux's usual 100 ticks per second, a spinning thread would use about 200 in these two
    // seconds; 40 leaves room for timers and housekeeping.
    EXPECT_LT(after - before, 40) << "the idle simulator used CPU";
    kill(sim.pid, SIGTERM);
    ASSERT_TRUE(WaitChild(&sim, 20000));
    EXPECT_EQ(sim.exit_status, 0);
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(SimulatorProcess, HiddenRunLoadsNoWindowSystem) {
    struct Case {
        std::vector<std::string> args;
        std::vector<const char*> absent;
    } cases[] = {
        // The window side is never loaded.
        {{"/hi", "/PS"}, {"libfltk", "libfontconfig", "libfreetype", "libXft"}},
        // Without sound not even the sound system, which brings X11 along.
        {{"/HI", "/B", "/PS"}, {"libfltk", "libfontconfig", "libfreetype", "libXft", "libSDL2", "libX11", "libxcb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ChildProcess sim = Start(c.args);
        ASSERT_TRUE(WaitForText(sim.stderr_path, "MTS: all levels started", 20000)) << ReadFile(sim.stderr_path);
        // The maps list each library in the process, including those loaded at run time with
        // dlopen, which the program's own link list would not show.
        const std::string maps = ReadFile("/proc/" + std::to_string(sim.pid) + "/maps");
        for (const char* library : c.absent) EXPECT_EQ(maps.find(library), std::string::npos) << library;
        // Proves that the maps were really read; with an empty text, the checks for absent
        // libraries would pass as well.
        EXPECT_NE(maps.find("/OSHandheldDatatac.so"), std::string::npos);
        kill(sim.pid, SIGTERM);
        // The runs share one directory, so each has to end before the next starts.
        ASSERT_TRUE(WaitChild(&sim, 20000));
        EXPECT_EQ(sim.exit_status, 0);
    }
    // The image keeps the build's own name.
    EXPECT_EQ(ReadFile(dir.File("FSHandheldDatatac.dmp")).size(), 6080u * 1024);
}

// Each build starts; the handheld's System task sets up its LED on the way
// (the pager has none).
TEST_F(SimulatorProcess, EveryOsBuildStarts) {
    for (const char* build : {"HandheldDatatac", "PagerDatatac", "HandheldMobitex", "PagerMobitex"}) {
        ChildProcess sim = Start({"--os", build, "/HI", "/PS"});
        ASSERT_TRUE(WaitForText(sim.stderr_path, "MTS: all levels started", 20000)) << build;
        // rfind with position 0 can match only at the start, so this asks whether the name begins
        // with Handheld.
        const bool handheld = std::string(build).rfind("Handheld", 0) == 0;
        // Comparing the two truth values checks both ways: handhelds must print the line and
        // pagers must not.
        EXPECT_EQ(ReadFile(sim.stderr_path).find("LED: blinks 250 ms on, 3000 ms off; off\n") != std::string::npos,
                  handheld)
            << build;
        // SIGINT instead of the SIGTERM of the other tests; it must lead to the same orderly end.
        kill(sim.pid, SIGINT);
        ASSERT_TRUE(WaitChild(&sim, 20000)) << build;
        EXPECT_EQ(sim.exit_status, 0) << build;
    }
}

// The log keeps one box per line by writing a line break inside a box as a backslash and an n.
// That is why the /F text, which ends in a break of its own, has both. The boxes follow the order
// of the arguments, and "/my option" must arrive as one argument despite its blank.
TEST_F(SimulatorProcess, RefusedOptionsShowTheirBoxesAndTheSimulatorStillRuns) {
    ChildProcess sim = Start({"/HI", "/PS", "/Q", "/F1000", "/my option"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "MTS: all levels started", 20000));
    kill(sim.pid, SIGTERM);
    ASSERT_TRUE(WaitChild(&sim, 20000));
    EXPECT_EQ(sim.exit_status, 0);
    EXPECT_EQ(ReadFile(boxes),
              "ORO Simulator|Command line argument not understood:\\n/Q\n"
              "ORO Simulator|Command not understood. Valid options for /F<size> are: 512, 1024, 2048, 3008, 4096, "
              "5056, 6080, and 8128\\n\n"
              "ORO Simulator|Command line argument not understood:\\n/my option\n");
}

// A module that cannot be found must not stop the next one from loading, and it is reported
// without a box. The search for hello.so makes sure that the module that did load is not reported
// too.
TEST_F(SimulatorProcess, AModuleNameThatMatchesNothingIsNamedOnTheDebuggerOutput) {
    ChildProcess sim = Start({"/HI", "/PS", "helo.so", BinDir() + "/hello.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "Hello: Hello from the device!", 20000)) << ReadFile(sim.stderr_path);
    kill(sim.pid, SIGTERM);
    ASSERT_TRUE(WaitChild(&sim, 20000));
    std::string err = ReadFile(sim.stderr_path);
    EXPECT_NE(err.find("No module file matches helo.so in " + dir.path + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("No module file matches hello.so"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(SimulatorProcess, AnOrderlyQuitLeavesNoDebugChannelBehind) {
    // The pid keeps test runs at the same time from sharing a channel, and the blanks check that
    // such names work.
    const std::string name = "oro end " + std::to_string(getpid());
    // Started directly because Start has no way to pass the additional variable; the pid therefore
    // has to be recorded by hand.
    ChildProcess sim = StartChild(BinDir() + "/orosim", {"/HI", "/PS"},
                                  {"ORO_DEBUG=1", "ORO_BOX_LOG=" + boxes, "ORO_DEBUG_CHANNEL=" + name}, dir.path,
                                  dir.path);
    started.push_back(sim.pid);
    ASSERT_TRUE(WaitForText(sim.stderr_path, "MTS: all levels started", 20000)) << ReadFile(sim.stderr_path);
    // One shared memory object and two named semaphores, which Linux keeps in /dev/shm with the
    // prefix "sem.". They must be seen during the run, or their absence afterwards would prove
    // nothing.
    for (const std::string& object : {name, "sem.2Event" + name, "sem.Event" + name})
        EXPECT_EQ(access(("/dev/shm/" + object).c_str(), F_OK), 0) << object << " while it runs";
    kill(sim.pid, SIGTERM);
    ASSERT_TRUE(WaitChild(&sim, 20000));
    EXPECT_EQ(sim.exit_status, 0);
    for (const std::string& object : {name, "sem.2Event" + name, "sem.Event" + name})
        EXPECT_NE(access(("/dev/shm/" + object).c_str(), F_OK), 0) << object << " after the quit";
}

// No signal is sent: the launcher has to end by itself, with status 2.
TEST_F(SimulatorProcess, UnknownOsBuildIsRefusedByTheLauncher) {
    ChildProcess sim = Start({"--os", "Toaster"});
    ASSERT_TRUE(WaitChild(&sim, 10000));
    EXPECT_EQ(sim.exit_status, 2);
    EXPECT_NE(ReadFile(sim.stderr_path).find("unknown OS build 'Toaster'"), std::string::npos);
}

}  // namespace
