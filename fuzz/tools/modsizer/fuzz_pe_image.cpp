// PE module image: headers, section table, exports, imports, relocations and
// writing, on any input.
#include <cstdlib>

#include "api_db.h"
#include "dependency_db.h"
#include "fuzz_common.h"
#include "pe_module_image.h"

// Takes an image through its whole life: dependencies are collected both before and after
// placement, and imports are bound against the database that just received the image's own
// exports, before it is written and dumped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modsizer_fuzz::QuietOutput();
  int fd = modsizer_fuzz::InputFile(data, size);
  if (fd < 0) return 0;
  // The last byte decides, and size is tested first so an empty input reads nothing.
  bool includeRelocations = size == 0 || (data[size - 1] & 1) == 0;
  modsizer::PeModuleImage image(fd, includeRelocations);
  close(fd);
  if (!image.IsValid()) return 0;
  image.ReadVersion();
  modsizer::DependencyDatabase before;
  image.CollectDependencies(&before);
  image.Place(0x10000, 0x2000000, 0x3000000, 0);
  modsizer::DependencyDatabase after;
  image.CollectDependencies(&after);
  modsizer::ApiDatabase api;
  api.mapToFailure = true;
  image.RegisterExports(&api);
  image.BindImports(&api);
  modsizer_fuzz::CheckingWriter writer;
  modsizer_fuzz::NullSink sink;
  image.Write(&writer, &sink);
  image.DumpSymbols("/dev/null", "fuzz.dll");
  return 0;
}
