/*
 * Simulates flash in a block of anonymous memory and offers it to the storage as a table of
 * function pointers. Program and erase calls first pass a region check, then the injected-failure
 * counter, and then become an operation that FakeFlashApply carries out, so live calls and
 * replayed logs change memory by the same code. The counters, the log and the mapping are globals,
 * which set-up starts afresh; nothing here may be written before set-up has mapped the memory.
 */
#include "tests/os/storage/support/fake_flash.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hw/flash/flash_sim.h"
#include "os/storage/flash_device.h"

namespace {
uint8_t* g_bottom = nullptr;
uint32_t g_bytes = 0;
uint32_t g_fs_sectors = 0;
bool g_record = false;
std::vector<FakeFlashOp> g_log;
uint64_t g_writes = 0;
int g_fail_programs = 0;
int g_fail_erases = 0;
// One counter for each bit of the reason mask.
uint32_t g_reloc[32];

struct Region {
    uint8_t* start;
    uint8_t* end;
    uint32_t unit;
};

// The fixed sector is tested first, so it wins if the file-system area is sized to overlap it. An
// address in the gap between the two belongs to no region and is refused.
bool FindRegion(const uint8_t* a, Region* r) {
    uint8_t* fixed = g_bottom + g_bytes - kFixedSectorBytes;
    if (a >= fixed && a < g_bottom + g_bytes) {
        *r = {fixed, g_bottom + g_bytes, kFixedEraseUnit};
        return true;
    }
    if (a >= g_bottom && a < g_bottom + uint64_t(g_fs_sectors) * kFlashSectorBytes) {
        *r = {g_bottom, g_bottom + uint64_t(g_fs_sectors) * kFlashSectorBytes, kFlashSectorBytes};
        return true;
    }
    return false;
}

// The whole range must lie in the region where it starts. Comparing with the room left, rather
// than adding length to the address, cannot overflow.
bool InRegion(const uint8_t* a, uint32_t length, Region* r) {
    if (!FindRegion(a, r)) return false;
    return uint64_t(r->end - a) >= length;
}
}  // namespace

