// Loading of application modules: each module is loaded into the process,
// its data size measured and its OroHeader chained in load order. After
// loading, the load-order check warns about modules selected twice or
// pulled in as dependencies instead of being loaded by the simulator.
#include "host/module_loader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fnmatch.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/elf_sections.h"
#include "host/process_exits.h"
#include "host/sim_run.h"
#include "os/kernel/debug_output.h"
#include "port/host_ui.h"

// Vets application modules, maps them into the process, adds up their data sizes and links their
// headers into a list the device side can walk. The load-order check compares the process's
// modules with the snapshot from SimListModulesBefore, so that snapshot has to be taken before the
// first load. SimChainHeader relies on the SimLoadModule call just before it, because a duplicate
// is undone from what that load recorded. SimCloseHeaderChain ends the list once the last header
// is in.
intptr_t g_header_chain_head = -1;
uint32_t g_module_data_total = 0;

namespace {

// Last header in the chain, null while the chain is empty. Its link holds 0 until
// SimCloseHeaderChain writes the end mark -1.
OroHeader* g_tail = nullptr;
ModuleDialog g_dialog = nullptr;

// The lists of the load-order check hold upper-cased paths.
std::vector<std::string> g_before, g_selected;
// What the latest SimLoadModule added to the total, kept so that SimChainHeader can take it off
// again for a duplicate.
uint32_t g_last_data_size = 0;

std::string Upper(std::string s) {
    // toupper is defined only for unsigned char values and EOF, so a byte above 0x7F in a path
    // must not reach it as a negative char.
    for (char& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string FileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/APPS/ONE/A.EXE" gives "/APPS/ONE"; a bare file name gives an empty string, and so does a file
// directly in the root.
std::string Directory(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The result always holds a slash, even when getcwd fails and "." stands in: dlopen would look up
// a name without one in the library search path instead of the current directory.
std::string FullPath(const char* name) {
    if (name[0] == '/') return name;
    char cwd[PATH_MAX];
    std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    return dir + "/" + name;
}

int CollectModule(dl_phdr_info* info, size_t, void* out) {
    // Objects without a name, as the main program is usually reported, are left out. Returning 0
    // keeps the iteration going.
    if (info->dlpi_name && info->dlpi_name[0]) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
    return 0;
}

std::vector<std::string> ProcessModules() {
    std::vector<std::string> modules;
    dl_iterate_phdr(CollectModule, &modules);
    for (std::string& m : modules) m = Upper(m);
    return modules;
}

// The system's own libraries stand where the device's host system stood.
bool IsSystemLibrary(const std::string& upper_path) {
    // rfind with position 0 is a prefix test. "/LIB" has no closing slash so that /lib64 and its
    // like match too; the path must already be upper-cased.
    return upper_path.rfind("/USR/", 0) == 0 || upper_path.rfind("/LIB", 0) == 0;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Whether address lies in a writable segment of the object whose path is name.
struct WritableQuery {
    const char* name;
    uintptr_t address;
    bool writable;
};
int FindWritable(dl_phdr_info* info, size_t, void* p) {
    auto* q = static_cast<WritableQuery*>(p);
    if (!info->dlpi_name || strcmp(info->dlpi_name, q->name) != 0) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_W)) continue;
        // Segment addresses in the file are relative to the load address. With a load address of
        // 0x10000, p_vaddr 0x3000 and p_memsz 0x200, the segment covers 0x13000 up to but not
        // including 0x13200. p_memsz, unlike the size in the file, also takes in zero-initialised
        // data.
        uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
        if (q->address >= lo && q->address < lo + ph.p_memsz) q->writable = true;
    }
    return 0;
}

// The header must be the module's own, in its writable data.
bool HeaderBelongsTo(void* handle, const void* header) {
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return false;
    Dl_info where;
    if (!dladdr(header, &where) || !where.dli_fname || strcmp(where.dli_fname, map->l_name) != 0) return false;
    WritableQuery q{map->l_name, reinterpret_cast<uintptr_t>(header), false};
    dl_iterate_phdr(FindWritable, &q);
    return q.writable;
}

}  // namespace

void SimSetModuleDialog(ModuleDialog dialog) { g_dialog = dialog; }

// Only the records kept here are cleared: the modules stay mapped, their headers' links are
// untouched and the dialog stays set.
void SimResetModules() {
    g_header_chain_head = -1;
    g_tail = nullptr;
    g_module_data_total = 0;
    g_before.clear();
    g_selected.clear();
}

void SimReportModuleOpenFailure(const char* name, const char* reason) {
    char text[2048];
    snprintf(text, sizeof text, "Unable to open %s\n%s", name, reason ? reason : "");
    HostUiBox(kBoxInformation, "Loading error", text);
}

void SimListModulesBefore() {
    g_before = ProcessModules();
    g_selected.clear();
}

const OroHeader* SimLoadModule(const char* file_name) {
    std::string path = FullPath(file_name);
    // Refused before the loader maps it: a FIFO would block the open, a
    // truncated file fault inside the loader, a read-only header fault at
    // its first link.
    const ModuleFileCheck check = ElfInspectModule(path);
    switch (check.verdict) {
        case ModuleFileVerdict::kCannotOpen:
        case ModuleFileVerdict::kNotRegular:
        case ModuleFileVerdict::kTruncated:
            SimReportModuleOpenFailure(file_name, check.why.c_str());
            return nullptr;
        case ModuleFileVerdict::kHeaderReadOnly: {
            char text[512];
            snprintf(text, sizeof text, "%s is not a valid Application: %s", file_name, check.why.c_str());
            SimWarningBox(text);
            return nullptr;
        }
        case ModuleFileVerdict::kLoadable: break;
    }
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not at its
    // first call in mid-run. RTLD_LOCAL keeps one module's symbols, OroHeader among them, from
    // resolving references in modules loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        SimReportModuleOpenFailure(file_name, why);
        return nullptr;
    }
    auto* header = static_cast<const OroHeader*>(dlsym(handle, "OroHeader"));
    if (!header || !HeaderBelongsTo(handle, header)) {
        char text[512];
        snprintf(text, sizeof text, "%s is not a valid Application", file_name);
        SimWarningBox(text);
        // Nothing has been counted or listed yet, so closing the handle is all the undoing this
        // path needs.
        dlclose(handle);
        return nullptr;
    }
    // The total saturates: a module whose data does not fit the device's
    // address space leaves no room for the heap, which the start refuses.
    const uint32_t data = check.data_bytes > UINT32_MAX ? UINT32_MAX : uint32_t(check.data_bytes);
    // Comparing with the room left avoids a wrapped sum: at a total of 0xFFFFFF00 the room is
    // 0xFF, so 0x200 more bytes give UINT32_MAX and not 0x100.
    g_module_data_total = data > UINT32_MAX - g_module_data_total ? UINT32_MAX : g_module_data_total + data;
    g_last_data_size = data;
    OsDebugPrintf("Loaded app \"%s\" with data size %llu, total %llu\n", file_name,
                  static_cast<unsigned long long>(check.data_bytes),
                  static_cast<unsigned long long>(g_module_data_total));
    link_map* map = nullptr;
    std::string loaded = path;
    // The loader's own spelling of the path is preferred, since the load-order check compares it
    // with the names dl_iterate_phdr reports.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0]) loaded = map->l_name;
    g_selected.push_back(Upper(loaded));
    SimNoteApplicationModule(loaded.c_str());
    return header;
}

