// Applications built against a model's forwarding library, run as a user
// runs them: on that model's Mobitex build, on a build they were not made
// for, with an import the library lacks, and with the library beside them
// in their folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "os/kernel/ctype.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kMods = FORWARDER_MODULES;

// The module's digest of a class function's answers (modules/kapp.c).
unsigned Answers(int (*fn)(int)) {
    unsigned h = 2166136261u;
    for (int c = -1; c <= 255; ++c) {
        unsigned v = unsigned(fn(c));
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= 16777619u;
        }
    }
    return h;
}

struct ClassFunction {
    const char* name;
    int (*device)(int);
    int (*host)(int);
};
const ClassFunction kClassFunctions[] = {
    {"isalnum", OsIsAlnum, isalnum}, {"isalpha", OsIsAlpha, isalpha},    {"iscntrl", OsIsCntrl, iscntrl},
    {"isdigit", OsIsDigit, isdigit}, {"isgraph", OsIsGraph, isgraph},    {"islower", OsIsLower, islower},
    {"isprint", OsIsPrint, isprint}, {"ispunct", OsIsPunct, ispunct},    {"isspace", OsIsSpace, isspace},
    {"isupper", OsIsUpper, isupper}, {"isxdigit", OsIsXdigit, isxdigit}, {"tolower", OsToLower, tolower},
    {"toupper", OsToUpper, toupper},
};

struct ForwarderRuns : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    ChildProcess Start(const std::string& build, const std::vector<std::string>& modules,
                       std::vector<std::string> env = {}) {
        std::vector<std::string> args = {"--os", build, "/HI"};
        args.insert(args.end(), modules.begin(), modules.end());
        env.push_back("ORO_BOX_LOG=" + boxes);
        return StartChild(BinDir() + "/orosim", args, env, dir.path, dir.path);
    }
    void Quit(ChildProcess* sim) {
        kill(sim->pid, SIGTERM);
        ASSERT_TRUE(WaitChild(sim, 20000));
        EXPECT_EQ(sim->exit_status, 0);
    }
};

TEST_F(ForwarderRuns, AnApplicationRunsOnItsModelsMobitexBuildThroughTheLibrary) {
    // The device's classes are not the host's: the digests tell them apart.
    bool differs = false;
    for (const ClassFunction& f : kClassFunctions) differs = differs || Answers(f.device) != Answers(f.host);
    ASSERT_TRUE(differs);
    char own[128];
    snprintf(own, sizeof own, "Kapp: own _isctype %x, _pctype %x\n", OsIsCtype(0xE9, kCharLower), g_os_pctype[0xE9]);

    for (const char* build : {"HandheldMobitex", "PagerMobitex"}) {
        SCOPED_TRACE(build);
        const std::string module = kMods + (build[0] == 'H' ? "/kapp_pagerk3.so" : "/kapp_pagerk2.so");
        ChildProcess sim = Start(build, {module}, {"ORO_TRACE=1"});
        ASSERT_TRUE(WaitForText(sim.stderr_path, "Kapp: kapp done", 20000)) << ReadFile(sim.stderr_path);
        Quit(&sim);
        const std::string err = ReadFile(sim.stderr_path);
        std::vector<std::string> expected = {"Kapp: kapp starts, task 1\n", "trace ABC:51\n"};
        for (const ClassFunction& f : kClassFunctions) {
            char line[64];
            snprintf(line, sizeof line, "Kapp: answers %s %08x\n", f.name, Answers(f.device));
            expected.push_back(line);
        }
        expected.push_back("Kapp: own memmove aabcdf\n");
        expected.push_back(own);
        size_t at = 0;
        for (const std::string& line : expected) {
            const size_t next = err.find(line, at);
            ASSERT_NE(next, std::string::npos) << "'" << line << "' in order in\n" << err;
            at = next;
        }
        EXPECT_EQ(ReadFile(boxes), "");
    }
}

// The host loader refuses a module whose imports the library or the running
// OS build cannot give; the simulator runs on with the other modules.
TEST_F(ForwarderRuns, TheHostLoaderRefusesWhatTheLibraryCannotGive) {
    struct Case {
        const char* what;
        const char* build;
        const char* module;
        const char* reason;
    };
    const Case cases[] = {
        {"the pager's library has no OroSetLed", "PagerMobitex", "setled_pagerk2.so", "undefined symbol: OroSetLed"},
        {"the handheld's library on a DataTAC build", "HandheldDatatac", "kapp_pagerk3.so",
         "OSHandheldMobitex.so: cannot open shared object file"},
        {"the pager's library on the handheld", "HandheldMobitex", "kapp_pagerk2.so",
         "OSPagerMobitex.so: cannot open shared object file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(boxes.c_str());
        const std::string module = kMods + "/" + c.module;
        // A module that loads beside it shows the device goes on.
        const bool pager = std::string(c.build) == "PagerMobitex";
        const std::string other = pager ? kMods + "/kapp_pagerk2.so" : BinDir() + "/testmods/ping.so";
        ChildProcess sim = Start(c.build, {module, other});
        const char* running = pager ? "Kapp: kapp done" : "Ping: ping starts";
        ASSERT_TRUE(WaitForText(sim.stderr_path, running, 20000)) << ReadFile(sim.stderr_path);
        Quit(&sim);
        const std::string log = ReadFile(boxes);
        EXPECT_EQ(log.rfind(std::string("Loading error|Unable to open ") + c.module + "\\n", 0), 0u) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one box only: " << log;
    }
}

// A K-model library that a module brings in from its own folder is not
// one of the dependencies the load-order check warns about; a plain library
// that comes in that way is.
TEST_F(ForwarderRuns, TheLoadOrderCheckLeavesTheModelLibrariesAlone) {
    struct Case {
        const char* build;
        const char* module;
        const char* library;
        const char* running;
        const char* warning;  // nullptr: no box
    };
    const Case cases[] = {
        {"HandheldMobitex", "kapp_pagerk3.so", "pagerk3.exe", "Kapp: kapp done", nullptr},
        {"PagerMobitex", "kapp_pagerk2.so", "pagerk2.exe", "Kapp: kapp done", nullptr},
        {"HandheldDatatac", "uses_helper.so", "fwd_helper.so", "UsesHelper: helper 42",
         "/FWD_HELPER.SO' was loaded because it is required by another application."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        std::remove(boxes.c_str());
        namespace fs = std::filesystem;
        // (the check looks for the library's name anywhere in a path)
        const fs::path apps = fs::path(dir.path) / ("apps" + std::to_string(n++));
        fs::create_directories(apps);
        fs::copy_file(kMods + "/" + c.module, apps / c.module);
        const std::string library = std::string(c.library).find(".exe") != std::string::npos
                                        ? BinDir() + "/" + c.library
                                        : kMods + "/" + c.library;
        fs::copy_file(library, apps / c.library);
        // The library is found in the module's folder.
        ChildProcess sim = Start(c.build, {(apps / c.module).string()}, {"LD_LIBRARY_PATH=" + apps.string()});
        ASSERT_TRUE(WaitForText(sim.stderr_path, c.running, 20000)) << ReadFile(sim.stderr_path);
        Quit(&sim);
        const std::string log = ReadFile(boxes);
        if (c.warning)
            EXPECT_TRUE(log.rfind("Pager Error|'", 0) == 0 && log.find(c.warning) != std::string::npos) << log;
        else EXPECT_EQ(log, "");
    }
}

}  // namespace
