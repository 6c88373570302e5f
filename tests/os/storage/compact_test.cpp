// Space recovery: compaction when no single sector has enough reclaimable
// space, its move limit, and the background cleaner. The pager builds have
// neither.
#include "tests/os/storage/storage_fixture.h"
#include "tests/os/storage/support/replay.h"

namespace {

using ByteVec = std::vector<uint8_t>;

class CompactTest : public StorageTest {
protected:
    int16_t db_ = 0;
    // Fills every sector but the spare with records of size bytes and then
    // deletes deleted_per_sector of them in each, spread out, so that each
    // sector has a little reclaimable space and no free tail to speak of.
    void FragmentedFullArea(uint32_t sectors, uint32_t size, uint32_t deleted_per_sector) {
        Start(sectors);
        db_ = OsDbGetHandle("d");
        std::vector<std::vector<int16_t>> per_sector(sectors);
        for (;;) {
            bool erased = false;
            for (uint32_t i = 0; i < sectors; ++i)
                if (i != g_fs.spare && i != g_fs.current && g_fs.reclaimable[i] == kFsSectorCapacity) erased = true;
            auto got = FillCurrent(db_, size, uint8_t(g_fs.current * 16));
            per_sector[g_fs.current].insert(per_sector[g_fs.current].end(), got.begin(), got.end());
            if (!erased) break;
            Add(db_, Fill(size, 1));
        }
        for (auto& hs : per_sector) {
            uint32_t step = hs.size() / (deleted_per_sector ? deleted_per_sector : 1);
            if (step == 0) step = 1;
            uint32_t deleted = 0;
            for (size_t k = 0; k < hs.size() && deleted < deleted_per_sector; k += step, ++deleted)
                ASSERT_EQ(OsDbDeleteRec(db_, uint16_t(hs[k])), 0);
        }
        ExpectConsistent();
    }
    uint32_t LargestReclaimable() {
        uint32_t m = 0;
        for (uint32_t i = 0; i < sectors_; ++i)
            if (i != g_fs.spare) m = std::max(m, g_fs.reclaimable[i]);
        return m;
    }
};

TEST_F(CompactTest, RecordThatNoSingleSectorCanTakeIsWrittenAfterCompaction) {
    FragmentedFullArea(6, 1000, 10);
    const uint32_t n = 30000;
    ASSERT_LT(LargestReclaimable(), n + 10);
    const FsContent before = FsReadContent();
    const uint32_t free_before = OsDbFreeSpace();
    const int shows = g_fake_kernel.hourglass_shows;
    int16_t h = OsDbAddRec(db_, n, Fill(n, 5).data());
    if (!kFsKeepsFreeTails) {
        EXPECT_EQ(h, kDbNoRoom);
        EXPECT_EQ(FsContentDigest(FsReadContent()), FsContentDigest(before));
        return;
    }
    ASSERT_GE(h, 0);
    EXPECT_EQ(RecordBytes(h), Fill(n, 5));
    EXPECT_EQ(OsDbFreeSpace(), free_before - (n + 10));
    EXPECT_GT(g_fake_kernel.hourglass_shows, shows);
    EXPECT_EQ(g_fake_kernel.hourglass_shows, g_fake_kernel.hourglass_hides);
    FsContent after = FsReadContent();
    ASSERT_EQ(after.size(), 1u);
    after[0].records.pop_back();
    EXPECT_EQ(FsContentDigest(after), FsContentDigest(before)) << "every other record is intact, in order";
    ExpectConsistent();
    Mount();
    ExpectConsistent(true);
}

TEST_F(CompactTest, PlanNeedingTooManyMovesIsNeverChosen) {
    if (!kFsKeepsFreeTails) GTEST_SKIP() << "no compaction in the pager builds";
    // Three sectors besides the spare, each with 12000 reclaimable bytes. A
    // 24000-byte request needs 12000 bytes moved out of one sector: 600 moves
    // of 20-byte records (over the limit) or 110 of 110-byte ones.
    struct Case {
        uint32_t size;
        uint32_t deleted;
        bool fits;
    } cases[] = {{10, 600, false}, {100, 110, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FragmentedFullArea(4, c.size, c.deleted);
        const FsContent before = FsReadContent();
        int16_t h = OsDbAddRec(db_, 24000 - 10, nullptr);
        if (c.fits) {
            EXPECT_GE(h, 0);
        } else {
            EXPECT_EQ(h, kDbNoRoom);
            EXPECT_EQ(FsContentDigest(FsReadContent()), FsContentDigest(before));
        }
        ExpectConsistent();
    }
}

TEST_F(CompactTest, MoveOutsideItsTargetSectorIsNotWritten) {
    if (!kFsKeepsFreeTails) GTEST_SKIP() << "no compaction in the pager builds";
    FragmentedFullArea(6, 1000, 10);
    ASSERT_EQ(g_fs.spare, 0u);
    // Counters gone wrong: sector 1 claims a free tail larger than a sector
    // (and nothing reclaimable, so the first reclaims leave it alone). Every
    // planned move targets it, with a destination below its first byte.
    g_fs.reclaimable[1] = 0;
    g_fs.free_tail[1] = 0x20000;
    FlashRecording rec = BeginRecording();
    DbCompact(30000, nullptr);
    EndRecording(&rec);
    size_t last_erase = 0;
    for (size_t i = 0; i < rec.ops.size(); ++i)
        if (rec.ops[i].kind == FakeFlashOp::kErase) last_erase = i;
    ASSERT_GT(last_erase, 0u);
    for (size_t i = last_erase + 1; i < rec.ops.size(); ++i)
        EXPECT_GE(rec.ops[i].offset, 0x10000u + 2) << "op " << i << " writes below sector 1's records";
}

TEST_F(CompactTest, CleanOneSectorReclaimsASectorWorthIt) {
    FragmentedFullArea(6, 1000, 10);
    const FsContent before = FsReadContent();
    uint8_t* wp = g_fs.write_ptr;
    const uint32_t current = g_fs.current;
    const uint32_t spare = g_fs.spare;
    if (!kFsKeepsFreeTails) {
        const uint64_t writes = FakeFlashWriteCount();
        EXPECT_EQ(OsDbCleanOneSector(), 0);
        EXPECT_EQ(FakeFlashWriteCount(), writes);
        return;
    }
    // Sectors with a small free tail beside their deleted bytes qualify:
    // ten deleted 1000-byte records against a tail of a few hundred bytes.
    uint32_t expected = (g_clean_cursor + 1) % 6;
    while (expected == spare || expected == current) expected = (expected + 1) % 6;
    ASSERT_LT(g_fs.free_tail[expected] * 4, g_fs.reclaimable[expected] * 3);
    EXPECT_EQ(OsDbCleanOneSector(), 1);
    EXPECT_EQ(g_clean_cursor, expected);
    EXPECT_EQ(g_fs.spare, expected);
    EXPECT_EQ(g_fs.write_ptr, wp);
    EXPECT_EQ(g_fs.current, current);
    EXPECT_EQ(LoadU16(Sector(spare)), 0) << "the former spare now holds the live records";
    EXPECT_EQ(FsContentDigest(FsReadContent()), FsContentDigest(before));
    ExpectConsistent();
    // A sector without deleted bytes never qualifies.
    Start(4);
    Add(OsDbGetHandle("d"), Fill(100, 1));
    EXPECT_EQ(OsDbCleanOneSector(), 0);
}

}  // namespace