void SimChainHeader(const OroHeader* header, const char* shown_name) {
    auto* h = const_cast<OroHeader*>(header);
    // A header not yet chained must carry -1 in its link. Loading the same file again returns the
    // object already mapped, whose link was changed when it was first chained, and that shows the
    // duplicate.
    if (h->link != -1) {
        char text[512];
        snprintf(text, sizeof text, "Cannot load %s more than once", shown_name);
        SimWarningBox(text);
        if (!g_selected.empty()) g_selected.pop_back();
        g_module_data_total -= g_last_data_size;
        return;
    }
    // 0 marks the tail of a chain still open. Left at -1, the tail would pass for a new header if
    // its module were loaded again.
    h->link = 0;
    if (g_tail) g_tail->link = reinterpret_cast<intptr_t>(h);
    else g_header_chain_head = reinterpret_cast<intptr_t>(h);
    g_tail = h;
}

void SimLoadModulesByPattern(const char* pattern) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(".")) {
        while (dirent* e = readdir(dir)) {
            // FNM_PERIOD lets a leading dot match only an explicit dot, so "*" does not pick up
            // ".", ".." or hidden files.
            if (fnmatch(pattern, e->d_name, FNM_PERIOD) == 0) names.push_back(e->d_name);
        }
        closedir(dir);
    }
    // Nothing is loaded and no box shown, but a mistyped module name should
    // not pass unnoticed: the debugger output says so.
    if (names.empty()) {
        char cwd[PATH_MAX];
        fprintf(stderr, "No module file matches %s in %s\n", pattern, getcwd(cwd, sizeof cwd) ? cwd : ".");
    }
    // Matches load in name order, so a run is the same on every file system.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // A module that fails has already been reported by SimLoadModule, and the remaining
        // matches are still loaded.
        if (const OroHeader* h = SimLoadModule(name.c_str())) SimChainHeader(h, name.c_str());
    }
}

