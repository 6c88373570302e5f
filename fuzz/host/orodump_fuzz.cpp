// orodump's reader over fixed sectors of any content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/orodump/dump_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> fixed(0x10000, 0xFF);
    // The input lands on the dump's unit, where the reader looks.
    for (size_t i = 0; i < size && 0xA000 + i < fixed.size(); ++i) fixed[0xA000 + i] = data[i];
    CrashDump d;
    std::string error;
    if (ReadCrashDump(fixed.data(), fixed.size(), &d, &error)) {
        for (const DumpRecord& r : d.recent)
            if (r.bytes.size() < 4 || r.bytes.size() > 63 || FormatRecord(r).empty()) abort();
        for (const DumpRecord& r : d.dumps)
            if (r.bytes.size() < 4 || r.bytes.size() > 63) abort();
    }
    return 0;
}
