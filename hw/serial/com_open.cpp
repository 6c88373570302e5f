// Which host path stands for COM n, and who opens it.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hw/serial_line.h"

namespace {
std::atomic<HwSerialComOpener> g_opener{nullptr};
}

std::string HwSerialComPath(int com) {
    if (const char* dir = getenv("ORO_COM_DIR"); dir && *dir) return std::string(dir) + "/COM" + std::to_string(com);
    return "/dev/ttyS" + std::to_string(com - 1);
}

HwSerialLine* HwSerialOpenCom(int com, int* error) {
    if (com < 1) {
        if (error) *error = EINVAL;
        return nullptr;
    }
    if (HwSerialComOpener opener = g_opener.load()) return opener(com, error);
    const std::string path = HwSerialComPath(com);
    int e = 0;
    HwSerialLine* line = HwSerialOpenPath(path.c_str(), &e);
    // The device's notice names only the COM port: say what stopped it.
    if (!line) fprintf(stderr, "Cannot open %s as COM%d: %s\n", path.c_str(), com, strerror(e));
    if (error) *error = e;
    return line;
}

void HwSerialSetComOpener(HwSerialComOpener opener) { g_opener.store(opener); }
