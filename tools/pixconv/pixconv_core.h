// Pixconv core: turns the bytes of a monochrome Windows bitmap into the
// bitmap-definition text read by the SDK's BITMAP.EXE. No file access here,
// so the command-line program, the tests and the fuzz target share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pixconv {

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitInput = 2;   // input cannot be opened for reading
inline constexpr int kExitOutput = 3;  // output cannot be opened or written
inline constexpr int kExitFormat = 4;  // the bitmap was rejected

// Largest picture the bitmap tool accepts: the pager display.
inline constexpr int kMaxColumns = 132;
inline constexpr int kMaxRows = 65;

struct Conversion {
  int status = kExitFormat;  // kExitOk or kExitFormat
  std::string report;        // what the checks print on standard output
  std::string text;          // the bitmap-definition text (CR LF lines); empty unless status is kExitOk
};

// Checks the bitmap in `data` (the whole file) and converts it.
Conversion Convert(const std::uint8_t* data, std::size_t size, bool invert);

// The banner printed before anything else.
const char* Banner();

// The usage line and help text printed for a wrong command line.
const char* UsageText();

// True when `arg` is "/invert" in any mix of case.
bool IsInvertOption(const char* arg);

}  // namespace pixconv
