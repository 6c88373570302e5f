// The device heap: the one dynamic memory pool of the device OS, one
// contiguous area handed over by boot. Blocks tile the area without gaps;
// each starts with a 12-byte header and is counted in 4-byte words.
//
// Every block's data is aligned to 16 bytes, the alignment a C programmer on
// this 64-bit host expects of malloc (alignof(max_align_t)): the area starts
// 4 bytes past a 16-byte boundary, so that the first data address lies on
// one, and every block's size is a multiple of 4 words, so that the next
// block's data does too. Sizes are still counted in words and the header is
// still 12 bytes; a request is only rounded up to 16 bytes rather than 4. Free
// blocks hang in LIFO lists by size (size bins, see OsHeapBinOf), and an
// allocation takes the first block that fits from the smallest bin that can
// hold one, so that no search walks more than a few blocks.
//
// Only the device thread uses the heap, and no function here blocks or
// yields, so it needs no lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "oro_types.h"
#include "os/kernel/heap_init.h"

constexpr uint16_t kHeapBlockFree = 11235;   // 0x2BE3
constexpr uint16_t kHeapBlockInUse = 24680;  // 0x6068
constexpr uint32_t kHeapHeaderBytes = 12;
constexpr uint32_t kHeapMinFreeWords = 5;    // header and the two list links
// The alignment of every block's data, and the step of every block size.
constexpr uint32_t kHeapDataAlign = 16;
constexpr uint32_t kHeapGrainWords = kHeapDataAlign / 4;
static_assert(kHeapDataAlign == alignof(std::max_align_t));
// Size bins: one per whole size below 64 words, then 16 per power of two.
constexpr int kHeapExactBins = 64;
constexpr int kHeapSubBins = 16;
constexpr int kHeapBins = kHeapExactBins + (32 - 6) * kHeapSubBins;
constexpr int kHeapBinWords = (kHeapBins + 63) / 64;
// The end mark of a free list.
constexpr uint32_t kHeapNoLink = 0xFFFFFFFFu;

// The header at the start of every block.
struct HeapBlockHeader {
    uint32_t size;       // whole block, header included, in words
    uint32_t prev_size;  // size of the block just before; 0 for the first block
    uint16_t state;      // kHeapBlockFree or kHeapBlockInUse; anything else is corruption
    uint16_t owner;      // in use: the task that allocated or last reallocated it
};
static_assert(sizeof(HeapBlockHeader) == kHeapHeaderBytes);

// Behind the header of a free block: its list neighbours, as byte offsets
// from the heap start (kHeapNoLink at the ends of the list).
struct HeapFreeLinks {
    uint32_t next;
    uint32_t prev;
};

// Whole block sizes (headers included) in bytes; start and end are the
// device addresses of the area.
struct HeapStatistics {
    uint32_t free_count;
    uint32_t free_bytes;
    uint32_t largest_free;
    uint32_t second_largest_free;
    uint32_t used_count;
    uint32_t used_bytes;
    uint32_t heap_start;
    uint32_t heap_end;
};

// The heap's state; exposed for the status screens, the setup requests, the
// debug link, the crash dump and the tests.
struct HeapState {
    uint8_t* start;
    uint8_t* end;  // exclusive
    uint32_t free_head[kHeapBins];     // first block of each bin's list
    uint64_t bin_map[kHeapBinWords];   // bit b set: bin b is not empty
    // Reserve check: a notice is sent when no free block reaches this many
    // bytes after an allocation; 0 switches the check off.
    uint32_t reserve_threshold;
    // 0 silences the low-memory notice.
    uint32_t low_memory_switch;
    uint32_t last_notice_tick;
    // Non-zero: allocations, frees and object calls write trace records.
    uint32_t trace;
    // {device 1, event 0x108, sub-message = notices sent so far}.
    AppMessage low_memory_message;
    HeapStatistics statistics;
    // Instrumentation read and cleared by the Mobitex debug statistics:
    // allocations (and reallocations that take a new block) and frees of
    // non-NULL pointers. While one runs, *activity (when set) holds 3 or 4.
    uint32_t allocation_count;
    uint32_t free_count;
    uint32_t* activity;
};
extern HeapState g_device_heap;

constexpr uint32_t kHeapDefaultReserve = 10240;
constexpr uint32_t kHeapDefaultLowMemorySwitch = 3;
constexpr uint32_t kLowMemoryNoticeTicks = 1000;
constexpr uint32_t kLowMemoryEvent = 0x108;

// The bin of a free block of the given whole size in words.
int OsHeapBinOf(uint32_t words);

// OsHeapInit, OsHeapAlloc, OsHeapRealloc and OsHeapFree are declared in
// heap_init.h:
//   OsHeapAlloc returns a 16-aligned pointer to at least size bytes, or NULL;
//   OsHeapFree of NULL only writes a trace record;
//   OsHeapRealloc returns the moved or resized block, or NULL with the old
//   block unchanged; a NULL pointer allocates.

// As OsHeapAlloc, with the data aligned to align (a power of two). Such a
// block is freed as any other; a reallocation keeps only 16-byte alignment.
void* OsHeapAllocAligned(uint32_t size, uint32_t align);

extern "C" {
// Bodies of OroMemoryRemaining and OroGetMaxAllocSize.
uint32_t OsMemoryRemaining();
uint32_t OsGetMaxAllocSize();
// Fills and returns the statistics record.
HeapStatistics* OsHeapGetStatistics();
// Trace records for every block (owner < 0) or the blocks in use of one task.
void OsHeapDump(int owner);

// The exported object creation and release (os/kernel/objects.cpp), which
// the allocation operators of applications reach: OroMalloc and OroFree
// (OsMalloc and OsFree below) with trace records, on the device thread once
// the heap exists; before (a module's static constructors) and on other
// threads, host memory that is remembered as such.
ORO_EXPORT void* OsObjectCreate(size_t size);
ORO_EXPORT void OsObjectRelease(void* pointer);

// The pure-virtual call trap: fatal error 56.
void OsPureCall();

// The bodies of OroMalloc and OroFree, defined by the checking allocator.
void* OsMalloc(uint32_t size);
void OsFree(void* pointer);
}

// OS objects on the device heap, aligned for their type. A failed
// allocation gives nullptr (the OS does not use exceptions).
template <class T, class... Args>
T* OsHeapNew(Args&&... args) {
    void* p = OsHeapAllocAligned(sizeof(T), alignof(T));
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void OsHeapDelete(T* object) {
    if (!object) return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = const_cast<void*>(dynamic_cast<const volatile void*>(object));
    else
        block = const_cast<void*>(static_cast<const volatile void*>(object));
    object->~T();
    OsHeapFree(block);
}
