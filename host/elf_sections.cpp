/*
 * Inspects a module's ELF bytes before the loader sees them. ElfInspectModule maps a regular file
 * and hands the bytes to ElfInspectModuleBytes, which checks the program headers first, then adds
 * up data sizes from the sections and looks up OroHeader. Each table is bounds-checked through
 * Reader::Has before Reader::At reads from it, and that order must be kept.
 */
#include "host/elf_sections.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "port/host_ui.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    // Subtracts instead of adding, because offset + length from a damaged file could wrap. With
    // size 100, offset 90 and length 20, 20 <= 10 fails.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    template <typename T>
    T At(uint64_t at) const {
        // Copied out because a file offset need not be aligned for T. There is no bounds check
        // here; the caller must have asked Has first.
        T v;
        memcpy(&v, data + at, sizeof v);
        return v;
    }
};

// The program headers. Whether an address lies in writable memory that
// stays writable after loading (not in the part made read-only once the
// loader has relocated it).
struct Segments {
    const Reader* r;
    uint64_t phoff;
    uint16_t phentsize, phnum;
    Elf64_Phdr Get(int i) const { return r->At<Elf64_Phdr>(phoff + uint64_t(phentsize) * uint64_t(i)); }
    bool Writable(uint64_t address) const {
        bool writable = false, relro = false;
        for (int i = 0; i < phnum; ++i) {
            const Elf64_Phdr ph = Get(i);
            const bool in = address >= ph.p_vaddr && address - ph.p_vaddr < ph.p_memsz;
            if (ph.p_type == PT_LOAD && (ph.p_flags & PF_W) && in) writable = true;
            if (ph.p_type == PT_GNU_RELRO && in) relro = true;
        }
        // The RELRO range overlaps a writable PT_LOAD segment, so one match settles nothing and
        // both flags are gathered over all headers.
        return writable && !relro;
    }
};

// The value of the defined dynamic symbol name, or 0.
uint64_t DynamicSymbol(const Reader& r, uint64_t shoff, uint16_t shentsize, uint16_t shnum, const char* name) {
    // The caller must already have checked that the whole section table lies in the file.
    for (uint16_t i = 0; i < shnum; ++i) {
        const Elf64_Shdr sh = r.At<Elf64_Shdr>(shoff + uint64_t(shentsize) * i);
        // The entry size is the stride below: this minimum keeps each symbol read inside its
        // section and the division away from zero. sh_link is the index of the symbol table's
        // string section.
        if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize < sizeof(Elf64_Sym) || sh.sh_link >= shnum) continue;
        const Elf64_Shdr str = r.At<Elf64_Shdr>(shoff + uint64_t(shentsize) * sh.sh_link);
        if (!r.Has(sh.sh_offset, sh.sh_size) || !r.Has(str.sh_offset, str.sh_size)) continue;
        const size_t want = strlen(name) + 1;
        const uint64_t count = sh.sh_size / sh.sh_entsize;
        for (uint64_t i = 0; i < count; ++i) {
            const Elf64_Sym sym = r.At<Elf64_Sym>(sh.sh_offset + i * sh.sh_entsize);
            // want counts the terminating NUL, 10 bytes for OroHeader, so the comparison stays
            // inside the string table and a longer name such as OroHeader2 does not match.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= str.sh_size || str.sh_size - sym.st_name < want) continue;
            if (memcmp(r.data + str.sh_offset + sym.st_name, name, want) == 0) return sym.st_value;
        }
    }
    return 0;
}

}  // namespace

ModuleFileCheck ElfInspectModuleBytes(const uint8_t* data, size_t size) {
    ModuleFileCheck c;
    Reader r{data, size};
    if (!r.Has(0, sizeof(Elf64_Ehdr))) return c;
    if (memcmp(data, ELFMAG, SELFMAG) != 0 || data[EI_CLASS] != ELFCLASS64 || data[EI_DATA] != ELFDATA2LSB) return c;
    const Elf64_Ehdr eh = r.At<Elf64_Ehdr>(0);

    Segments seg{&r, eh.e_phoff, eh.e_phentsize, eh.e_phnum};
    // Both factors are 16 bits wide, so their 64-bit product cannot overflow.
    if (eh.e_phnum > 0 &&
        (eh.e_phentsize < sizeof(Elf64_Phdr) || !r.Has(eh.e_phoff, uint64_t(eh.e_phentsize) * eh.e_phnum))) {
        c.verdict = ModuleFileVerdict::kTruncated;
        c.why = "The file is truncated: its program headers reach past its end.";
        return c;
    }
    for (int i = 0; i < eh.e_phnum; ++i) {
        const Elf64_Phdr ph = seg.Get(i);
        // Compares the size in the file, not in memory: .bss takes memory but has no bytes in the
        // file.
        if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) && !r.Has(ph.p_offset, ph.p_filesz)) {
            c.verdict = ModuleFileVerdict::kTruncated;
            c.why = "The file is truncated: its segments reach past its end.";
            return c;
        }
    }

    // Sections: the data sizes, and where OroHeader lies.
    if (eh.e_shentsize < sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum) return c;
    // A missing or out-of-range section table is no reason to refuse, since loading goes by the
    // program headers. The verdict stays kLoadable and data_bytes 0.
    if (!r.Has(eh.e_shoff, uint64_t(eh.e_shentsize) * eh.e_shnum)) return c;
    const Elf64_Shdr names = r.At<Elf64_Shdr>(eh.e_shoff + uint64_t(eh.e_shentsize) * eh.e_shstrndx);
    if (r.Has(names.sh_offset, names.sh_size)) {
        uint64_t total = 0;
        for (uint16_t i = 0; i < eh.e_shnum; ++i) {
            const Elf64_Shdr sh = r.At<Elf64_Shdr>(eh.e_shoff + uint64_t(eh.e_shentsize) * i);
            if (sh.sh_name >= names.sh_size) continue;
            const char* s = reinterpret_cast<const char*>(data + names.sh_offset + sh.sh_name);
            const size_t left = names.sh_size - sh.sh_name;
            auto is = [&](const char* want) {
                // Including the NUL makes the match exact: .data.rel.ro does not count as .data.
                size_t n = strlen(want) + 1;
                return n <= left && memcmp(s, want, n) == 0;
            };
            // A size that does not fit the address space counts as all of it.
            if (is(".data") || is(".bss")) total = sh.sh_size > UINT64_MAX - total ? UINT64_MAX : total + sh.sh_size;
        }
        c.data_bytes = total;
    }
    const uint64_t header = DynamicSymbol(r, eh.e_shoff, eh.e_shentsize, eh.e_shnum, "OroHeader");
    // Zero means no such symbol was found, which leaves the verdict alone.
    if (header && !seg.Writable(header)) {
        c.verdict = ModuleFileVerdict::kHeaderReadOnly;
        c.why = "its OroHeader is read-only (declared const).";
    }
    return c;
}

ModuleFileCheck ElfInspectModule(const std::string& path) {
    ModuleFileCheck c;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        c.verdict = ModuleFileVerdict::kCannotOpen;
        c.why = strerror(errno);
        return c;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        c.verdict = ModuleFileVerdict::kNotRegular;
        c.why = HostUiKindOfFile(st.st_mode);
    } else if (st.st_size > 0) {
        // mmap fails on a length of zero, hence the size test. An empty file or a failed mapping
        // keeps the default verdict.
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // The result holds no pointer into the mapping, so it outlives the munmap.
            c = ElfInspectModuleBytes(static_cast<const uint8_t*>(map), size_t(st.st_size));
            munmap(map, size_t(st.st_size));
        }
    }
    close(fd);
    return c;
}
