// orodep-stamp: writes the own address into every dependency record of an
// application module after it is linked. A record's first word holds the
// address at which the record lies, so that readers can find the records by
// scanning the ".orodep" section; a shared object cannot relocate a 32-bit
// field, so the word holds the record's address as linked (the module is
// linked at 0), and this step writes it in. Records are the exported
// objects of the section; a module without the section is left alone.
//
// Usage: orodep-stamp MODULE...
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kSectionName[] = ".orodep";
// Bytes that precede the name in a record. Bit 0 of the flags byte selects the shorter import
// form.
constexpr uint64_t kImportHeader = 10, kExportHeader = 18;

struct Bytes {
    std::vector<uint8_t>& data;
    // Comparing size with the remaining bytes, instead of adding it to offset, keeps huge values
    // from a damaged file from wrapping around.
    bool Has(uint64_t offset, uint64_t size) const { return offset <= data.size() && size <= data.size() - offset; }
    template <typename T>
    bool Read(uint64_t offset, T* out) const {
        if (!Has(offset, sizeof(T))) return false;
        memcpy(out, data.data() + offset, sizeof(T));
        return true;
    }
    // The search stops at limit or at the end of the file, whichever comes first, so a true result
    // means the text can be read as a C string.
    bool ZeroEnded(uint64_t offset, uint64_t limit) const {
        for (uint64_t i = offset; i < limit && i < data.size(); ++i)
            if (data[i] == 0) return true;
        return false;
    }
};

// Stamps the records of one ELF image in memory. Returns the number of
// records stamped, or -1 with *error set.
int StampImage(std::vector<uint8_t>& file, std::string* error) {
    Bytes b{file};
    Elf64_Ehdr eh;
    if (!b.Read(0, &eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB) {
        *error = "not a 64-bit little-endian ELF file";
        return -1;
    }
    // The entry size must match because the headers are copied as an array of Elf64_Shdr. The
    // index test also rejects a file with no sections, so the name table lookup below has an
    // element to use.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || !b.Has(eh.e_shoff, uint64_t{eh.e_shnum} * sizeof(Elf64_Shdr)) ||
        eh.e_shstrndx >= eh.e_shnum) {
        *error = "section headers lie outside the file";
        return -1;
    }
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    // The result can be ignored: the whole header table was checked above.
    for (size_t i = 0; i < sh.size(); ++i) b.Read(eh.e_shoff + i * sizeof(Elf64_Shdr), &sh[i]);
    const Elf64_Shdr& names = sh[eh.e_shstrndx];
    auto section_name = [&](const Elf64_Shdr& s) -> std::string {
        uint64_t at = uint64_t{names.sh_offset} + s.sh_name;
        if (s.sh_name >= names.sh_size || !b.ZeroEnded(at, names.sh_offset + names.sh_size)) return {};
        return reinterpret_cast<const char*>(file.data() + at);
    };
    size_t dep = 0;
    // Section 0 is the reserved null entry, so the search starts at 1 and dep == 0 can mean that
    // nothing was found. The first match ends the loop.
    for (size_t i = 1; i < sh.size() && dep == 0; ++i)
        if (section_name(sh[i]) == kSectionName) dep = i;
    if (dep == 0) return 0;
    const Elf64_Shdr& d = sh[dep];
    // A section without file contents (SHT_NOBITS) has nothing to stamp and is refused here.
    if (d.sh_type != SHT_PROGBITS || !b.Has(d.sh_offset, d.sh_size)) {
        *error = "the .orodep section has no bytes in the file";
        return -1;
    }

    // The records are the section's exported objects.
    int stamped = 0;
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM) continue;
        if (s.sh_link >= sh.size() || s.sh_entsize != sizeof(Elf64_Sym) || !b.Has(s.sh_offset, s.sh_size)) {
            *error = "the dynamic symbol table lies outside the file";
            return -1;
        }
        const Elf64_Shdr& strings = sh[s.sh_link];
        for (uint64_t at = s.sh_offset; at + sizeof(Elf64_Sym) <= s.sh_offset + s.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            b.Read(at, &sym);
            // Symbols of other sections and non-objects, such as a section symbol, are passed over
            // without being an error.
            if (sym.st_shndx != dep || ELF64_ST_TYPE(sym.st_info) != STT_OBJECT) continue;
            uint64_t name_at = uint64_t{strings.sh_offset} + sym.st_name;
            std::string name =
                sym.st_name < strings.sh_size && b.ZeroEnded(name_at, strings.sh_offset + strings.sh_size)
                    ? reinterpret_cast<const char*>(file.data() + name_at)
                    : "?";
            // This wraps when the symbol lies below the section, but the next test catches that
            // case before the offset is used.
            uint64_t offset = sym.st_value - d.sh_addr;
            if (sym.st_value < d.sh_addr || offset > d.sh_size || sym.st_size > d.sh_size - offset) {
                *error = "record " + name + " lies outside the .orodep section";
                return -1;
            }
            if (sym.st_value > UINT32_MAX) {
                *error = "record " + name + " lies above 4 GB: its address has no 32-bit form";
                return -1;
            }
            // Converts a linked address to a file position: with the section at address 0x4000 and
            // file offset 0x3000, a record at 0x4010 is found at 0x3010.
            uint64_t pos = d.sh_offset + offset;
            uint8_t length = 0, flags = 0;
            uint64_t header = kImportHeader;
            // Below six bytes the length and flags cannot be read; length then stays 0 and the
            // record is rejected below.
            if (sym.st_size >= 6) {
                b.Read(pos + 4, &length);
                b.Read(pos + 5, &flags);
                header = (flags & 1) ? kImportHeader : kExportHeader;
            }
            // The order matters: once length equals the symbol size, which was checked against the
            // section, the index of the last byte is in range. An import record needs at least 11
            // bytes, 10 of header and the zero that ends its name. The one-byte length caps a
            // record at 255.
            if (sym.st_size <= header || length != sym.st_size || file[pos + length - 1] != 0) {
                *error = "record " + name + " is no dependency record (its length byte does not match its " +
                         std::to_string(sym.st_size) + " bytes, or its name has no end)";
                return -1;
            }
            uint32_t own = uint32_t(sym.st_value);
            // Overwrites the first word whatever it held, so stamping an already stamped module
            // changes nothing. The value is the linked address 0x4010 of the example, not the file
            // position.
            memcpy(file.data() + pos, &own, 4);
            ++stamped;
        }
    }
    // A section that is present but yields no records is an error, unlike a missing section, which
    // returned 0 earlier.
    if (stamped == 0) {
        *error = "the .orodep section exports no records";
        return -1;
    }
    return stamped;
}

