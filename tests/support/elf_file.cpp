/*
 * Load keeps the whole file in bytes, and each query parses the headers again from there, so
 * nothing is cached between calls. Structures are copied out through a bounds check, and names are
 * found through the string table that a section links to. Symbol versions come from joining three
 * tables: the symbols, a parallel array of version indexes, and the names behind those indexes.
 * Without a loaded file the queries find nothing.
 */
#include "tests/support/elf_file.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <map>

namespace {
template <typename T>
bool Read(const std::vector<uint8_t>& b, uint64_t at, T* out) {
    // Subtracts instead of adding, so a huge offset from a damaged file cannot wrap around and
    // pass. The copy also makes unaligned offsets harmless.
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
        // One header outside the file discards the whole list, and callers then see a file without
        // sections.
        if (!Read(b, eh.e_shoff + uint64_t{i} * sizeof s, &s)) return {};
        out.push_back(s);
    }
    return out;
}

// Ends at a zero byte or at the end of the file; an offset past the end gives "".
std::string CString(const std::vector<uint8_t>& b, uint64_t at) {
    std::string s;
    while (at < b.size() && b[at]) s += char(b[at++]);
    return s;
}

struct VersionName {
    std::string name;
    std::string file;  // for a needed version
};

// The version indexes of the file: its own nodes (but the base, which is
// the file's name) and the versions it needs from other files.
std::map<uint16_t, VersionName> VersionNames(const std::vector<uint8_t>& b, const std::vector<Elf64_Shdr>& sh) {
    std::map<uint16_t, VersionName> out;
    for (const Elf64_Shdr& s : sh) {
        // For both section types sh_link is the index of the string table and sh_info the number
        // of top-level entries.
        if ((s.sh_type != SHT_GNU_verdef && s.sh_type != SHT_GNU_verneed) || s.sh_link >= sh.size()) continue;
        const uint64_t strings = sh[s.sh_link].sh_offset;
        uint64_t at = s.sh_offset;
        for (uint32_t n = 0; n < s.sh_info; ++n) {
            if (s.sh_type == SHT_GNU_verdef) {
                Elf64_Verdef d;
                Elf64_Verdaux a;
                // The first auxiliary entry holds the version's own name; further ones would name
                // its parents and are not read.
                if (!Read(b, at, &d) || !Read(b, at + d.vd_aux, &a)) break;
                if (!(d.vd_flags & VER_FLG_BASE)) out[d.vd_ndx] = {CString(b, strings + a.vda_name), ""};
                if (!d.vd_next) break;
                // The next fields are distances from the current entry, not file offsets, and 0
                // ends the chain.
                at += d.vd_next;
            } else {
                Elf64_Verneed need;
                if (!Read(b, at, &need)) break;
                const std::string file = CString(b, strings + need.vn_file);
                uint64_t aux = at + need.vn_aux;
                for (uint32_t i = 0; i < need.vn_cnt; ++i) {
                    Elf64_Vernaux a;
                    if (!Read(b, aux, &a)) break;
                    // Needed versions share one numbering with the file's own nodes, so a single
                    // map can hold both.
                    out[a.vna_other] = {CString(b, strings + a.vna_name), file};
                    if (!a.vna_next) break;
                    aux += a.vna_next;
                }
                if (!need.vn_next) break;
                at += need.vn_next;
            }
        }
    }
    return out;
}
}  // namespace

bool ElfFile::Load(const std::string& path) {
    // Opened at the end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // In one read: an OS build with its debug information is many megabytes.
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    // The size is tested first, which keeps the magic and class bytes within the buffer.
    return bytes.size() >= sizeof(Elf64_Ehdr) && memcmp(bytes.data(), ELFMAG, SELFMAG) == 0 &&
           bytes[EI_CLASS] == ELFCLASS64;
}

bool ElfFile::FindSection(const std::string& name, ElfSection* out) const {
    Elf64_Ehdr eh;
    std::vector<Elf64_Shdr> sh = Sections(bytes);
    // Section names are offsets into the section that e_shstrndx selects; without it no name can
    // be compared.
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
    const std::map<uint16_t, VersionName> versions = VersionNames(bytes, sh);
    // Entry i of this table is the version index of dynamic symbol i. 0 stands for a file without
    // the table, whose symbols keep an empty version.
    uint64_t versym = 0;
    for (const Elf64_Shdr& s : sh)
        if (s.sh_type == SHT_GNU_versym) versym = s.sh_offset;
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size()) continue;
        // Symbol 0 is the reserved null entry. It is skipped, and index starts at 1 to stay in
        // step with the version table.
        uint64_t index = 1;
        for (uint64_t at = s.sh_offset + sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size;
             at += sizeof(Elf64_Sym), ++index) {
            Elf64_Sym sym;
            Read(bytes, at, &sym);
            ElfDynamicSymbol d;
            d.name = CString(bytes, sh[s.sh_link].sh_offset + sym.st_name);
            d.defined = sym.st_shndx != SHN_UNDEF;
            d.weak = ELF64_ST_BIND(sym.st_info) == STB_WEAK;
            d.value = sym.st_value;
            d.size = sym.st_size;
            uint16_t v = 0;
            if (versym && Read(bytes, versym + index * sizeof v, &v)) {
                // The top bit only marks a version as hidden, so it is masked off: 0x8003 looks up
                // 3. An index that is not in the map leaves the version empty.
                auto found = versions.find(uint16_t(v & 0x7FFF));
                if (found != versions.end()) {
                    d.version = found->second.name;
                    d.version_file = found->second.file;
                }
            }
            // A linker can emit an absolute symbol named after each version node; this tells such
            // a marker from a real entry.
            d.version_node = d.defined && sym.st_shndx == SHN_ABS && !d.version.empty() && d.name == d.version;
            out.push_back(d);
        }
    }
    return out;
}

std::vector<ElfDynamicEntry> ElfFile::DynamicEntries() const {
    std::vector<ElfDynamicEntry> out;
    std::vector<Elf64_Shdr> sh = Sections(bytes);
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNAMIC || s.sh_link >= sh.size()) continue;
        for (uint64_t at = s.sh_offset; at + sizeof(Elf64_Dyn) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn d;
            Read(bytes, at, &d);
            // The null tag ends the table even if the section has room for more entries.
            if (d.d_tag == DT_NULL) break;
            ElfDynamicEntry e{d.d_tag, d.d_un.d_val, ""};
            // For these four tags the value is an offset into the linked string table. For others
            // text stays empty and value is all there is.
            if (d.d_tag == DT_NEEDED || d.d_tag == DT_SONAME || d.d_tag == DT_RPATH || d.d_tag == DT_RUNPATH)
                e.text = CString(bytes, sh[s.sh_link].sh_offset + d.d_un.d_val);
            out.push_back(e);
        }
    }
    return out;
}
