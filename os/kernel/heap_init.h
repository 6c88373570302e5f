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

// From now on the calling thread (the device thread, once boot has set up
// the heap) creates the objects of applications on the device heap.
void OsObjectsBegin();
// Back to the start of a run: no heap thread, no host objects.
void OsObjectsReset();
