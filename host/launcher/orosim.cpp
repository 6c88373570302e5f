// orosim: starts the simulator. It picks one OS build (the handheld on
// DataTAC unless told otherwise), loads DEVAPI.EXE from beside itself, maps
// the OS build through it and calls the build's StartSimulation with the
// remaining arguments as the simulator command line. With /HI it maps the
// build's twin without the device window (headless/), which loads no
// window system at all.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/option_syntax.h"

namespace {

using StartSimulationFn = int (*)(void*, void*, char*, const char*);
using MapFn = void* (*)(const char*, uint32_t*);

const char* const kBuilds[] = {"HandheldDatatac", "PagerDatatac", "HandheldMobitex", "PagerMobitex"};

void Usage() {
    fprintf(stderr,
            "usage: orosim [--os BUILD | --pager | --mobitex] [simulator arguments...]\n"
            "  BUILD is one of HandheldDatatac (default), PagerDatatac, HandheldMobitex, PagerMobitex.\n"
            "  --pager and --mobitex pick the pager model and the Mobitex network.\n");
}

std::string ExecutableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    std::string path(buf);
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Joins arguments into one command line for the simulator's own splitting:
// an argument that holds a blank, or starts with a quote character, is put
// in the quote character it does not hold. False (with the argument) when
// one needs quotes and holds both: that line cannot say it.
bool JoinArguments(int argc, char** argv, int first, std::string* line, const char** refused) {
    for (int i = first; i < argc; ++i) {
        const char* a = argv[i];
        const bool quote = strpbrk(a, " \t") || a[0] == '"' || a[0] == '\'';
        const bool has_double = strchr(a, '"'), has_single = strchr(a, '\'');
        if (quote && has_double && has_single) {
            *refused = a;
            return false;
        }
        if (!line->empty()) *line += ' ';
        const char q = has_double ? '\'' : '"';
        if (quote) *line += q;
        *line += a;
        if (quote) *line += q;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string build = "HandheldDatatac";
    bool pager = false, mobitex = false, named = false;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--pager") == 0) pager = true;
        else if (strcmp(argv[i], "--mobitex") == 0) mobitex = true;
        else if (strcmp(argv[i], "--os") == 0 && i + 1 < argc) {
            build = argv[++i];
            named = true;
        } else if (strncmp(argv[i], "--os=", 5) == 0) {
            build = argv[i] + 5;
            named = true;
        } else if (strcmp(argv[i], "--help") == 0) {
            Usage();
            return 0;
        } else if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else break;
    }
    if (!named) build = std::string(pager ? "Pager" : "Handheld") + (mobitex ? "Mobitex" : "Datatac");
    bool known = false;
    for (const char* b : kBuilds) known = known || build == b;
    if (!known) {
        fprintf(stderr, "orosim: unknown OS build '%s'\n", build.c_str());
        Usage();
        return 2;
    }

    std::string line;
    const char* refused = nullptr;
    if (!JoinArguments(argc, argv, i, &line, &refused)) {
        fprintf(stderr,
                "orosim: the simulator's command line cannot carry the argument '%s': it needs quotes and holds both "
                "quote characters\n",
                refused);
        return 2;
    }

    // The API library binds to the chosen OS build; applications that the
    // build loads then bind to the API library.
    std::string dir = ExecutableDirectory();
    std::string devapi_path = dir + "/DEVAPI.EXE";
    void* devapi = dlopen(devapi_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!devapi) {
        fprintf(stderr, "orosim: cannot load %s: %s\n", devapi_path.c_str(), dlerror());
        return 2;
    }
    auto map = reinterpret_cast<MapFn>(dlsym(devapi, "MapSimulationDLL"));
    if (!map) {
        fprintf(stderr, "orosim: %s has no MapSimulationDLL\n", devapi_path.c_str());
        return 2;
    }
    // The image file's name comes from the build's own path, whichever
    // twin runs.
    std::string path = dir + "/OS" + build + ".so";
    std::string mapped = path;
    for (int a = i; a < argc; ++a)
        if (SimOptionHidesWindows(argv[a])) {
            std::string headless = dir + "/headless/OS" + build + ".so";
            if (access(headless.c_str(), R_OK) == 0) mapped = headless;
        }
    uint32_t error = 0;
    void* os = map(mapped.c_str(), &error);
    if (!os) {
        fprintf(stderr, "orosim: cannot map %s (error %u)\n", mapped.c_str(), unsigned(error));
        return 2;
    }
    auto start = reinterpret_cast<StartSimulationFn>(dlsym(os, "StartSimulation"));
    if (!start) {
        fprintf(stderr, "orosim: %s has no StartSimulation\n", mapped.c_str());
        return 2;
    }
    int rc = start(os, nullptr, line.data(), path.c_str());
    // The device thread runs until the process ends; nothing is unloaded.
    fflush(nullptr);
    _exit(rc & 0xFF);
}
