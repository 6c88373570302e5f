#include "version_resource.h"

namespace modsizer {
namespace {

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

// Entry of a resource directory at dirPos (relative offsets are from base):
// the first whose id is wantedId (or the first entry at all when wantedId is
// ~0). Returns the entry's offset word.
bool FindEntry(const ByteView& v, uint64_t base, uint64_t dirPos, uint32_t wantedId, uint32_t* offsetWord) {
  uint16_t named, ids;
  if (!v.Get16(dirPos + 12, &named) || !v.Get16(dirPos + 14, &ids)) return false;
  uint32_t count = uint32_t{named} + ids;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t e = dirPos + 16 + 8ull * i;
    uint32_t nameWord, off;
    if (!v.Get32(e, &nameWord) || !v.Get32(e + 4, &off)) return false;
    if (wantedId == ~0u || (!(nameWord & 0x80000000u) && nameWord == wantedId)) {
      *offsetWord = off;
      return true;
    }
  }
  (void)base;
  return false;
}

}  // namespace

bool ReadFileVersion(const ByteView& v, const PeHeaders& h, FixedFileVersion* out) {
  uint32_t base;
  if (h.directories[kDirResource].address == 0 || !h.FindDirectory(kDirResource, &base)) return false;
  // Type, name, language: the first two levels must be subdirectories, the
  // third a data entry.
  uint32_t off;
  if (!FindEntry(v, base, base, kRtVersion, &off) || !(off & 0x80000000u)) return false;
  uint64_t nameDir = uint64_t{base} + (off & 0x7FFFFFFFu);
  if (!FindEntry(v, base, nameDir, ~0u, &off) || !(off & 0x80000000u)) return false;
  uint64_t langDir = uint64_t{base} + (off & 0x7FFFFFFFu);
  if (!FindEntry(v, base, langDir, ~0u, &off) || (off & 0x80000000u)) return false;
  uint64_t dataEntry = uint64_t{base} + off;
  uint32_t dataRva, dataSize;
  if (!v.Get32(dataEntry, &dataRva) || !v.Get32(dataEntry + 4, &dataSize)) return false;
  uint32_t pos;
  if (!h.ImageOffsetToFile(dataRva, &pos) || !v.Contains(pos, dataSize)) return false;

  // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding
  // to 32 bits, then the VS_FIXEDFILEINFO.
  uint16_t length, valueLength;
  if (!v.Get16(pos, &length) || !v.Get16(pos + 2, &valueLength)) return false;
  static const char kKey[] = "VS_VERSION_INFO";
  uint64_t k = uint64_t{pos} + 6;
  for (size_t i = 0; i < sizeof kKey; ++i) {
    uint16_t c;
    if (!v.Get16(k + 2 * i, &c) || c != static_cast<uint8_t>(kKey[i])) return false;
  }
  uint64_t value = (k + 2 * sizeof kKey + 3) & ~uint64_t{3};
  if (valueLength < 52 || value + 52 > uint64_t{pos} + dataSize || value + 52 > uint64_t{pos} + length)
    return false;
  uint32_t signature;
  if (!v.Get32(value, &signature) || signature != kFixedInfoSignature) return false;
  v.Get32(value + 8, &out->fileVersionMS);
  v.Get32(value + 12, &out->fileVersionLS);
  return true;
}

}  // namespace modsizer
