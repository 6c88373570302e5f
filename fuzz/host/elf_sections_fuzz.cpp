// The section-header reader that measures an application module's data.
#include <cstdint>
#include <cstddef>

#include "host/elf_sections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t bytes = 0;
    ElfDataSectionBytesOf(data, size, &bytes);
    return 0;
}
