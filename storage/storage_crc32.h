// CRC-32 of the allocation log entries: reflected, polynomial 0xEDB88320,
// start value 0, no final inversion (the same as the OS's OsCrc32).
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t StorageCrc32(const void* data, size_t length);
