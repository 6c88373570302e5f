// Reads an application module's ELF file (64-bit, little-endian) before it
// is loaded, with every offset and count checked against the file: what its
// data needs, and whether loading it would fault or hang the simulator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class ModuleFileVerdict {
    kLoadable,        // as far as the file shows (dlopen may still refuse it)
    kCannotOpen,      // why: the system's reason
    kNotRegular,      // a directory, FIFO, device or socket: why says which
    kTruncated,       // a segment reaches past the file's end
    kHeaderReadOnly,  // OroHeader lies in memory that is read-only once loaded (declared const)
};

struct ModuleFileCheck {
    ModuleFileVerdict verdict = ModuleFileVerdict::kLoadable;
    std::string why;
    uint64_t data_bytes = 0;  // the sizes of its .data and .bss sections
};

// Opens the file without blocking (a FIFO never waits for a writer) and
// inspects it.
ModuleFileCheck ElfInspectModule(const std::string& path);
// The same over bytes already in memory (for tests and fuzzing). A file
// that is no ELF file is left to the loader's own refusal.
ModuleFileCheck ElfInspectModuleBytes(const uint8_t* data, size_t size);
