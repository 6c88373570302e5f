// The device heap as the rest of the kernel uses it.
#pragma once
#include <cstdint>

void OsHeapInit(void* block, uint32_t size);
void* OsHeapAlloc(uint32_t size);
void* OsHeapRealloc(void* block, uint32_t size);
void OsHeapFree(void* block);

// The block charged to the device heap for a task's stack.
inline void* OsHeapAllocForStack(uint32_t size) { return OsHeapAlloc(size); }
inline void OsHeapFreeForStack(void* block) {
    if (block) OsHeapFree(block);
}
