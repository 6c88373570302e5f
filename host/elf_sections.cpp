#include "host/elf_sections.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    uint16_t U16(uint64_t at) const {
        uint16_t v;
        memcpy(&v, data + at, 2);
        return v;
    }
    uint32_t U32(uint64_t at) const {
        uint32_t v;
        memcpy(&v, data + at, 4);
        return v;
    }
    uint64_t U64(uint64_t at) const {
        uint64_t v;
        memcpy(&v, data + at, 8);
        return v;
    }
};

}  // namespace

bool ElfDataSectionBytesOf(const uint8_t* data, size_t size, uint32_t* bytes) {
    Reader r{data, size};
    if (!r.Has(0, sizeof(Elf64_Ehdr))) return false;
    if (memcmp(data, ELFMAG, SELFMAG) != 0 || data[EI_CLASS] != ELFCLASS64 || data[EI_DATA] != ELFDATA2LSB) return false;
    uint64_t shoff = r.U64(offsetof(Elf64_Ehdr, e_shoff));
    uint16_t shentsize = r.U16(offsetof(Elf64_Ehdr, e_shentsize));
    uint16_t shnum = r.U16(offsetof(Elf64_Ehdr, e_shnum));
    uint16_t shstrndx = r.U16(offsetof(Elf64_Ehdr, e_shstrndx));
    if (shentsize < sizeof(Elf64_Shdr) || shnum == 0 || shstrndx >= shnum) return false;
    if (!r.Has(shoff, uint64_t(shentsize) * shnum)) return false;
    uint64_t names_at = shoff + uint64_t(shentsize) * shstrndx;
    uint64_t names_off = r.U64(names_at + offsetof(Elf64_Shdr, sh_offset));
    uint64_t names_size = r.U64(names_at + offsetof(Elf64_Shdr, sh_size));
    if (!r.Has(names_off, names_size)) return false;
    uint64_t total = 0;
    for (uint16_t i = 0; i < shnum; ++i) {
        uint64_t at = shoff + uint64_t(shentsize) * i;
        uint32_t name = r.U32(at + offsetof(Elf64_Shdr, sh_name));
        if (name >= names_size) continue;
        const char* s = reinterpret_cast<const char*>(data + names_off + name);
        size_t left = names_size - name;
        auto is = [&](const char* want) { size_t n = strlen(want) + 1; return n <= left && memcmp(s, want, n) == 0; };
        if (is(".data") || is(".bss")) total += r.U64(at + offsetof(Elf64_Shdr, sh_size));
    }
    *bytes = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(total);
    return true;
}

bool ElfDataSectionBytes(const std::string& path, uint32_t* bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            ok = ElfDataSectionBytesOf(static_cast<const uint8_t*>(map), size_t(st.st_size), bytes);
            munmap(map, size_t(st.st_size));
        }
    }
    close(fd);
    return ok;
}
