/*
 * Turns a module's COFF symbol records into a SymbolTable and appends those that name a place in
 * the module to a text file. SymbolReader's constructor notes whether symbols exist; ReadSymbols
 * parses the headers again, walks the records and keeps each symbol's image offset beside the
 * address the map gives for it. The writing half needs no reader: CreateSymbolDump opens the file
 * for WriteSymbolTable, which hands symbols with a nonzero image offset to WriteSymbol, where
 * markers are dropped and the mapped address is printed. Errors are reported on stdout.
 */
#include "symbol_dump.h"

#include <cstring>

#include "pe_headers.h"

namespace modsizer {
namespace {

constexpr uint32_t kSymbolSize = 18;
constexpr uint8_t kClassExternal = 2;
constexpr uint8_t kClassStatic = 3;
constexpr uint8_t kClassFunction = 101;
constexpr uint8_t kClassFile = 103;
constexpr size_t kMaxLine = 600;

}  // namespace

// The map is kept as a bare pointer and first used in ReadSymbols, so it must still exist when
// that is called.
SymbolReader::SymbolReader(const ByteView& file, const AddressMap* map) : file_(file), map_(map) {
  if (map_ == nullptr) {
    std::fputs("*WARNING: Invalid Mapping object passed to Symbol constructor.\n", stdout);
    std::fputs("*Proceeding without address remapping.\n", stdout);
  }
  PeHeaders h;
  hasSymbols_ = ReadPeHeaders(file_, &h) && h.symbolCount != 0;
  if (!hasSymbols_) std::fputs("No symbol information in PE executable\n", stdout);
}

std::unique_ptr<SymbolTable> SymbolReader::ReadSymbols() {
  PeHeaders h;
  if (!hasSymbols_ || !ReadPeHeaders(file_, &h)) return nullptr;
  const ByteView& v = file_;
  uint64_t table = h.symbolTablePos;
  // The end of the records is also the start of the string table. The sum is done in 64 bits
  // because a 32-bit count times 18 could wrap and slip past the bounds check.
  uint64_t strings = table + uint64_t{h.symbolCount} * kSymbolSize;
  if (!v.Contains(table, strings - table)) {
    std::fputs("**Error: symbol table lies outside the file\n", stdout);
    return nullptr;
  }
  // The string table opens with its own size, and name offsets count from that size field, so
  // strings + offset needs no correction. An unreadable size becomes 0, which leaves long names
  // empty.
  uint32_t stringTableSize = v.U32Or(strings, 0);
  auto result = std::make_unique<SymbolTable>();
  for (uint32_t i = 0; i < h.symbolCount;) {
    uint64_t rec = table + uint64_t{i} * kSymbolSize;
    Symbol s;
    uint32_t nameWord = v.U32Or(rec, 0);
    if (nameWord == 0) {
      uint32_t offset = v.U32Or(rec + 4, 0);
      // A long name lives in the string table; one outside it reads as empty.
      if (offset < stringTableSize) v.GetCString(strings + offset, &s.name);
    } else {
      // A name of exactly eight characters fills its field without a terminator; the ninth zero
      // byte supplies one.
      char n[9] = {};
      std::memcpy(n, v.Data() + rec, 8);
      s.name = n;
    }
    uint32_t value = v.U32Or(rec + 8, 0);
    // The signed cast matters: 0xFFFF must become -1 so that it fails the section test below.
    s.sectionNumber = static_cast<int16_t>(v.U16Or(rec + 12, 0));
    uint16_t type = v.U16Or(rec + 14, 0);
    uint8_t storageClass = v.Data()[rec + 16];
    s.auxCount = v.Data()[rec + 17];
    s.isFunction = type == 0x20;
    uint64_t aux = rec + kSymbolSize;
    bool hasAux = s.auxCount > 0 && v.Contains(aux, kSymbolSize) && i + 1 < h.symbolCount;

    // Symbol values of a linked image are offsets inside their section: the
    // section's image offset turns them into image offsets, which is what
    // the address map expects. Absolute and debug symbols (section numbers
    // below 1) name no place in the module and get no address.
    uint32_t sectionBase = 0;
    bool inSection = s.sectionNumber >= 1 && static_cast<size_t>(s.sectionNumber) <= h.sections.size();
    // Section numbers count from 1. For example, section 2 at 0x3000 with a symbol value of 0x24
    // gives the image offset 0x3024.
    if (inSection) sectionBase = h.sections[s.sectionNumber - 1].virtualAddress;

    switch (storageClass) {
      case kClassExternal:
        // An external symbol without a section is either undefined (value 0) or a common block
        // whose value is its size: 64 there means 64 bytes, not an address.
        if (s.sectionNumber == 0) {
          if (value == 0) s.undefined = true;
          else s.size = value;
        } else if (inSection) {
          s.address = sectionBase + value;
        }
        break;
      case kClassStatic:
        if (value == 0) {
          s.sectionMarker = true;
        } else {
          if (inSection) s.address = sectionBase + value;
          if (s.name == ".text" || s.name == ".drectve") s.sectionMarker = true;
        }
        break;
      case kClassFunction: {
        // The markers are named .bf, .lf and .ef, so the second character tells them apart.
        char kind = s.name.size() > 1 ? s.name[1] : 0;
        if (kind == 'b') s.markerKind = 0;
        else if (kind == 'l') s.markerKind = 1, s.lineValue = value;
        else if (kind == 'e') s.markerKind = 2, s.endValue = value;
        else std::printf("**Error parsing functionMarker identifier in %s\n", s.name.c_str());
        break;
      }
      case kClassFile: {
        s.fileMarker = true;
        // The auxiliary count comes from the file and may claim more records than remain; clamping
        // it keeps the name inside the range checked above. Two records give up to 36 characters,
        // cut at the first zero.
        uint32_t avail = h.symbolCount - i - 1;
        uint32_t count = s.auxCount < avail ? s.auxCount : avail;
        std::string text(reinterpret_cast<const char*>(v.Data() + aux), size_t{count} * kSymbolSize);
        s.fileName = text.substr(0, text.find('\0'));
        break;
      }
      default:
        std::printf("**Error: Unsupported Storage Class in %s: %d\n", s.name.c_str(), storageClass);
        break;
    }
    // The layout of an auxiliary record depends on its symbol: a section's begins with the section
    // length, a function's has its code size at byte 4.
    if (hasAux) {
      if (s.sectionMarker) s.size = v.U32Or(aux, 0);
      else if (s.isFunction) s.endValue = v.U32Or(aux + 4, 0);
    }
    s.mappedAddress = map_ ? map_->Apply(s.address) : s.address;
    result->symbols.push_back(std::move(s));
    // Auxiliary records occupy table slots too, so a symbol at index 4 with two of them is
    // followed by index 7.
    i += 1 + uint32_t{result->symbols.back().auxCount};
  }
  return result;
}

bool CreateSymbolDump(const char* fileName, const SymbolTable* table, const char* moduleName) {
  if (fileName == nullptr) {
    std::fputs("**Error: CreateSymbolDump passed NULL filename pointer\n", stdout);
    return false;
  }
  if (fileName[0] == 0) {
    std::fputs("**Error: CreateSymbolDump passed invalid filename\n", stdout);
    return false;
  }
  // Append mode creates a missing file and keeps what is there.
  std::FILE* f = std::fopen(fileName, "ab");
  // A failed open is passed on as null; Put then writes nothing and WriteSymbolTable stops with
  // its header error.
  WriteSymbolTable(f, table, moduleName);
  if (f) std::fclose(f);
  return true;
}

namespace {

size_t Put(std::FILE* f, const char* text, size_t n) { return f ? std::fwrite(text, 1, n, f) : 0; }

}  // namespace

bool WriteSymbolTable(std::FILE* f, const SymbolTable* table, const char* moduleName) {
  if (table == nullptr) {
    std::fputs("*WARNING: WriteSymbolTable passed NULL symbol table pointer\n", stdout);
    return false;
  }
  static const char kHeader[] = "BEGIN ENUM \"symbol_table\"\r\n";
  // 27 is the text length without the terminating zero; the footer has the same length, so keep
  // the numbers in step with the strings.
  if (Put(f, kHeader, 27) < 27) {
    std::fputs("**Error writing table header\n", stdout);
    return false;
  }
  std::string module = moduleName ? moduleName : "";
  // Cuts at the first dot, so app.core.dll becomes app; a name without a dot stays whole.
  module = module.substr(0, module.find('.'));
  char line[kMaxLine + 1];
  int n = std::snprintf(line, sizeof line, "\"%s\", 0x0000\r\n", module.c_str());
  if (n < 0 || static_cast<size_t>(n) > kMaxLine) {
    std::printf("**Error sprintfing module name: %s\n", module.c_str());
    return false;
  }
  if (Put(f, line, n) < static_cast<size_t>(n)) {
    std::printf("**Error writing module name: %s\n", module.c_str());
    return false;
  }
  for (const Symbol& s : table->symbols) {
    // The test uses the unmapped offset, because a map may turn the 0 of a symbol without a place
    // into some other number.
    if (s.address != 0) WriteSymbol(f, &s);
  }
  static const char kFooter[] = "END ENUM \"symbol_table\"\r\n\r\n";
  if (Put(f, kFooter, 27) < 27) {
    std::fputs("**Error writing table footer\n", stdout);
    return false;
  }
  return true;
}

bool WriteSymbol(std::FILE* f, const Symbol* s) {
  if (s == nullptr) {
    std::fputs("*WARNING: WriteSymbol passed NULL symbol pointer\n", stdout);
    return false;
  }
  // Leaving a symbol out counts as success. The dot test also removes function markers and section
  // names.
  if (s->undefined || s->fileMarker || s->sectionMarker || (!s->name.empty() && s->name[0] == '.')) return true;
  char line[kMaxLine + 1];
  int n = std::snprintf(line, sizeof line, "\"%s\", 0x%lx\r\n", s->name.c_str(),
                        static_cast<unsigned long>(s->mappedAddress));
  // A line longer than 600 characters (a very long name) is not formed.
  if (n < 0 || static_cast<size_t>(n) > kMaxLine) {
    std::printf("**Error sprintfing symbol %s\n", s->name.c_str());
    return false;
  }
  if (Put(f, line, n) < static_cast<size_t>(n)) {
    std::printf("**Error writing out symbol %s\n", s->name.c_str());
    return false;
  }
  return true;
}

}  // namespace modsizer
