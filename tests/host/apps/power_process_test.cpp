// Power off and on as a module meets it in a running simulator: the module
// switches the device off, its alarm wakes it again, and it is told both.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

struct PowerProcess : ::testing::TestWithParam<const char*> {
    TempDir dir;
    ChildProcess Start() {
        return StartChild(BinDir() + "/orosim", {"--os", GetParam(), "/HI", BinDir() + "/testmods/powertest.so"},
                          {"ORO_BOX_LOG=" + dir.File("boxes.log")}, dir.path, dir.path);
    }
};

TEST_P(PowerProcess, AnAlarmWakesTheDeviceTheModuleSwitchedOff) {
    ChildProcess sim = Start();
    ASSERT_TRUE(WaitForText(sim.stderr_path, "message 3 300", 20000)) << ReadFile(sim.stderr_path);
    kill(sim.pid, SIGTERM);
    ASSERT_TRUE(WaitChild(&sim, 20000));
    EXPECT_EQ(sim.exit_status, 0);
    const std::string err = ReadFile(sim.stderr_path);
    // Told the device goes off, then (at the alarm minute) that it is on
    // again, then the alarm.
    std::regex order(
        "PowerTest: alarm 1\\n[^]*PowerTest: power off 1\\n[^]*"
        "PowerTest: message 1 103 at 12:00:5\\d[^]*"
        "PowerTest: message 1 104 at 12:01:00[^]*"
        "PowerTest: message 3 300 at 12:01:00");
    EXPECT_TRUE(std::regex_search(err, order)) << err;
}

INSTANTIATE_TEST_SUITE_P(Models, PowerProcess, ::testing::Values("HandheldDatatac", "PagerDatatac"));

}  // namespace
