// Fuzzes the network simulator's inbox: any bytes as a slot file written by
// another simulator or another program. Reading takes no more than one byte
// over a file's limit, and the check of a received MPAK keeps to its length.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hw/netsim_mobitex.h"

namespace {
std::string Folder() {
    static std::string dir = [] {
        char pattern[] = "/tmp/sim_inbox_fuzz.XXXXXX";
        char* d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string dir = Folder();
    const uint32_t own = 4242;
    std::string name = MobitexSimFileName(dir, own, ".s3");
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    char expected = data && size ? char(data[0]) : '0';
    uint8_t* out = new uint8_t[kSimFileReadBytes + 1];
    int n = MobitexSimReadSlot(dir, own, false, &expected, out);
    if (n > int(kSimFileReadBytes + 1)) __builtin_trap();
    if (n >= 0) {
        // The MPAK alone in a buffer of its own size.
        uint8_t* m = new uint8_t[n ? size_t(n) : 1];
        memcpy(m, out, size_t(n));
        const char* text = MobitexSimCheckReceived(m, size_t(n), own);
        if (!text && (n < 12 || n > 524)) __builtin_trap();
        delete[] m;
    }
    delete[] out;
    unlink(name.c_str());
    return 0;
}
