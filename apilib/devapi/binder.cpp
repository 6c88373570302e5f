// The run-time binder of DEVAPI.EXE.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apilib/devapi/devapi.h"
#include "port/host_ui.h"

extern "C" {
// Loads an OS build as a shared object and fills a table of API entry points from it by name.
// MapSimulationDLL first clears whatever was bound, then looks up the failure handler, the slots
// and the optional hooks; UnMapSimulationDLL closes the module and clears the same globals.
// DevapiReportUnsupported reads g_devapi_last_unbound to name the API that was called, and hands
// back the module's failure handler or ends the process.
void* g_devapi_slots[kDevapiSlots];
uint32_t g_devapi_last_unbound = 0;

// Both macros turn the name into a string and drop the index, so the position of an entry in
// slots.def alone decides its slot.
const char* const g_devapi_slot_names[kDevapiSlots] = {
#define ORO_SLOT(i, name) #name,
#define ORO_HIDDEN_SLOT(i, name) #name,
#include "apilib/devapi/slots.def"
#undef ORO_SLOT
#undef ORO_HIDDEN_SLOT
};
}

namespace {
void* g_failure_handler = nullptr;
void* g_module = nullptr;
using BoxFn = int (*)(int kind, const char* title, const char* text);
BoxFn g_os_box = nullptr;
char g_report[512];

// With the hooks null again, Box falls back to the host's boxes and objects.cpp to malloc and
// free.
void Unbind() {
    for (void*& slot : g_devapi_slots) slot = nullptr;
    g_failure_handler = nullptr;
    g_os_box = nullptr;
    g_devapi_object_create = nullptr;
    g_devapi_object_release = nullptr;
    g_devapi_pure_call = nullptr;
}

// A symbol of the module itself; a lookup that lands in another object
// (a library the module depends on) counts as missing.
void* OwnSymbol(void* module, const char* name) {
    void* sym = dlsym(module, name);
    if (!sym) return nullptr;
    link_map* map = nullptr;
    Dl_info where;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !dladdr(sym, &where) || !where.dli_fname ||
        strcmp(where.dli_fname, map->l_name) != 0)
        return nullptr;
    return sym;
}

int Box(HostBoxKind kind, const char* title, const char* text) {
    // Inside a run the OS build's boxes are the ones the user sees.
    if (g_os_box) return g_os_box(kind, title, text);
    return HostUiBox(kind, title, text);
}
}  // namespace

void* MapSimulationDLL(const char* path, uint32_t* error) {
    Unbind();
    g_module = nullptr;
    // RTLD_NOW makes an unresolved function fail here and not at its first call. A null path takes
    // the same way out as a failed load.
    void* module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!module) {
        if (error) *error = errno ? uint32_t(errno) : uint32_t(ENOENT);
        return nullptr;
    }
    void* failure = OwnSymbol(module, "OroCatastrophicAPIFailure");
    if (!failure) {
        HostUiBox(kBoxError, "Error", "Unable to resolve symbol 'OroCatastrophicAPIFailure'");
        if (error) *error = uint32_t(ENOENT);
        return nullptr;
    }
    // A name the module lacks leaves its slot null and does not fail the mapping; only the failure
    // handler is required.
    for (int i = 0; i < kDevapiSlots; ++i) g_devapi_slots[i] = OwnSymbol(module, g_devapi_slot_names[i]);
    g_failure_handler = failure;
    g_os_box = reinterpret_cast<BoxFn>(OwnSymbol(module, "SimHostBox"));
    // The allocation operators of applications need both halves or neither.
    auto create = reinterpret_cast<void* (*)(size_t)>(OwnSymbol(module, "OsObjectCreate"));
    auto release = reinterpret_cast<void (*)(void*)>(OwnSymbol(module, "OsObjectRelease"));
    if (create && release) {
        g_devapi_object_create = create;
        g_devapi_object_release = release;
    }
    g_devapi_pure_call = reinterpret_cast<void (*)()>(OwnSymbol(module, "_purecall"));
    g_module = module;
    return module;
}

uint32_t UnMapSimulationDLL() {
    uint32_t result = 0;
    if (g_module && dlclose(g_module) != 0) result = uint32_t(EINVAL);
    g_module = nullptr;
    Unbind();
    return result;
}

void* DevapiReportUnsupported() {
    // An index past the table, such as 214, falls back to slot 0 so that the name lookup stays in
    // bounds.
    uint32_t i = g_devapi_last_unbound < uint32_t(kDevapiSlots) ? g_devapi_last_unbound : 0;
    snprintf(g_report, sizeof g_report,
             "Unsupported API '%s' was called.\n\nPlease click 'OK' and then type 'info' at the following RESET "
             "screen for more debugging information.",
             g_devapi_slot_names[i]);
    Box(kBoxError, "OroCatastrophicAPIFailure", g_report);
    if (g_failure_handler) return g_failure_handler;
    // No OS build is mapped: there is no device to stop, only the process.
    fprintf(stderr, "DEVAPI.EXE: '%s' was called before an OS build was mapped\n", g_devapi_slot_names[i]);
    // _exit does not flush stdio, so buffered output has to go out first.
    fflush(nullptr);
    _exit(1);
}
