// The device heap. Every offset here is a byte offset from the heap start;
// a free block's list links are offsets too, so the block format is the
// same whatever the host's pointer width.
//
// Pointers that callers hand back are checked before anything is written:
// the header must lie in the area, carry the in-use state and agree with
// both neighbours (the block after names this size as its previous size,
// the block before has the size this one names). Interior, stale and wild
// pointers therefore end in a fatal error instead of corrupting the area.
#include "os/kernel/heap.h"

#include <cstring>

#include "hw/flash.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

// The application messages' broadcast to every live task.
extern "C" void OsBroadcastMessage(const AppMessage* message);


HeapState g_device_heap;

namespace {

constexpr uint32_t kTraceModule = TRACE_MODULE_HEAP;

// Blocks looked at in one bin before the search moves on to bins whose
// every block is big enough.
constexpr uint32_t kBinWalkLimit = 16;
constexpr uint32_t kMinBlockWords = kHeapHeaderBytes / 4;
constexpr int kMaxSearches = 5;
constexpr uint32_t kNoticeLookBackTicks = 6000;
constexpr uint32_t kActivityAlloc = 3;
constexpr uint32_t kActivityFree = 4;

constexpr int kHeapTextId = 58;
constexpr uint16_t kErrorHeapCorrupted = 40;
constexpr uint16_t kErrorInvalidPointer = 41;

void HeapCorrupted() { OsFatalError("Heap Corrupted", kHeapTextId, kErrorHeapCorrupted); }
void InvalidPointer() { OsFatalError("Freeing invalid pointer", kHeapTextId, kErrorInvalidPointer); }

uint32_t AreaBytes() { return uint32_t(g_device_heap.end - g_device_heap.start); }
HeapBlockHeader* At(uint32_t offset) { return reinterpret_cast<HeapBlockHeader*>(g_device_heap.start + offset); }
HeapFreeLinks* LinksAt(uint32_t offset) {
    return reinterpret_cast<HeapFreeLinks*>(g_device_heap.start + offset + kHeapHeaderBytes);
}
// The device address of an offset (the heap lies below 2 GB).
uint32_t Address(uint32_t offset) { return uint32_t(reinterpret_cast<uintptr_t>(g_device_heap.start + offset)); }
uint32_t LinkAddress(uint32_t link) { return link == kHeapNoLink ? 0 : Address(link); }
uint32_t Low(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
uint32_t High(const void* p) { return uint32_t(uint64_t(reinterpret_cast<uintptr_t>(p)) >> 32); }

// Marks a heap operation in the shared activity word for its duration.
struct ActivityScope {
    uint32_t saved = 0;
    explicit ActivityScope(uint32_t value) {
        if (g_device_heap.activity) {
            saved = *g_device_heap.activity;
            *g_device_heap.activity = value;
        }
    }
    ~ActivityScope() {
        if (g_device_heap.activity) *g_device_heap.activity = saved;
    }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;
};

// Whole words for a request of size bytes: the header and the size rounded
// up to 16 bytes together, without wrapping for sizes near 4 GB.
uint64_t RequestWords(uint32_t size) {
    return (uint64_t(size) + kHeapHeaderBytes + kHeapDataAlign - 1) / kHeapDataAlign * kHeapGrainWords;
}
// The smallest block that can go back to a free list, in whole grains.
constexpr uint32_t kMinFreeGrainWords = (kHeapMinFreeWords + kHeapGrainWords - 1) / kHeapGrainWords * kHeapGrainWords;

// A link that may be followed: the end mark, or a block boundary with room
// for a free block's header and links inside the area.
bool LinkInArea(uint32_t link) {
    return link == kHeapNoLink ||
           (link % kHeapDataAlign == 0 && uint64_t(link) + kHeapMinFreeWords * 4 <= AreaBytes());
}

// A block met on a free list: inside the area, free, and big enough to be one.
bool ListedBlockSound(uint32_t link) {
    if (link == kHeapNoLink || !LinkInArea(link)) return false;
    const HeapBlockHeader* b = At(link);
    return b->state == kHeapBlockFree && b->size >= kHeapMinFreeWords &&
           uint64_t(link) + uint64_t(b->size) * 4 <= AreaBytes();
}

// Header size fields that keep a walk inside the area.
bool WalkStepSound(uint32_t offset) {
    if (uint64_t(offset) + kHeapHeaderBytes > AreaBytes()) return false;
    const HeapBlockHeader* b = At(offset);
    return b->size >= kMinBlockWords && uint64_t(offset) + uint64_t(b->size) * 4 <= AreaBytes();
}

// Visits on the free lists beyond the number of blocks the area can hold
// mean a cycle.
uint32_t VisitBudget() { return AreaBytes() / (kHeapMinFreeWords * 4) + 1; }

// The next block's previous size follows a change of this block's size.
void SetFollowingPrevSize(uint32_t offset) {
    uint64_t next = uint64_t(offset) + uint64_t(At(offset)->size) * 4;
    if (next + kHeapHeaderBytes <= AreaBytes()) At(uint32_t(next))->prev_size = At(offset)->size;
}

void MarkBin(int bin, bool filled) {
    const uint64_t bit = uint64_t(1) << (bin % 64);
    if (filled)
        g_device_heap.bin_map[bin / 64] |= bit;
    else
        g_device_heap.bin_map[bin / 64] &= ~bit;
}

// The first non-empty bin at or above from, or -1.
int NextFilledBin(int from) {
    for (int w = from / 64; w < kHeapBinWords; ++w) {
        uint64_t m = g_device_heap.bin_map[w];
        if (w == from / 64) m &= ~uint64_t(0) << (from % 64);
        if (m) return w * 64 + __builtin_ctzll(m);
    }
    return -1;
}

int HighestFilledBin() {
    for (int w = kHeapBinWords - 1; w >= 0; --w)
        if (uint64_t m = g_device_heap.bin_map[w]) return w * 64 + 63 - __builtin_clzll(m);
    return -1;
}

void Push(uint32_t offset) {
    HeapBlockHeader* b = At(offset);
    const int bin = OsHeapBinOf(b->size);
    uint32_t head = g_device_heap.free_head[bin];
    if (!LinkInArea(head)) {
        HeapCorrupted();
        head = kHeapNoLink;
    }
    b->state = kHeapBlockFree;
    LinksAt(offset)->next = head;
    LinksAt(offset)->prev = kHeapNoLink;
    if (head != kHeapNoLink) LinksAt(head)->prev = offset;
    g_device_heap.free_head[bin] = offset;
    MarkBin(bin, true);
}

// Takes a free block off its list and marks it in use; false (after the
// fatal error) when its links do not form a sound list around it.
bool Unlink(uint32_t offset) {
    HeapFreeLinks* links = LinksAt(offset);
    const uint32_t next = links->next;
    const uint32_t prev = links->prev;
    const int bin = OsHeapBinOf(At(offset)->size);
    if (!LinkInArea(next) || !LinkInArea(prev) || next == offset || prev == offset ||
        (next != kHeapNoLink && LinksAt(next)->prev != offset) ||
        (prev != kHeapNoLink ? LinksAt(prev)->next != offset : g_device_heap.free_head[bin] != offset)) {
        HeapCorrupted();
        return false;
    }
    At(offset)->state = kHeapBlockInUse;
    if (prev != kHeapNoLink) {
        LinksAt(prev)->next = next;
    } else {
        g_device_heap.free_head[bin] = next;
        if (next == kHeapNoLink) MarkBin(bin, false);
    }
    if (next != kHeapNoLink) LinksAt(next)->prev = prev;
    return true;
}

// The free neighbour behind a block, or kHeapNoLink.
uint32_t FreeBlockAfter(uint32_t offset) {
    uint64_t next = uint64_t(offset) + uint64_t(At(offset)->size) * 4;
    if (next + kHeapHeaderBytes > AreaBytes() || At(uint32_t(next))->state != kHeapBlockFree) return kHeapNoLink;
    return uint32_t(next);
}

// The free neighbour before a block, or kHeapNoLink.
uint32_t FreeBlockBefore(uint32_t offset) {
    const uint32_t prev_size = At(offset)->prev_size;
    if (prev_size == 0 || uint64_t(prev_size) * 4 > offset) return kHeapNoLink;
    const uint32_t prev = offset - prev_size * 4;
    return At(prev)->state == kHeapBlockFree ? prev : kHeapNoLink;
}

// A free neighbour about to be merged must be a sound block of its own.
bool NeighbourSound(uint32_t offset, uint32_t expected_size) {
    if (!ListedBlockSound(offset)) return false;
    return expected_size == 0 || At(offset)->size == expected_size;
}

// Merges a block with its free neighbours; returns the merged block's offset
// (earlier when the block before was free), or kHeapNoLink after a fatal error.
uint32_t MergeNeighbours(uint32_t offset) {
    uint32_t next = FreeBlockAfter(offset);
    if (next != kHeapNoLink) {
        if (!NeighbourSound(next, 0)) {
            HeapCorrupted();
            return kHeapNoLink;
        }
        if (!Unlink(next)) return kHeapNoLink;
        At(offset)->size += At(next)->size;
        SetFollowingPrevSize(offset);
    }
    uint32_t prev = FreeBlockBefore(offset);
    if (prev != kHeapNoLink) {
        if (!NeighbourSound(prev, At(offset)->prev_size)) {
            HeapCorrupted();
            return kHeapNoLink;
        }
        if (!Unlink(prev)) return kHeapNoLink;
        At(prev)->size += At(offset)->size;
        SetFollowingPrevSize(prev);
        offset = prev;
    }
    return offset;
}

// Returns a block to the free lists, merged with its free neighbours. A
// merged block too small to hold its links is absorbed by the block before it.
void Release(uint32_t offset) {
    offset = MergeNeighbours(offset);
    if (offset == kHeapNoLink) return;
    HeapBlockHeader* b = At(offset);
    if (b->size < kHeapMinFreeWords) {
        if (b->prev_size != 0 && uint64_t(b->prev_size) * 4 <= offset) {
            const uint32_t prev = offset - b->prev_size * 4;
            At(prev)->size += b->size;
            SetFollowingPrevSize(prev);
        }
        return;
    }
    Push(offset);
}

// Cuts a block in use down to words; a remainder of 5 words or more becomes
// a free block of its own. The first block of the area is never cut below
// 5 words (8, the next whole grain), so that it can always return to a free
// list when it is freed.
void Carve(uint32_t offset, uint32_t words) {
    HeapBlockHeader* b = At(offset);
    if (offset == 0 && words < kHeapMinFreeWords) words = kMinFreeGrainWords;
    if (words >= b->size || b->size - words < kHeapMinFreeWords) return;
    const uint32_t rest = b->size - words;
    b->size = words;
    const uint32_t rest_offset = offset + words * 4;
    HeapBlockHeader* r = At(rest_offset);
    r->size = rest;
    r->prev_size = words;
    r->state = kHeapBlockInUse;
    r->owner = 0;
    SetFollowingPrevSize(rest_offset);
    Release(rest_offset);
}

// Words to skip at the front of the free block at offset so that the data
// is aligned: 0, or enough for a free block of its own.
uint64_t FrontPad(uint32_t offset, size_t align) {
    if (align <= kHeapDataAlign) return 0;
    const uintptr_t data = reinterpret_cast<uintptr_t>(g_device_heap.start) + offset + kHeapHeaderBytes;
    uint64_t pad = ((align - data % align) % align) / 4;
    const uint64_t step = align / 4;
    if (pad != 0 && pad < kHeapMinFreeWords) pad += (kHeapMinFreeWords - pad + step - 1) / step * step;
    return pad;
}

struct Fit {
    uint32_t offset;  // kHeapNoLink: none
    uint32_t pad;     // front words to split off for alignment
};

// A place in a free list: the next block to look at and the one before it.
struct ListPlace {
    uint32_t link;
    uint32_t before;
};

// Looks at up to limit blocks of a list from place on; returns the first
// that holds words with its alignment pad. place is left where the look
// stopped (link kHeapNoLink at the end of the list); *corrupt is set when
// the list is not sound.
Fit FirstFit(ListPlace& place, uint32_t limit, uint64_t words, size_t align, bool* corrupt) {
    for (; place.link != kHeapNoLink && limit != 0; --limit) {
        const uint32_t link = place.link;
        if (!ListedBlockSound(link) || LinksAt(link)->prev != place.before) {
            HeapCorrupted();
            *corrupt = true;
            break;
        }
        const uint64_t pad = FrontPad(link, align);
        if (At(link)->size >= words + pad) return {link, uint32_t(pad)};
        place = {LinksAt(link)->next, link};
    }
    return {kHeapNoLink, 0};
}

// First fit among the first blocks of the bin of words (the most recently
// freed first), then in the next non-empty bins, whose blocks are all big
// enough unless alignment asks for more. Only when no bigger block exists
// is the rest of the first bin searched.
Fit Search(uint64_t words, size_t align) {
    const Fit none{kHeapNoLink, 0};
    if (words > AreaBytes() / 4) return none;
    bool corrupt = false;
    const int first = OsHeapBinOf(uint32_t(words));
    ListPlace first_place{g_device_heap.free_head[first], kHeapNoLink};
    Fit fit = FirstFit(first_place, kBinWalkLimit, words, align, &corrupt);
    for (int bin = NextFilledBin(first + 1); fit.offset == kHeapNoLink && !corrupt && bin >= 0;
         bin = NextFilledBin(bin + 1)) {
        ListPlace place{g_device_heap.free_head[bin], kHeapNoLink};
        fit = FirstFit(place, kBinWalkLimit, words, align, &corrupt);
    }
    if (fit.offset == kHeapNoLink && !corrupt && first_place.link != kHeapNoLink)
        fit = FirstFit(first_place, VisitBudget(), words, align, &corrupt);
    if (fit.offset == kHeapNoLink && !corrupt && first_place.link != kHeapNoLink) HeapCorrupted();  // a cycle
    return corrupt ? none : fit;
}

void LowMemoryNotice() {
    const uint32_t now = g_tick_counter;
    if (g_device_heap.low_memory_switch == 0 || now - g_device_heap.last_notice_tick <= kLowMemoryNoticeTicks) return;
    ++g_device_heap.low_memory_message.sub;
    TRACE1(g_device_heap.low_memory_message.sub);
    OsBroadcastMessage(&g_device_heap.low_memory_message);
    g_device_heap.last_notice_tick = now;
}

// The out-of-memory hook: announces the shortage once start-up is over;
// it frees nothing.
bool OutOfMemory(uint64_t /*bytes*/) {
    if (g_os_phase >= 1) LowMemoryNotice();
    return false;
}

Fit SearchWithHook(uint64_t words, size_t align) {
    for (int attempt = 0; attempt < kMaxSearches; ++attempt) {
        Fit fit = Search(words, align);
        if (fit.offset != kHeapNoLink) return fit;
        if (!OutOfMemory(words * 4)) break;
    }
    return {kHeapNoLink, 0};
}

void ReserveCheck() {
    g_hooks.SimFlashRelocationTestPoint(kRelocReasonHeap);
    const uint32_t now = g_tick_counter;
    const uint64_t reserve_words = (uint64_t(g_device_heap.reserve_threshold) + 3) / 4;
    if (g_device_heap.reserve_threshold != 0 && Search(reserve_words, kHeapDataAlign).offset == kHeapNoLink) {
        LowMemoryNotice();
    } else if (now - g_device_heap.last_notice_tick > kNoticeLookBackTicks) {
        // A shortage after a long time of plenty is announced at once.
        g_device_heap.last_notice_tick = now - kNoticeLookBackTicks;
    }
}

// Takes the block found by a search: splits off the alignment pad, carves
// it to words and gives it to the current task. Returns its offset.
uint32_t Take(const Fit& fit, uint32_t words) {
    uint32_t offset = fit.offset;
    if (!Unlink(offset)) return kHeapNoLink;
    if (fit.pad != 0) {
        HeapBlockHeader* front = At(offset);
        const uint32_t whole = front->size;
        front->size = fit.pad;
        const uint32_t main = offset + fit.pad * 4;
        HeapBlockHeader* m = At(main);
        m->size = whole - fit.pad;
        m->prev_size = fit.pad;
        m->state = kHeapBlockInUse;
        SetFollowingPrevSize(main);
        Release(offset);
        offset = main;
    }
    Carve(offset, words);
    At(offset)->owner = uint16_t(OsCurrentTask());
    return offset;
}

enum class PointerCheck { kInUse, kOutside, kNotInUse };

// Whether p is the data address of a block in use; sets *offset to its header.
PointerCheck CheckPointer(const void* p, uint32_t* offset) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uintptr_t start = reinterpret_cast<uintptr_t>(g_device_heap.start);
    if (a < start + kHeapHeaderBytes || a - start - kHeapHeaderBytes >= AreaBytes() ||
        (a - start - kHeapHeaderBytes) % kHeapDataAlign != 0)
        return PointerCheck::kOutside;
    const uint32_t off = uint32_t(a - start - kHeapHeaderBytes);
    if (!WalkStepSound(off)) return PointerCheck::kNotInUse;
    const HeapBlockHeader* b = At(off);
    if (b->state != kHeapBlockInUse) return PointerCheck::kNotInUse;
    const uint64_t next = uint64_t(off) + uint64_t(b->size) * 4;
    if (next < AreaBytes() && (next + kHeapHeaderBytes > AreaBytes() || At(uint32_t(next))->prev_size != b->size))
        return PointerCheck::kNotInUse;
    if (b->prev_size == 0) {
        if (off != 0) return PointerCheck::kNotInUse;
    } else if (uint64_t(b->prev_size) * 4 > off || At(off - b->prev_size * 4)->size != b->prev_size) {
        return PointerCheck::kNotInUse;
    }
    *offset = off;
    return PointerCheck::kInUse;
}

void* DataOf(uint32_t offset) { return g_device_heap.start + offset + kHeapHeaderBytes; }

void* Allocate(uint32_t size, uint32_t align) {
    ActivityScope activity(kActivityAlloc);
    ++g_device_heap.allocation_count;
    if (size == 0) TRACE0();
    if (align == 0 || (align & (align - 1)) != 0) return nullptr;
    const uint64_t words = RequestWords(size);
    const Fit fit = SearchWithHook(words, align);
    const uint32_t offset = fit.offset == kHeapNoLink ? kHeapNoLink : Take(fit, uint32_t(words));
    if (offset == kHeapNoLink) {
        TRACE1(size);
        return nullptr;
    }
    if (g_device_heap.trace) TRACE2(size, Address(offset));
    ReserveCheck();
    return DataOf(offset);
}

// Walks the area block by block; visit(offset) is called for each sound
// block. Returns the offset where an unsound block stopped the walk, or
// kHeapNoLink when the walk reached the end.
template <class Visit>
uint32_t WalkArea(Visit visit) {
    const uint32_t bytes = AreaBytes();
    for (uint32_t off = 0; off < bytes; off += At(off)->size * 4) {
        if (!WalkStepSound(off)) return off;
        visit(off);
    }
    return kHeapNoLink;
}

}  // namespace