bool SimPromptForModules() { return g_dialog ? g_dialog() : false; }

void SimCloseHeaderChain() {
    // An empty chain needs no end mark, as its head is already -1.
    if (g_tail) g_tail->link = -1;
}

void SimCheckLoadOrder() {
    if (g_cmdline.load_order_check) {
        std::vector<std::string> now = ProcessModules();
        // Modules that came into the process since the snapshot, whether selected or pulled in,
        // less the system's and the forwarding libraries.
        std::vector<std::string> fresh;
        for (const std::string& m : now) {
            if (Contains(g_before, m) || IsSystemLibrary(m)) continue;
            // The models' forwarding libraries come in with the modules built
            // for those models, as intended.
            if (m.find("PAGERK3.EXE") != std::string::npos || m.find("PAGERK2.EXE") != std::string::npos ||
                m.find("PAGERK1.EXE") != std::string::npos)
                continue;
            fresh.push_back(m);
        }
        std::vector<std::string> dirs;
        // Directories where application modules are expected; the last loop warns only about
        // dependencies found in one of them.
        for (const std::string& s : g_selected) dirs.push_back(Directory(s));
        for (const std::string& b : g_before)
            if (b.find("FLASHER.EXE") != std::string::npos) {
                dirs.push_back(Directory(b));
                break;
            }
        char text[1024];
        for (size_t i = 0; i < g_selected.size(); ++i)
            for (size_t j = i + 1; j < g_selected.size(); ++j)
                if (FileName(g_selected[i]) == FileName(g_selected[j])) {
                    snprintf(text, sizeof text,
                             "You selected both '%s' and '%s'. The following simulation may not run as expected and "
                             "will not run on the target device.",
                             g_selected[i].c_str(), g_selected[j].c_str());
                    SimWarningBox(text);
                }
        for (size_t i = 0; i < fresh.size(); ++i)
            for (size_t j = i + 1; j < fresh.size(); ++j) {
                if (FileName(fresh[i]) != FileName(fresh[j])) continue;
                bool si = Contains(g_selected, fresh[i]), sj = Contains(g_selected, fresh[j]);
                // This pair already got its warning in the loop over the selected modules.
                if (si && sj) continue;
                const std::string& chosen = sj && !si ? fresh[j] : fresh[i];
                const std::string& other = sj && !si ? fresh[i] : fresh[j];
                snprintf(text, sizeof text,
                         "You selected '%s' but '%s' was loaded by Windows to satisfy a dependency. The following "
                         "simulation may not run as expected.\n\nChanging the DLL load order to satisfy the "
                         "dependency tree will work but it may be easier to copy all required application DLLs to a "
                         "temporary directory and execute the simulator from there.",
                         chosen.c_str(), other.c_str());
                SimWarningBox(text);
                // Counting the other copy as selected keeps the last loop from warning about it
                // again. Both references point into fresh, so growing g_selected does not disturb
                // them.
                g_selected.push_back(other);
            }
        for (const std::string& m : fresh) {
            if (Contains(g_selected, m) || !Contains(dirs, Directory(m))) continue;
            snprintf(text, sizeof text,
                     "'%s' was loaded because it is required by another application. The following simulation may "
                     "not run as expected and the specified set of application DLLs will not run properly on the "
                     "target device.\n\nPlease check all dependencies and load every required application DLL.",
                     m.c_str());
            SimWarningBox(text);
        }
    }
    // Done even with the check switched off, so no list outlives the load it describes.
    g_before.clear();
    g_selected.clear();
}
