// The ELF reader that inspects an application module before it is loaded.
#include <cstddef>
#include <cstdint>

#include "host/elf_sections.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ElfInspectModuleBytes(data, size);
    return 0;
}