int OsHeapBinOf(uint32_t words) {
    if (words < uint32_t(kHeapExactBins)) return int(words);
    const int top = 31 - __builtin_clz(words);
    const int sub = int(words >> (top - 4)) & (kHeapSubBins - 1);
    return kHeapExactBins + (top - 6) * kHeapSubBins + sub;
}

void OsHeapInit(void* block, uint32_t size) {
    uint32_t* activity = g_device_heap.activity;
    g_device_heap = HeapState{};
    g_device_heap.activity = activity;
    for (uint32_t& head : g_device_heap.free_head) head = kHeapNoLink;
    g_device_heap.reserve_threshold = kHeapDefaultReserve;
    g_device_heap.low_memory_switch = kHeapDefaultLowMemorySwitch;
    g_device_heap.low_memory_message.device = 1;
    g_device_heap.low_memory_message.event = kLowMemoryEvent;

    // The area starts where the first block's data lands on a 16-byte
    // boundary and holds whole grains.
    auto* start = static_cast<uint8_t*>(block);
    constexpr uint32_t kLead = kHeapDataAlign - kHeapHeaderBytes;  // start mod 16
    const uint32_t skip =
        uint32_t((kLead + kHeapDataAlign - reinterpret_cast<uintptr_t>(block) % kHeapDataAlign) % kHeapDataAlign);
    const uint32_t words = start && size >= skip ? (size - skip) / kHeapDataAlign * kHeapGrainWords : 0;
    start += start ? skip : 0;
    g_device_heap.start = start;
    g_device_heap.end = start;
    if (words < kHeapMinFreeWords) return;
    g_device_heap.end = start + uint64_t(words) * 4;
    HeapBlockHeader* b = At(0);
    b->size = words;
    b->prev_size = 0;
    b->owner = 0;
    Push(0);
}

