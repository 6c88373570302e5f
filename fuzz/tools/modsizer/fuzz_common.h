// Shared helpers of the Modsizer fuzz targets: the input as a file
// descriptor (the images map files) and quiet standard output.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "module_image.h"

namespace modsizer_fuzz {

// A memory file holding the input; -1 when it can't be made.
inline int InputFile(const uint8_t* data, size_t size) {
  int fd = memfd_create("modsizer-fuzz", MFD_CLOEXEC);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

// The readers report on standard output; the fuzzer doesn't need it.
inline void QuietOutput() {
  static bool done = false;
  if (!done) {
    std::FILE* f = std::freopen("/dev/null", "w", stdout);
    (void)f;
    done = true;
  }
}

// A device writer that checks every write lies inside its buffer and
// touches each byte.
class CheckingWriter : public modsizer::DeviceWriter {
public:
  bool Write(uint32_t, uint32_t length, const uint8_t* bytes, modsizer::WriterProgress* progress) override {
    for (uint32_t i = 0; i < length; ++i) sum_ += bytes[i];
    if (progress) progress->Percent(length / 2);
    return true;
  }
  bool SetWriteMode(uint16_t) override { return true; }
  uint32_t sum_ = 0;
};

class NullSink : public modsizer::ProgressSink {
public:
  void Percent(uint32_t) override {}
  void Notify1() override {}
  void Notify2() override {}
  void Notify3() override {}
  void NotifyValue(uint32_t) override {}
};

}  // namespace modsizer_fuzz
