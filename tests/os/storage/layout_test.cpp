// The allocation log reader: entry validity, the choice of entry, the
// default split by flash size and the count of erased top entries.
#include <gtest/gtest.h>

#include "hw/flash/flash_sim.h"
#include "os/kernel/crc32.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/flash_layout.h"
#include "tests/os/storage/support/fake_flash.h"
#include "tests/os/storage/support/fake_kernel.h"

namespace {

// The four addresses are the starts of consecutive areas, in the device's address space. The file
// system ends where unused begins. The tests fill this struct by position, so reordering the
// fields would silently change every entry they build.
struct EntryFields {
    uint32_t fs_data, unused, os_and_apps, fixed, version, commit;
};

// Writes an entry straight into the fake flash, with its CRC.
void PutEntry(int index, const EntryFields& f, bool good_crc = true) {
    uint8_t* e = FlashLogEntry(index);
    StoreU32(e + kLogMagicAt, kLogMagic);
    StoreU32(e + kLogVersionAt, f.version);
    StoreU32(e + kLogFsDataAt, f.fs_data);
    StoreU32(e + kLogUnusedAt, f.unused);
    StoreU32(e + kLogOsAppsAt, f.os_and_apps);
    StoreU32(e + kLogFixedAt, f.fixed);
    // The CRC covers the first 40 bytes, so it is taken after the fields above are stored. The
    // commit word follows because its value must not affect the CRC: an entry can be abandoned
    // later without becoming a CRC mismatch. A bad CRC differs from the right one in its lowest
    // bit only.
    StoreU32(e + kLogCrcAt, OsCrc32(e, 40) ^ (good_crc ? 0 : 1));
    StoreU32(e + kLogCommitAt, f.commit);
}

constexpr uint32_t kMeg = 0x100000;

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeKernelReset();
        FakeFlashSetUp(kMeg, 5);
    }
    void TearDown() override { FakeFlashTearDown(); }
    uint32_t Bottom() const { return kFlashTop - kMeg; }
    // Builds a valid entry: version 0 and commit 2 pass the checks. Split(3, 2) puts the file
    // system in the lowest 0x30000 bytes and starts the OS area 0x20000 below the fixed sector;
    // what lies between is unused.
    EntryFields Split(uint32_t fs_sectors, uint32_t os_sectors) const {
        return {Bottom(), Bottom() + fs_sectors * 0x10000, kFixedSectorAddress - os_sectors * 0x10000,
                kFixedSectorAddress, 0, 2};
    }
    // Reads the log afresh on each call, so a test can change entries and load again. The
    // addresses returned are host addresses, unlike those in the entries.
    FlashLayout Load() {
        FlashLoadLayout();
        FlashLayout l;
        FlashGetLayout(&l);
        return l;
    }
};

TEST(LogEntryCrc, IsTheReflectedCrcWithStartZeroAndNoFinalInversion) {
    EXPECT_EQ(OsCrc32("123456789", 9), 0x2DFD2D88u);
    uint8_t ff[40];
    memset(ff, 0xFF, sizeof ff);
    // The first 40 bytes of an erased entry give this value, while its erased CRC field reads
    // 0xFFFFFFFF, so a blank entry cannot pass the CRC check.
    EXPECT_EQ(OsCrc32(ff, 40), 0x653C71C2u);
}

TEST_F(LayoutTest, EmptyLogGivesTheDefaultLayoutAndSixteenErasedEntries) {
    FlashLayout l = Load();
    EXPECT_EQ(l.log_index, -1);
    EXPECT_EQ(l.erased_top, 16u);
    EXPECT_EQ(l.fs_start, Addr32(FakeFlashBottom()));
    EXPECT_EQ(l.fs_end, l.fs_start + 0x50000);  // 1 MB: 5 sectors
    // The default split leaves no unused gap between the file system and the OS area.
    EXPECT_EQ(l.os_start, l.fs_end);
    EXPECT_EQ(l.fixed_start, Addr32(SimFlashFixedSector()));
    EXPECT_EQ(l.fixed_end, l.fixed_start + 0x10000);
    EXPECT_EQ(l.spare[0], 0);
    EXPECT_EQ(l.spare[1], 0);
    EXPECT_EQ(FlashFileSystemSectors(), 5u);
}

