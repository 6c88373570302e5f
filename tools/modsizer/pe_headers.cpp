/*
 * Reads the headers and section table of a PE32 file and translates image offsets into file
 * positions through the sections. The lookups depend on the directories and sections that a
 * successful ReadPeHeaders has filled in.
 */
#include "pe_headers.h"

#include <cstring>

namespace modsizer {

bool PeSection::NameIs(const char* n) const { return std::strncmp(name, n, 8) == 0; }

bool PeHeaders::ImageOffsetToFile(uint32_t rva, uint32_t* fileOffset, int* sectionIndex) const {
  for (size_t i = 0; i < sections.size(); ++i) {
    const PeSection& s = sections[i];
    // The subtraction avoids an overflow of address plus size. With address 0x1000, size 0x200 and
    // raw pointer 0x400, offset 0x1010 gives 0x410. The virtual size may exceed the stored data,
    // so callers still have to check the position against the file.
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.virtualSize) {
      *fileOffset = s.rawPointer + (rva - s.virtualAddress);
      if (sectionIndex) *sectionIndex = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool PeHeaders::FindDirectory(int index, uint32_t* fileOffset) const {
  if (index < 0 || index > 12) return false;
  return ImageOffsetToFile(directories[index].address, fileOffset);
}

bool ReadPeHeaders(const ByteView& v, PeHeaders* h) {
  uint16_t mz;
  if (!v.Get16(0, &mz) || mz != 0x5A4D) return false;
  // The DOS header keeps the position of the PE signature at byte 60.
  if (!v.Get32(60, &h->peOffset)) return false;
  uint32_t sig;
  if (!v.Get32(h->peOffset, &sig) || sig != 0x00004550) return false;
  uint64_t coff = uint64_t{h->peOffset} + 4;
  if (!v.Contains(coff, 20)) return false;
  v.Get16(coff, &h->machine);
  v.Get16(coff + 2, &h->sectionCount);
  v.Get32(coff + 4, &h->timeDateStamp);
  v.Get32(coff + 8, &h->symbolTablePos);
  v.Get32(coff + 12, &h->symbolCount);
  v.Get16(coff + 16, &h->optionalHeaderSize);
  v.Get16(coff + 18, &h->characteristics);
  // 96 bytes of fixed fields plus 16 directories of 8 bytes make 224, so the loop below always
  // finds all sixteen.
  if (h->optionalHeaderSize != 224) return false;
  uint64_t opt = coff + 20;
  if (!v.Contains(opt, 224)) return false;
  v.Get16(opt, &h->magic);
  if (h->magic != 0x10B) return false;
  v.Get32(opt + 28, &h->imageBase);
  for (int i = 0; i < 16; ++i) {
    v.Get32(opt + 96 + 8 * i, &h->directories[i].address);
    v.Get32(opt + 100 + 8 * i, &h->directories[i].size);
  }
  uint64_t table = opt + 224;
  // One check covers the whole table at 40 bytes per section, so the reads in the loop need none.
  if (!v.Contains(table, uint64_t{h->sectionCount} * 40)) return false;
  h->sections.resize(h->sectionCount);
  for (uint32_t i = 0; i < h->sectionCount; ++i) {
    uint64_t p = table + 40ull * i;
    PeSection& s = h->sections[i];
    std::memcpy(s.name, v.Data() + p, 8);
    s.name[8] = 0;
    v.Get32(p + 8, &s.virtualSize);
    v.Get32(p + 12, &s.virtualAddress);
    v.Get32(p + 16, &s.rawSize);
    v.Get32(p + 20, &s.rawPointer);
    v.Get32(p + 36, &s.characteristics);
  }
  return true;
}

}  // namespace modsizer
