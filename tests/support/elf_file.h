// Reads what tests check in a built ELF shared object: a section's place
// and bytes, and the dynamic symbols.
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
};

struct ElfFile {
    std::vector<uint8_t> bytes;
    // False when the file cannot be read or is no 64-bit ELF file.
    bool Load(const std::string& path);
    bool FindSection(const std::string& name, ElfSection* out) const;
    std::vector<ElfDynamicSymbol> DynamicSymbols() const;
};
