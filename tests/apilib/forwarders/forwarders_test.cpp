// The forwarding libraries as files and in the process: each exports what
// its model's Mobitex build provides of the slot table, the C support the
// OS build exports and its own few items; every forwarder is one jump
// through an entry the host loader binds to the OS build's export.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/elf_file.h"
#include "tests/support/process.h"

namespace {

constexpr const char* kOsVersion = "ORO_OS_1.0";

struct ForwardingLibrary {
    const char* file;
    const char* build;
    const char* version;
    size_t exports;              // as the library's list counts them
    std::set<int> not_provided;  // the slots the build leaves unbound
};

const ForwardingLibrary kLibraries[] = {
    {"pagerk3.exe", "HandheldMobitex", "PAGERK3_1.0", 228, {115, 116, 117, 118, 119, 120}},
    {"pagerk2.exe",
     "PagerMobitex",
     "PAGERK2_1.0",
     220,
     {115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 135, 137, 138}},
};

enum class Kind { kApi, kTrace, kClib, kOwn };

// One item of a library's export list and the names it has on this host:
// the allocation operators come in every form the compiler calls, the
// pure-virtual trap under both names.
struct Item {
    std::string name;
    Kind kind;
    std::vector<std::string> host_names;
    std::string import;  // the OS build's export it forwards to; "" for the library's own
};

std::vector<Item> ClibItems() {
    std::vector<Item> items = {
        {"operator new",
         Kind::kClib,
         {"_Znwm", "_Znam", "_ZnwmRKSt9nothrow_t", "_ZnamRKSt9nothrow_t"},
         "OsObjectCreate"},
        {"operator delete",
         Kind::kClib,
         {"_ZdlPv", "_ZdaPv", "_ZdlPvm", "_ZdaPvm", "_ZdlPvRKSt9nothrow_t", "_ZdaPvRKSt9nothrow_t"},
         "OsObjectRelease"},
        {"_purecall", Kind::kClib, {"_purecall", "__cxa_pure_virtual"}, ""},
    };
    for (const char* n : {"_stricmp", "strtol", "strtoul", "tolower", "toupper", "isalnum", "isalpha", "iscntrl",
                          "isdigit", "isgraph", "islower", "isprint", "ispunct", "isspace", "isupper", "isxdigit"})
        items.push_back({n, Kind::kClib, {n}, ""});
    for (const char* n : {"memmove", "_isctype", "_ctype", "_pctype", "_pwctype"})
        items.push_back({n, Kind::kOwn, {n}, ""});
    return items;
}

// The export list of a library: the exported slots its build provides, then
// the C support.
std::vector<Item> ExpectedItems(const ForwardingLibrary& lib) {
    std::vector<Item> items;
    std::ifstream f(SourceDir() + "/apilib/devapi/slots.def");
    const std::regex slot(R"(^ORO_SLOT\((\d+), (\w+)\))");
    std::smatch m;
    for (std::string line; std::getline(f, line);) {
        if (!std::regex_search(line, m, slot)) continue;
        const int index = std::stoi(m[1]);
        if (lib.not_provided.count(index)) continue;
        items.push_back({m[2], index >= 50 && index <= 54 ? Kind::kTrace : Kind::kApi, {m[2]}, ""});
    }
    for (Item& i : ClibItems()) items.push_back(i);
    for (Item& i : items)
        if (i.import.empty() && i.kind != Kind::kOwn) i.import = i.name;
    return items;
}

// The import of one host name of an item: the pure-virtual trap's second
// name is the OS build's export of that name.
std::string ImportOf(const Item& item, const std::string& host_name) {
    return item.name == "_purecall" ? host_name : item.import;
}

struct LibraryFile {
    std::map<std::string, std::string> exports;     // name -> version
    std::map<std::string, std::string> references;  // OS build's symbols -> the file that must have them
    std::vector<ElfDynamicEntry> dynamic;
};

LibraryFile Read(const std::string& path) {
    LibraryFile out;
    ElfFile elf;
    EXPECT_TRUE(elf.Load(path)) << path;
    for (const ElfDynamicSymbol& s : elf.DynamicSymbols()) {
        if (s.version_node || s.name.empty()) continue;
        if (s.defined) out.exports[s.name] = s.version;
        else if (s.version == kOsVersion) out.references[s.name] = s.version_file;
    }
    out.dynamic = elf.DynamicEntries();
    return out;
}

std::string OsPath(const char* build) { return BinDir() + "/OS" + build + ".so"; }

bool RadioBuilt(const char* build) {
    std::ifstream f(SourceDir() + "/variants/build/" + build + "/subsystems.cpp");
    std::stringstream text;
    text << f.rdbuf();
    return text.str().find("ORO_NOT_BUILT(radio,") == std::string::npos;
}

// Why an item that the OS build does not export yet may be missing: its
// subsystem is not built yet. Empty when its absence is a fault. The radio
// family waits for the build's composition to name the radio built (the
// merge of the radio does that); any other API call and the object creation
// wait while no OS build exports them at all.
std::string AwaitedBecause(const Item& item, const ForwardingLibrary& lib, const std::set<std::string>& in_any_build) {
    if (item.kind == Kind::kApi && item.name.rfind("Radio", 0) == 0)
        return RadioBuilt(lib.build) ? "" : std::string("the radio is not built in ") + lib.build;
    const bool api = item.kind == Kind::kApi || item.kind == Kind::kTrace;
    const bool objects = item.import == "OsObjectCreate" || item.import == "OsObjectRelease";
    if ((api || objects) && !in_any_build.count(item.import)) return "no OS build exports " + item.import + " yet";
    return "";
}

TEST(ForwardingLibraries, ExportWhatTheirMobitexBuildProvidesOfTheSlotTable) {
    std::set<std::string> in_any_build;
    for (const char* build : {"HandheldDatatac", "PagerDatatac", "HandheldMobitex", "PagerMobitex"})
        for (const auto& [name, version] : Read(OsPath(build)).exports) in_any_build.insert(name);

    for (const ForwardingLibrary& lib : kLibraries) {
        SCOPED_TRACE(lib.file);
        const std::vector<Item> items = ExpectedItems(lib);
        size_t trace = 0, own = 0;
        for (const Item& i : items) {
            trace += i.kind == Kind::kTrace;
            own += i.kind == Kind::kOwn;
        }
        ASSERT_EQ(items.size(), lib.exports) << "the slot table no longer gives the model's list";
        EXPECT_EQ(trace, 5u);
        EXPECT_EQ(own, 5u);

        const LibraryFile file = Read(BinDir() + "/" + lib.file);
        const std::map<std::string, std::string> os = Read(OsPath(lib.build)).exports;
        const std::string os_file = std::string("OS") + lib.build + ".so";

        std::set<std::string> listed;
        std::string faults;
        size_t present_items = 0;
        std::map<std::string, std::string> reasons;  // reason -> items
        for (const Item& item : items) {
            bool all = true;
            for (const std::string& n : item.host_names) {
                listed.insert(n);
                auto e = file.exports.find(n);
                const std::string import = ImportOf(item, n);
                if (e == file.exports.end()) {
                    all = false;
                    if (item.kind != Kind::kOwn && os.count(import))
                        faults += n + " is not forwarded though " + os_file + " exports " + import + "\n";
                    continue;
                }
                EXPECT_EQ(e->second, lib.version) << n;
                if (item.kind == Kind::kOwn) {
                    EXPECT_FALSE(file.references.count(n)) << n << " is the library's own";
                } else {
                    auto r = file.references.find(import);
                    EXPECT_TRUE(r != file.references.end() && r->second == os_file) << n << " -> " << import;
                }
            }
            if (all) {
                ++present_items;
                continue;
            }
            const std::string why = AwaitedBecause(item, lib, in_any_build);
            if (why.empty()) faults += item.name + " is missing from " + os_file + "\n";
            else reasons[why] += (reasons[why].empty() ? "" : ", ") + item.name;
        }
        std::string unexpected;
        for (const auto& [name, version] : file.exports)
            if (!listed.count(name)) unexpected += name + " ";
        EXPECT_EQ(unexpected, "");
        // Every reference to the OS build belongs to a forwarder.
        for (const auto& [name, where] : file.references) EXPECT_TRUE(os.count(name)) << name;
        EXPECT_EQ(faults, "");

        std::cout << lib.file << ": " << present_items << " of its " << lib.exports << " exports";
        for (const auto& [why, names] : reasons) std::cout << "; awaited (" << why << "): " << names;
        std::cout << "\n";

        // Named as the model's executable, bound at once, and bound only to the
        // OS build the simulator runs: no search path of its own.
        std::string soname;
        std::set<std::string> needed;
        bool now = false, search_path = false;
        for (const ElfDynamicEntry& d : file.dynamic) {
            if (d.tag == DT_SONAME) soname = d.text;
            if (d.tag == DT_NEEDED) needed.insert(d.text);
            if (d.tag == DT_RPATH || d.tag == DT_RUNPATH) search_path = true;
            if ((d.tag == DT_FLAGS && (d.value & DF_BIND_NOW)) || (d.tag == DT_FLAGS_1 && (d.value & DF_1_NOW)))
                now = true;
        }
        EXPECT_EQ(soname, lib.file);
        EXPECT_TRUE(needed.count(os_file));
        EXPECT_TRUE(now);
        EXPECT_FALSE(search_path);
    }
}

// In the process: the OS build loaded first, as the simulator loads it, then
// the library; each forwarder's jump lands on the OS build's export.
TEST(ForwardingLibraries, EachForwarderJumpsIntoTheOsBuildsExport) {
    for (const ForwardingLibrary& lib : kLibraries) {
        SCOPED_TRACE(lib.file);
        void* os = dlopen(OsPath(lib.build).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(os, nullptr) << dlerror();
        const std::string path = BinDir() + "/" + lib.file;
        void* fwd = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fwd, nullptr) << dlerror();
        size_t checked = 0;
        for (const Item& item : ExpectedItems(lib)) {
            for (const std::string& n : item.host_names) {
                void* at = dlsym(fwd, n.c_str());
                Dl_info where;
                if (!at || !dladdr(at, &where) || !where.dli_fname || path != where.dli_fname) continue;
                if (item.kind == Kind::kOwn) continue;
                const auto* code = static_cast<const uint8_t*>(at);
                ASSERT_TRUE(code[0] == 0xFF && code[1] == 0x25) << n << ": not a jump through an entry";
                int32_t displacement;
                memcpy(&displacement, code + 2, 4);
                void* target;
                memcpy(&target, code + 6 + displacement, sizeof target);
                void* expected = dlsym(os, ImportOf(item, n).c_str());
                EXPECT_NE(expected, nullptr) << n;
#ifdef ORO_SANITIZE
                // The sanitizer runtime's interceptors of C-library names take
                // every reference to those names, versioned or not.
                Dl_info bound;
                if (target != expected && dladdr(target, &bound) && bound.dli_fname &&
                    strstr(bound.dli_fname, "libasan"))
                    continue;
#endif
                EXPECT_EQ(target, expected) << n;
                ++checked;
            }
        }
        EXPECT_GT(checked, 150u);
    }
}

// The library's own class tables have DEVAPI.EXE's form and contents, so
// that a module reads them alike through either library.
TEST(ForwardingLibraries, OwnTablesAreDevapisTables) {
    std::map<std::string, uint64_t> devapi_sizes;
    ElfFile devapi_file;
    ASSERT_TRUE(devapi_file.Load(BinDir() + "/DEVAPI.EXE"));
    for (const ElfDynamicSymbol& s : devapi_file.DynamicSymbols())
        if (s.defined) devapi_sizes[s.name] = s.size;
    void* devapi = dlopen((BinDir() + "/DEVAPI.EXE").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(devapi, nullptr) << dlerror();
    for (const ForwardingLibrary& lib : kLibraries) {
        SCOPED_TRACE(lib.file);
        ElfFile file;
        ASSERT_TRUE(file.Load(BinDir() + "/" + lib.file));
        ASSERT_NE(dlopen(OsPath(lib.build).c_str(), RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
        void* fwd = dlopen((BinDir() + "/" + lib.file).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fwd, nullptr) << dlerror();
        for (const char* table : {"_ctype", "_pctype", "_pwctype"}) {
            SCOPED_TRACE(table);
            uint64_t size = 0;
            for (const ElfDynamicSymbol& s : file.DynamicSymbols())
                if (s.defined && s.name == table) size = s.size;
            ASSERT_EQ(size, devapi_sizes[table]);
            const void* ours = dlsym(fwd, table);
            const void* theirs = dlsym(devapi, table);
            ASSERT_TRUE(ours && theirs);
            // A pointer into a table: the tables from the entry it points at
            // (-1 for _ctype, code 0 for the others) to code 255.
            if (size == sizeof(void*)) {
                memcpy(&ours, ours, sizeof ours);
                memcpy(&theirs, theirs, sizeof theirs);
                size = (std::string(table) == "_ctype" ? 257 : 256) * sizeof(uint16_t);
            }
            EXPECT_EQ(memcmp(ours, theirs, size), 0);
        }
    }
}

}  // namespace
