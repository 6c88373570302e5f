#include "tests/support/elf_file.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {
template <typename T>
bool Read(const std::vector<uint8_t>& b, uint64_t at, T* out) {
    if (at > b.size() || sizeof(T) > b.size() - at) return false;
    memcpy(out, b.data() + at, sizeof(T));
    return true;
}

std::vector<Elf64_Shdr> Sections(const std::vector<uint8_t>& b) {
    Elf64_Ehdr eh;
    std::vector<Elf64_Shdr> out;
    if (!Read(b, 0, &eh)) return out;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr s;
        if (!Read(b, eh.e_shoff + uint64_t{i} * sizeof s, &s)) return {};
        out.push_back(s);
    }
    return out;
}

std::string CString(const std::vector<uint8_t>& b, uint64_t at) {
    std::string s;
    while (at < b.size() && b[at]) s += char(b[at++]);
    return s;
}
}  // namespace

bool ElfFile::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes.size() >= sizeof(Elf64_Ehdr) && memcmp(bytes.data(), ELFMAG, SELFMAG) == 0 &&
           bytes[EI_CLASS] == ELFCLASS64;
}

bool ElfFile::FindSection(const std::string& name, ElfSection* out) const {
    Elf64_Ehdr eh;
    std::vector<Elf64_Shdr> sh = Sections(bytes);
    if (!Read(bytes, 0, &eh) || eh.e_shstrndx >= sh.size()) return false;
    for (const Elf64_Shdr& s : sh)
        if (CString(bytes, sh[eh.e_shstrndx].sh_offset + s.sh_name) == name) {
            *out = {s.sh_addr, s.sh_offset, s.sh_size};
            return true;
        }
    return false;
}

std::vector<ElfDynamicSymbol> ElfFile::DynamicSymbols() const {
    std::vector<ElfDynamicSymbol> out;
    std::vector<Elf64_Shdr> sh = Sections(bytes);
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size()) continue;
        for (uint64_t at = s.sh_offset + sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size;
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            Read(bytes, at, &sym);
            out.push_back({CString(bytes, sh[s.sh_link].sh_offset + sym.st_name), sym.st_shndx != SHN_UNDEF,
                           ELF64_ST_BIND(sym.st_info) == STB_WEAK, sym.st_value});
        }
    }
    return out;
}
