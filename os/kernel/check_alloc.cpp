// The checking allocator. The host's virtual memory stands in for the
// device simulator's: a reservation is an inaccessible mapping, committing
// makes pages read-write, a guard page stays inaccessible, and a
// quarantined block's pages are given back to the host and made
// inaccessible until they leave the quarantine.
//
// Only the device thread calls these functions; no lock is taken.
#include "os/kernel/check_alloc.h"

#include <sys/mman.h>

#include <cstring>

#include "os/kernel/fatal.h"
#include "os/kernel/heap.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "port/memory_probe.h"
#include "port/trace.h"

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_CHECK_ALLOC;
constexpr size_t kPage = 4096;
constexpr uint32_t kAlignedPad = 4;  // without end alignment: data 16-aligned
constexpr int kHeapTextId = 58;
constexpr uint16_t kErrorHeapCorrupted = 40;
constexpr uint16_t kErrorBadPointer = 41;
constexpr int kDefaultLevel = 4;
// How far back a fault's page is searched for the header of the block it overran.
constexpr size_t kOverrunSearchPages = 256;
constexpr uint8_t kPadByte[2] = {uint8_t(kCheckMagic & 0xFF), uint8_t(kCheckMagic >> 8)};

// A block's pages: the accessible ones and, with end alignment, the guard.
struct PageBlock {
    uint8_t* base;
    size_t pages;  // accessible pages
    bool guarded;  // one inaccessible page follows
    size_t MappedBytes() const { return (pages + (guarded ? 1 : 0)) * kPage; }
};

struct CheckAllocState {
    int level;
    bool checking, end_align, quarantine;
    PageBlock ring[kQuarantineSlots];
    int ring_index;  // -1 until the first quarantined block
};
CheckAllocState g_check = {kDefaultLevel, true, true, true, {}, -1};

void Configure(int level) {
    g_check = CheckAllocState{};
    g_check.level = level;
    g_check.checking = level >= 1;
    g_check.end_align = level == 2 || level == 4;
    g_check.quarantine = level >= 3;
    g_check.ring_index = -1;
}

uint32_t Low(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// The layout of a block of size bytes under the current switches.
struct Layout {
    size_t pages;
    uint32_t pad;
};
Layout LayoutFor(uint32_t size, bool end_align) {
    const uint64_t head = uint64_t(kCheckHeaderBytes) + (end_align ? 0 : kAlignedPad);
    const size_t pages = size_t((head + size + kPage - 1) / kPage);
    const uint32_t pad = end_align ? uint32_t(pages * kPage - kCheckHeaderBytes - size) : kAlignedPad;
    return {pages ? pages : 1, pad};
}

void PutU16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Reserves and commits a block and writes its header and pad; nullptr when
// the host has no room.
uint8_t* NewPages(uint32_t size, uint32_t mirror, PageBlock* block) {
    const Layout l = LayoutFor(size, g_check.end_align);
    PageBlock b{nullptr, l.pages, g_check.end_align};
    void* p = mmap(nullptr, b.MappedBytes(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    b.base = static_cast<uint8_t*>(p);
    if (mprotect(b.base, b.pages * kPage, PROT_READ | PROT_WRITE) != 0) {
        munmap(b.base, b.MappedBytes());
        return nullptr;
    }
    PutU16(b.base, kCheckMagic);
    PutU32(b.base + 2, mirror);
    PutU32(b.base + 6, size);
    PutU16(b.base + 10, kCheckMagic);
    for (uint32_t i = 0; i < l.pad; ++i) b.base[kCheckHeaderBytes + i] = kPadByte[i & 1];
    *block = b;
    return b.base + kCheckHeaderBytes + l.pad;
}

void ReleasePages(const PageBlock& b) {
    if (b.base) munmap(b.base, b.MappedBytes());
}

uint8_t* HeaderPage(const void* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) - kCheckHeaderBytes) & ~(kPage - 1));
}

bool Quarantined(const uint8_t* base) {
    for (const PageBlock& b : g_check.ring)
        if (b.base && b.base == base) return true;
    return false;
}

struct Header {
    uint16_t magic0;
    uint32_t mirror;
    uint32_t size;
    uint16_t magic1;
};

bool ReadHeader(const uint8_t* base, Header* h) {
    uint8_t raw[kCheckHeaderBytes];
    if (!PortMemoryRead(raw, base, sizeof raw)) return false;
    memcpy(&h->magic0, raw, 2);
    memcpy(&h->mirror, raw + 2, 4);
    memcpy(&h->size, raw + 6, 4);
    memcpy(&h->magic1, raw + 10, 2);
    return true;
}

void InvalidPointer() { OsFatalError("OroFree/OroRealloc of invalid pointer", kHeapTextId, kErrorBadPointer); }
void FreedPointer() { OsFatalError("OroFree/OroRealloc of freed pointer", kHeapTextId, kErrorBadPointer); }
void Corrupted() { OsFatalError("Heap Corrupted", kHeapTextId, kErrorHeapCorrupted); }

