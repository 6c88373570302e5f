// Mount and check: interrupted reclaims, duplicate and orphan resolution,
// loops, damaged records and links, the choice of spare and current sector,
// small and large sector counts, relocation.
#include "tests/os/storage/storage_fixture.h"
#include "tests/os/storage/support/replay.h"

namespace {

using ByteVec = std::vector<uint8_t>;

// Writes records straight into the flash image, as damage or an old image
// would leave them.
class RawImage {
public:
    explicit RawImage(uint8_t* base) : base_(base) {
        for (uint32_t& p : pos_) p = 2;
    }
    void Marker(uint32_t sector, uint16_t value) { StoreU16(base_ + sector * 0x10000, value); }
    uint8_t* Record(uint32_t sector, uint16_t handle, uint8_t flags, uint16_t next, const ByteVec& data) {
        uint8_t* p = base_ + sector * 0x10000 + pos_[sector];
        StoreU16(p, uint16_t(data.size()));
        p[2] = flags;
        StoreU16(p + 3, handle);
        StoreU16(p + 5, next);
        StoreU16(p + 7, 0xFFFF);
        p[9] = 0x0A;
        memcpy(p + 10, data.data(), data.size());
        pos_[sector] += uint32_t(data.size()) + 10;
        return p;
    }
    uint8_t* Database(uint32_t sector, uint16_t handle, uint8_t flags, uint16_t next, uint16_t first,
                      const std::string& name) {
        ByteVec d(5 + name.size() + 1, 0);
        d[0] = 1;
        StoreU16(d.data() + 1, first);
        StoreU16(d.data() + 3, 0xFFFF);
        memcpy(d.data() + 5, name.c_str(), name.size() + 1);
        return Record(sector, handle, flags, next, d);
    }
    uint8_t* Root(uint32_t sector, uint16_t first) {
        ByteVec d = {1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 0, 0, 13, 0, 0, 0};
        StoreU16(d.data() + 1, first);
        return Record(sector, 0, 0x72, 0xFFFF, d);
    }
    uint32_t Position(uint32_t sector) const { return pos_[sector]; }

private:
    uint8_t* base_;
    uint32_t pos_[120];
};

constexpr uint8_t kLinked = 0x32;       // live, valid, not an orphan
constexpr uint8_t kLinkedDb = 0x72;
constexpr uint8_t kOrphanRecord = 0xB2;

class MountTest : public StorageTest {
protected:
    // Mounts, requires the state mount promises, and mounts again: the
    // second mount finds nothing to repair and writes nothing.
    void MountAndCheck() {
        Mount();
        ExpectConsistent(true);
        const uint64_t writes = FakeFlashWriteCount();
        Mount();
        EXPECT_EQ(FakeFlashWriteCount(), writes) << "a second mount writes nothing";
        ExpectConsistent(true);
    }
    // An area in which the next 1000-byte record reclaims sector s, whose
    // live records are three small ones of database db.
    void PrepareReclaim(int16_t* db, uint32_t* s) {
        *db = OsDbGetHandle("d");
        for (int i = 0; i < 3; ++i) Add(*db, Fill(50, uint8_t(i)));
        std::vector<int16_t> filler = FillCurrent(*db, 1000);
        *s = g_fs.current;
        for (int16_t h : filler) ASSERT_EQ(OsDbDeleteRec(*db, h), 0);
        FillTheRest(*db);
    }
};

TEST_F(MountTest, FreshAreaGetsSpareZeroCurrentOneAndTheRoot) {
    EXPECT_EQ(g_fs.spare, 0u);
    EXPECT_EQ(g_fs.current, 1u);
    EXPECT_TRUE(FsIsValid(0));
    EXPECT_EQ(Header(0), Sector(1) + 2);
    EXPECT_EQ(FsRecLength(Header(0)), 13);
    EXPECT_EQ(g_fs.handles_in_use, 1);
    EXPECT_EQ(g_fs.edition, 0u);
    MountAndCheck();
}

TEST_F(MountTest, InterruptedReclaimIsFinishedOrRolledBack) {
    int16_t db;
    uint32_t s;
    PrepareReclaim(&db, &s);
    const uint32_t spare = g_fs.spare;
    const uint64_t before = FsContentDigest(FsReadContent());
    FlashRecording rec = BeginRecording();
    ASSERT_GE(Add(db, Fill(1000, 9)), 0);
    EndRecording(&rec);
    ASSERT_EQ(g_fs.spare, s);
    const size_t marker = FindOp(rec, FakeFlashOp::kProgram, spare * 0x10000, 2);
    const size_t erase = FindOp(rec, FakeFlashOp::kErase, s * 0x10000, 0x10000);
    ASSERT_NE(marker, SIZE_MAX);
    ASSERT_NE(erase, SIZE_MAX);
    ASSERT_EQ(LoadU16(rec.ops[marker].data.data()), FsCopyMarker(s));

    struct Case {
        const char* what;
        size_t ops;
        int64_t torn;
        bool copy_kept;  // the spare's copy is the one that survives
    } cases[] = {
        {"copying, before the copy marker", marker - 1, -1, false},
        {"right before the copy marker", marker, -1, false},
        {"right after the copy marker", marker + 1, -1, true},
        {"during the erase of the source", erase, 5000, true},
        {"after the erase of the source", erase + 1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplayPrefix(rec, c.ops, c.torn);
        MountAndCheck();
        EXPECT_EQ(FsContentDigest(FsReadContent()), before);
        if (c.copy_kept) {
            EXPECT_EQ(LoadU16(Sector(spare)), 0) << "the copy is a sector in use";
            EXPECT_EQ(g_fs.spare, s) << "the source is erased and becomes the spare";
            EXPECT_EQ(FsSectorOf(Data(db)), spare);
        } else {
            EXPECT_EQ(g_fs.spare, spare) << "the partial copy is erased";
            EXPECT_EQ(FsSectorOf(Data(db)), s);
        }
        EXPECT_TRUE(SimFlashIsBlank(Sector(g_fs.spare), 0x10000));
    }
}

TEST_F(MountTest, MarkersThatNameNoValidSourceAreErased) {
    struct Case {
        const char* what;
        uint16_t marker;
    } cases[] = {
        {"not a copy marker", 0x1234},
        {"copy marker of a sector past the area", uint16_t(FsCopyMarker(9))},
        {"between two copy markers", uint16_t(FsCopyMarker(1) + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(4);
        int16_t db = OsDbGetHandle("d");
        Add(db, Fill(10, 1));
        const uint64_t before = FsContentDigest(FsReadContent());
        StoreU16(Sector(3), c.marker);
        Sector(3)[100] = 0;
        MountAndCheck();
        EXPECT_TRUE(SimFlashIsBlank(Sector(3), 0x10000));
        EXPECT_EQ(FsContentDigest(FsReadContent()), before);
    }
}

TEST_F(MountTest, CopyMarkersNamingEachOtherAreBothErased) {
    RawImage raw(FakeFlashBottom());
    raw.Marker(0, 0);
    raw.Root(0, 0xFFFF);
    raw.Marker(1, uint16_t(FsCopyMarker(2)));
    raw.Record(1, 5, kLinked, 0xFFFF, Fill(10, 1));
    raw.Marker(2, uint16_t(FsCopyMarker(1)));
    raw.Record(2, 6, kLinked, 0xFFFF, Fill(10, 2));
    const uint64_t erases_before = FakeFlashWriteCount();
    MountAndCheck();
    EXPECT_GT(FakeFlashWriteCount(), erases_before);
    EXPECT_FALSE(FsIsValid(5));
    EXPECT_FALSE(FsIsValid(6));
    EXPECT_TRUE(SimFlashIsBlank(Sector(1), 0x10000));
    EXPECT_TRUE(SimFlashIsBlank(Sector(2), 0x10000));
    EXPECT_EQ(g_fs.handles_in_use, 1);
}

TEST_F(MountTest, DuplicateHandlesAreSettled) {
    // An interrupted copy forward leaves a linked old copy and an orphan new
    // one: the linked copy stays.
    int16_t db = OsDbGetHandle("d");
    int16_t a = Add(db, Fill(40, 1));
    int16_t b = Add(db, Fill(40, 2));
    const uint64_t before = FsContentDigest(FsReadContent());
    uint8_t* old_header = Header(a);
    FlashRecording rec = BeginRecording();
    ASSERT_EQ(OsDbReplaceRec(uint16_t(a), 40, Fill(40, 3).data()), 0);
    EndRecording(&rec);
    const size_t kill = FindOp(rec, FakeFlashOp::kProgram, uint32_t(old_header + 2 - FakeFlashBottom()), 1);
    ASSERT_NE(kill, SIZE_MAX);
    ReplayPrefix(rec, kill);
    MountAndCheck();
    EXPECT_EQ(FsContentDigest(FsReadContent()), before);
    EXPECT_EQ(Header(a), old_header);

    // Two linked copies of one handle: both go, and the chain that led to
    // the handle is cut there, so what came after it goes too.
    Start(4);
    db = OsDbGetHandle("d");
    a = Add(db, Fill(40, 1));
    b = Add(db, Fill(40, 2));
    int16_t c = Add(db, Fill(40, 3));
    uint8_t* copy = g_fs.write_ptr;
    memcpy(copy, Header(b), 50);
    MountAndCheck();
    EXPECT_EQ(Chain(db), std::vector<int16_t>{a});
    EXPECT_FALSE(FsIsValid(uint16_t(b)));
    EXPECT_FALSE(FsIsValid(uint16_t(c)));
}

TEST_F(MountTest, OrphansLiveUntilTheNextMount) {
    int16_t db = OsDbGetHandle("d");
    int16_t kept = Add(db, Fill(10, 1));
    int16_t orphan = OsDbAddRec(-1, 10, Fill(10, 2).data());
    ASSERT_GE(orphan, 0);
    EXPECT_TRUE(FsIsValid(uint16_t(orphan)));
    ExpectConsistent(false);
    const uint32_t free_before = OsDbFreeSpace();
    MountAndCheck();
    EXPECT_FALSE(FsIsValid(uint16_t(orphan)));
    EXPECT_TRUE(FsIsValid(uint16_t(kept)));
    EXPECT_EQ(OsDbFreeSpace(), free_before + 20);
    EXPECT_EQ(g_fs.edition, 0u) << "mount ends with edition 0 even after deleting records";
}

TEST_F(MountTest, LoopsAreCutAtTheClosingLinkAndKeepEveryRecord) {
    enum Shape { kRecordLoop, kDatabaseLoop, kRecordInTwoChains };
    for (Shape shape : {kRecordLoop, kDatabaseLoop, kRecordInTwoChains}) {
        SCOPED_TRACE(shape);
        Start(4);
        RawImage raw(FakeFlashBottom());
        raw.Marker(1, 0);
        raw.Root(1, 1);
        if (shape == kRecordLoop) {
            raw.Database(1, 1, kLinkedDb, 0xFFFF, 10, "d");
            raw.Record(1, 10, kLinked, 11, Fill(5, 1));
            raw.Record(1, 11, kLinked, 12, Fill(5, 2));
            raw.Record(1, 12, kLinked, 10, Fill(5, 3));  // back to the first
        } else if (shape == kDatabaseLoop) {
            raw.Database(1, 1, kLinkedDb, 2, 10, "d1");
            raw.Database(1, 2, kLinkedDb, 1, 0xFFFF, "d2");  // back to d1
            raw.Record(1, 10, kLinked, 0xFFFF, Fill(5, 1));
        } else {
            raw.Database(1, 1, kLinkedDb, 2, 10, "d1");
            raw.Database(1, 2, kLinkedDb, 0xFFFF, 11, "d2");
            raw.Record(1, 10, kLinked, 0xFFFF, Fill(5, 1));
            raw.Record(1, 11, kLinked, 10, Fill(5, 2));  // 10 is d1's as well
        }
        MountAndCheck();
        if (shape == kRecordLoop) {
            EXPECT_EQ(Chain(1), (std::vector<int16_t>{10, 11, 12}));
            EXPECT_EQ(FsNext(Header(12)), kLinkEnd);
        } else if (shape == kDatabaseLoop) {
            EXPECT_EQ(OsDbFindNext(-1, "*"), 1);
            EXPECT_EQ(OsDbFindNext(1, "*"), 2);
            EXPECT_EQ(OsDbFindNext(2, "*"), kDbNoMatch);
            EXPECT_EQ(Chain(1), std::vector<int16_t>{10});
        } else {
            EXPECT_EQ(Chain(1), std::vector<int16_t>{10});
            EXPECT_EQ(Chain(2), std::vector<int16_t>{11});
        }
    }
}

TEST_F(MountTest, DamagedRecordsAndLinksAreRepaired) {
    struct Case {
        const char* what;
        std::vector<int16_t> chain;  // of database 1 after mount
        bool sector_closed;          // the scan of sector 1 stopped at damage
    };
    auto build = [&](int which) {
        RawImage raw(FakeFlashBottom());
        raw.Marker(1, 0);
        raw.Root(1, 1);
        raw.Database(1, 1, kLinkedDb, 0xFFFF, 10, "d");
        raw.Record(1, 10, kLinked, 11, Fill(5, 1));
        switch (which) {
            case 0:  // a handle beyond the table
                raw.Record(1, 11, kLinked, 0xFFFF, Fill(5, 2));
                raw.Record(1, uint16_t(kFsHandles), kLinked, 0xFFFF, Fill(5, 3));
                break;
            case 1:  // a next link that is no handle
                raw.Record(1, 11, kLinked, 0x7000, Fill(5, 2));
                break;
            case 2: {  // a header whose length runs past the sector
                raw.Record(1, 11, kLinked, 0xFFFF, Fill(5, 2));
                uint8_t* torn = raw.Record(1, 12, kOrphanRecord, 0xFFFF, Fill(5, 3));
                StoreU16(torn, 0xFFF0);
                break;
            }
            case 3: {  // an unwritten length with bytes after it
                raw.Record(1, 11, kLinked, 0xFFFF, Fill(5, 2));
                FakeFlashBottom()[0x10000 + raw.Position(1) + 40] = 0x55;
                break;
            }
            case 4:  // a link to a handle that has no record: cut, and 12 after it goes
                raw.Record(1, 11, kLinked, 13, Fill(5, 2));
                raw.Record(1, 12, kLinked, 0xFFFF, Fill(5, 3));
                break;
            case 5:  // a record chain that leads to a database header
                raw.Record(1, 11, kLinked, 1, Fill(5, 2));
                break;
            case 6:  // a database header too short to hold its first-record link
                raw.Record(1, 11, kLinked, 0xFFFF, Fill(5, 2));
                raw.Record(1, 2, kLinkedDb, 0xFFFF, Fill(3, 0x11));
                StoreU16(Sector(1) + 2 + 23 + kRecNextAt, 2);  // database 1's next link
                break;
        }
    };
    Case cases[] = {
        {"handle beyond the table", {10, 11}, false},
        {"next link that is no handle", {10}, false},
        {"length past the sector end", {10, 11}, true},
        {"unwritten length before written bytes", {10, 11}, true},
        {"link to a missing record", {10, 11}, false},
        {"record chain into a database header", {10, 11}, false},
        {"database header shorter than its link pair", {10, 11}, false},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        Start(4);
        build(i);
        MountAndCheck();
        EXPECT_EQ(Chain(1), cases[i].chain);
        EXPECT_EQ(g_fs.free_tail[1] == 0, cases[i].sector_closed);
        EXPECT_NE(g_fs.current, 1u) << "new records go to a sector with room";
        EXPECT_EQ(OsDbFindNext(1, "*"), kDbNoMatch);
        // The repaired area takes new databases and records.
        int16_t d = OsDbGetHandle("new");
        ASSERT_GT(d, 0);
        EXPECT_GE(OsDbAddRec(d, 5, "fresh"), 0);
        ExpectConsistent();
    }
}

TEST_F(MountTest, WithoutAnErasedSectorTheSectorThatLosesLeastIsFreed) {
    // Sector 0 holds the root and data; sector 2 holds one small record the
    // others have room for. The spare chosen is sector 2, and nothing is lost.
    RawImage raw(FakeFlashBottom());
    raw.Marker(0, 0);
    raw.Root(0, 1);
    raw.Database(0, 1, kLinkedDb, 0xFFFF, 10, "d");
    raw.Record(0, 10, kLinked, 11, Fill(20000, 1));
    raw.Marker(1, 0);
    raw.Record(1, 11, kLinked, 12, Fill(30000, 2));
    raw.Marker(2, 0);
    raw.Record(2, 12, kLinked, 13, Fill(100, 3));
    raw.Marker(3, 0);
    raw.Record(3, 13, kLinked, 0xFFFF, Fill(60000, 4));
    MountAndCheck();
    EXPECT_EQ(g_fs.spare, 2u);
    EXPECT_EQ(Chain(1), (std::vector<int16_t>{10, 11, 12, 13}));
    EXPECT_EQ(RecordBytes(12), Fill(100, 3));
    EXPECT_EQ(RecordBytes(13), Fill(60000, 4));
}

TEST_F(MountTest, SectorCountsOutsideTheUsableRange) {
    // One sector leaves nothing besides the spare: the area is not used,
    // and every call fails cleanly.
    Start(4);
    int16_t db = OsDbGetHandle("d");
    Add(db, Fill(10, 1));
    DbMount(1, FakeFlashBottom());
    EXPECT_EQ(OsDbGetHandle("d"), kDbNoRoom);
    EXPECT_EQ(OsDbAddRec(-1, 10, nullptr), kDbNoRoom);
    EXPECT_EQ(OsDbFindNext(-1, "*"), kDbNoMatch);
    EXPECT_EQ(OsDbDelete("d"), kDbNoSuchName);
    EXPECT_EQ(OsDbFirstRec(1), kDbBadHandle);
    EXPECT_EQ(OsDbFreeSpace(), 0u);
    EXPECT_EQ(OsDbCleanOneSector(), 0);
    OsDbSecure();
    EXPECT_EQ(g_fake_kernel.fatal_count, 0);
    // Mounted again with its sectors, nothing was lost.
    Mount();
    EXPECT_EQ(OsDbGetHandle("d"), db);

    // More sectors than the build keeps: the area is cut to the maximum.
    FakeFlashTearDown();
    FakeFlashSetUp((kFsMaxSectors + 2) * 0x10000, kFsMaxSectors + 1);
    DbMount(kFsMaxSectors + 1, FakeFlashBottom());
    EXPECT_EQ(g_fs.sector_count, kFsMaxSectors);
    EXPECT_TRUE(FsRootReady());
}

TEST_F(MountTest, PlainRecordWithTheRootHandleIsReplacedByANewRoot) {
    RawImage raw(FakeFlashBottom());
    raw.Marker(1, 0);
    raw.Record(1, 0, kLinked, 0xFFFF, Fill(13, 1));
    raw.Record(1, 7, kLinked, 0xFFFF, Fill(13, 1));
    MountAndCheck();
    EXPECT_TRUE(FsRootReady());
    EXPECT_FALSE(FsIsValid(7));
    EXPECT_EQ(g_fs.handles_in_use, 1);
}

TEST_F(MountTest, StoredNameWithoutItsNulEndsWithItsRecord) {
    RawImage raw(FakeFlashBottom());
    raw.Marker(1, 0);
    raw.Root(1, 1);
    // "abc" fills the header's data: no NUL, the next record follows at once.
    ByteVec data = {1, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c'};
    raw.Record(1, 1, kLinkedDb, 0xFFFF, data);
    raw.Record(1, 9, kOrphanRecord, 0xFFFF, ByteVec{'d', 0});
    MountAndCheck();
    EXPECT_EQ(OsDbGetHandle("abc"), 1);
    EXPECT_EQ(OsDbFindNext(-1, "abc"), 1);
    EXPECT_EQ(OsDbFindNext(-1, "*c"), 1);
    int16_t other = OsDbGetHandle("abcd");
    EXPECT_NE(other, 1) << "the bytes after the record are not part of its name";
    EXPECT_EQ(OsDbFindNext(-1, "abcd"), other);
}

TEST_F(MountTest, RelocationShiftsEveryAddress) {
    int16_t db = OsDbGetHandle("d");
    int16_t r = Add(db, Fill(10, 1));
    const uint32_t entry = g_fs.table[r];
    uint8_t* base = g_fs.base;
    uint8_t* wp = g_fs.write_ptr;
    const uint32_t edition = g_fs.edition;
    DbRelocate(0x40000);
    EXPECT_EQ(g_fs.table[r], entry + 0x40000);
    EXPECT_EQ(g_fs.base, base + 0x40000);
    EXPECT_EQ(g_fs.write_ptr, wp + 0x40000);
    EXPECT_EQ(g_fs.edition, edition + 1);
    DbRelocate(-0x40000);
    EXPECT_EQ(g_fs.table[r], entry);
    ExpectConsistent();
}

}  // namespace
