// The flash layout: the split of the flash into the file-system area, an
// unused gap, the OS-and-applications area and the fixed sector, read from
// the Flash Allocation Log in the fixed sector (or a default split by flash
// size when the log holds no valid entry).
#pragma once
#include <cstdint>

// Eight 32-bit words. The address fields hold host addresses of the
// simulated flash (a device address a is a - 0x3FF0000 + the host address
// of the fixed sector).
struct FlashLayout {
    uint32_t fs_start;
    uint32_t fs_end;       // the entry's Unused
    uint32_t os_start;     // the entry's OSandApps
    uint32_t fixed_start;
    uint32_t fixed_end;
    int32_t log_index;     // entry used, -1 for the default layout
    uint32_t erased_top;   // consecutive blank entries at the top of the log
    uint16_t spare[2];     // the entry's first four SpareSetToZero bytes
};
static_assert(sizeof(FlashLayout) == 32, "FlashLayout is eight 32-bit words");

// The allocation log: 16 entries of 48 bytes from offset 0x4010 of the fixed
// sector, inside the 8 KB erase unit at offset 0x4000.
constexpr uint32_t kLogUnitOffset = 0x4000;
constexpr uint32_t kLogEntriesOffset = 0x4010;
constexpr uint32_t kLogEntryBytes = 48;
constexpr int kLogEntries = 16;
constexpr uint32_t kLogMagic = 0xF50AA05F;
constexpr uint32_t kLogCommitted = 2;
constexpr uint32_t kLogAbandoned = 1;

// Byte offsets of the fields of an AllocationLogEntry (all u32 LE).
enum : uint32_t {
    kLogMagicAt = 0,
    kLogVersionAt = 4,
    kLogFsDataAt = 8,
    kLogUnusedAt = 12,
    kLogOsAppsAt = 16,
    kLogFixedAt = 20,
    kLogSpareAt = 24,
    kLogCrcAt = 40,
    kLogCommitAt = 44,
};

// Decoded entry.
struct AllocationLogEntry {
    uint32_t magic;
    uint32_t format_version;
    uint32_t fs_data;
    uint32_t unused;
    uint32_t os_and_apps;
    uint32_t fixed;
    uint8_t spare[16];
    uint32_t crc;
    uint32_t commit;
};
AllocationLogEntry FlashDecodeLogEntry(const uint8_t* bytes);

// Host address of log entry index (0..15).
uint8_t* FlashLogEntry(int index);
// 1 when entry index is valid, else 0. An entry that passes every test but
// its commit word is marked abandoned (commit programmed to 1) unless it
// already reads 1.
int FlashCheckLogEntry(int index);
// Reads the log and builds the layout (the System task's start-up step).
extern "C" void FlashLoadLayout();
void FlashGetLayout(FlashLayout* destination);
// Follows a move of the file-system area by the relocation test.
void FlashRelocateLayout(int32_t displacement);
// Number of 64 KB file-system sectors of the layout.
uint32_t FlashFileSystemSectors();
// Start of a run, before the flash is sealed: reads the log, applies /E,
// /D and /A and writes a new entry when they ask for a new split. Returns
// nullptr, or the text of the box that refuses the request.
const char* FlashLayoutSetup(int fs_sectors, int os_sectors, bool erase_log);
// The default file-system size for a flash of size bytes.
uint32_t FlashDefaultFileSystemBytes(uint32_t flash_size);
// Host address of a device flash address, and back.
uint32_t FlashDeviceToHost(uint32_t device_address);
uint32_t FlashHostToDevice(uint32_t host_address);
