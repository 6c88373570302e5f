// Fakes of the kernel functions the heap calls, and a checker of the heap's
// structure for the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "os/kernel/fatal.h"
#include "os/kernel/heap.h"

struct TraceCall {
    uint32_t line;
    std::vector<uint32_t> args;
};

struct HeapFakes {
    std::vector<FatalErrorRecord> fatals;
    std::vector<AppMessage> broadcasts;
    std::vector<TraceCall> traces;
    std::vector<uint32_t> relocation_reasons;
    std::vector<uint32_t> activity_at_relocation;
    int current_task = 0;
};
extern HeapFakes g_fakes;
extern uint32_t g_tick_counter;
extern uint8_t g_os_phase;

void ResetHeapFakes();

inline HeapBlockHeader* HeaderOf(const void* data) {
    return reinterpret_cast<HeapBlockHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(data)) -
                                              kHeapHeaderBytes);
}
inline uint32_t OffsetOf(const void* header) {
    return uint32_t(static_cast<const uint8_t*>(header) - g_device_heap.start);
}
inline HeapBlockHeader* BlockAt(uint32_t offset) {
    return reinterpret_cast<HeapBlockHeader*>(g_device_heap.start + offset);
}
inline HeapFreeLinks* LinksOf(uint32_t offset) {
    return reinterpret_cast<HeapFreeLinks*>(g_device_heap.start + offset + kHeapHeaderBytes);
}

// The first broken rule of the heap's structure, or "" when it is sound:
// blocks tile the area, previous sizes agree, states are known, free blocks
// hold their links, no two free blocks touch, and every free block is on the
// list of its size bin exactly once with consistent back links, and the
// bin map marks exactly the bins that hold blocks.
std::string HeapStructureError();

// Offsets of every block in area order.
std::vector<uint32_t> HeapBlocks();
