// Boot of the device OS on the device thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "port/context.h"

// What the host tells the boot before the device thread starts.
struct BootConfig {
    uint32_t module_data_total;  // data-section bytes of all loaded modules
    uint32_t flash_bytes;        // size of the simulated flash
    int32_t serial_com[2];       // /S: the host COM number behind device ports 0 and 1, -1 none
    int heap_check_level;        // /M<n>: the checking allocator's level, 0-4
    const char* const* app_parameters;  // the /AP texts, a table of 16
};
extern BootConfig g_boot_config;

constexpr uint32_t kHeapBaseBytes = 0x6C000;
constexpr uint32_t kSmallFlashBytes = 0x400000;
constexpr uint32_t kSmallFlashHeapCut = 0x40000;

// The device heap's size for the given module data and flash; false when
// the modules' data leaves no room for a heap.
bool OsComputeHeapSize(uint32_t module_data_total, uint32_t flash_bytes, uint32_t* size);

// Stack sizes. The device's stacks are 20,000 bytes for a level and 100,000
// for a task slot; 64-bit code, and sanitizer builds even more, need more.
constexpr size_t kPageBytes = 4096;
constexpr size_t kLevelStackBytes = 128 * 1024;
constexpr size_t kSystemStackBytes = 256 * 1024;
constexpr size_t kTaskSlotBytes = 512 * 1024;
constexpr int kTaskSlotCount = 30;
constexpr size_t kTaskSlotTopOffset = 8;  // a slot's stack top lies 8 bytes below its upper end
constexpr size_t kTask0BlockBytes = 40;   // holds the System task's guard words

// The regions of the reserved stack area, from its upper end downwards.
enum StackRegionKind { kRegionLevel, kRegionSystem, kRegionTaskSlots };
struct StackRegion {
    StackRegionKind kind;
    int level;
};
// The order of the regions is the network's (os/kernel/<network>/levels.cpp).
constexpr int kStackRegions = 8;
extern const StackRegion kStackLayout[kStackRegions];

// Where boot put the stacks.
struct StackArea {
    uint8_t* base;  // the reserved block
    size_t size;
    StackBounds level[7];
    StackBounds system;
    uintptr_t system_top;
    uintptr_t task_slot_top[31];  // entry 0 unused
    StackBounds task_slot[31];
    uintptr_t task0_stack_block;  // the System task's stack block (guard words at +32, +36)
};
extern StackArea g_stack_area;

// Lays out the stacks of all levels, the system stack and the task slots
// in one reserved block, each stack above a guard page; false when the
// block cannot be mapped.
bool OsReserveStackArea(StackArea* area);

// Level entries of this build.
extern "C" {
void OsLevel0Entry();
void OsLevel1Entry();
void OsLevel2Entry();
void OsLevel3Entry();
void OsLevel4Entry();
void OsLevel5Entry();
}

// The heap block boot allocated, and its size.
extern void* g_heap_block;
extern uint32_t g_heap_size;

[[noreturn]] void OsBoot();

// The kernel's state as a run starts it, without the stacks and the heap:
// tick 0, the time base, the kernel levels and timers, the in-callgate flag
// as at load, interrupts enabled (a kernel on a test thread starts here).
void OsKernelReset();

// The hardware lets the System task start the application modules.
int SimBootAppsAllowed();
