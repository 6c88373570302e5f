/*
 * Recognises a finished OS image by checking that its last record agrees with the file's size,
 * then reports sizes and hardware identity from it and writes it to the device at its own address.
 * The constructor does the recognition, and later calls rely on the positions and the flash base
 * it stored. Place changes only header_, while SetSectorShift also changes the mapped view. Write
 * copies header_ into the view before it computes a CRC or sends a byte.
 */
#include "os_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api_db.h"
#include "crc32.h"
#include "dependency_db.h"

namespace modsizer {
namespace {

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kTrailerSize = 16;
constexpr uint32_t kHardwareIdMinimum = 66;

// Filled on the first call and kept in static storage; bytes that are not set here stay zero, up
// to the full 80.
const uint8_t* DefaultHardwareId() {
  static uint8_t record[HardwareIdRecord::kDefaultSize];
  static bool made = false;
  if (!made) {
    std::memcpy(record, "WHKQ", 4);
    record[5] = 1;  // pager
    record[6] = 1;  // Mobitex
    record[7] = 1;  // Intel
    const char name[] = "ORO Lumora Pager for Mobitex (Intel)";
    std::memcpy(record + 8, name, sizeof name - 1);
    std::memcpy(record + 58, "QRKQ", 4);
    record[62] = 0, record[63] = 2, record[64] = 1, record[65] = 1;
    made = true;
  }
  return record;
}

void ReportOverlap() { std::fputs("\n\nNOT A VAILD OS: POSSIBLE SECTION OVERLAP!\n", stdout); }

}  // namespace

bool ParseHardwareId(const uint8_t* p, size_t size, HardwareIdRecord* out) {
  // The size test comes first because the second tag ends at byte 62 and the four extra bytes at
  // 66.
  if (size < kHardwareIdMinimum || std::memcmp(p, "WHKQ", 4) != 0 || std::memcmp(p + 58, "QRKQ", 4) != 0)
    return false;
  out->deviceClass = p[5];
  out->network = p[6];
  out->processor = p[7];
  const char* name = reinterpret_cast<const char*>(p + 8);
  // A name that fills all 50 bytes has no terminator, hence the bounded length.
  out->name.assign(name, strnlen(name, 50));
  std::memcpy(out->extra, p + 62, 4);
  // Keeps everything the caller passed, so for a record inside an image this can include bytes
  // that follow it.
  out->bytes.assign(reinterpret_cast<const char*>(p), size);
  return true;
}

OsImage::OsImage(int fd) {
  deviceMap_ = std::make_unique<RangeMap>();
  file_ = MappedFile::Map(fd);
  valid_ = file_ && Recognise();
}

// Fills the positions, maps and version fields in the order in which the later steps need them.
// GetName at the end already works while valid_ is still false, because it needs only the file,
// the device map and exportDirPos_.
bool OsImage::Recognise() {
  const ByteView& v = file_->View();
  if (v.Size() < ImageModuleHeader::kSize) return false;
  imageSize_ = static_cast<uint32_t>(v.Size());
  headerPos_ = imageSize_ - ImageModuleHeader::kSize;
  // The header stores its own address, which must equal the flash base plus its offset. A
  // 4096-byte image based at 0x08000000 has to hold 0x08000FB8 there, since 4096 - 72 is 0xFB8.
  auto equationHolds = [&] {
    return ViewWord(headerPos_ + 4 * 17) == ViewWord(headerPos_ + 4 * 6) + imageSize_ - 72;
  };
  // Without a match the last 16 bytes may be a trailer. They are then taken off imageSize_ and the
  // same equation is tried again, so all later bounds exclude the trailer.
  if (!equationHolds()) {
    if (v.Size() < ImageModuleHeader::kSize + kTrailerSize) return false;
    if (std::memcmp(v.Data() + v.Size() - 4, "SCQK", 4) != 0) return false;
    hasTrailer_ = true;
    trailerPos_ = imageSize_ - kTrailerSize;
    imageSize_ -= kTrailerSize;
    headerPos_ = imageSize_ - ImageModuleHeader::kSize;
    if (!equationHolds()) return false;
  }
  for (int i = 0; i < 18; ++i) header_.w[i] = ViewWord(headerPos_ + 4ull * i);
  flashBase_ = header_.w[ImageModuleHeader::kFlashBase];
  deviceMap_->AddRange(flashBase_, imageSize_, 0);
  // Subtracting the base first makes an address below it wrap to a large offset, which fails the
  // size test; the length is compared with what remains, so no sum can overflow.
  auto inImage = [&](uint32_t address, uint32_t length) {
    return address - flashBase_ < imageSize_ && length <= imageSize_ - (address - flashBase_);
  };

  uint32_t exportAddress = header_.w[ImageModuleHeader::kExportDirAddress];
  if (!inImage(exportAddress, 40)) {
    ReportOverlap();
    return false;
  }
  exportDirPos_ = deviceMap_->Apply(exportAddress);

  // The info block: its own address and its length are the two words before
  // the header; it is there when that address lies exactly length bytes
  // before the header. A length below 8 can't hold those two words.
  uint32_t blockAddress = ViewWord(uint64_t{headerPos_} - 4);
  uint32_t length = headerPos_ >= 8 ? ViewWord(uint64_t{headerPos_} - 8) : 0;
  if (headerPos_ >= 8 && length >= 8 && length <= headerPos_ && inImage(blockAddress, 1) &&
      deviceMap_->Apply(blockAddress) == headerPos_ - length) {
    hasBlock_ = true;
    blockPos_ = headerPos_ - length;
    blockLength_ = length;
    // The block's last two words, length and own address, are not copied. A 36-byte block yields 7
    // words and a 24-byte block 4; words a short block lacks stay zero.
    uint32_t words = (std::min<uint32_t>(length, 36) - 8) / 4;
    for (uint32_t i = 0; i < words; ++i) info_.w[i] = ViewWord(uint64_t{blockPos_} + 4 * i);
    versionLS_ = info_.w[ImageInfoBlock::kVersionLS];
    versionMS_ = length > 20 ? info_.w[ImageInfoBlock::kVersionMS] : 0;
    // An image that already carries a sector shift is refused, so flashBase_ is the unshifted base
    // for SetSectorShift.
    if (length > 32 && info_.w[ImageInfoBlock::kSectorShift] != 0) return false;
  } else {
    versionMS_ = kAllOnes;
    // Without an info block the low version word identifies the build by CRC: the one stored in
    // the header when there is a trailer, otherwise one computed over everything before the
    // header.
    if (hasTrailer_) {
      versionLS_ = header_.w[ImageModuleHeader::kImageCrc];
    } else {
      CrcAccumulator crc;
      crc.Update(v.Data(), headerPos_);
      versionLS_ = crc.Value();
    }
  }

  std::string name = GetName();
  if (!EndsWithNoCase(name, ".EXE")) {
    ReportOverlap();
    return false;
  }
  return true;
}

std::string OsImage::GetName() const {
  if (!file_) return "";
  const ByteView& v = file_->View();
  uint32_t field = ViewWord(uint64_t{exportDirPos_} + 12);
  std::string name;
  // The name has to lie inside the image (not in the trailer).
  if (field - flashBase_ >= imageSize_ || !v.GetCString(deviceMap_->Apply(field), &name)) return "";
  // The terminating zero must also lie before the end of the image, so a name that runs on into
  // the trailer counts as none.
  if (uint64_t{deviceMap_->Apply(field)} + name.size() >= imageSize_) return "";
  return name;
}

// Own address minus base is the header's offset, and 72 adds the header itself. After
// SetSectorShift(2) the lower base makes the result 0x20000 larger.
uint32_t OsImage::FlashSize() const {
  return header_.w[ImageModuleHeader::kOwnAddress] - header_.w[ImageModuleHeader::kFlashBase] + 72;
}

uint32_t OsImage::RamSize() const {
  return header_.w[ImageModuleHeader::kDataSize] + header_.w[ImageModuleHeader::kExtraRam];
}

// An image that was not recognised also gets the default record. The address is read from the
// view, and one below the flash base wraps to an offset that fails the range test.
bool OsImage::GetHardwareId(HardwareIdRecord* out) const {
  uint32_t address = valid_ ? ViewWord(uint64_t{headerPos_} + 4 * ImageModuleHeader::kHardwareId) : kAllOnes;
  if (address == kAllOnes) return ParseHardwareId(DefaultHardwareId(), HardwareIdRecord::kDefaultSize, out);
  uint32_t offset = address - flashBase_;
  if (offset >= imageSize_ || imageSize_ - offset < kHardwareIdMinimum) return false;
  return ParseHardwareId(file_->View().Data() + offset, std::min<uint32_t>(imageSize_ - offset, 349), out);
}

uint32_t OsImage::GetSectorShift() const {
  if (!hasBlock_ || blockLength_ <= 32) return kAllOnes;
  return info_.w[ImageInfoBlock::kSectorShift];
}

// An image whose block has no shift word accepts only 0, which changes nothing. Otherwise the
// header's base moves down 64 KB per step: with n = 3, 0x08030000 becomes 0x08000000. The base is
// computed from flashBase_, which stays as it was, so repeated calls do not add up.
bool OsImage::SetSectorShift(uint32_t n) {
  if (!valid_ || n > 5) return false;
  if (!hasBlock_ || blockLength_ <= 32) return n == 0;
  const ByteView& v = file_->View();
  info_.w[ImageInfoBlock::kSectorShift] = n;
  v.Put32(uint64_t{blockPos_} + 4 * ImageInfoBlock::kSectorShift, n);
  uint32_t base = flashBase_ - n * 0x10000u;
  header_.w[ImageModuleHeader::kFlashBase] = base;
  // The view is changed along with header_ because Place compares its argument with the view;
  // after a shift it expects the lowered base.
  v.Put32(uint64_t{headerPos_} + 4 * ImageModuleHeader::kFlashBase, base);
  return true;
}

// The image is already linked to its addresses, so nothing is moved: the flash base must be the
// one in the header, and an all-ones ramBase is accepted only when the header has all ones too.
// The changed placement word reaches the view in Write.
bool OsImage::Place(uint32_t flashBase, uint32_t ramBase, uint32_t, uint32_t) {
  if (!valid_) return false;
  if (flashBase != ViewWord(uint64_t{headerPos_} + 4 * ImageModuleHeader::kFlashBase)) return false;
  if (ramBase == kAllOnes && ViewWord(uint64_t{headerPos_} + 4 * ImageModuleHeader::kDataRunAddress) != kAllOnes)
    return false;
  header_.w[ImageModuleHeader::kPlacement] = kAllOnes;
  return true;
}

bool OsImage::Write(DeviceWriter* writer, ProgressSink* progress) {
  if (!valid_ || writer == nullptr) return false;
  const ByteView& v = file_->View();
  uint8_t* image = v.Data();
  ProgressAdapter adapter(progress, imageSize_);
  CrcAccumulator crc;
  // Has to come before the CRC and the writes, which both take their bytes from the view.
  header_.Store(image + headerPos_);
  const bool blockWithShift = hasBlock_ && blockLength_ > 32;

  // Offsets are relative to flashBase_, also after a sector shift. Completed follows the write, so
  // progress within a write builds on the earlier ones.
  auto write = [&](uint32_t offset, uint32_t length) {
    if (!writer->Write(flashBase_ + offset, length, image + offset, &adapter)) return false;
    adapter.Completed(length);
    return true;
  };

  if (hasTrailer_) {
    uint16_t mode = v.U16Or(trailerPos_, 0);
    uint32_t chunk = v.U16Or(uint64_t{trailerPos_} + 2, 0);
    uint32_t start = ViewWord(uint64_t{trailerPos_} + 4);
    uint32_t end = ViewWord(uint64_t{trailerPos_} + 8);
    // A stretch outside the image can't be written; a chunk size of 0 writes
    // the stretch in one piece rather than never advancing.
    if (start > end || end > imageSize_) return false;
    if (chunk == 0) chunk = std::max<uint32_t>(end - start, 1);
    // The image goes out as [0, start) in mode 0, [start, end) in the trailer's mode and [end,
    // image size) in mode 0 again. With start 0x1000, end 0x1900 and chunk 0x400 the middle
    // stretch takes writes of 0x400, 0x400 and 0x100 bytes.
    if (!writer->SetWriteMode(0)) return false;
    if (start != 0 && !write(0, start)) return false;
    if (!writer->SetWriteMode(mode)) return false;
    for (uint32_t offset = start; offset < end; offset += std::min(end - offset, chunk)) {
      if (!write(offset, std::min(end - offset, chunk))) return false;
    }
    if (!writer->SetWriteMode(0)) return false;
    if (end < imageSize_ && !write(end, imageSize_ - end)) return false;
    // The CRC in the header is kept as it is and stands for the image body, so the accumulator
    // continues from it instead of reading the body.
    crc.Set(ViewWord(uint64_t{headerPos_} + 4 * ImageModuleHeader::kImageCrc));
    if (!writer->SetWriteMode(0)) return false;
  } else {
    // The image CRC stops before the info block when that has a shift word (36 + 72 = 108 bytes
    // from the end), else before the header.
    uint32_t covered = blockWithShift ? imageSize_ - 108 : imageSize_ - 72;
    if (blockWithShift && imageSize_ < 108) covered = headerPos_;
    crc.Update(image, covered);
    // Must precede the write, because the header goes out as part of the image.
    v.Put32(uint64_t{headerPos_} + 4 * ImageModuleHeader::kImageCrc, crc.Value());
    if (!write(0, imageSize_)) return false;
    if (!writer->SetWriteMode(0)) return false;
  }
  if (blockWithShift) crc.Update(image + blockPos_, blockLength_);
  // The reported CRC also covers the header, including the image CRC inside it.
  crc.Update(image + headerPos_, ImageModuleHeader::kSize);
  writtenCrc_ = crc.Value();
  writtenBase_ = flashBase_;
  writtenLength_ = header_.w[ImageModuleHeader::kOwnAddress] - flashBase_ + 72;
  written_ = true;
  return true;
}

void OsImage::RegisterExports(ApiDatabase* database) {
  if (!valid_ || database == nullptr) return;
  database->RegisterExports(GetName(), file_->View(), exportDirPos_, *deviceMap_);
}

void OsImage::CollectDependencies(DependencyDatabase* database) {
  if (!valid_ || database == nullptr) return;
  // An OS image adds only its own name; no imports are collected from it.
  database->FindOrAddModule(GetName());
}

}  // namespace modsizer
