// Little-endian byte helpers for everything stored in flash. Stored records
// are always read and built through these, never by overlaying a struct.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Device memory below 4 GB: the flash, the relocation block and the OS's own
// regions. Their addresses travel in 32-bit fields.
inline uint32_t Addr32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
inline uint8_t* PtrFrom32(uint32_t a) { return reinterpret_cast<uint8_t*>(uintptr_t(a)); }
