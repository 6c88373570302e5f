// The OS image: a built device OS exactly as it lies in flash, ending in its
// ImageModuleHeader, optionally followed by a 16-byte ImageTrailer that tells
// how one stretch of it is written. Also the HardwareIdRecord of OS builds.
#pragma once

#include <cstdint>
#include <memory>

#include "address_map.h"
#include "mapped_file.h"
#include "module_image.h"

namespace modsizer {

// HardwareIdRecord: "WHKQ", 0, device class, network, processor, 50-byte
// name, "QRKQ", four bytes, zeros.
struct HardwareIdRecord {
  static constexpr uint32_t kDefaultSize = 80;
  uint8_t deviceClass = 0;  // 1 pager, 4 handheld
  uint8_t network = 0;      // 1 Mobitex, 2 DataTAC
  uint8_t processor = 0;    // 1 Intel
  std::string name;
  uint8_t extra[4] = {};
  // The record's bytes as stored (at least the 66 bytes up to the zeros).
  std::string bytes;
};

// Reads a record from the bytes at p (at least 66 bytes); false when its tags
// are wrong.
bool ParseHardwareId(const uint8_t* p, size_t size, HardwareIdRecord* out);

class OsImage : public ModuleImage {
public:
  // Maps the file open on fd (the descriptor is not kept) and recognises it.
  explicit OsImage(int fd);
  ~OsImage() override = default;

  std::string GetName() const override;
  void RegisterExports(ApiDatabase* database) override;
  bool BindImports(ApiDatabase*) override { return true; }
  bool Place(uint32_t flashBase, uint32_t ramBase, uint32_t thunkAddress, uint32_t placementWord) override;
  bool Write(DeviceWriter* writer, ProgressSink* progress) override;
  bool DumpSymbols(const char*, const char*) override { return true; }
  void CollectDependencies(DependencyDatabase* database) override;
  uint32_t GetTimeStamp() const override { return 0; }

  uint32_t FlashSize() const override;
  uint32_t RamSize() const override;
  uint32_t ThunkSize() const override { return 0; }
  uint32_t ExportSize() const override { return 0; }

  bool HasTrailer() const { return hasTrailer_; }
  // The built-in default record when header word 9 is all ones, else the
  // record at that address; false when it lies outside the image.
  bool GetHardwareId(HardwareIdRecord* out) const;
  bool SetSectorShift(uint32_t n);
  uint32_t GetSectorShift() const;

private:
  bool Recognise();
  uint32_t ViewWord(uint64_t pos) const { return file_->View().U32Or(pos, 0); }

  std::unique_ptr<MappedFile> file_;
  std::unique_ptr<RangeMap> deviceMap_;  // [flash base, + image size) -> view
  uint32_t imageSize_ = 0;
  uint32_t headerPos_ = 0;
  uint32_t trailerPos_ = 0;
  bool hasTrailer_ = false;
  uint32_t exportDirPos_ = 0;
  bool hasBlock_ = false;
  uint32_t blockPos_ = 0;
  uint32_t blockLength_ = 0;
  uint32_t flashBase_ = 0;
};

}  // namespace modsizer
