// The simulated flash: one block of host memory mapped at the device's flash
// addresses [0x4000000 - size, 0x4000000), loaded from the flash image file
// at start and written back at exit. Programming only clears bits (every
// byte becomes old AND new); erasing sets a whole erase unit to 0xFF. The
// image is page-protected so that a stray write into flash faults: the
// fixed sector and the file-system area are read-only, everything else is
// inaccessible, and each program or erase lifts the protection of only the
// pages it touches.
#pragma once
#include <cstdint>

#include "hw/flash/flash_api.h"

constexpr uint32_t kFlashTop = 0x4000000;             // device address just above the flash
constexpr uint32_t kFixedSectorAddress = 0x3FF0000;   // the top 64 KB
constexpr uint32_t kFixedSectorBytes = 0x10000;
constexpr uint32_t kFixedEraseUnit = 0x2000;
constexpr uint32_t kFlashSectorBytes = 0x10000;       // erase unit below the fixed sector
constexpr int kFlashOutOfRange = 5;                   // result of a program or erase outside a writable region

// Relocation test reasons (SimFlashRelocationTestPoint).
enum : uint32_t {
    kRelocReasonDatabase = 1,
    kRelocReasonPump = 2,
    kRelocReasonHeap = 4,
    kRelocReasonSetup = 16,
};

// {start, end (exclusive), size in bytes, erase unit in bytes}, host addresses.
struct FlashRegion {
    uint8_t* start;
    uint8_t* end;
    uint32_t size;
    uint32_t erase_unit;
};

// Programs length bytes at address: 0, or 5 when the range is not inside one
// writable region (the fixed sector or the file-system area). NULL data
// programs zeros.
int SimFlashProgram(void* address, const void* data, uint32_t length);
// Erases the erase unit that starts at address: 0, or 5 unless address is
// the start of an erase unit of a writable region.
int SimFlashEraseSector(void* address);
// 1 when the range lies in a writable region and every byte is 0xFF, else 0.
int SimFlashIsBlank(const void* address, uint32_t length);
// Host addresses of the fixed sector and of the file-system area's current
// base (which the relocation test moves).
uint8_t* SimFlashFixedSector();
uint8_t* SimFlashFileSystemBase();
// Moves the file-system area to the other block of the relocation pair at
// the points the /T mask selects.
void SimFlashRelocationTestPoint(uint32_t reasons);

// Start-up log handling on the unprotected image: reads the layout, applies
// /E, /D and /A, writes a new allocation log entry when they ask for a new
// split. Exits the process with -1 after a box when the request cannot be
// met. SimFlashOpen runs it; exposed for tests.
void SimFlashLayoutSetup(int fs_sectors, int os_sectors, bool erase_log);

// Tests only: unmaps the flash and forgets the image so that another
// SimFlashOpen can follow in the same process.
void SimFlashClose();
// Tests only: the regions as they are now (0 whole image, 1 fixed sector,
// 2 file-system area).
FlashRegion SimFlashGetRegion(int which);
