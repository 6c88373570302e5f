// The flash as the device OS's storage drives it. The storage owns this
// contract: the simulated flash (hw/flash) implements it for a run, the
// recording flash of the storage tests implements it for them, and the one
// in use is attached with FlashAttach before the storage touches the flash.
//
// The flash lies at the device addresses [kFlashTop - size, kFlashTop),
// which are host addresses too. Its top 64 KB are the fixed sector (erase
// units of 8 KB); below lie the file-system area, an unused gap and the OS
// and applications area (erase units of 64 KB). Only the fixed sector and
// the file-system area are writable; the storage reads both directly,
// through the addresses below, and changes them only through program and
// erase.
#pragma once
#include <cstdint>

constexpr uint32_t kFlashTop = 0x4000000;            // device address just above the flash
constexpr uint32_t kFixedSectorAddress = 0x3FF0000;  // the top 64 KB
constexpr uint32_t kFixedSectorBytes = 0x10000;
constexpr uint32_t kFixedEraseUnit = 0x2000;
constexpr uint32_t kFlashSectorBytes = 0x10000;  // erase unit below the fixed sector
constexpr int kFlashOutOfRange = 5;              // result of a program or erase outside a writable region

// Reasons of the relocation test points, one bit each (the /T option's mask
// selects the points at which the file-system area moves).
enum : uint32_t {
    kRelocReasonDatabase = 1,  // a database call
    kRelocReasonPump = 2,      // the scheduler's yield and the idle loop
    kRelocReasonHeap = 4,      // an allocation
    kRelocReasonSetup = 16,    // a setup request
    kRelocOften = 8,           // not a point: with it the area moves at every third point too
};

struct FlashDevice {
    // Programs length bytes at address: each byte becomes old AND new, so
    // programming only clears bits. Returns 0, or kFlashOutOfRange (and
    // changes nothing) unless the whole range lies inside one writable
    // region. A null data programs zeros. May take time and let the device
    // thread take host messages meanwhile.
    int (*program)(void* address, const void* data, uint32_t length);
    // Sets the erase unit that starts at address to 0xFF. Returns 0, or
    // kFlashOutOfRange unless address starts an erase unit of a writable
    // region. Takes time as program does.
    int (*erase)(void* address);
    // 1 when the range lies inside a writable region and every byte is
    // 0xFF, else 0.
    int (*is_blank)(const void* address, uint32_t length);
    // The size of the flash in bytes.
    uint32_t (*size)();
    // The host addresses of the fixed sector and of the file-system area.
    // The file-system area's address changes only in relocation_test.
    uint8_t* (*fixed_sector)();
    uint8_t* (*file_system_base)();
    // A relocation test point (the /T option): the flash may move the
    // file-system area to the other block of its relocation pair. Returns
    // the displacement in bytes, 0 when nothing moved; the caller then
    // moves every address it keeps into the area by as much.
    int32_t (*relocation_test)(uint32_t reasons);
    // Start-up only, before the first program or erase of a run: sets
    // length bytes at address to 0xFF without the write rules or their
    // time (the allocation log writer clears with it what /E and a new
    // split give up).
    void (*clear_at_start)(void* address, uint32_t length);
};

// The flash the storage uses from now on (implemented by the storage).
void FlashAttach(const FlashDevice* device);
