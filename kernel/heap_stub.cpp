// Until the device heap lands, its entries are served by the host heap.
// They are weak, so that the device heap replaces them.
#include <cstdlib>

#include "kernel/heap_init.h"

__attribute__((weak)) void OsHeapInit(void*, uint32_t) {}
__attribute__((weak)) void* OsHeapAlloc(uint32_t size) { return size ? malloc(size) : nullptr; }
__attribute__((weak)) void* OsHeapRealloc(void* block, uint32_t size) { return realloc(block, size); }
__attribute__((weak)) void OsHeapFree(void* block) { free(block); }
