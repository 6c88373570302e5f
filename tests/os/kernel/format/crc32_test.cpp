#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "os/kernel/crc32.h"

namespace {

// Bit by bit, as the polynomial defines it.
uint32_t BitwiseCrc(const uint8_t* p, size_t n, uint32_t crc) {
    while (n--) {
        crc ^= *p++;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(OsCrc32("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(OsCrc32("abc", 0), 0u);
    EXPECT_EQ(OsCrc32Core("abc", 0, 0x12345678u), 0x12345678u);
}

TEST(Crc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
    std::mt19937 rng(5);
    std::vector<uint8_t> data(300);
    for (uint8_t& b : data) b = uint8_t(rng());
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t n = 0; n + offset <= data.size(); n += 7) {
            const uint32_t start = rng();
            ASSERT_EQ(OsCrc32Core(data.data() + offset, n, start), BitwiseCrc(data.data() + offset, n, start))
                << offset << "+" << n;
        }
    // Continuing a CRC over a second piece equals the CRC of the whole.
    EXPECT_EQ(OsCrc32Core(data.data() + 100, 200, OsCrc32(data.data(), 100)), OsCrc32(data.data(), 300));
}

}  // namespace
