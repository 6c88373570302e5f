// Until the device heap lands, boot's heap block is only kept.
#include "kernel/heap_init.h"

namespace {
void* g_block = nullptr;
uint32_t g_size = 0;
}  // namespace

void OsHeapInit(void* block, uint32_t size) {
    g_block = block;
    g_size = size;
}
