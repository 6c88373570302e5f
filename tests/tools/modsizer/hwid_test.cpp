// The hardware-ID record of each OS build, read from the HWID section of the
// built file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/elf_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The contents of the named section of a 64-bit ELF file; none when the file
// or the section is missing.
std::optional<Bytes> ReadElfSection(const std::string& path, const char* name) {
  ElfFile elf;
  ElfSection section;
  if (!elf.Load(path) || !elf.FindSection(name, &section)) return std::nullopt;
  // The size is compared with what remains after the offset, because offset + size could wrap
  // round. The first test keeps that subtraction from going below 0.
  if (section.offset > elf.bytes.size() || section.size > elf.bytes.size() - section.offset) return std::nullopt;
  return Bytes(elf.bytes.begin() + long(section.offset), elf.bytes.begin() + long(section.offset + section.size));
}

struct Build {
  const char* name;
  uint8_t deviceClass, network;
  const char* text;
};
const Build kBuilds[] = {
    {"HandheldDatatac", 4, 2, "ORO Handheld for DataTAC (Intel)"},
    {"PagerDatatac", 1, 2, "ORO Lumora Pager for DataTAC (Intel)"},
    {"HandheldMobitex", 4, 1, "ORO Handheld for Mobitex (Intel)"},
    {"PagerMobitex", 1, 1, "ORO Lumora Pager for Mobitex (Intel)"},
};

void CheckRecord(const Bytes& r, const Build& b) {
  // The later checks index up to the last byte, so a wrong size ends the function here. The 349
  // bytes are 8 of head, 50 of name, 4 of end mark and 287 zeros.
  ASSERT_EQ(r.size(), 349u);
  EXPECT_EQ(std::string(r.begin(), r.begin() + 4), "WHKQ");
  EXPECT_EQ(r[4], 0);
  EXPECT_EQ(r[5], b.deviceClass);
  EXPECT_EQ(r[6], b.network);
  EXPECT_EQ(r[7], 1);
  // The name field is padded with zeros. The longest text in the table has 36 characters; one
  // above 50 would overrun this buffer.
  Bytes name(50, 0);
  std::memcpy(name.data(), b.text, std::strlen(b.text));
  EXPECT_EQ(Bytes(r.begin() + 8, r.begin() + 58), name);
  EXPECT_EQ(std::string(r.begin() + 58, r.begin() + 62), "QRKQ");
  for (size_t i = 62; i < r.size(); ++i) EXPECT_EQ(r[i], 0) << i;
}

}  // namespace

TEST(HardwareId, RecordOfEachBuildSource) {
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    auto section = ReadElfSection(std::string(HWID_LIB_DIR) + "/hwid_" + b.name + ".so", "HWID");
    ASSERT_TRUE(section.has_value());
    CheckRecord(*section, b);
  }
}

TEST(HardwareId, RecordOfEachBuiltOs) {
  // ORO_BIN in the environment takes precedence over the folder set at build time.
  const char* bin = std::getenv("ORO_BIN");
  if (bin == nullptr) bin = ORO_BIN_DEFAULT;
  int found = 0;
  for (const Build& b : kBuilds) {
    SCOPED_TRACE(b.name);
    std::string path = std::string(bin) + "/OS" + b.name + ".so";
    // A build that is absent is passed over, but one that exists must have the section.
    if (!std::ifstream(path)) continue;
    ++found;
    auto section = ReadElfSection(path, "HWID");
    ASSERT_TRUE(section.has_value()) << path << " has no HWID section";
    CheckRecord(*section, b);
  }
  // The test is skipped just when none of the builds exists; a single one is enough for a real
  // result.
  if (found == 0) GTEST_SKIP() << "no OS build in " << bin << " (OS<Build>.so not built)";
}
