// The COFF symbol table of a module file and the symbol-table text that
// Modsizer appends for it: blocks of
//   BEGIN ENUM "symbol_table"
//   "Module", 0x0000
//   "name", 0xaddress
//   END ENUM "symbol_table"
// with CR LF line ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "address_map.h"
#include "byte_view.h"

namespace modsizer {

struct Symbol {
  std::string name;
  bool isFunction = false;
  bool undefined = false;
  bool fileMarker = false;
  bool sectionMarker = false;
  uint32_t size = 0;
  int markerKind = 3;  // function markers: 0 begin, 1 line numbers, 2 end; 3 otherwise
  uint32_t lineValue = 0;
  uint32_t endValue = 0;
  // Image offset of the symbol (its section's address plus its
  // section-relative value); 0 when it has none.
  uint32_t address = 0;
  uint8_t auxCount = 0;
  std::string fileName;
  int16_t sectionNumber = 0;
  uint32_t mappedAddress = 0;
};

struct SymbolTable {
  std::vector<Symbol> symbols;  // file order
};

class SymbolReader {
public:
  // map may be none: then addresses stay as they are (with a warning).
  SymbolReader(const ByteView& file, const AddressMap* map);
  virtual ~SymbolReader() = default;
  // The symbol table, or none when the file has no symbols or its table
  // lies outside the file.
  std::unique_ptr<SymbolTable> ReadSymbols();
  // False when the file's COFF header counts no symbols.
  bool HasSymbols() const { return hasSymbols_; }

private:
  ByteView file_;
  const AddressMap* map_;
  bool hasSymbols_ = false;
};

bool CreateSymbolDump(const char* fileName, const SymbolTable* table, const char* moduleName);
bool WriteSymbolTable(std::FILE* file, const SymbolTable* table, const char* moduleName);
bool WriteSymbol(std::FILE* file, const Symbol* symbol);

}  // namespace modsizer
