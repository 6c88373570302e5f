// Each OS build exports the device API and nothing of its inside: every
// name in its dynamic symbol table is a slot of DEVAPI.EXE's slot table or
// one of the few other names the host program, DEVAPI.EXE and applications
// look up; no test fake, no C++ name but the embedding interface's type.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "tests/support/elf_file.h"
#include "tests/support/process.h"

namespace {

// The exports that are not slots.
const std::set<std::string> kOtherExports = {
    // The host program's entry, and the boxes DEVAPI.EXE shows.
    "StartSimulation", "SimHostBox",
    // The C support applications bind to.
    "_isctype", "_purecall", "_stricmp", "__cxa_pure_virtual", "isalnum", "isalpha", "iscntrl", "isdigit", "isgraph",
    "islower", "isprint", "ispunct", "isspace", "isupper", "isxdigit", "strtol", "strtoul", "tolower", "toupper",
    // The object creation and release the allocation operators of
    // applications reach through DEVAPI.EXE.
    "OsObjectCreate", "OsObjectRelease",
    // The type of the interface an embedding host implements.
    "_ZTI16HostParentWindow", "_ZTS16HostParentWindow",
    // Defined by the linker.
    "__bss_start", "_edata", "_end"};

std::set<std::string> SlotNames() {
    std::ifstream f(SourceDir() + "/apilib/devapi/slots.def");
    std::set<std::string> names;
    const std::regex slot(R"(^ORO_SLOT\(\d+, (\w+)\))");
    std::smatch m;
    for (std::string line; std::getline(f, line);)
        if (std::regex_search(line, m, slot)) names.insert(m[1]);
    return names;
}

// The defined dynamic symbols of a library, each with its version node.
std::map<std::string, std::string> ExportVersions(const std::string& library) {
    ElfFile elf;
    EXPECT_TRUE(elf.Load(library)) << library;
    std::map<std::string, std::string> names;
    for (const ElfDynamicSymbol& s : elf.DynamicSymbols())
        if (s.defined && !s.version_node) names[s.name] = s.version;
    return names;
}

std::set<std::string> Exports(const std::string& library) {
    std::set<std::string> names;
    for (const auto& [name, version] : ExportVersions(library)) names.insert(name);
    return names;
}

TEST(OsExports, EachBuildExportsTheDeviceApiOnly) {
    const std::set<std::string> slots = SlotNames();
    ASSERT_GT(slots.size(), 100u);
    // Each build and its twin without the window.
    for (const char* folder : {"/", "/headless/"})
    for (const char* build : {"HandheldDatatac", "PagerDatatac", "HandheldMobitex", "PagerMobitex"}) {
        SCOPED_TRACE(std::string(folder) + build);
        const std::set<std::string> names = Exports(BinDir() + folder + "OS" + build + ".so");
        std::string unexpected;
        for (const std::string& n : names)
            if (!slots.count(n) && !kOtherExports.count(n)) unexpected += n + " ";
        EXPECT_EQ(unexpected, "");
        for (const char* needed : {"StartSimulation", "SimHostBox", "OroCatastrophicAPIFailure", "PrintFun"})
            EXPECT_TRUE(names.count(needed)) << needed;
        const bool handheld = std::string(build).rfind("Handheld", 0) == 0;
        EXPECT_EQ(names.count("OroSetLed"), handheld ? 1u : 0u) << "only the handheld has the LED";
    }
}

// The forwarding libraries name the OS build's symbols by this version, so
// that a forwarder reaches the OS build's function and not its own export
// of the same name.
TEST(OsExports, EveryExportCarriesTheBuildsVersionNode) {
    for (const char* build : {"HandheldDatatac", "PagerDatatac", "HandheldMobitex", "PagerMobitex"}) {
        SCOPED_TRACE(build);
        std::string unversioned;
        for (const auto& [name, version] : ExportVersions(BinDir() + "/OS" + build + ".so"))
            if (version != "ORO_OS_1.0") unversioned += name + " ";
        EXPECT_EQ(unversioned, "");
    }
}

}  // namespace
