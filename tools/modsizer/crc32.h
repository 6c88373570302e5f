// CRC-32 accumulator of the image records: the reflected table of polynomial
// 0xEDB88320 without the usual initial and final inversion, so a run started
// at 0 over "abc" gives 0xCA6598D0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modsizer {

class CrcAccumulator {
public:
  CrcAccumulator() = default;
  void Set(uint32_t value) { value_ = value; }
  uint32_t Value() const { return value_; }
  void Update(const uint8_t* bytes, size_t count);

private:
  uint32_t value_ = 0;
};

}  // namespace modsizer
