// Mobitex simulators as users run them: several orosim processes, each with
// its own MAN, in one simulation directory, with the MpakPeer application.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <deque>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {
constexpr int kWaitMs = 20000;

struct MobitexProcesses : ::testing::Test {
    TempDir dir;
    std::deque<ChildProcess> sims;  // references to its elements stay valid

    // A simulator with its MAN, the application's settings and the network's
    // waits at delay percent of a real network's.
    ChildProcess& Start(int man, std::vector<std::string> env, int delay = 2, const std::string& build = "HandheldMobitex") {
        std::string logs = dir.File("log" + std::to_string(man) + "_" + std::to_string(sims.size()));
        mkdir(logs.c_str(), 0755);
        env.push_back("ORO_BOX_LOG=" + logs + "/boxes.log");
        env.push_back("ORO_NETSIM_DELAY_PERCENT=" + std::to_string(delay));
        sims.push_back(StartChild(BinDir() + "/orosim",
                                  {"--os", build, "/HI", "/N", "/RSIM=" + std::to_string(man), "/RDIR=" + dir.path + "/net",
                                   BinDir() + "/testmods/mpakpeer.so"},
                                  env, logs, logs));
        return sims.back();
    }
    void SetUp() override { mkdir(dir.File("net").c_str(), 0755); }
    void TearDown() override {
        for (ChildProcess& s : sims) {
            kill(s.pid, SIGTERM);
            if (!WaitChild(&s, 10000)) KillChild(&s);
        }
    }
    static bool Says(const ChildProcess& s, const std::string& text, int ms = kWaitMs) {
        return WaitForText(s.stderr_path, "MpakPeer: " + text, ms);
    }
    static int Count(const ChildProcess& s, const std::string& text) {
        std::string log = ReadFile(s.stderr_path);
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    // Waits until a simulator with that MAN holds its presence in the directory.
    bool Present(int man, int ms = kWaitMs) {
        char name[32];
        snprintf(name, sizeof name, "net/%08d.man", man);
        for (int waited = 0; waited < ms; waited += 10) {
            if (access(dir.File(name).c_str(), F_OK) == 0) return true;
            usleep(10000);
        }
        return false;
    }
    static std::string Boxes(const ChildProcess& s) { return ReadFile(s.stderr_path.substr(0, s.stderr_path.rfind('/')) + "/boxes.log"); }
};
}  // namespace

TEST_F(MobitexProcesses, TwoSimulatorsMessageEachOtherBothWays) {
    ChildProcess& b = Start(1002, {"MPAK_ECHO=1"});
    ASSERT_TRUE(Present(1002)) << ReadFile(b.stderr_path);
    ChildProcess& a = Start(1001, {"MPAK_PEER=1002", "MPAK_COUNT=2"});
    EXPECT_TRUE(Says(b, "rx 1001 t0 m0")) << ReadFile(b.stderr_path);
    EXPECT_TRUE(Says(b, "rx 1001 t0 m1"));
    EXPECT_TRUE(Says(a, "rx 1002 t0 re:m0")) << ReadFile(a.stderr_path);
    EXPECT_TRUE(Says(a, "rx 1002 t0 re:m1"));
    EXPECT_TRUE(Says(a, "sent 0"));
    EXPECT_EQ(Boxes(a), "");
}

TEST_F(MobitexProcesses, ThreeSimulatorsInOneDirectory) {
    // Each sends a second after its start, and again half a second after
    // the network returns it while its addressee is not up yet.
    ChildProcess& a = Start(2001, {"MPAK_PEER=2002", "MPAK_START=100", "MPAK_RESEND=50"});
    ChildProcess& b = Start(2002, {"MPAK_PEER=2003", "MPAK_START=100", "MPAK_RESEND=50"}, 2, "PagerMobitex");
    ChildProcess& c = Start(2003, {"MPAK_PEER=2001", "MPAK_START=100", "MPAK_RESEND=50"});
    EXPECT_TRUE(Says(a, "rx 2003 t0 m0")) << ReadFile(a.stderr_path);
    EXPECT_TRUE(Says(b, "rx 2001 t0 m0")) << ReadFile(b.stderr_path);
    EXPECT_TRUE(Says(c, "rx 2002 t0 m0")) << ReadFile(c.stderr_path);
}

TEST_F(MobitexProcesses, AnAbsentAddresseeSendsTheMpakBack) {
    ChildProcess& a = Start(3001, {"MPAK_PEER=3999"});
    EXPECT_TRUE(Says(a, "sent 0")) << ReadFile(a.stderr_path);
    EXPECT_TRUE(Says(a, "rx 3001 t3 m0")) << "returned: traffic state 3\n" << ReadFile(a.stderr_path);
}

TEST_F(MobitexProcesses, AFullInboxSendsTheMpakBack) {
    // The addressee polls its inbox at the real period (every 10 s), the
    // sender's network is fast: the eleventh MPAK finds ten waiting.
    Start(4002, {}, 100);
    ASSERT_TRUE(Present(4002));
    ChildProcess& a = Start(4001, {"MPAK_PEER=4002", "MPAK_COUNT=11"}, 1);
    EXPECT_TRUE(Says(a, "rx 4001 t5 m10")) << "the eleventh comes back, inbox full\n" << ReadFile(a.stderr_path);
}

TEST_F(MobitexProcesses, ASecondInstanceWithTheSameManIsTold) {
    ChildProcess& a = Start(5001, {});
    ASSERT_TRUE(Present(5001));
    ChildProcess& b = Start(5001, {});
    std::string box = "Device Error|Sharing violation\\nA simulation with MAN 5001 may already be running\n";
    bool told = false;
    for (int i = 0; i < 400 && !told; ++i) {
        told = Boxes(b) == box;
        if (!told) usleep(50000);
    }
    EXPECT_TRUE(told) << Boxes(b);
    EXPECT_EQ(Boxes(a), "");
}

TEST_F(MobitexProcesses, APosackToOneselfIsDeliveredOnce) {
    ChildProcess& a = Start(6001, {"MPAK_PEER=6001", "MPAK_POSACK=1"});
    ASSERT_TRUE(Says(a, "rx 6001 t0 m0")) << ReadFile(a.stderr_path);
    ASSERT_TRUE(Says(a, "sent 0"));
    // Time for a second one to come, at the test's network speed.
    usleep(1500000);
    EXPECT_EQ(Count(a, "rx 6001"), 1);
}
