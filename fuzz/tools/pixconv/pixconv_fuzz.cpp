// Fuzzes the bitmap checks and the conversion with both ink rules.
#include <cstddef>
#include <cstdint>

#include "pixconv_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (bool invert : {false, true}) {
    pixconv::Conversion c = pixconv::Convert(data, size, invert);
    if (c.status != pixconv::kExitOk && c.status != pixconv::kExitFormat) __builtin_trap();
    // A rejected bitmap yields no text; an accepted one a complete text.
    if (c.status == pixconv::kExitFormat && !c.text.empty()) __builtin_trap();
    if (c.status == pixconv::kExitOk &&
        (c.text.size() < 5 || c.text.compare(c.text.size() - 5, 5, "end\r\n") != 0))
      __builtin_trap();
  }
  return 0;
}
