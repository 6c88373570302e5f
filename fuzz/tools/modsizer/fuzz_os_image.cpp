// OS image: header, trailer and info block recognition, hardware ID, sector
// shift, placement and writing, on any input.
#include "api_db.h"
#include "dependency_db.h"
#include "fuzz_common.h"
#include "os_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modsizer_fuzz::QuietOutput();
  int fd = modsizer_fuzz::InputFile(data, size);
  if (fd < 0) return 0;
  modsizer::OsImage image(fd);
  close(fd);
  if (!image.IsValid()) return 0;
  modsizer::HardwareIdRecord id;
  image.GetHardwareId(&id);
  image.GetSectorShift();
  image.SetSectorShift(size % 7);
  image.Place(image.Header().w[modsizer::ImageModuleHeader::kFlashBase], 0, 0, 0);
  modsizer::DependencyDatabase deps;
  image.CollectDependencies(&deps);
  modsizer::ApiDatabase api;
  image.RegisterExports(&api);
  modsizer_fuzz::CheckingWriter writer;
  modsizer_fuzz::NullSink sink;
  image.Write(&writer, &sink);
  return 0;
}