void* OsHeapAlloc(uint32_t size) { return Allocate(size, kHeapDataAlign); }

void* OsHeapAllocAligned(uint32_t size, uint32_t align) {
    return Allocate(size, align < kHeapDataAlign ? kHeapDataAlign : align);
}

void OsHeapFree(void* pointer) {
    if (!pointer) {
        TRACE0();
        return;
    }
    ActivityScope activity(kActivityFree);
    ++g_device_heap.free_count;
    uint32_t offset = 0;
    if (CheckPointer(pointer, &offset) != PointerCheck::kInUse) {
        TRACE2(Low(pointer), High(pointer));
        InvalidPointer();
        return;
    }
    if (g_device_heap.trace) TRACE2(Address(offset), At(offset)->size * 4);
    Release(offset);
}

void* OsHeapRealloc(void* pointer, uint32_t size) {
    if (!pointer) return OsHeapAlloc(size);
    uint32_t offset = 0;
    switch (CheckPointer(pointer, &offset)) {
        case PointerCheck::kInUse:
            break;
        case PointerCheck::kOutside:
            TRACE2(Low(pointer), High(pointer));
            InvalidPointer();
            return nullptr;
        case PointerCheck::kNotInUse:
            TRACE2(Low(pointer), High(pointer));
            HeapCorrupted();
            return nullptr;
    }
    const uint64_t words = RequestWords(size);
    const uint32_t old_words = At(offset)->size;
    if (words > old_words) {
        uint64_t room = old_words;
        const uint32_t next = FreeBlockAfter(offset);
        if (next != kHeapNoLink) room += At(next)->size;
        const uint32_t prev = FreeBlockBefore(offset);
        if (prev != kHeapNoLink) room += At(prev)->size;
        if (words > room) {
            // No room in place: a new block, the data copied, the old one freed.
            ActivityScope activity(kActivityAlloc);
            ++g_device_heap.allocation_count;
            const Fit fit = SearchWithHook(words, kHeapDataAlign);
            const uint32_t fresh = fit.offset == kHeapNoLink ? kHeapNoLink : Take(fit, uint32_t(words));
            if (fresh == kHeapNoLink) {
                TRACE1(size);
                return nullptr;
            }
            memcpy(DataOf(fresh), pointer, old_words * 4 - kHeapHeaderBytes);
            OsHeapFree(pointer);
            if (g_device_heap.trace) TRACE2(size, Address(fresh));
            ReserveCheck();
            return DataOf(fresh);
        }
    }
    // In place, merged with the free neighbours; the data moves down when
    // the block before was free.
    const uint32_t merged = MergeNeighbours(offset);
    if (merged == kHeapNoLink) return nullptr;
    if (merged != offset) {
        const uint64_t keep = (words < old_words ? words : old_words) * 4 - kHeapHeaderBytes;
        memmove(DataOf(merged), pointer, size_t(keep));
    }
    Carve(merged, uint32_t(words));
    At(merged)->owner = uint16_t(OsCurrentTask());
    if (g_device_heap.trace) TRACE2(size, Address(merged));
    ReserveCheck();
    return DataOf(merged);
}