TEST(LayoutDefault, FileSystemSizeByFlashSize) {
    struct Case {
        uint32_t flash, fs;
    } cases[] = {
        {0x80000, 0x20000},   {0x100000, 0x50000},  {0x200000, 0x100000}, {0x2F0000, 0x1E0000},
        {0x400000, 0x280000}, {0x4F0000, 0x320000}, {0x300000, 0x200000},  // 2/3 rounded down to 64 KB
        {0x5F0000, 0x3F0000}, {0x7F0000, 0x540000},
    };
    // Two thirds does not hold for every size. 0x5F0000 is 95 sectors, two thirds is 63.3, and 63
    // sectors are 0x3F0000; but 0x400000 gets 40 sectors, not 42.
    for (const Case& c : cases) EXPECT_EQ(FlashDefaultFileSystemBytes(c.flash), c.fs) << std::hex << c.flash;
}

TEST_F(LayoutTest, HighestValidEntryIsUsed) {
    PutEntry(2, Split(3, 2));
    PutEntry(5, Split(4, 1));
    FlashLayout l = Load();
    EXPECT_EQ(l.log_index, 5);
    EXPECT_EQ(l.fs_end - l.fs_start, 4u * 0x10000);
    EXPECT_EQ(FlashHostToDevice(l.os_start), kFixedSectorAddress - 0x10000);
    // Entries 6 to 15 are still blank, which makes 10.
    EXPECT_EQ(l.erased_top, 10u);
}

