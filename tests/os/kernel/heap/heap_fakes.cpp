/*
 * Replaces the kernel services around the heap with recorders: fatal errors, broadcasts and traces
 * are appended to g_fakes and control returns to the caller. The rest reads g_device_heap
 * directly, first block by block in area order, then along the free lists. Offsets and links count
 * bytes from the start of the area, while block sizes count 4-byte words, hence the repeated
 * factor 4. HeapModelTest resets the fakes before OsHeapInit and runs the structure check after
 * each operation.
 */
#include "heap_fakes.h"

#include <map>
#include <set>
#include <sstream>

#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "os/kernel/tasks.h"
#include "port/trace.h"

HeapFakes g_fakes;
uint32_t g_tick_counter = 0;
uint8_t g_os_phase = 0;

// Clears the records, the tick counter and the phase only. The heap and g_hooks keep their state,
// so a fresh heap also needs OsHeapInit.
void ResetHeapFakes() {
    g_fakes = HeapFakes{};
    g_tick_counter = 0;
    g_os_phase = 0;
}

namespace {
// Drops the low 8 bits of the code and keeps the next 12 as the line: 0x7012345 is recorded as
// 0x123.
void Trace(uint32_t code, std::vector<uint32_t> args) { g_fakes.traces.push_back({(code >> 8) & 0xFFF, args}); }
}  // namespace

void OsFatalError(const char* text, int text_id, uint16_t device_error) {
    g_fakes.fatals.push_back({text, text_id, device_error});
}
// This call has no text id, so -1 is recorded in its place.
void OsFatalErrorWithCode(const char* text, uint16_t device_error) {
    g_fakes.fatals.push_back({text, -1, device_error});
}
extern "C" {
int OsCurrentTask() { return g_fakes.current_task; }
void OsBroadcastMessage(const AppMessage* message) { g_fakes.broadcasts.push_back(*message); }
}

void OsPrintFun(uint32_t code) { Trace(code, {}); }
void OsPrintNFun(uint32_t code, uint32_t a) { Trace(code, {a}); }
void OsPrint2NFun(uint32_t code, uint32_t a, uint32_t b) { Trace(code, {a, b}); }
void OsPrint3NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c) { Trace(code, {a, b, c}); }
void OsPrint4NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) { Trace(code, {a, b, c, d}); }
void OsPrint5NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    Trace(code, {a, b, c, d, e});
}
// Only the code is kept; the text or bytes passed along are not recorded.
void OsPrintCopyFun(uint32_t code, const char*) { Trace(code, {}); }
void OsPrintBytesFun(uint32_t code, const void*, uint32_t) { Trace(code, {}); }

namespace {
// Saves the activity value as it is during the call, since it may have changed by the time a test
// looks. Both vectors grow together, so equal indexes belong to one call; a missing activity
// pointer is recorded as 0.
void RecordRelocationTestPoint(uint32_t reasons) {
    g_fakes.relocation_reasons.push_back(reasons);
    g_fakes.activity_at_relocation.push_back(g_device_heap.activity ? *g_device_heap.activity : 0);
}

// The hooks the heap calls: the relocation test point is recorded, the
// allocator is the heap itself.
OsHooks HeapHooks() {
    OsHooks h{};
    h.SimFlashRelocationTestPoint = RecordRelocationTestPoint;
    h.OsMalloc = OsHeapAlloc;
    h.OsRealloc = OsHeapRealloc;
    h.OsFree = OsHeapFree;
    return h;
}
}  // namespace

OsHooks g_hooks = HeapHooks();

// Stops at a size of 0, which would otherwise repeat the same offset forever. Other bad sizes are
// not caught, so run HeapStructureError() first.
std::vector<uint32_t> HeapBlocks() {
    std::vector<uint32_t> blocks;
    const uint32_t bytes = uint32_t(g_device_heap.end - g_device_heap.start);
    for (uint32_t off = 0; off < bytes && BlockAt(off)->size != 0; off += BlockAt(off)->size * 4) blocks.push_back(off);
    return blocks;
}

// The first pass walks the blocks and collects the free ones; the second compares the lists with
// that set. It returns at the first fault because later steps rely on earlier ones, such as a
// valid size to reach the next block.
std::string HeapStructureError() {
    std::ostringstream err;
    const uint32_t bytes = uint32_t(g_device_heap.end - g_device_heap.start);
    std::set<uint32_t> free_blocks;
    uint32_t off = 0, prev_size = 0;
    bool prev_free = false;
    while (off < bytes) {
        const HeapBlockHeader* b = BlockAt(off);
        // The lower limit also guarantees that the walk advances. The sum is done in 64 bits
        // because a corrupt size of 0x40000000 words is 2^32 bytes, which would wrap to 0 in 32
        // bits.
        if (b->size < 3 || uint64_t(off) + b->size * 4ull > bytes) {
            err << "block at " << off << " has size " << b->size;
            return err.str();
        }
        if (b->prev_size != prev_size) {
            err << "block at " << off << " names previous size " << b->prev_size << ", not " << prev_size;
            return err.str();
        }
        const bool is_free = b->state == kHeapBlockFree;
        if (!is_free && b->state != kHeapBlockInUse) {
            err << "block at " << off << " has state " << b->state;
            return err.str();
        }
        if (is_free && b->size < kHeapMinFreeWords) {
            err << "free block at " << off << " of " << b->size << " words";
            return err.str();
        }
        if (is_free && prev_free) {
            err << "free blocks touch at " << off;
            return err.str();
        }
        if (is_free) free_blocks.insert(off);
        prev_free = is_free;
        prev_size = b->size;
        off += b->size * 4;
    }
    if (off != bytes) {
        err << "blocks end at " << off << ", the area at " << bytes;
        return err.str();
    }
    std::set<uint32_t> listed;
    for (int c = 0; c < kHeapBins; ++c) {
        // One bit per bin in 64-bit words: bin 70 is bit 6 of word 1.
        const bool marked = (g_device_heap.bin_map[c / 64] >> (c % 64)) & 1;
        if (marked != (g_device_heap.free_head[c] != kHeapNoLink)) {
            err << "bin " << c << " is " << (marked ? "" : "not ") << "marked filled";
            return err.str();
        }
        uint32_t before = kHeapNoLink;
        for (uint32_t link = g_device_heap.free_head[c]; link != kHeapNoLink; link = LinksOf(link)->next) {
            // Comes before the block or its links are read, so a stray offset is reported and not
            // followed.
            if (!free_blocks.count(link)) {
                err << "list " << c << " holds " << link << ", which is no free block";
                return err.str();
            }
            // The set spans all bins, so it finds a block on two lists and also ends a list that
            // loops.
            if (!listed.insert(link).second) {
                err << "block " << link << " is listed twice";
                return err.str();
            }
            if (OsHeapBinOf(BlockAt(link)->size) != c) {
                err << "block " << link << " of " << BlockAt(link)->size << " words is on list " << c;
                return err.str();
            }
            if (LinksOf(link)->prev != before) {
                err << "block " << link << " links back to " << LinksOf(link)->prev << ", not " << before;
                return err.str();
            }
            before = link;
        }
    }
    // Each listed block is known to be free and listed once, so equal counts mean equal sets, and
    // the difference cannot go below zero.
    if (listed.size() != free_blocks.size()) {
        err << free_blocks.size() - listed.size() << " free blocks are on no list";
        return err.str();
    }
    return "";
}
