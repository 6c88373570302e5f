/*
 * Stores the two image records as little-endian words and passes progress and write results back
 * to the caller.
 */
#include "module_image.h"

#include "byte_view.h"

namespace modsizer {

void ImageModuleHeader::Store(uint8_t* out) const {
  for (int i = 0; i < 18; ++i) StoreLe32(out + 4 * i, w[i]);
}

void ImageInfoBlock::Store(uint8_t* out) const {
  for (int i = 0; i < 9; ++i) StoreLe32(out + 4 * i, w[i]);
}

void ProgressAdapter::Percent(uint32_t done) {
  if (sink_ && total_ != 0) sink_->Percent((completed_ + done) * 100u / total_);
}

// Any output may be null; the others are filled even when the result is false, and are then zero.
bool ModuleImage::GetWrittenInfo(uint32_t* crc, uint32_t* flashBase, uint32_t* length) const {
  if (crc) *crc = writtenCrc_;
  if (flashBase) *flashBase = writtenBase_;
  if (length) *length = writtenLength_;
  return written_;
}

}  // namespace modsizer