void FakeFlashSetUp(uint32_t flash_bytes, uint32_t fs_sectors) {
    FakeFlashTearDown();
    // MAP_32BIT keeps the block at low addresses, because the storage keeps record addresses as
    // 32-bit values.
    void* p = mmap(nullptr, flash_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (p == MAP_FAILED) {
        perror("FakeFlashSetUp");
        abort();
    }
    g_bottom = static_cast<uint8_t*>(p);
    g_bytes = flash_bytes;
    g_fs_sectors = fs_sectors;
    memset(g_bottom, 0xFF, flash_bytes);
    g_log.clear();
    g_record = false;
    g_writes = 0;
    g_fail_programs = g_fail_erases = 0;
    FakeFlashResetRelocationCalls();
    FlashAttach(FakeFlashDevice());
}

void FakeFlashTearDown() {
    // Detached before unmapping so that the storage is not left with a device whose memory is
    // gone. With nothing mapped this function does no harm, and set-up relies on that by calling
    // it first.
    FlashAttach(nullptr);
    if (g_bottom) munmap(g_bottom, g_bytes);
    g_bottom = nullptr;
    g_bytes = 0;
    g_log.clear();
}

uint8_t* FakeFlashBottom() { return g_bottom; }
uint32_t FakeFlashBytes() { return g_bytes; }
void FakeFlashSetFileSystemSectors(uint32_t fs_sectors) { g_fs_sectors = fs_sectors; }
void FakeFlashRecord(bool on) { g_record = on; }
std::vector<FakeFlashOp>& FakeFlashLog() { return g_log; }
uint64_t FakeFlashWriteCount() { return g_writes; }
void FakeFlashFailPrograms(int n) { g_fail_programs = n; }
void FakeFlashFailErases(int n) { g_fail_erases = n; }

void FakeFlashApply(const FakeFlashOp& op, int64_t torn) {
    uint32_t n = op.length;
    // A negative torn means the whole operation, and a value beyond the length changes nothing.
    // Replays through here are neither counted nor logged, and are not checked against the
    // regions.
    if (torn >= 0 && uint64_t(torn) < n) n = uint32_t(torn);
    uint8_t* dst = g_bottom + op.offset;
    if (op.kind == FakeFlashOp::kProgram) {
        // Programming can only clear bits: 0x3C over 0xF0 leaves 0x30. Setting them again takes an
        // erase.
        for (uint32_t i = 0; i < n; ++i) dst[i] &= op.data[i];
    } else {
        memset(dst, 0xFF, n);
    }
}

// Only the lowest set bit of reason is looked up, so 0x0C reads counter 2. Zero is answered
// separately because __builtin_ctz(0) is undefined.
uint32_t FakeFlashRelocationCalls(uint32_t reason) { return reason ? g_reloc[__builtin_ctz(reason)] : 0; }
void FakeFlashResetRelocationCalls() { memset(g_reloc, 0, sizeof g_reloc); }

// The flash services as the storage code sees them.

int SimFlashProgram(void* address, const void* data, uint32_t length) {
    auto* a = static_cast<uint8_t*>(address);
    Region r;
    if (!InRegion(a, length, &r)) return kFlashOutOfRange;
    // Tested after the range check, so a call that is out of range anyway does not use up an
    // injected failure.
    if (g_fail_programs > 0) {
        --g_fail_programs;
        return kFlashOutOfRange;
    }
    FakeFlashOp op{FakeFlashOp::kProgram, uint32_t(a - g_bottom), length, {}};
    op.data.resize(length, 0);
    if (data) memcpy(op.data.data(), data, length);
    // Must come before the push below, which moves the data out of op.
    FakeFlashApply(op);
    ++g_writes;
    if (g_record) g_log.push_back(std::move(op));
    return 0;
}

int SimFlashEraseSector(void* address) {
    auto* a = static_cast<uint8_t*>(address);
    Region r;
    if (!FindRegion(a, &r)) return kFlashOutOfRange;
    // An erase address must be the start of a unit, counted from the start of its own region.
    if ((a - r.start) % r.unit != 0) return kFlashOutOfRange;
    if (g_fail_erases > 0) {
        --g_fail_erases;
        return kFlashOutOfRange;
    }
    FakeFlashOp op{FakeFlashOp::kErase, uint32_t(a - g_bottom), r.unit, {}};
    FakeFlashApply(op);
    ++g_writes;
    if (g_record) g_log.push_back(std::move(op));
    return 0;
}

int SimFlashIsBlank(const void* address, uint32_t length) {
    auto* a = static_cast<const uint8_t*>(address);
    Region r;
    if (!InRegion(a, length, &r)) return 0;
    // All bytes 0xFF: the first is, and each equals the one after it.
    return length == 0 || (a[0] == 0xFF && memcmp(a, a + 1, length - 1) == 0);
}

uint32_t SimFlashGetSize() { return g_bytes; }
uint8_t* SimFlashFixedSector() { return g_bottom + g_bytes - kFixedSectorBytes; }
uint8_t* SimFlashFileSystemBase() { return g_bottom; }

namespace {
// Relocation test points are counted by reason; the area never moves.
int32_t CountRelocationTest(uint32_t reasons) {
    // A call with several reasons adds one to each: 0x5 raises counters 0 and 2.
    for (uint32_t b = 0; b < 32; ++b)
        if (reasons & (1u << b)) ++g_reloc[b];
    return 0;
}

// Writes memory directly, so the log, the write count and the injected failures do not see it.
void ClearAtStart(void* address, uint32_t length) { memset(address, 0xFF, length); }

const FlashDevice kFakeFlash = {SimFlashProgram,     SimFlashEraseSector,    SimFlashIsBlank,
                                SimFlashGetSize,     SimFlashFixedSector,    SimFlashFileSystemBase,
                                CountRelocationTest, ClearAtStart};
}  // namespace

const FlashDevice* FakeFlashDevice() { return &kFakeFlash; }
