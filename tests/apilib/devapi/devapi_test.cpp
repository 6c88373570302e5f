#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using MapFn = void* (*)(const char*, uint32_t*);
using UnmapFn = uint32_t (*)();
using SlotFn = long (*)(long, long, long, long, long, long);

// Each name completes a library file name in Fake, and Unbound looks for "Datatac" and "Pager" in
// it.
const char* const kBuilds[] = {"HandheldDatatac", "PagerDatatac", "HandheldMobitex", "PagerMobitex"};

// The slots each build leaves unbound (besides the four hidden stubs).
std::set<std::string> Unbound(const std::string& build) {
    std::set<std::string> mobitex = {"RadioCancelSendMpak", "RadioGetMpak", "RadioRequestSkipnum", "RadioSendMpak",
                                     "RadioChangeNetworksMobitex"};
    std::set<std::string> datatac = {"RadioGetSdu", "RadioSendSdu", "RadioChangePowerSave", "RadioCancelSendSdu",
                                      "RadioChangeNetworksDataTAC"};
    std::set<std::string> pager = {"PeripheralStatusControl", "PeripheralPowerSupply", "PeripheralUnregister",
                                   "PeripheralGetOwner", "PeripheralGetId", "PeripheralRegister",
                                   "OroConfigureLEDs", "OroSetLed"};
    std::set<std::string> out = {"RadioRoamNow"};
    // The sets add up: PagerDatatac leaves 1 + 5 + 8 = 14 names unbound, HandheldMobitex 1 + 5 =
    // 6.
    if (build.find("Datatac") != std::string::npos) out.insert(mobitex.begin(), mobitex.end());
    else out.insert(datatac.begin(), datatac.end());
    if (build.find("Pager") == 0) out.insert(pager.begin(), pager.end());
    return out;
}

std::vector<std::pair<int, std::string>> Slots() {
    std::vector<std::pair<int, std::string>> slots;
    std::string def = ReadFile(SourceDir() + "/apilib/devapi/slots.def");
    size_t at = 0;
    // The leading line break limits matches to entries at the start of a line.
    while ((at = def.find("\nORO_SLOT(", at)) != std::string::npos) {
        at += 1;
        size_t comma = def.find(',', at);
        size_t close = def.find(')', comma);
        // "ORO_SLOT(" is 9 characters long, and one space must follow the comma: "ORO_SLOT(17,
        // OroGetTicks)" gives 17 and "OroGetTicks".
        slots.emplace_back(std::stoi(def.substr(at + 9, comma - at - 9)), def.substr(comma + 2, close - comma - 2));
        at = close;
    }
    return slots;
}

struct Devapi : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    void* lib = nullptr;
    MapFn map = nullptr;
    UnmapFn unmap = nullptr;
    void SetUp() override {
        setenv("ORO_BOX_LOG", boxes.c_str(), 1);
        // The library exports C library names such as isalpha; RTLD_LOCAL keeps them from
        // resolving references in objects loaded later.
        lib = dlopen((BinDir() + "/DEVAPI.EXE").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        map = reinterpret_cast<MapFn>(dlsym(lib, "MapSimulationDLL"));
        unmap = reinterpret_cast<UnmapFn>(dlsym(lib, "UnMapSimulationDLL"));
        ASSERT_TRUE(map && unmap);
    }
    static std::string Fake(const std::string& build) { return std::string(FAKE_OS_DIR) + "/libfake_os_" + build + ".so"; }
    // Calls a slot with six different arguments, so that a handler receiving them in the wrong
    // order can be noticed. A missing export fails the test and gives 0 instead of a jump through
    // null.
    long Call(const std::string& name) {
        auto fn = reinterpret_cast<SlotFn>(dlsym(lib, name.c_str()));
        EXPECT_NE(fn, nullptr) << name;
        return fn ? fn(1, 2, 3, 4, 5, 6) : 0;
    }
};

// Call's arguments 1 to 6 weighted by rising powers of ten, negated: -654321. Two swapped
// arguments would give another number.
constexpr long kFailureChecksum = -(1 + 20 + 300 + 4000 + 50000 + 600000);

TEST_F(Devapi, EachBuildBindsTheSlotsItProvides) {
    for (const char* build : kBuilds) {
        // The log is appended to, so without this the count below would include the boxes of
        // earlier builds.
        unlink(boxes.c_str());
        ASSERT_NE(map(Fake(build).c_str(), nullptr), nullptr) << build;
        std::set<std::string> unbound = Unbound(build);
        int boxes_expected = 0;
        for (const auto& [index, name] : Slots()) {
            // This is the failure handler itself, not a slot to be checked for a bound index.
            if (name == "OroCatastrophicAPIFailure") continue;
            long got = Call(name);
            if (unbound.count(name)) {
                // The report, then the failure handler with the caller's arguments.
                EXPECT_EQ(got, kFailureChecksum) << build << " " << name;
                ++boxes_expected;
            } else {
                // A bound slot returns its own index, which exposes a slot bound to the wrong
                // function.
                EXPECT_EQ(got, index) << build << " " << name;
            }
        }
        std::string log = ReadFile(boxes);
        // Line breaks inside a box's text are logged as \n in two characters, so real line breaks
        // count boxes.
        EXPECT_EQ(size_t(std::count(log.begin(), log.end(), '\n')), size_t(boxes_expected)) << build;
    }
}

