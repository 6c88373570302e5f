// The writer of the Flash Allocation Log: the /E, /D and /A options applied
// to the flash image at the start of a run, before the flash is sealed.
#include <cstring>

#include "os/kernel/crc32.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/flash_device.h"
#include "os/storage/flash_layout.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_LAYOUT_SETUP;

// All bytes 0xFF: the first is, and each equals the one after it.
bool Blank(const uint8_t* a, size_t n) { return n == 0 || (a[0] == 0xFF && memcmp(a, a + 1, n - 1) == 0); }

uint8_t* HostOf(uint32_t device_address) { return PtrFrom32(FlashDeviceToHost(device_address)); }

bool RangeBlank(uint32_t from, uint32_t to) { return from >= to || Blank(HostOf(from), to - from); }

void ProgramU32(uint8_t* at, uint32_t value) {
    uint8_t b[4];
    StoreU32(b, value);
    Flash().program(at, b, 4);
}
}  // namespace

const char* FlashLayoutSetup(int fs_sectors, int os_sectors, bool erase_log) {
    FlashLoadLayout();
    FlashLayout l;
    FlashGetLayout(&l);
    const uint32_t size = Flash().size();
    const uint32_t bottom = kFlashTop - size;
    const uint32_t old_fs_start = FlashHostToDevice(l.fs_start), old_fs_end = FlashHostToDevice(l.fs_end);
    const uint32_t old_os = FlashHostToDevice(l.os_start);
    const int old_fs_sectors = int((old_fs_end - old_fs_start) >> 16);
    const int old_os_sectors = int((kFixedSectorAddress - old_os) >> 16);
    if (erase_log) {
        Flash().clear_at_start(Flash().fixed_sector() + kLogUnitOffset, kFixedEraseUnit);
        // The split in use is written again, so that the next start does not
        // fall back to the default layout and lose file-system sectors.
        if (!fs_sectors && !os_sectors && l.log_index >= 0) {
            fs_sectors = old_fs_sectors;
            os_sectors = old_os_sectors;
        }
    }
    if (!fs_sectors && !os_sectors) return nullptr;
    if (!fs_sectors) fs_sectors = old_fs_sectors;
    if (!os_sectors) os_sectors = old_os_sectors;
    if (uint64_t(fs_sectors + os_sectors) * kFlashSectorBytes > size - kFixedSectorBytes)
        return "Requested size in /A or /D option is too large.";
    int erased_top = 0;
    for (int i = kLogEntries - 1; i >= 0; --i) {
        if (!Blank(FlashLogEntry(i), kLogEntryBytes)) break;
        ++erased_top;
    }
    if (erased_top == 0) return "No Flash Allocation Log entry available, try /E option.";
    const int slot = kLogEntries - erased_top;

    const uint32_t fs_end = bottom + uint32_t(fs_sectors) * kFlashSectorBytes;
    const uint32_t os_start = kFixedSectorAddress - uint32_t(os_sectors) * kFlashSectorBytes;
    // What the file system gives up, and what the OS and applications give
    // up, must hold nothing.
    const uint32_t fs_given_up_from = fs_end > old_fs_start ? fs_end : old_fs_start;
    const uint32_t os_given_up_to = os_start < kFixedSectorAddress ? os_start : kFixedSectorAddress;
    if (!RangeBlank(fs_given_up_from, old_fs_end) || !RangeBlank(old_os, os_given_up_to))
        return "A non-blank sector cannot be removed from file or apps area.";
    bool blank_sector = false;
    for (int i = 0; i < fs_sectors && !blank_sector; ++i)
        blank_sector =
            RangeBlank(bottom + uint32_t(i) * kFlashSectorBytes, bottom + uint32_t(i + 1) * kFlashSectorBytes);
    if (!blank_sector) return "At least one blank sector must remain in the file area.";

    uint8_t* e = FlashLogEntry(slot);
    uint8_t fields[24];
    StoreU32(fields + kLogMagicAt, kLogMagic);
    StoreU32(fields + kLogVersionAt, 0);
    StoreU32(fields + kLogFsDataAt, bottom);
    StoreU32(fields + kLogUnusedAt, fs_end);
    StoreU32(fields + kLogOsAppsAt, os_start);
    StoreU32(fields + kLogFixedAt, kFixedSectorAddress);
    Flash().program(e, fields, sizeof fields);
    uint8_t crc_input[40];
    memcpy(crc_input, e, sizeof crc_input);
    ProgramU32(e + kLogCrcAt, OsCrc32(crc_input, sizeof crc_input));
    ProgramU32(e + kLogCommitAt, kLogCommitted);
    TRACE3(slot, uint32_t(fs_sectors), uint32_t(os_sectors));
    if (fs_end > old_fs_end) Flash().clear_at_start(HostOf(old_fs_end), fs_end - old_fs_end);
    if (os_start < old_os) Flash().clear_at_start(HostOf(os_start), old_os - os_start);
    return nullptr;
}
