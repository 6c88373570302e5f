// Fuzzes the allocation log reader and the configuration block over a
// random fixed sector: the reader may only ever mark uncommitted entries
// abandoned, the layout it builds must be one the flash can hold, and the
// password calls must leave a valid block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hw/flash/flash_sim.h"
#include "os/storage/config_block.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/flash_layout.h"
#include "tests/os/storage/support/fake_flash.h"

namespace {
// Each run lays the input over an erased fixed sector: the first byte picks the flash size, the
// next bytes fill the allocation log unit and what remains goes to the configuration block. The
// layout is then loaded twice with the flash operations recorded, and the second load must write
// nothing and agree with the first. The configuration calls follow on the same sector. A broken
// promise is printed and trapped.
void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "layout fuzz: %s\n", what);
        __builtin_trap();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const uint32_t kSizesKb[] = {512, 1024, 2048, 3008, 4096, 5056, 6080, 8128};
    static uint32_t mapped = 0;
    if (size < 1) return 0;
    const uint32_t flash = kSizesKb[data[0] % 8] * 1024;
    // The flash is set up again only when its size changes; otherwise just the fixed sector is
    // refilled.
    if (mapped != flash) {
        FakeFlashSetUp(flash, 2);
        mapped = flash;
    }
    uint8_t* fixed = SimFlashFixedSector();
    memset(fixed, 0xFF, kFixedSectorBytes);
    size_t log_bytes = size - 1 < kFixedEraseUnit ? size - 1 : kFixedEraseUnit;
    memcpy(fixed + kLogUnitOffset, data + 1, log_bytes);
    // The configuration block gets bytes only from inputs longer than one erase unit plus the size
    // byte; otherwise it stays erased.
    size_t rest = size - 1 - log_bytes;
    if (rest > kFixedEraseUnit) rest = kFixedEraseUnit;
    memcpy(fixed + 0xA000, data + 1 + log_bytes, rest);

    FakeFlashLog().clear();
    FakeFlashRecord(true);
    FlashLoadLayout();
    FakeFlashRecord(false);
    for (const FakeFlashOp& op : FakeFlashLog()) {
        // Turns an offset from the flash bottom into one from the first log entry. A write below
        // the entries wraps to a huge number and fails the range test.
        const uint32_t at = op.offset - uint32_t(fixed - FakeFlashBottom()) - kLogEntriesOffset;
        Check(op.kind == FakeFlashOp::kProgram && op.length == 4 && at % kLogEntryBytes == kLogCommitAt &&
                  at / kLogEntryBytes < uint32_t(kLogEntries) && LoadU32(op.data.data()) == kLogAbandoned,
              "the reader wrote something other than an abandoned mark");
    }
    FlashLayout l;
    FlashGetLayout(&l);
    const uint32_t bottom = Addr32(FakeFlashBottom()), fixed_at = Addr32(fixed);
    Check(l.erased_top <= 16, "erased top count");
    Check(l.fixed_start == fixed_at && l.fixed_end == fixed_at + kFixedSectorBytes, "fixed sector moved");
    Check(l.fs_start >= bottom && l.fs_start < l.fs_end && l.fs_end <= l.os_start && l.os_start < l.fixed_start,
          "layout out of order or outside the flash");
    // One remainder covers all three offsets, because a low bit set in one survives the OR; this
    // relies on a power-of-two sector size.
    Check(((l.fs_start - bottom) | (l.fs_end - bottom) | (l.os_start - bottom)) % kFlashSectorBytes == 0,
          "layout not on sector boundaries");
    Check(l.log_index >= -1 && l.log_index < kLogEntries, "log index");
    // Reading again finds the same and writes nothing.
    FakeFlashLog().clear();
    FakeFlashRecord(true);
    FlashLoadLayout();
    FakeFlashRecord(false);
    Check(FakeFlashLog().empty(), "the second read wrote");
    FlashLayout again;
    FlashGetLayout(&again);
    Check(memcmp(&l, &again, sizeof l) == 0, "the second read differs");

    // The configuration block, whatever it held.
    uint8_t value[20];
    memset(value, 0x5A, sizeof value);
    FlashInitConfigBlock();
    OsOroVerifyPassword(value);
    OsOroVerifyPassword(nullptr);
    // Flips two bits, so the save is given flags that differ from the loaded ones.
    g_config_flags ^= 0x41;
    FlashSaveConfigFlags();
    Check(LoadU32(fixed + 0xA000 + kConfigMagicAt) == kConfigMagic, "config block without magic");
    const int count = OsOroGetPasswordFailureCount();
    Check(count >= 0 && count <= 10, "failure count");
    return 0;
}
