// The device heap's start-up entry, called once by boot.
#pragma once
#include <cstdint>

void OsHeapInit(void* block, uint32_t size);
