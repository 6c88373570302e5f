// Dependency records, export directories and import descriptors read from
// any bytes: the first word picks the positions, the rest is the view.
#include <vector>

#include "api_db.h"
#include "dependency_db.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modsizer_fuzz::QuietOutput();
  if (size < 8) return 0;
  std::vector<uint8_t> bytes(data, data + size);  // binding writes into it
  modsizer::ByteView view(bytes.data(), bytes.size());
  uint32_t sectionPos = data[0] % size, sectionSize = static_cast<uint32_t>(size);
  uint32_t importPos = (data[1] | (data[2] << 8)) % size;
  uint32_t exportPos = (data[3] | (data[4] << 8)) % size;
  modsizer::OffsetMap identity(0);
  modsizer::OffsetMap shifted(0u - static_cast<uint32_t>(data[5]));
  modsizer::DependencyDatabase deps;
  deps.Collect("fuzz.dll", view, true, sectionPos, sectionSize, (data[6] & 1) ? shifted : identity, true,
               importPos, identity);
  modsizer::ApiDatabase api;
  api.reportUnresolved = true;
  api.mapToFailure = true;
  api.reportMapping = true;
  api.RegisterExports("FUZZ.EXE", view, exportPos, identity);
  api.BindImports("fuzz.dll", view, importPos, identity);
  return 0;
}