// Checks a pointer handed back; fills its block and header. False after the
// fatal error (which returns only in tests).
bool Validate(void* p, PageBlock* block, Header* h) {
    uint8_t* base = HeaderPage(p);
    if (Quarantined(base)) {
        TRACE1(Low(p));
        FreedPointer();
        return false;
    }
    if (!ReadHeader(base, h)) {
        TRACE1(Low(p));
        InvalidPointer();
        return false;
    }
    if (h->magic0 != kCheckMagic || h->magic1 != kCheckMagic) {
        TRACE3(Low(p), h->magic0, h->magic1);
        Corrupted();
        return false;
    }
    // A write before the data lands in the pad that the stored size gives.
    const Layout l = LayoutFor(h->size, g_check.end_align);
    const uint8_t* pad = base + kCheckHeaderBytes;
    for (uint32_t i = 0; i < l.pad && kCheckHeaderBytes + i < kPage; ++i) {
        if (pad[i] != kPadByte[i & 1]) {
            TRACE2(Low(p), i);
            Corrupted();
            return false;
        }
    }
    if (static_cast<uint8_t*>(p) != base + kCheckHeaderBytes + l.pad) {
        TRACE2(Low(p), h->size);
        InvalidPointer();
        return false;
    }
    *block = {base, l.pages, g_check.end_align};
    return true;
}

void Quarantine(const PageBlock& b) {
    if (g_check.ring_index < 0) {
        for (PageBlock& slot : g_check.ring) slot = PageBlock{};
        g_check.ring_index = 0;
    }
    PageBlock& slot = g_check.ring[g_check.ring_index];
    ReleasePages(slot);
    // Given back to the host and made inaccessible: the first touch faults.
    mprotect(b.base, b.pages * kPage, PROT_NONE);
    madvise(b.base, b.pages * kPage, MADV_DONTNEED);
    slot = b;
    g_check.ring_index = (g_check.ring_index + 1) % kQuarantineSlots;
}
}  // namespace

void OsCheckAllocSetLevel(int level) { Configure(level < 0 || level > 4 ? kDefaultLevel : level); }
int OsCheckAllocLevel() { return g_check.level; }

void* OsCheckMalloc(uint32_t size) {
    if (!g_check.checking) return OsHeapAlloc(size);
    void* mirror = OsHeapAlloc(size);
    if (!mirror) return nullptr;
    PageBlock b;
    uint8_t* data = NewPages(size, Low(mirror), &b);
    if (!data) {
        TRACE1(size);
        OsHeapFree(mirror);
        return nullptr;
    }
    return data;
}

void* OsCheckRealloc(void* pointer, uint32_t size) {
    if (!g_check.checking) return OsHeapRealloc(pointer, size);
    if (!pointer) return OsCheckMalloc(size);
    PageBlock fresh;
    uint8_t* data = NewPages(size, 0, &fresh);
    if (!data) {
        TRACE1(size);
        return nullptr;
    }
    PageBlock old;
    Header h;
    if (!Validate(pointer, &old, &h)) {
        ReleasePages(fresh);
        return nullptr;
    }
    void* mirror = OsHeapRealloc(reinterpret_cast<void*>(uintptr_t(h.mirror)), size);
    if (!mirror) {
        ReleasePages(fresh);
        return nullptr;
    }
    PutU32(fresh.base + 2, Low(mirror));
    memcpy(data, pointer, h.size < size ? h.size : size);
    ReleasePages(old);  // a reallocated block does not enter the quarantine
    return data;
}

void OsCheckFree(void* pointer) {
    if (!g_check.checking) {
        OsHeapFree(pointer);
        return;
    }
    if (!pointer) {
        TRACE0();
        return;
    }
    PageBlock b;
    Header h;
    if (!Validate(pointer, &b, &h)) return;
    OsHeapFree(reinterpret_cast<void*>(uintptr_t(h.mirror)));
    if (g_check.quarantine) Quarantine(b);
    else ReleasePages(b);
}

const char* OsCheckAllocDescribeFault(uintptr_t address) {
    for (const PageBlock& b : g_check.ring) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(b.base);
        if (b.base && address >= base && address < base + b.pages * kPage) return "Use of a freed heap block";
    }
    // The page after a guarded block: look back for the header whose block
    // ends right there.
    const uintptr_t page = address & ~(kPage - 1);
    for (size_t back = 1; back <= kOverrunSearchPages && back * kPage <= page; ++back) {
        const uint8_t* candidate = reinterpret_cast<const uint8_t*>(page - back * kPage);
        Header h;
        if (!ReadHeader(candidate, &h)) break;
        if (h.magic0 != kCheckMagic || h.magic1 != kCheckMagic) continue;
        if (LayoutFor(h.size, true).pages == back) return "Access past the end of a heap block";
    }
    return nullptr;
}

void AllocatorRegisterHooks(OsHooks& h) {
    h.OsMalloc = OsCheckMalloc;
    h.OsRealloc = OsCheckRealloc;
    h.OsFree = OsCheckFree;
}
