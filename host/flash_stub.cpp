// Until the flash simulation lands: a flash of the requested size that is
// never written back.
#include "host/flash_api.h"

namespace {
uint32_t g_size = 6080u * 1024u;
}

void SimFlashOpen(int size_kb, int, int, bool, const char*) { g_size = uint32_t(size_kb) * 1024u; }
void SimFlashWriteBack() {}
uint32_t SimFlashGetSize() { return g_size; }
