// Reads what tests check in a built ELF shared object: a section's place
// and bytes, the dynamic symbols with their versions, and the dynamic
// section's entries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ElfSection {
    uint64_t address = 0;  // as linked
    uint64_t offset = 0;   // in the file
    uint64_t size = 0;
};

struct ElfDynamicSymbol {
    std::string name;
    bool defined;
    bool weak;
    uint64_t value;
    uint64_t size = 0;
    // The symbol's version node ("" when it has none); for a reference, the
    // file that must define that version.
    std::string version;
    std::string version_file;
    // The symbol names a version node of the file itself, not an entry.
    bool version_node = false;
};

struct ElfDynamicEntry {
    int64_t tag;  // DT_...
    uint64_t value;
    std::string text;  // for DT_NEEDED, DT_SONAME, DT_RPATH and DT_RUNPATH
};

struct ElfFile {
    std::vector<uint8_t> bytes;
    // False when the file cannot be read or is no 64-bit ELF file.
    bool Load(const std::string& path);
    bool FindSection(const std::string& name, ElfSection* out) const;
    std::vector<ElfDynamicSymbol> DynamicSymbols() const;
    std::vector<ElfDynamicEntry> DynamicEntries() const;
};
