// A new project end to end: scaffold makes it, cmake configures and builds it
// against an SDK folder assembled from this build (with the stand-ins for
// Facet32 and Carrow), and the simulator starts the module it builds.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scaffold_util.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace scaffold_test;

// The bytes of a bitmap-definition text's picture stored in bands of 8 rows,
// in hex, as the Carrow stand-in reports them.
std::string BandBytesOfDef(const std::string& def) {
    std::vector<std::string> rows;
    int width = 0;
    std::size_t pos = 0;
    while (pos < def.size()) {
        std::size_t end = def.find("\r\n", pos);
        if (end == std::string::npos) break;
        std::string line = def.substr(pos, end - pos);
        pos = end + 2;
        if (line.rfind("Width=", 0) == 0) width = std::stoi(line.substr(6));
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            rows.push_back(line.substr(1, line.size() - 2));
    }
    std::string hex;
    const char* digits = "0123456789abcdef";
    for (std::size_t band = 0; band * 8 < rows.size(); ++band) {
        for (int x = 0; x < width; ++x) {
            int value = 0;
            for (std::size_t bit = 0; bit < 8 && band * 8 + bit < rows.size(); ++bit)
                if (rows[band * 8 + bit][x] == 'x') value |= 1 << bit;
            hex += digits[value >> 4];
            hex += digits[value & 15];
        }
    }
    return hex;
}

// The hex of every "Carrow: bits" line, joined.
std::string ReportedBits(const std::string& log) {
    std::string bits;
    const std::string tag = "Demo: Carrow: bits ";
    for (std::size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
        std::size_t end = log.find('\n', at);
        bits += log.substr(at + tag.size(), end - at - tag.size());
    }
    return bits;
}

struct Case {
    const char* sdk;  // the SDK folder's name, as typed
    const char* network;
    const char* launch;
    const char* generator;
    std::vector<std::string> configurations;  // built in turn; the first alone with a one-configuration generator
    std::vector<std::string> os;              // options that pick the OS build
    std::vector<std::string> started;         // lines of the module's task, by configuration
};

TEST(ScaffoldProject, BuildsAndStartsInTheSimulator) {
    const Case cases[] = {
        {"sdk", "mobitex", "persist", "Ninja", {"Debug"}, {"--mobitex"}, {"Demo: Carrow: application Demo, 0 3"}},
        {"sdk folder/",  // a blank and the separator typed
         "datatac",
         "exit",
         "Ninja Multi-Config",
         {"Debug", "Release"},
         {},
         {"Demo: Carrow: function, stack 8192, 0 3", "Demo: Carrow: function, stack 2000, 0 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.network) + " " + c.launch);
        TempDir dir;
        std::string sdk = dir.File(c.sdk), project = dir.File("Demo"), build = dir.File("Demo/build");
        MakeSdkFolder(sdk, std::string(c.network));
        fs::create_directories(dir.File("config"));
        RunResult made = RunScaffold({"--network", c.network, "--sdk", sdk, "--launch", c.launch, "Demo"}, "", dir.path,
                                     dir.File("config"));
        ASSERT_EQ(made.status, 0) << made.err;

        RunResult configured =
            RunProgram(SCAFFOLD_CMAKE, {"-S", project, "-B", build, "-G", c.generator}, "", {}, dir.path);
        ASSERT_EQ(configured.status, 0) << configured.out << configured.err;

        for (std::size_t i = 0; i < c.configurations.size(); ++i) {
            const std::string& config = c.configurations[i];
            SCOPED_TRACE(config);
            RunResult built = RunProgram(SCAFFOLD_CMAKE, {"--build", build, "--config", config}, "", {}, dir.path);
            ASSERT_EQ(built.status, 0) << built.out << built.err;
            // Bitmap.h is made once, for every configuration.
            if (i == 0) {
                EXPECT_NE(built.out.find("Create bitmap.h from bitmap.bmp"), std::string::npos) << built.out;
            }
            EXPECT_EQ((built.out + built.err).find("arning"), std::string::npos) << built.out << built.err;
            std::string module = build + "/" + config + "/Demo.so";
            ASSERT_TRUE(fs::exists(module));

            std::string run = dir.File("run-" + config);
            fs::create_directories(run);
            std::vector<std::string> args = c.os;
            args.insert(args.end(), {"/HI", "/N", module});
            ChildProcess sim = StartChild(BinDir() + "/orosim", args, {"ORO_DEBUG=1"}, run, dir.path);
            bool shown = WaitForText(sim.stderr_path, "Demo: Facet32: showing \"Demo Application\"", 30000);
            std::string log = ReadFile(sim.stderr_path);
            EXPECT_TRUE(shown) << log;
            EXPECT_NE(log.find("Loaded app \"Demo.so\""), std::string::npos) << log;
            EXPECT_NE(log.find(c.started[i] + "\nDemo: Carrow: picture 16x16 kind 0\n"), std::string::npos) << log;
            EXPECT_NE(log.find("Demo: Facet32: engine started\n"), std::string::npos) << log;
            EXPECT_EQ(ReportedBits(log), BandBytesOfDef(ReadWholeFile(project + "/bitmap.def"))) << log;

            kill(sim.pid, SIGTERM);
            bool ended = WaitChild(&sim, 20000);
            if (!ended) KillChild(&sim);
            EXPECT_TRUE(ended);
            EXPECT_EQ(sim.exit_status, 0) << ReadFile(sim.stderr_path);
        }
    }
}

}  // namespace
