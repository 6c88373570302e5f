// Bounds-checked little-endian access to one mapped file.
//
// Every parser of Modsizer reads its input through these helpers: a position
// is a 32-bit offset into the view (files of 4 GB or more are never mapped),
// and every read or write checks that the whole field lies inside the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace modsizer {

class ByteView {
public:
  ByteView() = default;
  ByteView(uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

  // True when [pos, pos + length) lies inside the view.
  bool Contains(uint64_t pos, uint64_t length) const {
    return pos <= size_ && length <= size_ - pos;
  }

  bool Get8(uint64_t pos, uint8_t* out) const {
    if (!Contains(pos, 1)) return false;
    *out = data_[pos];
    return true;
  }
  bool Get16(uint64_t pos, uint16_t* out) const {
    if (!Contains(pos, 2)) return false;
    *out = static_cast<uint16_t>(data_[pos] | (data_[pos + 1] << 8));
    return true;
  }
  bool Get32(uint64_t pos, uint32_t* out) const {
    if (!Contains(pos, 4)) return false;
    *out = static_cast<uint32_t>(data_[pos]) | (static_cast<uint32_t>(data_[pos + 1]) << 8) |
           (static_cast<uint32_t>(data_[pos + 2]) << 16) | (static_cast<uint32_t>(data_[pos + 3]) << 24);
    return true;
  }
  // Reads with a fallback, for fields whose absence is handled by the caller's
  // own checks (the fallback is chosen so that loops end).
  uint32_t U32Or(uint64_t pos, uint32_t fallback) const {
    uint32_t v;
    return Get32(pos, &v) ? v : fallback;
  }
  uint16_t U16Or(uint64_t pos, uint16_t fallback) const {
    uint16_t v;
    return Get16(pos, &v) ? v : fallback;
  }

  bool Put32(uint64_t pos, uint32_t value) const {
    if (!Contains(pos, 4)) return false;
    data_[pos] = static_cast<uint8_t>(value);
    data_[pos + 1] = static_cast<uint8_t>(value >> 8);
    data_[pos + 2] = static_cast<uint8_t>(value >> 16);
    data_[pos + 3] = static_cast<uint8_t>(value >> 24);
    return true;
  }

  // A zero-terminated text at pos; false when the view ends before its zero.
  bool GetCString(uint64_t pos, std::string* out) const {
    if (pos >= size_) return false;
    const void* end = std::memchr(data_ + pos, 0, size_ - pos);
    if (end == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(data_ + pos),
                static_cast<const uint8_t*>(end) - (data_ + pos));
    return true;
  }

  // Copies [pos, pos + length) to dst, zero-filling whatever lies outside.
  void CopyOut(uint64_t pos, size_t length, uint8_t* dst) const {
    std::memset(dst, 0, length);
    if (pos >= size_) return;
    size_t n = size_ - pos < length ? size_ - pos : length;
    std::memcpy(dst, data_ + pos, n);
  }

private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Little-endian stores into a plain buffer (records this program builds).
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Case-insensitive test for a suffix such as ".DLL" or ".EXE"; the name must
// be at least as long as the suffix.
bool EndsWithNoCase(const std::string& name, const char* suffix);
bool EqualNoCase(const std::string& a, const std::string& b);

}  // namespace modsizer
