// The exported memory and formatting entries. They run on the caller's
// stack without a call gate. Until the checking allocator is part of the
// build, OroMalloc, OroRealloc and OroFree are the device heap itself.
#include <cstdarg>

#include "os/kernel/format.h"
#include "os/kernel/heap.h"
#include "os/kernel/heap_init.h"
#include "oro_sys.h"

extern "C" {
__attribute__((weak)) void* OsMalloc(uint32_t size) { return OsHeapAlloc(size); }
__attribute__((weak)) void OsFree(void* pointer) { OsHeapFree(pointer); }
__attribute__((weak)) void* OsRealloc(void* pointer, uint32_t size) { return OsHeapRealloc(pointer, size); }

ORO_EXPORT void* OroMalloc(uint32_t size) { return OsMalloc(size); }
ORO_EXPORT void* OroRealloc(void* block, uint32_t size) { return OsRealloc(block, size); }
ORO_EXPORT void OroFree(void* block) { OsFree(block); }
ORO_EXPORT uint32_t OroMemoryRemaining() { return OsMemoryRemaining(); }
ORO_EXPORT uint32_t OroGetMaxAllocSize() { return OsGetMaxAllocSize(); }
ORO_EXPORT int OroVsprintf(char* buffer, int size, const char* format, va_list args) {
    return OsVsprintf(buffer, size, format, args);
}
ORO_EXPORT int OroSprintf(char* buffer, int size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = OsVsprintf(buffer, size, format, ap);
    va_end(ap);
    return n;
}
}
