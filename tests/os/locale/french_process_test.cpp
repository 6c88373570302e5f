// The French module as a user meets it: named on the simulator's command
// line, with Facet32 (here the stand-in) where the dynamic loader finds it.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "os/locale/french/french_tables.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

// What the stand-in logs for the locales up to and including the one whose
// registration it refuses (refused: 1-13; 0 for none).
std::string ExpectedLog(int refused) {
    std::string log;
    for (const FrenchLocaleTexts& l : kFrenchLocales) log += "1060 " + std::string(l.name) + " 1 1\n";
    for (size_t i = 0; i < kFrenchLocaleCount; ++i) {
        const FrenchLocaleTexts& l = kFrenchLocales[i];
        std::string name = l.name;
        log += "1078 " + name + " first=" + (l.strings[1] ? l.strings[1] : "(none)") + "\n";
        if (l.lists) log += "1077 " + name + " entry0=null\n";
        bool refuse = int(i) + 1 == refused;
        log += "1075 " + name + " -> " + (refuse ? "0" : "1") + "\n";
        if (refuse) break;
    }
    return log;
}

struct French : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    std::string facet_log = dir.File("facet32.log");
    std::string module = BinDir() + "/French.so";
    std::string probe = BinDir() + "/testmods/french_probe.so";
    ChildProcess sim;

    void Start(std::vector<std::string> env, std::vector<std::string> modules) {
        env.push_back("ORO_BOX_LOG=" + boxes);
        env.push_back("FACET32_LOG=" + facet_log);
        modules.insert(modules.begin(), "/HI");
        sim = StartChild(BinDir() + "/orosim", modules, env, dir.path, dir.path);
    }
    void TearDown() override { KillChild(&sim); }
    void Quit() {
        kill(sim.pid, SIGTERM);
        ASSERT_TRUE(WaitChild(&sim, 20000));
        EXPECT_EQ(sim.exit_status, 0);
    }
    std::string Errors() const { return ReadFile(sim.stderr_path); }
};

TEST_F(French, TaskRegistersTheThirteenLocalesInOrderAndEnds) {
    Start({"LD_LIBRARY_PATH=" FACET32_STANDIN_DIR}, {module, probe});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "Probe: French ended", 20000)) << Errors();
    Quit();
    std::string err = Errors();
    EXPECT_NE(err.find("Loaded app \"French.so\""), std::string::npos) << err;
    // The French task yields before it registers: the probe, started after
    // it, first sees the thirteen locales built and none registered.
    EXPECT_NE(err.find("Probe: start: 13 made, 0 registered\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Probe: French ended, 13 registered\n"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(facet_log), ExpectedLog(0));
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(French, ARefusedLocaleStopsTheDeviceWithItsName) {
    Start({"LD_LIBRARY_PATH=" FACET32_STANDIN_DIR, "FACET32_REFUSE=4"}, {module});
    ASSERT_TRUE(WaitForText(sim.stderr_path, "Unable to register French Dunlow Locale", 20000)) << Errors();
    // The first three stay registered; nothing is registered after the refusal.
    EXPECT_EQ(ReadFile(facet_log), ExpectedLog(4));
    Quit();
    EXPECT_NE(Errors().find("Device Error 100: Unable to register French Dunlow Locale\n"), std::string::npos)
        << Errors();
    std::string shown = ReadFile(boxes);
    if (!shown.empty()) {
        EXPECT_NE(shown.find("Unable to register French Dunlow Locale"), std::string::npos) << shown;
    }
}

TEST_F(French, WithoutFacet32TheModuleIsNotLoaded) {
    Start({"LD_LIBRARY_PATH="}, {module});
    ASSERT_TRUE(WaitForText(boxes, "Facet32.so", 20000)) << Errors();
    Quit();
    std::string shown = ReadFile(boxes);
    EXPECT_EQ(shown.rfind("Loading error|Unable to open French.so\\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("Facet32.so: cannot open shared object file"), std::string::npos) << shown;
    EXPECT_EQ(ReadFile(facet_log), "");
}

}  // namespace
