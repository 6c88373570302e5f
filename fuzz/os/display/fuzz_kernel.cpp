// The few kernel services the display uses, for the display fuzz target:
// the heap on malloc, no trace, no kernel levels, no window, and the hooks
// the display calls doing nothing.
#include <cstdlib>

#include "os/kernel/app_start.h"
#include "os/kernel/heap.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

int32_t g_current_task = 0;
ResourceList g_resource_fonts = {0, nullptr};

void* OsHeapAlloc(uint32_t size) { return malloc(size ? size : 1); }
void* OsHeapAllocAligned(uint32_t size, uint32_t align) {
    return aligned_alloc(align, (size + align - 1) / align * align);
}
void OsHeapFree(void* block) { free(block); }

extern "C" {
void OsPrintFun(uint32_t) {}
void OsPrintNFun(uint32_t, uint32_t) {}
void OsPrint2NFun(uint32_t, uint32_t, uint32_t) {}
void OsPrint3NFun(uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPostKernelEventUnlessQueued(int, uint16_t) {}
}

void SimRequestRepaint() {}

namespace {
OsHooks FuzzHooks() {
    OsHooks h{};
    h.LcdPostRepaint = [] {};
    h.KeyDrawLockIndicator = [] {};
    return h;
}
}  // namespace
OsHooks g_hooks = FuzzHooks();
const char* OsGetSystemText(const char* builtin, int) { return builtin; }
