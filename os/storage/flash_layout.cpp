// The reader of the Flash Allocation Log: picks the newest valid entry, or a
// default split by flash size, and keeps the result as the FlashLayout.
#include "os/storage/flash_layout.h"

#include "os/kernel/crc32.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/flash_device.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FLASH_LAYOUT;

FlashLayout g_layout;

bool EntryIsBlank(const uint8_t* e) {
    for (uint32_t i = 0; i < kLogEntryBytes; ++i)
        if (e[i] != 0xFF) return false;
    return true;
}

// The boundaries must be 64 KB sector boundaries inside the flash, in order,
// with the fixed sector at its one place: anything else cannot be a layout
// the simulated flash can hold.
bool BoundariesPossible(const AllocationLogEntry& e, uint32_t flash_size) {
    const uint32_t bottom = kFlashTop - flash_size;
    if ((e.fs_data | e.unused | e.os_and_apps | e.fixed) & 3) return false;
    if (!(e.fs_data < e.unused && e.unused <= e.os_and_apps && e.os_and_apps < e.fixed)) return false;
    if (e.fs_data < bottom || e.fixed >= kFlashTop) return false;
    if ((e.fs_data | e.unused | e.os_and_apps) & (kFlashSectorBytes - 1)) return false;
    if (e.fixed != kFixedSectorAddress) return false;
    return true;
}
}  // namespace

AllocationLogEntry FlashDecodeLogEntry(const uint8_t* b) {
    AllocationLogEntry e;
    e.magic = LoadU32(b + kLogMagicAt);
    e.format_version = LoadU32(b + kLogVersionAt);
    e.fs_data = LoadU32(b + kLogFsDataAt);
    e.unused = LoadU32(b + kLogUnusedAt);
    e.os_and_apps = LoadU32(b + kLogOsAppsAt);
    e.fixed = LoadU32(b + kLogFixedAt);
    memcpy(e.spare, b + kLogSpareAt, sizeof e.spare);
    e.crc = LoadU32(b + kLogCrcAt);
    e.commit = LoadU32(b + kLogCommitAt);
    return e;
}

uint8_t* FlashLogEntry(int index) { return Flash().fixed_sector() + kLogEntriesOffset + kLogEntryBytes * uint32_t(index); }

uint32_t FlashDeviceToHost(uint32_t a) { return a - kFixedSectorAddress + Addr32(Flash().fixed_sector()); }
uint32_t FlashHostToDevice(uint32_t h) { return h - Addr32(Flash().fixed_sector()) + kFixedSectorAddress; }

int FlashCheckLogEntry(int index) {
    if (index < 0 || index >= kLogEntries) return 0;
    uint8_t* bytes = FlashLogEntry(index);
    AllocationLogEntry e = FlashDecodeLogEntry(bytes);
    if (e.magic != kLogMagic) return 0;
    if (e.crc != OsCrc32(bytes, kLogCrcAt)) return 0;
    if (e.format_version > 1) return 0;
    if (!BoundariesPossible(e, Flash().size())) {
        TRACE4(index, e.fs_data, e.unused, e.os_and_apps);
        return 0;
    }
    if ((e.commit & 3) == kLogCommitted) return 1;
    if (e.commit & ~kLogAbandoned) {
        // An entry whose writer never committed it: marked abandoned so that
        // it is never taken up later. A word that programming cannot change
        // any more (0 or 1) is left alone, so that a read never writes twice.
        TRACE2(index, e.commit);
        uint8_t word[4];
        StoreU32(word, kLogAbandoned);
        int rc = Flash().program(bytes + kLogCommitAt, word, 4);
        if (rc != 0) TRACE2(index, rc);
    }
    return 0;
}

uint32_t FlashDefaultFileSystemBytes(uint32_t s) {
    switch (s) {
        case 0x80000: return 0x20000;
        case 0x100000: return 0x50000;
        case 0x200000: return 0x100000;
        case 0x2F0000: return 0x1E0000;
        case 0x400000: return 0x280000;
        case 0x4F0000: return 0x320000;
        default: return uint32_t(uint64_t(s) * 2 / 3) & ~(kFlashSectorBytes - 1);
    }
}

void FlashLoadLayout() {
    FlashLayout l{};
    const uint32_t size = Flash().size();
    const uint32_t fixed = Addr32(Flash().fixed_sector());
    l.log_index = -1;
    for (int i = kLogEntries - 1; i >= 0; --i) {
        if (!FlashCheckLogEntry(i)) continue;
        AllocationLogEntry e = FlashDecodeLogEntry(FlashLogEntry(i));
        l.fs_start = FlashDeviceToHost(e.fs_data);
        l.fs_end = FlashDeviceToHost(e.unused);
        l.os_start = FlashDeviceToHost(e.os_and_apps);
        l.fixed_start = FlashDeviceToHost(e.fixed);
        l.fixed_end = l.fixed_start + kFixedSectorBytes;
        l.log_index = i;
        l.spare[0] = LoadU16(e.spare);
        l.spare[1] = LoadU16(e.spare + 2);
        break;
    }
    if (l.log_index < 0) {
        l.fs_start = FlashDeviceToHost(kFlashTop - size);
        l.fs_end = l.fs_start + FlashDefaultFileSystemBytes(size);
        l.os_start = l.fs_end;
        l.fixed_start = fixed;
        l.fixed_end = fixed + kFixedSectorBytes;
    }
    // The relocation test may have moved the file-system area since start.
    if (const uint8_t* fs = Flash().file_system_base()) {
        const uint32_t moved = Addr32(fs) - l.fs_start;
        l.fs_start += moved;
        l.fs_end += moved;
    }
    l.erased_top = 0;
    for (int i = kLogEntries - 1; i >= 0 && EntryIsBlank(FlashLogEntry(i)); --i) ++l.erased_top;
    g_layout = l;
    TRACE3(l.log_index, l.fs_end - l.fs_start, l.erased_top);
}

void FlashGetLayout(FlashLayout* destination) {
    if (destination) *destination = g_layout;
}

// Only the file-system area moves; the OS-and-applications area and the
// fixed sector stay where they are.
void FlashRelocateLayout(int32_t displacement) {
    g_layout.fs_start += uint32_t(displacement);
    g_layout.fs_end += uint32_t(displacement);
}

uint32_t FlashFileSystemSectors() { return (g_layout.fs_end - g_layout.fs_start) >> 16; }
