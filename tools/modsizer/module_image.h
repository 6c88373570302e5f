// The module image interface shared by the PE module image and the OS image,
// the two records at the end of a placed image, and the device writer and
// progress sink that whoever places and writes images supplies.
#pragma once

#include <cstdint>
#include <string>

namespace modsizer {

class ApiDatabase;
class DependencyDatabase;

// ImageModuleHeader: eighteen 32-bit words, the last 72 bytes of an image.
struct ImageModuleHeader {
  enum Word : int {
    kPlacement = 0,
    kDataRunAddress = 1,
    kDataSize = 2,
    kReserved = 3,
    kExtraRam = 4,
    kImageCrc = 5,
    kFlashBase = 6,
    kDataLoadAddress = 7,
    kDataLoadLength = 8,
    kHardwareId = 9,
    kImportDirOffset = 10,
    kExportDirAddress = 11,
    kExportDirSize = 12,
    kImportAreaAddress = 13,
    kImportAreaLength = 14,
    kThunkTableSize = 15,
    kVersionAddress = 16,
    kOwnAddress = 17,
  };
  static constexpr uint32_t kSize = 72;
  uint32_t w[18] = {};
  void Store(uint8_t* out) const;  // 72 bytes, little-endian
};

// ImageInfoBlock: nine 32-bit words immediately before the header.
struct ImageInfoBlock {
  enum Word : int {
    kRelocAddress = 0,
    kRelocSize = 1,
    kVersionLS = 2,
    kVersionMS = 3,
    kDependencyOffset = 4,
    kDependencySize = 5,
    kSectorShift = 6,
    kBlockLength = 7,
    kOwnAddress = 8,
  };
  static constexpr uint32_t kSize = 36;
  uint32_t w[9] = {};
  void Store(uint8_t* out) const;  // 36 bytes, little-endian
};

// Progress sink of the caller: a percentage, three notifications without
// arguments and one with a 32-bit argument.
class ProgressSink {
public:
  virtual void Percent(uint32_t percent) = 0;
  virtual void Notify1() = 0;
  virtual void Notify2() = 0;
  virtual void Notify3() = 0;
  virtual void NotifyValue(uint32_t value) = 0;
  virtual ~ProgressSink() = default;
};

// What a device writer may report while it writes: the percentage within its
// current write, the three notifications of the sink, a fourth one that is
// not passed on, and the one with an argument.
class WriterProgress {
public:
  virtual void Percent(uint32_t done) = 0;
  virtual void Notify1() = 0;
  virtual void Notify2() = 0;
  virtual void Notify3() = 0;
  virtual void Notify4() = 0;
  virtual void NotifyValue(uint32_t value) = 0;
  virtual ~WriterProgress() = default;
};

class DeviceWriter {
public:
  virtual bool Write(uint32_t address, uint32_t length, const uint8_t* bytes, WriterProgress* progress) = 0;
  virtual bool SetWriteMode(uint16_t mode) = 0;
  virtual ~DeviceWriter() = default;
};

// Wraps the caller's sink for one Write: a percentage n inside the current
// write reaches the sink as (completed + n) x 100 / total.
class ProgressAdapter : public WriterProgress {
public:
  ProgressAdapter(ProgressSink* sink, uint32_t total) : sink_(sink), total_(total) {}
  void Percent(uint32_t done) override;
  void Notify1() override { if (sink_) sink_->Notify1(); }
  void Notify2() override { if (sink_) sink_->Notify2(); }
  void Notify3() override { if (sink_) sink_->Notify3(); }
  void Notify4() override {}
  void NotifyValue(uint32_t value) override { if (sink_) sink_->NotifyValue(value); }
  void Completed(uint32_t bytes) { completed_ += bytes; }

private:
  ProgressSink* sink_;
  uint32_t total_;
  uint32_t completed_ = 0;
};

class ModuleImage {
public:
  virtual ~ModuleImage() = default;
  // True once Write succeeded; then the CRC, flash base and image length.
  virtual bool GetWrittenInfo(uint32_t* crc, uint32_t* flashBase, uint32_t* length) const;
  // The module's name; empty when it has none.
  virtual std::string GetName() const = 0;
  virtual void RegisterExports(ApiDatabase* database) = 0;
  virtual bool BindImports(ApiDatabase* database) = 0;
  virtual bool Place(uint32_t flashBase, uint32_t ramBase, uint32_t thunkAddress, uint32_t placementWord) = 0;
  virtual bool Write(DeviceWriter* writer, ProgressSink* progress) = 0;
  virtual bool DumpSymbols(const char* fileName, const char* moduleName) = 0;
  virtual void CollectDependencies(DependencyDatabase* database) = 0;
  // Seconds since 1 January 1970 UTC, 0 for none.
  virtual uint32_t GetTimeStamp() const = 0;

  // Sizes for the reports.
  virtual uint32_t FlashSize() const = 0;
  virtual uint32_t RamSize() const = 0;
  virtual uint32_t ThunkSize() const = 0;
  virtual uint32_t ExportSize() const = 0;

  bool IsValid() const { return valid_; }
  // versionMS all ones: no version; versionLS then holds a CRC or all ones.
  uint32_t VersionMS() const { return versionMS_; }
  uint32_t VersionLS() const { return versionLS_; }
  const ImageModuleHeader& Header() const { return header_; }
  const ImageInfoBlock& InfoBlock() const { return info_; }

protected:
  bool valid_ = false;
  uint32_t versionMS_ = 0xFFFFFFFFu;
  uint32_t versionLS_ = 0xFFFFFFFFu;
  ImageModuleHeader header_;
  ImageInfoBlock info_;
  uint32_t writtenCrc_ = 0;
  uint32_t writtenBase_ = 0;
  uint32_t writtenLength_ = 0;
  bool written_ = false;
};

}  // namespace modsizer
