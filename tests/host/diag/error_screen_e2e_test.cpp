// The device error screen of a running simulator, its keys given through
// the debug link (the window's keys go the same way, to level 0), and the
// crash dump it writes read back with orodump.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/host/diag/diag_sim.h"

namespace {

constexpr int kWait = 20000;

std::string RunOrodump(const DiagSim& s, const std::string& image, int* status) {
    ChildProcess d = StartChild(BinDir() + "/orodump", {image}, {}, s.dir.path, s.dir.path);
    if (!WaitChild(&d, kWait)) {
        KillChild(&d);
        *status = -1;
        return "";
    }
    *status = d.exit_status;
    return ReadFile(d.stdout_path) + ReadFile(d.stderr_path);
}

void Key(DiagSim& s, char letter) { s.Command('k', std::string(1, letter)); }

TEST(ErrorScreen, ResetsOnRAfterDWroteTheCrashDumpThatOrodumpReads) {
    DiagSim s;
    ASSERT_TRUE(s.Start({"/N"}, "fail")) << s.Err();
    ASSERT_TRUE(s.WaitErr("Device Error 100: x\n  in task 1 (DiagApp)")) << s.Err();
    for (char c : std::string("INFO")) Key(s, c);
    Key(s, 'D');
    // The link state: 2 (fatal), then the failing task's index and name.
    s.peer.SendFrame(0x938, {});
    Bytes name = s.peer.RecordWhere(
        [](const Bytes& r) { return r.size() == 11 && std::string(r.begin() + 4, r.end()) == "DiagApp"; }, kWait);
    EXPECT_FALSE(name.empty());
    Key(s, 'R');
    EXPECT_EQ(s.Finish(), 2) << s.Err();
    EXPECT_NE(ReadFile(s.boxes).find("Pager Reset|"), std::string::npos);

    int status = 0;
    std::string out = RunOrodump(s, s.dir.File("FSHandheldDatatac.dmp"), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Tarn 2.5.5, built "), std::string::npos) << out;
    EXPECT_NE(out.find("recent trace records ("), std::string::npos) << out;
    // The dumps that follow the recent records: the kernel's and the tasks'.
    EXPECT_EQ(out.find("kernel and task dumps (0 records)"), std::string::npos) << out;
}

TEST(ErrorScreen, TheTrackwheelResetsToo) {
    DiagSim s;
    ASSERT_TRUE(s.Start({"/N", "--pager"}, "fail")) << s.Err();
    ASSERT_TRUE(s.WaitErr("Device Error 100")) << s.Err();
    s.Command('r', "+");
    EXPECT_EQ(s.Finish(), 2) << s.Err();
}

TEST(ErrorScreen, AnImageWithoutADumpIsSaidSo) {
    DiagSim s;
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    kill(s.sim.pid, SIGTERM);
    ASSERT_EQ(s.Finish(), 0);
    int status = 0;
    std::string out = RunOrodump(s, s.dir.File("FSHandheldDatatac.dmp"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("no crash dump"), std::string::npos) << out;
    out = RunOrodump(s, s.dir.path, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("is a directory"), std::string::npos) << out;
}

// Faults of a task: the simulator shows them on the error screen and keeps
// running until the user resets.
struct FaultCase {
    const char* action;
    const char* line;
};

TEST(ErrorScreen, TaskFaultsAreShownAndTheSimulatorLivesOn) {
    const FaultCase cases[] = {
        {"overrun", "Device fault in task 1 (DiagApp) at address 0x"},
        {"freed", ": Use of a freed heap block"},
        {"wild", "at address 0x10: Invalid memory access"},
        {"doublefree", "Device Error 41: OroFree/OroRealloc of freed pointer"},
    };
    for (const FaultCase& c : cases) {
        DiagSim s;
        ASSERT_TRUE(s.Start({"/N"}, c.action)) << s.Err();
        ASSERT_TRUE(s.WaitErr(c.line)) << c.action << "\n" << s.Err();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(s.Finish(0), -1) << c.action << ": the simulator ended\n" << s.Err();
        EXPECT_EQ(s.Err().find("still running"), std::string::npos) << c.action;
        Key(s, 'R');
        EXPECT_EQ(s.Finish(), 2) << c.action << "\n" << s.Err();
    }
    // The overrun's line names the fault of the block past its end.
    DiagSim s;
    ASSERT_TRUE(s.Start({"/N"}, "overrun")) << s.Err();
    EXPECT_TRUE(s.WaitErr(": Access past the end of a heap block")) << s.Err();
}

}  // namespace