TEST_F(Devapi, UnsupportedCallReportsItsName) {
    ASSERT_NE(map(Fake("HandheldDatatac").c_str(), nullptr), nullptr);
    EXPECT_EQ(Call("RadioSendMpak"), kFailureChecksum);
    EXPECT_EQ(ReadFile(boxes),
              "OroCatastrophicAPIFailure|Unsupported API 'RadioSendMpak' was called.\\n\\nPlease click 'OK' and then "
              "type 'info' at the following RESET screen for more debugging information.\n");
}

TEST_F(Devapi, ModuleWithoutFailureHandlerIsNoOsBuild) {
    // Starts at 0 so that a nonzero value afterwards proves map stored an error.
    uint32_t error = 0;
    EXPECT_EQ(map(Fake("NotAnOs").c_str(), &error), nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(ReadFile(boxes), "Error|Unable to resolve symbol 'OroCatastrophicAPIFailure'\n");
}

TEST_F(Devapi, PathThatCannotBeLoadedFailsSilently) {
    uint32_t error = 0;
    EXPECT_EQ(map(dir.File("missing.so").c_str(), &error), nullptr);
    EXPECT_NE(error, 0u);
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(Devapi, CallBeforeAnyMappingEndsTheProcess) {
    // The call runs in a child process, whose exit leaves the test alive; the last argument is
    // matched against its standard error.
    EXPECT_EXIT(Call("OroGetTicks"), ::testing::ExitedWithCode(1), "before an OS build was mapped");
}

TEST_F(Devapi, FailedSecondMappingLeavesNothingBound) {
    ASSERT_NE(map(Fake("HandheldDatatac").c_str(), nullptr), nullptr);
    // Shows the slot was bound first, so the exit below must come from the failed second mapping.
    EXPECT_EQ(Call("OroGetTicks"), 17);
    EXPECT_EQ(map(dir.File("missing.so").c_str(), nullptr), nullptr);
    EXPECT_EXIT(Call("OroGetTicks"), ::testing::ExitedWithCode(1), "");
}

TEST_F(Devapi, UnmapUnbindsEverySlot) {
    ASSERT_NE(map(Fake("PagerMobitex").c_str(), nullptr), nullptr);
    EXPECT_EQ(Call("OroMalloc"), 20);
    EXPECT_EQ(unmap(), 0u);
    EXPECT_EXIT(Call("OroMalloc"), ::testing::ExitedWithCode(1), "");
}

TEST_F(Devapi, OwnCLibraryAnswersWithoutAnyMapping) {
    auto isalpha_fn = reinterpret_cast<int (*)(int)>(dlsym(lib, "isalpha"));
    auto toupper_fn = reinterpret_cast<int (*)(int)>(dlsym(lib, "toupper"));
    ASSERT_TRUE(isalpha_fn && toupper_fn);
    // The host's isalpha gives 0 here in the default C locale, so a nonzero answer also shows
    // whose function was called.
    EXPECT_NE(isalpha_fn(0xE9), 0);  // a Windows-1252 letter
    // In Windows-1252 the capital of 0xFF is at 0x9F, not 0x20 below it as for most accented
    // letters.
    EXPECT_EQ(toupper_fn(0xFF), 0x9F);
}

// _ctype is the 257-entry class table itself (the class of -1 first);
// _pctype and _pwctype are pointers to the class of 0 in it.
TEST_F(Devapi, ClassTablesAreExportedAsTheCLibraryHasThem) {
    const auto* table = static_cast<const uint16_t*>(dlsym(lib, "_ctype"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0);             // -1, end of file
    EXPECT_EQ(table[1 + 'A'], 0x81);    // upper case, hexadecimal digit
    // 0x04 marks a digit and 0x80 a hexadecimal digit.
    EXPECT_EQ(table[1 + '5'], 0x84);
    EXPECT_EQ(table[1 + 0xDF], 0x03);   // both cases
    EXPECT_EQ(table[1 + 0xFF], 0x02);
    for (const char* name : {"_pctype", "_pwctype"}) {
        const auto* pointer = static_cast<const uint16_t* const*>(dlsym(lib, name));
        ASSERT_NE(pointer, nullptr) << name;
        // dlsym returns the address of the pointer variable, so one dereference gives the table
        // address it holds.
        EXPECT_EQ(*pointer, table + 1) << name;
    }
    Dl_info info;
    // dladdr returns 0 on failure; otherwise it names the symbol found at the address, which must
    // be the table's own.
    ASSERT_NE(dladdr(table, &info), 0);
    EXPECT_STREQ(info.dli_sname, "_ctype");
}

}  // namespace
