// The checking allocator behind OroMalloc, OroRealloc and OroFree: every
// block gets pages of its own, so that overruns, frees of wild pointers and
// uses of freed blocks are caught at once instead of corrupting the device
// heap. A block of the device heap of the same size mirrors each one, so
// that the heap's statistics and low-memory notice behave as on the device.
//
// Heap check level (/M<n>, default 4):
//   level  checking  end alignment (guard page)  quarantine of freed blocks
//   0      off       -                           -
//   1      on        off                         off
//   2      on        on                          off
//   3      on        off                         on
//   4      on        on                          on
//
// A block of size bytes: ceil((size + 12 + pad) / 4096) read-write pages,
// and with end alignment one more page behind them that is never mapped
// accessible. The first page starts with a 12-byte header: u16 24680, u32
// the mirror's address (at byte 2), u32 size (at byte 6), u16 24680. Pad
// bytes filled with the u16 24680 follow, then the data. With end alignment
// the data ends exactly at the end of the last accessible page, whatever
// its size, so the first byte past it faults; the data is then aligned as
// its size allows (a block of 24 bytes starts on 8). Without it the pad is
// 4 bytes and the data starts 16-aligned.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t kCheckMagic = 24680;
constexpr uint32_t kCheckHeaderBytes = 12;
constexpr int kQuarantineSlots = 10;

// Sets the level (0-4) and forgets the quarantine; blocks still live keep
// the layout they were made with.
void OsCheckAllocSetLevel(int level);
int OsCheckAllocLevel();

extern "C" {
// The bodies of OroMalloc, OroRealloc and OroFree.
void* OsCheckMalloc(uint32_t size);
void* OsCheckRealloc(void* pointer, uint32_t size);
void OsCheckFree(void* pointer);
}

// What an access fault at address hit, when it was a checking block: a
// text for the error screen, else nullptr.
const char* OsCheckAllocDescribeFault(uintptr_t address);
