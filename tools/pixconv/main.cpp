// pixconv: converts a monochrome Windows bitmap into bitmap-definition text.
//   pixconv inputbmpfile outputdeffile [ /invert ]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pixconv_core.h"

namespace {

// Bitmap fields are 32-bit, so a larger file cannot be one.
constexpr std::uint64_t kMaxInputSize = 0xFFFFFFFFull;

// The input as one read-only view.
struct InputView {
  int fd = -1;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  struct stat st {};
};

enum class InputError { None, CannotOpen, TooLarge };

InputError OpenInput(const char* path, InputView& in) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
  in.fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in.fd < 0) return InputError::CannotOpen;
  if (fstat(in.fd, &in.st) != 0 || !S_ISREG(in.st.st_mode)) return InputError::CannotOpen;
  if (static_cast<std::uint64_t>(in.st.st_size) > kMaxInputSize) return InputError::TooLarge;
  in.size = static_cast<std::size_t>(in.st.st_size);
  if (in.size == 0) return InputError::None;
  void* map = mmap(nullptr, in.size, PROT_READ, MAP_PRIVATE, in.fd, 0);
  if (map == MAP_FAILED) return InputError::CannotOpen;
  in.data = static_cast<const std::uint8_t*>(map);
  return InputError::None;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::fputs(pixconv::Banner(), stdout);
  if ((argc != 3 && argc != 4) || (argc == 4 && !pixconv::IsInvertOption(argv[3]))) {
    std::fputs(pixconv::UsageText(), stdout);
    return pixconv::kExitUsage;
  }
  const char* input_path = argv[1];
  const char* output_path = argv[2];
  const bool invert = argc == 4;

  InputView in;
  switch (OpenInput(input_path, in)) {
    case InputError::None:
      break;
    case InputError::CannotOpen:
      std::printf("Unable to open file %s\n", input_path);
      return pixconv::kExitInput;
    case InputError::TooLarge:
      std::printf("Unable to open file %s (larger than 4 GB)\n", input_path);
      return pixconv::kExitInput;
  }

  // The output is opened before the bitmap is examined, but not truncated
  // until there is text to write: a rejected bitmap leaves a new output file
  // empty and an existing one as it was, and the input is never written over.
  // O_NONBLOCK keeps a FIFO without a reader from hanging the program.
  int out = open(output_path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  struct stat out_st {};
  if (out < 0 || fstat(out, &out_st) != 0) {
    std::printf("Unable to write to file %s\n", output_path);
    return pixconv::kExitOutput;
  }
  if (out_st.st_dev == in.st.st_dev && out_st.st_ino == in.st.st_ino) {
    std::printf("Unable to write to file %s (it is the input file)\n", output_path);
    return pixconv::kExitOutput;
  }
  int flags = fcntl(out, F_GETFL);
  if (flags >= 0) fcntl(out, F_SETFL, flags & ~O_NONBLOCK);

  pixconv::Conversion result = pixconv::Convert(in.data, in.size, invert);
  std::fputs(result.report.c_str(), stdout);
  if (result.status != pixconv::kExitOk) {
    close(out);
    return result.status;
  }

  bool written = (!S_ISREG(out_st.st_mode) || ftruncate(out, 0) == 0) && WriteAll(out, result.text);
  if (close(out) != 0) written = false;
  if (!written) {
    std::printf("Unable to write to file %s\n", output_path);
    return pixconv::kExitOutput;
  }
  return pixconv::kExitOk;
}
