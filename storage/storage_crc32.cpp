/*
 * Computes the checksum a byte at a time from a 256-entry table built at compile time.
 */
#include "storage/storage_crc32.h"

namespace {
struct CrcTable {
    uint32_t v[256];
    constexpr CrcTable() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Entry 0x80 shifts down to 1 in seven steps; the eighth makes it 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            v[i] = c;
        }
    }
};
constexpr CrcTable kTable;
}  // namespace

uint32_t StorageCrc32(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) crc = kTable.v[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
