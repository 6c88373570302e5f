// Application modules as a user runs them: named on the orosim command line.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
