// Generates minimal PE32 device modules for the benchmarks: .text of a given
// size, .data with one relocated pointer, .version, an export directory and
// a .reloc section; no version resource.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modsizer_bench {

// Builds a small module image in memory, the same bytes for the same name and size. Put16 and
// Put32 store little-endian values at absolute offsets and never grow the buffer, so MakeModule
// first lays out the sections, then allocates the whole zero-filled file, and only then writes
// headers and contents. Fields left unwritten stay zero.
inline void Put16(std::vector<uint8_t>& b, size_t p, uint16_t v) {
  b[p] = static_cast<uint8_t>(v);
  b[p + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t p, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[p + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline std::vector<uint8_t> MakeModule(const std::string& name, uint32_t textSize) {
  const uint32_t imageBase = 0x10000000;
  // Rounds up to the 0x200 file alignment, so 0x2001 becomes 0x2200.
  textSize = (textSize + 0x1FF) & ~0x1FFu;
  struct Sec {
    const char* name;
    uint32_t rva, raw, size, chars;
  };
  const uint32_t textRva = 0x1000;
  // The next 0x1000 boundary after .text: with textSize 0x2200 it ends at 0x3200, and .data starts
  // at 0x4000.
  const uint32_t dataRva = (textRva + textSize + 0xFFF) & ~0xFFFu;
  Sec secs[] = {{".text", textRva, 0x400, textSize, 0x60000020},
                {".data", dataRva, 0, 0x200, 0xC0000040},
                {".version", dataRva + 0x1000, 0, 0x200, 0x40000040},
                {".edata", dataRva + 0x2000, 0, 0x200, 0x40000040},
                {".reloc", dataRva + 0x3000, 0, 0x200, 0x42000040}};
  // The headers and the five section entries end at 0x200, so they fit below the first section's
  // data.
  uint32_t raw = 0x400;
  for (Sec& s : secs) {
    s.raw = raw;
    raw += s.size;
  }
  std::vector<uint8_t> b(raw, 0);
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 60, 0x40);
  std::memcpy(b.data() + 0x40, "PE\0\0", 4);
  const size_t coff = 0x44, opt = coff + 20;
  Put16(b, coff, 0x14C);
  Put16(b, coff + 2, 5);
  Put32(b, coff + 4, 946684800);
  Put16(b, coff + 16, 224);
  Put16(b, coff + 18, 0x2102);
  Put16(b, opt, 0x10B);
  Put32(b, opt + 28, imageBase);
  Put32(b, opt + 32, 0x1000);
  Put32(b, opt + 36, 0x200);
  Put32(b, opt + 92, 16);
  const Sec& ed = secs[3];
  const Sec& rl = secs[4];
  Put32(b, opt + 96, ed.rva);
  Put32(b, opt + 100, 0x80);
  // Data directory entry 5, at 8 bytes an entry, is the base relocation table.
  Put32(b, opt + 96 + 5 * 8, rl.rva);
  Put32(b, opt + 100 + 5 * 8, 12);
  for (int i = 0; i < 5; ++i) {
    size_t p = opt + 224 + 40 * i;
    std::memcpy(b.data() + p, secs[i].name, std::strlen(secs[i].name));
    Put32(b, p + 8, secs[i].size);
    Put32(b, p + 12, secs[i].rva);
    Put32(b, p + 16, secs[i].size);
    Put32(b, p + 20, secs[i].raw);
    Put32(b, p + 36, secs[i].chars);
  }
  for (uint32_t i = 0; i < textSize; ++i) b[secs[0].raw + i] = static_cast<uint8_t>(i * 31 + 7);
  Put32(b, secs[1].raw, imageBase + textRva);  // a pointer into .text
  Put32(b, secs[1].raw + 4, 0x1234);
  // Export directory: one function, named.
  const uint32_t e = ed.raw;
  Put32(b, e + 12, ed.rva + 0x60);
  Put32(b, e + 16, 1);
  Put32(b, e + 20, 1);
  Put32(b, e + 24, 1);
  Put32(b, e + 28, ed.rva + 0x40);
  Put32(b, e + 32, ed.rva + 0x44);
  Put32(b, e + 36, ed.rva + 0x48);
  Put32(b, e + 0x40, textRva);
  Put32(b, e + 0x44, ed.rva + 0x50);
  std::memcpy(b.data() + e + 0x50, "Entry", 5);
  // At most 0x9F bytes, so the name ends before offset 0xFF and a zero byte from the allocation
  // terminates it.
  std::memcpy(b.data() + e + 0x60, name.c_str(), std::min<size_t>(name.size(), 0x9F));
  // One relocation block: the pointer at the start of .data.
  Put32(b, rl.raw, dataRva);
  // 12 bytes: an 8-byte block header and two 16-bit entries. 0x3000 is type 3, a full 32-bit
  // fixup, at offset 0; the second entry stays zero as padding.
  Put32(b, rl.raw + 4, 12);
  Put16(b, rl.raw + 8, 0x3000);
  return b;
}

}  // namespace modsizer_bench
