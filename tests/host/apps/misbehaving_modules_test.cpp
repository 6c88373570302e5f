// What a misbehaving module or an odd file does to a run, as a user meets
// it: the run ends or goes on, the boxes say why, and the flash changes of
// the run are never lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

struct MisbehavingModules : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    std::string mods = BinDir() + "/testmods/";
    std::vector<pid_t> started;
    ChildProcess Start(std::vector<std::string> args, const std::string& cwd = "") {
        args.insert(args.begin(), "/HI");
        ChildProcess c = StartChild(BinDir() + "/orosim", args, {"ORO_DEBUG=1", "ORO_BOX_LOG=" + boxes},
                                    cwd.empty() ? dir.path : cwd, dir.path);
        started.push_back(c.pid);
        return c;
    }
    // A test that failed half way leaves no simulator behind.
    void TearDown() override {
        for (pid_t pid : started) KillIfRunning(pid);
    }
    void Quit(ChildProcess* sim) {
        kill(sim->pid, SIGTERM);
        ASSERT_TRUE(WaitChild(sim, 20000));
        EXPECT_EQ(sim->exit_status, 0);
    }
};

TEST_F(MisbehavingModules, FaultAndExitEndTheRunAndKeepItsFlashChanges) {
    struct Case {
        const char* module;
        int status;
        std::string said;  // on standard error, about the end
    } cases[] = {
        {"crash.so", 128 + SIGSEGV,
         "orosim: SIGSEGV (invalid memory access) at address 0x10 in application module " + mods +
             "crash.so (crash.so+"},
        {"quitter.so", 3, "orosim: application module " + mods + "quitter.so called exit(3): the simulator quits\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        for (int run = 0; run < 2; ++run) {
            ChildProcess sim = Start({mods + c.module});
            ASSERT_TRUE(WaitChild(&sim, 20000)) << "the run did not end";
            const std::string err = ReadFile(sim.stderr_path);
            EXPECT_EQ(sim.exit_status, c.status) << err;
            // The record the first run added is there in the second.
            EXPECT_NE(err.find(": records " + std::to_string(run) + "\n"), std::string::npos) << err;
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
            EXPECT_EQ(err.find("still here"), std::string::npos);
        }
        std::filesystem::remove(dir.File("FSHandheldDatatac.dmp"));
    }
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(MisbehavingModules, FilesThatCannotBeModulesAreRefusedBeforeLoading) {
    ASSERT_EQ(mkfifo(dir.File("fifo.so").c_str(), 0644), 0);
    // Half of a real module: its segments reach past the end.
    const std::string whole = ReadFile(mods + "ping.so");
    {
        FILE* f = fopen(dir.File("half.so").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(whole.data(), 1, whole.size() / 2, f);
        fclose(f);
    }
    ChildProcess sim =
        Start({dir.File("fifo.so"), "f*.so", dir.File("half.so"), mods + "constheader.so", mods + "notes.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "MTS: all levels started", 20000)) << ReadFile(sim.stderr_path);
    Quit(&sim);
    // Named once by its path and once matched by a pattern, the FIFO is
    // refused twice; every box names the file as found in its folder.
    EXPECT_EQ(ReadFile(boxes),
              "Loading error|Unable to open fifo.so\\nIt is a FIFO, not a file.\n"
              "Loading error|Unable to open fifo.so\\nIt is a FIFO, not a file.\n"
              "Loading error|Unable to open half.so\\nThe file is truncated: its segments reach past its end.\n"
              "Pager Error|constheader.so is not a valid Application: its OroHeader is read-only (declared const).\n");
    EXPECT_NE(ReadFile(sim.stderr_path).find("Notes: added yes"), std::string::npos) << "the rest runs";
}

TEST_F(MisbehavingModules, SigtermWhileAModuleLoadsEndsTheRunAtOnce) {
    ChildProcess sim = Start({mods + "notes.so", mods + "spinner.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "Loaded app \"notes.so\"", 20000)) << ReadFile(sim.stderr_path);
    usleep(100 * 1000);  // inside the constructor that never returns
    kill(sim.pid, SIGTERM);
    ASSERT_TRUE(WaitChild(&sim, 5000)) << "the first SIGTERM did not end the run";
    EXPECT_EQ(sim.exit_status, 0);
}

TEST_F(MisbehavingModules, DataSizesBeyondTwoGigabytesArePrintedWhole) {
    ChildProcess sim = Start({mods + "hugebss.so"});
    ASSERT_TRUE(WaitChild(&sim, 20000));
    EXPECT_EQ(sim.exit_status, 255);
    // Its .bss alone is 0xA0000000 bytes (2,684,354,560); the build adds a little.
    const std::string err = ReadFile(sim.stderr_path);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, std::regex("hugebss.so\" with data size (\\d+), total (\\d+)\n"))) << err;
    EXPECT_GE(std::stoull(m[1]), 0xA0000000ull);
    EXPECT_LT(std::stoull(m[1]), 0xA0010000ull);
    EXPECT_EQ(m[2], m[1]);
    EXPECT_NE(ReadFile(boxes).find("leave no room for the device heap"), std::string::npos);
}

TEST_F(MisbehavingModules, ModulePathsWithBlanksAndQuotesReachTheSimulatorWhole) {
    // A blank and a single quote; a leading double quote without a blank.
    std::filesystem::create_directories(dir.File("it's here"));
    std::filesystem::create_directories(dir.File("\"quoted"));
    std::filesystem::copy_file(mods + "ping.so", dir.File("it's here/ping.so"));
    std::filesystem::copy_file(mods + "pong.so", dir.File("\"quoted/pong.so"));
    ChildProcess sim = Start({"it's here/ping.so", "\"quoted/pong.so"});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "sync 1, reply 4", 20000)) << ReadFile(sim.stderr_path);
    Quit(&sim);
    EXPECT_EQ(ReadFile(boxes), "");

    // Both quote characters and a blank: the command line cannot carry it.
    ChildProcess refused = Start({"both \"'/ping.so"});
    ASSERT_TRUE(WaitChild(&refused, 20000));
    EXPECT_EQ(refused.exit_status, 2);
    EXPECT_NE(ReadFile(refused.stderr_path).find("cannot carry the argument 'both \"'/ping.so'"), std::string::npos)
        << ReadFile(refused.stderr_path);
}

}  // namespace
