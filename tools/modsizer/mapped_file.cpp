/*
 * Compares names without regard to letter case and maps an input file into private memory, so
 * later edits to the bytes stay inside this process.
 */
#include "mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cctype>

namespace modsizer {

bool EndsWithNoCase(const std::string& name, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    if (std::toupper(static_cast<unsigned char>(name[name.size() - n + i])) !=
        std::toupper(static_cast<unsigned char>(suffix[i])))
      return false;
  }
  return true;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::unique_ptr<MappedFile> MappedFile::Map(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // The signed size is tested for zero or less before the cast, as a negative one would turn into
  // a huge unsigned value.
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > 0xFFFFFFFFull) return nullptr;
  size_t size = static_cast<size_t>(st.st_size);
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  return std::unique_ptr<MappedFile>(new MappedFile(static_cast<uint8_t*>(p), size));
}

// Pointers taken from View() end with this object.
MappedFile::~MappedFile() { munmap(view_.Data(), view_.Size()); }

}  // namespace modsizer
