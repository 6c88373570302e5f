// The copy-on-write view of one input file (the POSIX stand-in for a file
// mapping with a copy-on-write view): the file stays unchanged, writes land in
// this process's private copy.
#pragma once

#include <cstdint>
#include <memory>

#include "byte_view.h"

namespace modsizer {

class MappedFile {
public:
  // Maps the whole file open on fd. Returns none for an empty file, a file of
  // 4 GB or more (positions in it would not fit the 32-bit views) and a file
  // that can't be mapped. The descriptor is not kept: the view outlives it.
  static std::unique_ptr<MappedFile> Map(int fd);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const ByteView& View() const { return view_; }

private:
  MappedFile(uint8_t* data, size_t size) : view_(data, size) {}
  ByteView view_;
};

}  // namespace modsizer