TEST_F(LayoutTest, EntryIsInvalidWhenAnyCheckFails) {
    const uint32_t b = kFlashTop - kMeg;
    // Each case departs in one respect from an entry that would otherwise be accepted, so a
    // failure points at a single check.
    struct Case {
        const char* what;
        EntryFields f;
        bool good_crc;
        uint32_t magic;
    } cases[] = {
        {"format version 2", {b, b + 0x30000, 0x3FE0000, kFixedSectorAddress, 2, 2}, true, kLogMagic},
        {"crc mismatch", {b, b + 0x30000, 0x3FE0000, kFixedSectorAddress, 0, 2}, false, kLogMagic},
        {"bad magic", {b, b + 0x30000, 0x3FE0000, kFixedSectorAddress, 0, 2}, true, 0x12345678},
        {"unaligned word", {b, b + 0x30002, 0x3FE0000, kFixedSectorAddress, 0, 2}, true, kLogMagic},
        {"not a sector boundary", {b, b + 0x30400, 0x3FE0000, kFixedSectorAddress, 0, 2}, true, kLogMagic},
        {"below the flash", {b - 0x10000, b + 0x30000, 0x3FE0000, kFixedSectorAddress, 0, 2}, true, kLogMagic},
        {"empty file system", {b + 0x30000, b + 0x30000, 0x3FE0000, kFixedSectorAddress, 0, 2}, true, kLogMagic},
        {"os area past fixed", {b, b + 0x30000, 0x3FF0000, kFixedSectorAddress, 0, 2}, true, kLogMagic},
        {"fixed sector moved", {b, b + 0x30000, 0x3FD0000, 0x3FE0000, 0, 2}, true, kLogMagic},
        {"fixed at the top", {b, b + 0x30000, 0x3FE0000, kFlashTop, 0, 2}, true, kLogMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memset(FlashLogEntry(0), 0xFF, kLogEntryBytes);
        PutEntry(0, c.f, c.good_crc);
        StoreU32(FlashLogEntry(0) + kLogMagicAt, c.magic);
        // The CRC is renewed only for the changed magic, so that the magic alone is wrong.
        // Renewing it in every case would mend the entry that is meant to have a bad CRC.
        if (c.magic != kLogMagic) StoreU32(FlashLogEntry(0) + kLogCrcAt, OsCrc32(FlashLogEntry(0), 40));
        FakeFlashRecord(true);
        FakeFlashLog().clear();
        EXPECT_EQ(FlashCheckLogEntry(0), 0);
        EXPECT_TRUE(FakeFlashLog().empty()) << "an entry that fails before the commit test is never written";
        EXPECT_EQ(Load().log_index, -1);
    }
}

TEST_F(LayoutTest, UncommittedEntryIsAbandonedThroughTheFlashProgram) {
    // An entry counts only when the low two bits of its commit word are 2. Any other value is
    // ANDed with 1, which only clears bits and so needs no erase: 3 becomes 1. With bit 1 cleared,
    // the entry cannot become valid again until it is erased. A value the AND leaves alone, such
    // as 1, causes no write.
    struct Case {
        uint32_t commit;
        int valid;
        uint32_t after;
        bool written;
    } cases[] = {
        {2, 1, 2, false},            {0xFFFFFFFE, 1, 0xFFFFFFFE, false},  // low two bits 2
        {0xFFFFFFFF, 0, 1, true},    {0, 0, 0, false},  // 0 AND 1 stays 0: nothing to write
        {1, 0, 1, false},            {3, 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commit);
        memset(FlashLogEntry(3), 0xFF, kLogEntryBytes);
        EntryFields f = Split(3, 2);
        f.commit = c.commit;
        PutEntry(3, f);
        FakeFlashRecord(true);
        FakeFlashLog().clear();
        EXPECT_EQ(FlashCheckLogEntry(3), c.valid);
        EXPECT_EQ(LoadU32(FlashLogEntry(3) + kLogCommitAt), c.after);
        EXPECT_EQ(!FakeFlashLog().empty(), c.written);
    }
}

TEST_F(LayoutTest, ErasedTopCountStopsAtTheFirstUsedEntry) {
    PutEntry(1, Split(3, 2));
    PutEntry(12, Split(3, 2));
    FlashLayout l = Load();
    EXPECT_EQ(l.log_index, 12);
    // Only 13, 14 and 15 count. The blank entries between 1 and 12 do not, because the count runs
    // down from the top.
    EXPECT_EQ(l.erased_top, 3u);
    // A damaged entry above still counts as used.
    FlashLogEntry(15)[47] = 0x7F;
    EXPECT_EQ(Load().erased_top, 0u);
}

TEST_F(LayoutTest, SpareWordsAreReadAsTwoU16) {
    EntryFields f = Split(3, 2);
    PutEntry(0, f);
    uint8_t* e = FlashLogEntry(0);
    StoreU16(e + kLogSpareAt, 0x1234);
    StoreU16(e + kLogSpareAt + 2, 0x0000);
    // PutEntry took its CRC before the spare words were stored, so it is computed again over the
    // final bytes.
    StoreU32(e + kLogCrcAt, OsCrc32(e, 40));
    FlashLayout l = Load();
    EXPECT_EQ(l.log_index, 0);
    EXPECT_EQ(l.spare[0], 0x1234);
    EXPECT_EQ(l.spare[1], 0);
}

TEST_F(LayoutTest, RelocationMovesOnlyTheFileSystemArea) {
    FlashLayout before = Load();
    // The shift is a signed byte count. Both file system bounds move by it, so the size stays at 5
    // sectors, and a gap of 0x20000 opens below the OS area, which stays put.
    FlashRelocateLayout(-0x20000);
    FlashLayout after;
    FlashGetLayout(&after);
    EXPECT_EQ(after.fs_start, before.fs_start - 0x20000);
    EXPECT_EQ(after.fs_end, before.fs_end - 0x20000);
    EXPECT_EQ(after.os_start, before.os_start);
    EXPECT_EQ(after.fixed_start, before.fixed_start);
    EXPECT_EQ(after.fixed_end, before.fixed_end);
    EXPECT_EQ(FlashFileSystemSectors(), 5u);
}

}  // namespace
