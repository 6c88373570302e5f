// The headers and section table of a PE32 file, read through a ByteView.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_view.h"

namespace modsizer {

struct PeSection {
  char name[9] = {};  // the 8-byte name, zero-terminated
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  uint32_t characteristics = 0;
  bool NameIs(const char* n) const;  // compared over the 8 bytes
};

struct PeDirectory {
  uint32_t address = 0;  // image offset (RVA)
  uint32_t size = 0;
};

enum PeDirectoryIndex : int {
  kDirExport = 0,
  kDirImport = 1,
  kDirResource = 2,
  kDirBaseReloc = 5,
  kDirImportAddressTable = 12,
};

struct PeHeaders {
  uint32_t peOffset = 0;  // position of "PE\0\0"
  uint16_t machine = 0;
  uint16_t sectionCount = 0;
  uint32_t timeDateStamp = 0;
  uint32_t symbolTablePos = 0;
  uint32_t symbolCount = 0;
  uint16_t optionalHeaderSize = 0;
  uint16_t characteristics = 0;
  uint16_t magic = 0;
  uint32_t imageBase = 0;
  PeDirectory directories[16];
  std::vector<PeSection> sections;

  // Translates a data directory (0 to 12) into a file offset through the
  // section whose image range contains it; false when it lies in no section.
  bool FindDirectory(int index, uint32_t* fileOffset) const;
  // The same translation for any image offset; returns the section's index.
  bool ImageOffsetToFile(uint32_t rva, uint32_t* fileOffset, int* sectionIndex = nullptr) const;
};

// Reads "MZ", the PE signature, the COFF header, a PE32 optional header
// (224 bytes, magic 0x10B) and the section table. False when any of them is
// missing or lies outside the view.
bool ReadPeHeaders(const ByteView& view, PeHeaders* out);

}  // namespace modsizer