// Only regular files are accepted, since the size from fstat sets the buffer length. pread may
// return less than asked, hence the loop; reaching the end early counts as failure.
bool ReadWhole(int fd, std::vector<uint8_t>* out) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out->resize(size_t(st.st_size));
    size_t done = 0;
    while (done < out->size()) {
        ssize_t n = pread(fd, out->data() + done, out->size() - done, off_t(done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Overwrites from offset 0 without truncating, which suffices because StampImage never changes the
// size of the data.
bool WriteWhole(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = pwrite(fd, data.data() + done, data.size() - done, off_t(done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: orodep-stamp MODULE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // Opened for writing from the start because the same descriptor is used to store the
        // result.
        int fd = open(argv[i], O_RDWR | O_CLOEXEC);
        std::vector<uint8_t> file;
        if (fd < 0 || !ReadWhole(fd, &file)) {
            fprintf(stderr, "orodep-stamp: %s: cannot read the file\n", argv[i]);
            if (fd >= 0) close(fd);
            status = 1;
            continue;
        }
        std::string error;
        // The copy lets an unchanged module go unwritten. StampImage can fail after stamping some
        // records, but only in memory: a negative result skips the write, so the file keeps its
        // old contents.
        std::vector<uint8_t> before = file;
        int n = StampImage(file, &error);
        if (n < 0) {
            fprintf(stderr, "orodep-stamp: %s: %s\n", argv[i], error.c_str());
            status = 1;
        } else if (file != before && !WriteWhole(fd, file)) {
            fprintf(stderr, "orodep-stamp: %s: cannot write the file\n", argv[i]);
            status = 1;
        }
        close(fd);
    }
    // One failed module gives exit status 1 but does not stop the others from being processed.
    return status;
}
