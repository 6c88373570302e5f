// Boot: lays out every stack of the device OS in one reserved block, sizes
// and fills the device heap, initialises the kernel and starts kernel levels
// 0 to 5 in order; then carries on as the idle level 6.
#include "os/kernel/boot.h"

#include <sys/mman.h>

#include <cstring>

#include "os/kernel/call_gates.h"
#include "os/kernel/check_alloc.h"
#include "os/kernel/debug_output.h"
#include "os/kernel/fatal.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_BOOT;

size_t PageRound(size_t n) { return (n + kPageBytes - 1) & ~(kPageBytes - 1); }

size_t RegionBytes(const StackRegion& r) {
    switch (r.kind) {
        case kRegionSystem:
            return kPageBytes + kSystemStackBytes;
        case kRegionTaskSlots:
            return kTaskSlotCount * (kPageBytes + kTaskSlotBytes);
        case kRegionLevel:
        default:
            // Level 5 carries the System task's 40-byte block above its stack.
            return kPageBytes + kLevelStackBytes + (r.level == 5 ? PageRound(kTask0BlockBytes) : 0);
    }
}

void Guard(uint8_t* page) { mprotect(page, kPageBytes, PROT_NONE); }

void* MapLow(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE,
                   -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
}  // namespace

BootConfig g_boot_config = {0, 6080u * 1024u, {-1, -1}, 4, nullptr};
StackArea g_stack_area;
void* g_heap_block = nullptr;
uint32_t g_heap_size = 0;

bool OsComputeHeapSize(uint32_t module_data_total, uint32_t flash_bytes, uint32_t* size) {
    if (module_data_total >= kHeapBaseBytes) return false;
    uint32_t heap = (kHeapBaseBytes - module_data_total) & ~7u;
    if (flash_bytes < kSmallFlashBytes) {
        if (heap >= kSmallFlashHeapCut) heap -= kSmallFlashHeapCut;
        else TRACE1(heap);
    }
    if (heap == 0) return false;
    *size = heap;
    return true;
}

bool OsReserveStackArea(StackArea* area) {
    size_t total = 0;
    for (const StackRegion& r : kStackLayout) total += RegionBytes(r);
    auto* base = static_cast<uint8_t*>(MapLow(total));
    if (!base) return false;
    *area = StackArea{};
    area->base = base;
    area->size = total;
    uint8_t* cursor = base + total;
    for (const StackRegion& r : kStackLayout) {
        uint8_t* region_bottom = cursor - RegionBytes(r);
        switch (r.kind) {
            case kRegionSystem:
                Guard(region_bottom);
                area->system = {region_bottom + kPageBytes, kSystemStackBytes};
                area->system_top = uintptr_t(cursor);
                break;
            case kRegionTaskSlots: {
                uint8_t* slot_top = cursor;
                for (int i = kTaskSlotCount; i >= 1; --i) {
                    uint8_t* bottom = slot_top - kTaskSlotBytes;
                    Guard(bottom - kPageBytes);
                    area->task_slot[i] = {bottom, kTaskSlotBytes};
                    area->task_slot_top[i] = uintptr_t(slot_top) - kTaskSlotTopOffset;
                    slot_top = bottom - kPageBytes;
                }
                break;
            }
            case kRegionLevel:
                Guard(region_bottom);
                area->level[r.level] = {region_bottom + kPageBytes, kLevelStackBytes};
                if (r.level == 5) area->task0_stack_block = uintptr_t(region_bottom + kPageBytes + kLevelStackBytes);
                break;
        }
        cursor = region_bottom;
    }
    for (int level = 0; level < 6; ++level) OsRegisterStack(area->level[level]);
    OsRegisterStack(area->system);
    for (int i = 1; i <= kTaskSlotCount; ++i) OsRegisterStack(area->task_slot[i]);
    return true;
}

int SimBootAppsAllowed() { return 1; }

void OsKernelReset() {
    g_tick_counter = 0;
    OsTimeBaseInit();
    OsKernelInit();
    OsKernelTimerInit();
    g_in_callgate = 1;
    g_interrupt_word = kInterruptsEnabled;
    OsFatalReset();
    OsCheckAllocSetLevel(g_boot_config.heap_check_level);
}

void OsBoot() {
    StackArea& area = g_stack_area;
    if (!OsReserveStackArea(&area)) {
        OsDebugOutput("Device Error: cannot reserve the stack area\n");
        OsHaltDevice();
    }

    uint32_t heap_size = 0;
    if (!OsComputeHeapSize(g_boot_config.module_data_total, g_boot_config.flash_bytes, &heap_size)) {
        // The host refuses such module sets before the device starts.
        TRACE1(g_boot_config.module_data_total);
        heap_size = 0x10000;
    }
    g_heap_size = heap_size;
    g_heap_block = MapLow(PageRound(heap_size));
    if (!g_heap_block) {
        OsDebugOutput("Device Error: cannot allocate the device heap\n");
        OsHaltDevice();
    }

    memset(g_heap_block, kMemoryFill, heap_size);
    for (int level = 0; level < 5; ++level) memset(area.level[level].bottom, kMemoryFill, area.level[level].size);
    memset(area.level[5].bottom, kMemoryFill, area.level[5].size + kTask0BlockBytes);

    g_system_stack = {area.system, area.system_top};
    for (int i = 1; i <= kTaskSlotCount; ++i) OsSetTaskSlotStack(i, area.task_slot[i], area.task_slot_top[i]);
    OsSetSystemTaskStackBlock(area.task0_stack_block);

    OsHeapInit(g_heap_block, heap_size);
    OsCheckAllocSetLevel(g_boot_config.heap_check_level);
    OsObjectsBegin();
    OsKernelInit();
    OsKernelTimerInit();
    for (int level = 0; level < 6; ++level) OsSetLevelStack(level, area.level[level]);
    g_interrupt_word = kInterruptsEnabled;

    static constexpr KernelLevelEntry kEntries[6] = {OsLevel0Entry, OsLevel1Entry, OsLevel2Entry,
                                                     OsLevel3Entry, OsLevel4Entry, OsLevel5Entry};
    for (int level = 0; level < 6; ++level) {
        OsDebugVerbose("MTS: starting level %d\n", level);
        uintptr_t top = uintptr_t(area.level[level].bottom) + area.level[level].size;
        OsStartKernelLevel(level, kEntries[level], top);
    }
    OsDebugVerbose("MTS: all levels started\n");

    // Here the device looks for the failure marker that the fatal path leaves
    // in the region that survives a reset when a failure strikes while one is
    // being handled, and stops with error 44. On this host a device reset
    // ends the simulator (exit status 2), so no boot ever follows one: the
    // check could never fire, and neither it nor the marker is kept.
    OsIdleLoop();
}
