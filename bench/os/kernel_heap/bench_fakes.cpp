// The kernel calls the heap makes, reduced to nothing for the benchmark.
#include <cstdint>

#include "oro_types.h"
#include "os/kernel/fatal.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"

namespace {
OsHooks BenchHooks() {
    // Value initialisation leaves the hooks not assigned below null, so a heap path that calls
    // another hook needs it added here.
    OsHooks h{};
    h.SimFlashRelocationTestPoint = [](uint32_t) {};
    h.OsMalloc = OsHeapAlloc;
    h.OsRealloc = OsHeapRealloc;
    h.OsFree = OsHeapFree;
    return h;
}
}  // namespace
// Filled during static initialisation, before main runs the benchmarks.
OsHooks g_hooks = BenchHooks();

// Nothing in this file advances the tick.
uint32_t g_tick_counter = 0;
uint8_t g_os_phase = 0;

void OsFatalError(const char*, int, uint16_t) {}
extern "C" {
// Every caller sees the same task number, 1.
int OsCurrentTask() { return 1; }
void OsBroadcastMessage(const AppMessage*) {}
void OsPrintFun(uint32_t) {}
void OsPrintNFun(uint32_t, uint32_t) {}
void OsPrint2NFun(uint32_t, uint32_t, uint32_t) {}
void OsPrint3NFun(uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrint4NFun(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrint5NFun(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
}
