// Table-driven CRC-32 of the device OS: the reflected polynomial 0xEDB88320,
// no final inversion. The flash allocation log protects its entries with it.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {
// CRC core: continues a CRC from start over length bytes.
uint32_t OsCrc32Core(const void* data, size_t length, uint32_t start);
// The CRC of length bytes with start value 0.
uint32_t OsCrc32(const void* data, size_t length);
}