uint32_t OsMemoryRemaining() {
    uint32_t total = 0;
    const uint32_t stop = WalkArea([&](uint32_t off) {
        if (At(off)->state == kHeapBlockFree) total += At(off)->size * 4;
    });
    if (stop != kHeapNoLink) {
        TRACE2(Address(stop), stop + kHeapHeaderBytes <= AreaBytes() ? At(stop)->size : 0);
        HeapCorrupted();
    }
    return total;
}

uint32_t OsGetMaxAllocSize() {
    const int bin = HighestFilledBin();
    if (bin < 0) return 0;
    uint32_t largest = 0;
    uint32_t budget = VisitBudget();
    uint32_t before = kHeapNoLink;
    for (uint32_t link = g_device_heap.free_head[bin]; link != kHeapNoLink; link = LinksAt(link)->next) {
        if (!ListedBlockSound(link) || LinksAt(link)->prev != before || budget-- == 0) {
            HeapCorrupted();
            break;
        }
        if (At(link)->size > largest) largest = At(link)->size;
        before = link;
    }
    return largest ? largest * 4 - kHeapHeaderBytes : 0;
}

HeapStatistics* OsHeapGetStatistics() {
    HeapStatistics& s = g_device_heap.statistics;
    s = HeapStatistics{};
    const uint32_t stop = WalkArea([&](uint32_t off) {
        const uint32_t bytes = At(off)->size * 4;
        if (At(off)->state == kHeapBlockFree) {
            ++s.free_count;
            s.free_bytes += bytes;
            if (bytes > s.largest_free) {
                s.second_largest_free = s.largest_free;
                s.largest_free = bytes;
            } else if (bytes > s.second_largest_free) {
                s.second_largest_free = bytes;
            }
        } else {
            ++s.used_count;
            s.used_bytes += bytes;
        }
    });
    if (stop != kHeapNoLink) {
        TRACE1(Address(stop));
        HeapCorrupted();
    }
    s.heap_start = Low(g_device_heap.start);
    s.heap_end = Low(g_device_heap.end);
    return &s;
}

void OsHeapDump(int owner) {
    uint32_t listed = 0;
    const uint32_t stop = WalkArea([&](uint32_t off) {
        const HeapBlockHeader* b = At(off);
        const uint32_t bytes = b->size * 4;
        if (b->state == kHeapBlockFree) {
            if (owner >= 0) return;
            TRACE4(Address(off), bytes, LinkAddress(LinksAt(off)->next), LinkAddress(LinksAt(off)->prev));
        } else {
            if (owner >= 0 && b->owner != owner) return;
            TRACE5(Address(off), bytes, b->owner, Address(off + kHeapHeaderBytes), bytes - kHeapHeaderBytes);
            if (b->state != kHeapBlockInUse) TRACE2(Address(off), b->state);
        }
        listed += bytes;
    });
    if (stop != kHeapNoLink) TRACE2(Address(stop), stop + kHeapHeaderBytes <= AreaBytes() ? At(stop)->size : 0);
    TRACE2(listed, AreaBytes());
}

void OsPureCall() { OsFatalError("_purcall called", 66, 56); }
