// The exported memory and formatting entries. They run on the caller's
// stack without a call gate. OroMalloc, OroRealloc and OroFree go through
// the allocator's hooks: the checking allocator, or the device heap itself.
#include <cstdarg>

#include "oro_sys.h"
#include "os/kernel/format.h"
#include "os/kernel/heap.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"

extern "C" {
ORO_EXPORT void* OroMalloc(uint32_t size) { return g_hooks.OsMalloc(size); }
ORO_EXPORT void* OroRealloc(void* block, uint32_t size) { return g_hooks.OsRealloc(block, size); }
ORO_EXPORT void OroFree(void* block) { g_hooks.OsFree(block); }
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
