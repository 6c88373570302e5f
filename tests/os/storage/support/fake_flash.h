// A recording flash double for the storage tests, benchmarks and fuzz
// targets, attached to the storage (FlashAttach) from set-up to tear-down,
// with the simulated flash's calls under their names (hw/flash/flash_sim.h)
// for the tests to call directly: plain host memory below 4 GB with the
// simulated flash's rules
// (program = AND, erase whole units, writes only inside the fixed sector and
// the file-system area), a log of every program and erase, injected
// failures, and replay of a recorded log onto a saved image.
#pragma once
#include <cstdint>
#include <vector>

#include "hw/flash.h"

struct FakeFlashOp {
    enum Kind : uint8_t { kProgram, kErase } kind;
    uint32_t offset;  // from the flash bottom
    uint32_t length;  // bytes programmed or erased
    std::vector<uint8_t> data;  // program data (zeros for a NULL source)
};

// Maps a flash of flash_bytes whose file-system area is the first
// fs_sectors 64 KB sectors; everything reads 0xFF.
void FakeFlashSetUp(uint32_t flash_bytes, uint32_t fs_sectors);
void FakeFlashTearDown();
uint8_t* FakeFlashBottom();
uint32_t FakeFlashBytes();
// Resizes the writable file-system area (the area a mount uses).
void FakeFlashSetFileSystemSectors(uint32_t fs_sectors);

// Recording of every program and erase that reaches the flash.
void FakeFlashRecord(bool on);
std::vector<FakeFlashOp>& FakeFlashLog();
// Number of successful program and erase calls since set-up (recorded or not).
uint64_t FakeFlashWriteCount();

// The next n program calls (or erase calls) fail with 5 and change nothing.
void FakeFlashFailPrograms(int n);
void FakeFlashFailErases(int n);

// Applies op to the flash; with torn_bytes >= 0 only that many of its bytes
// take effect (a program writes its first torn_bytes bytes, an erase sets
// its first torn_bytes bytes to 0xFF).
void FakeFlashApply(const FakeFlashOp& op, int64_t torn_bytes = -1);

// The double as a FlashDevice (set-up attaches it).
const FlashDevice* FakeFlashDevice();

// Calls of the relocation test point, by reason.
uint32_t FakeFlashRelocationCalls(uint32_t reason);
void FakeFlashResetRelocationCalls();
