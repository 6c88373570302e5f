// The version resource and COFF symbol table readers on any PE-shaped input,
// valid module or not.
#include "fuzz_common.h"
#include "pe_headers.h"
#include "symbol_dump.h"
#include "version_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modsizer_fuzz::QuietOutput();
  modsizer::ByteView view(const_cast<uint8_t*>(data), size);
  modsizer::PeHeaders headers;
  if (!modsizer::ReadPeHeaders(view, &headers)) return 0;
  modsizer::FixedFileVersion version;
  modsizer::ReadFileVersion(view, headers, &version);
  modsizer::OffsetMap map(0x10000);
  modsizer::SymbolReader reader(view, &map);
  std::unique_ptr<modsizer::SymbolTable> table = reader.ReadSymbols();
  if (table) {
    std::FILE* sink = std::fopen("/dev/null", "wb");
    modsizer::WriteSymbolTable(sink, table.get(), "fuzz.dll");
    if (sink) std::fclose(sink);
  }
  return 0;
}
