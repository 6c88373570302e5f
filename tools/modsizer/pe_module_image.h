// The PE module image: a 32-bit Windows DLL built for the device, measured,
// placed at device addresses (sections copied back to back into flash, .data
// run from RAM, the import address table at a thunk address of its own) and
// written through a device writer followed by its ImageInfoBlock and
// ImageModuleHeader.
#pragma once

#include <memory>
#include <vector>

#include "address_map.h"
#include "mapped_file.h"
#include "module_image.h"
#include "pe_headers.h"

namespace modsizer {

class PeModuleImage : public ModuleImage {
public:
  // Maps the file open on fd (the descriptor is not kept) and validates it.
  // Without includeRelocations the .reloc section is left out.
  PeModuleImage(int fd, bool includeRelocations);
  ~PeModuleImage() override = default;

  std::string GetName() const override;
  void RegisterExports(ApiDatabase* database) override;
  bool BindImports(ApiDatabase* database) override;
  bool Place(uint32_t flashBase, uint32_t ramBase, uint32_t thunkAddress, uint32_t placementWord) override;
  bool Write(DeviceWriter* writer, ProgressSink* progress) override;
  bool DumpSymbols(const char* fileName, const char* moduleName) override;
  void CollectDependencies(DependencyDatabase* database) override;
  uint32_t GetTimeStamp() const override;

  uint32_t FlashSize() const override { return flashSize_; }
  uint32_t RamSize() const override;
  uint32_t ThunkSize() const override { return pe_.directories[kDirImportAddressTable].size; }
  uint32_t ExportSize() const override { return pe_.directories[kDirExport].size; }

  // Fills the version words: the fixed file version of the version resource,
  // or all ones and the CRC of the file up to the end of its last section's
  // raw data. Read from the unplaced view (Place reads it first).
  void ReadVersion();

  const ByteView& View() const { return file_->View(); }
  bool IsPlaced() const { return placed_; }

private:
  struct Section {
    PeSection header;
    uint32_t keptSize = 0;
    uint32_t loadAddress = 0;
    uint32_t runAddress = 0;
    bool skip = false;
  };

  bool Validate(bool includeRelocations);
  void ComputeImportArea(uint32_t* lowest, uint32_t* length);
  void Relocate();
  std::string NameAt(uint32_t viewPos) const;

  std::unique_ptr<MappedFile> file_;
  PeHeaders pe_;
  std::vector<Section> sections_;
  int dataIndex_ = -1, relocIndex_ = -1, orodepIndex_ = -1, versionIndex_ = -1;
  bool hasImportDir_ = false;
  uint32_t importDirPos_ = 0, exportDirPos_ = 0, relocDirPos_ = 0;
  bool dropRelocations_ = false;
  bool placed_ = false;
  bool versionRead_ = false;
  uint32_t flashSize_ = 0;
  uint32_t thunkAddress_ = 0;

  // Address maps (see the table in pe_module_image.cpp).
  std::unique_ptr<OffsetMap> imageOffsetMap_;
  std::unique_ptr<RangeMap> fileMap_;
  std::unique_ptr<OffsetMap> pointerMap_;
  std::unique_ptr<RangeMap> loadMap_;
  std::unique_ptr<RangeMap> runMap_;
  std::unique_ptr<InverseMap> inversePointerMap_;
  std::unique_ptr<InverseMap> inverseFileMap_;
  std::unique_ptr<ChainMap> targetMap_;
  std::unique_ptr<ChainMap> viewMap_;
  std::unique_ptr<ChainMap> viewOffsetMap_;
  std::unique_ptr<ChainMap> viewLoadMap_;
  std::unique_ptr<ChainMap> viewRunMap_;
  std::unique_ptr<InverseMap> inverseViewLoadMap_;
  std::unique_ptr<ChainMap> recordMap_;  // image address -> view, before placement
};

}  // namespace modsizer
