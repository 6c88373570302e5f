// The Db family: every export's main path, its error codes (which change
// nothing), the edition rule and the relocation test point.
#include <functional>

#include "tests/os/storage/storage_fixture.h"

namespace {

using ByteVec = std::vector<uint8_t>;

// Two databases holding records of different sizes, plus one record in no chain. Lengths and fill
// seeds all differ, so a call that touches the wrong record shows up in the size or the bytes.
class DbApiTest : public StorageTest {
protected:
    // db_ chains r1_ and r2_, db2_ chains r3_, and orphan_ belongs to no database. The handles are
    // signed because the same return value carries negative error codes.
    int16_t db_ = 0, db2_ = 0, r1_ = 0, r2_ = 0, r3_ = 0, orphan_ = 0;
    // The order of creation matters: tests expect db_ before db2_ when databases are listed, and
    // r1_ before r2_ in the chain. Passing -1 as the database makes OsDbAddRec create an orphan.
    void SetUp() override {
        StorageTest::SetUp();
        db_ = OsDbGetHandle("mail");
        db2_ = OsDbGetHandle("notes");
        r1_ = Add(db_, Fill(10, 1));
        r2_ = Add(db_, Fill(20, 2));
        r3_ = Add(db2_, Fill(30, 3));
        orphan_ = OsDbAddRec(-1, 8, Fill(8, 4).data());
    }
    // The count keeps running, so callers compare a value taken before a call with one taken after
    // it.
    uint32_t TestPoints() { return FakeFlashRelocationCalls(kRelocReasonDatabase); }
};

// All the failing calls run against one shared state. This works because a refused call leaves the
// flash and the edition as they were, so later cases still find the handles SetUp made.
TEST_F(DbApiTest, ErrorsAreReportedAndChangeNothing) {
    // If a record held this handle, the bad-handle cases would act on live data, so the assertion
    // stops the test first.
    const uint16_t free_handle = 0x1000;
    ASSERT_FALSE(FsIsValid(free_handle));
    struct Case {
        const char* what;
        // Widening to int32_t lets calls that return int16_t share the table with the rest. The
        // lambdas run in the loop below, not while the table is built.
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {"GetHandle NULL", [] { return OsDbGetHandle(nullptr); }, kDbNullName},
        {"Delete NULL", [] { return OsDbDelete(nullptr); }, kDbNullName},
        {"Delete unknown", [] { return OsDbDelete("nothing"); }, kDbNoSuchName},
        {"Delete wrong case", [] { return OsDbDelete("MAIL"); }, kDbNoSuchName},
        {"FindNext NULL", [] { return OsDbFindNext(-1, nullptr); }, kDbNullName},
        {"FindNext bad start", [=] { return OsDbFindNext(int16_t(free_handle), "*"); }, kDbBadHandle},
        {"FindNext record start", [&] { return OsDbFindNext(r1_, "*"); }, kDbNotDatabase},
        {"FindNext start 0", [] { return OsDbFindNext(0, "*"); }, kDbNoMatch},
        {"Size bad", [=] { return OsDbSize(free_handle, 1); }, kDbBadHandle},
        {"Size record", [&] { return OsDbSize(uint16_t(r1_), 1); }, kDbNotDatabase},
        {"AddRec bad db", [=] { return OsDbAddRec(int16_t(free_handle), 4, "abcd"); }, kDbBadHandle},
        {"AddRec out of range", [] { return OsDbAddRec(0x7FFF, 4, "abcd"); }, kDbBadHandle},
        {"AddRec root", [] { return OsDbAddRec(0, 4, "abcd"); }, kDbRootRefused},
        {"AddRec into a record", [&] { return OsDbAddRec(r1_, 4, "abcd"); }, kDbNotDatabase},
        {"AddRec size 0xFFFF", [&] { return OsDbAddRec(db_, 0xFFFF, nullptr); }, kDbBadSize},
        {"AddRec huge size", [&] { return OsDbAddRec(db_, 0xFFFFFFFF, nullptr); }, kDbBadSize},
        {"AddOrphan bad db", [&] { return OsDbAddOrphan(free_handle, uint16_t(orphan_)); }, kDbBadHandle},
        {"AddOrphan root", [&] { return OsDbAddOrphan(0, uint16_t(orphan_)); }, kDbRootRefused},
        {"AddOrphan into a record", [&] { return OsDbAddOrphan(uint16_t(r1_), uint16_t(orphan_)); }, kDbNotDatabase},
        {"AddOrphan bad orphan", [&] { return OsDbAddOrphan(uint16_t(db_), free_handle); }, kDbBadHandle},
        {"AddOrphan linked record", [&] { return OsDbAddOrphan(uint16_t(db_), uint16_t(r3_)); }, kDbNotOrphan},
        {"RecSize bad", [=] { return OsDbRecSize(free_handle, 0); }, kDbBadHandle},
        {"FirstRec bad", [=] { return OsDbFirstRec(free_handle); }, kDbBadHandle},
        {"FirstRec record", [&] { return OsDbFirstRec(uint16_t(r1_)); }, kDbNotDatabase},
        {"NextRec bad", [=] { return OsDbNextRec(free_handle); }, kDbBadHandle},
        {"NextRec end", [&] { return OsDbNextRec(uint16_t(r2_)); }, kDbEnd},
        {"DeleteRec bad record", [&] { return OsDbDeleteRec(db_, free_handle); }, kDbBadHandle},
        {"DeleteRec database header", [&] { return OsDbDeleteRec(0, uint16_t(db_)); }, kDbIsDatabase},
        {"DeleteRec orphan mode, linked", [&] { return OsDbDeleteRec(-1, uint16_t(r1_)); }, kDbNotOrphan},
        {"DeleteRec bad db", [&] { return OsDbDeleteRec(int16_t(free_handle), uint16_t(r1_)); }, kDbBadHandle},
        {"DeleteRec db is a record", [&] { return OsDbDeleteRec(r2_, uint16_t(r1_)); }, kDbNotDatabase},
        {"DeleteRec other db's record", [&] { return OsDbDeleteRec(db2_, uint16_t(r1_)); }, kDbNotInChain},
        {"DeleteRec orphan, db given", [&] { return OsDbDeleteRec(db_, uint16_t(orphan_)); }, kDbNotInChain},
        {"AndRec bad", [=] { return OsDbAndRec(free_handle, nullptr, 1, 0); }, kDbBadHandle},
        {"AndRec database header", [&] { return OsDbAndRec(uint16_t(db_), nullptr, 1, 0); }, kDbIsDatabase},
        {"AndRec one past the end", [&] { return OsDbAndRec(uint16_t(r1_), nullptr, 2, 9); }, kDbBadRange},
        {"AndRec offset at the end", [&] { return OsDbAndRec(uint16_t(r1_), nullptr, 1, 10); }, kDbBadRange},
        {"AndRec negative offset", [&] { return OsDbAndRec(uint16_t(r1_), nullptr, 1, -1); }, kDbBadRange},
        {"AndRec negative length", [&] { return OsDbAndRec(uint16_t(r1_), nullptr, -1, 1); }, kDbBadRange},
        {"AndRec offset + length wraps",
         [&] { return OsDbAndRec(uint16_t(r1_), nullptr, 0x7FFFFFFF, 0x7FFFFFFF); }, kDbBadRange},
        {"ReplaceRec bad", [=] { return OsDbReplaceRec(free_handle, 1, "x"); }, kDbBadHandle},
        {"ReplaceRec database header", [&] { return OsDbReplaceRec(uint16_t(db_), 1, "x"); }, kDbIsDatabase},
        {"ReplaceRec size 0xFFFF", [&] { return OsDbReplaceRec(uint16_t(r1_), 0xFFFF, nullptr); }, kDbBadSize},
        {"ReplaceOrphan bad orphan", [&] { return OsDbReplaceOrphan(uint16_t(r1_), free_handle); }, kDbBadHandle},
        {"ReplaceOrphan linked", [&] { return OsDbReplaceOrphan(uint16_t(r1_), uint16_t(r2_)); }, kDbNotOrphan},
        {"ReplaceOrphan bad record", [&] { return OsDbReplaceOrphan(free_handle, uint16_t(orphan_)); }, kDbBadHandle},
        {"ReplaceOrphan into header", [&] { return OsDbReplaceOrphan(uint16_t(db_), uint16_t(orphan_)); },
         kDbIsDatabase},
        {"ReplaceOrphan by itself", [&] { return OsDbReplaceOrphan(uint16_t(orphan_), uint16_t(orphan_)); },
         kDbBadHandle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot is taken again for each case, so a change is blamed on the case that made
        // it.
        const FsContent before = FsReadContent();
        const uint64_t writes = FakeFlashWriteCount();
        const uint32_t edition = g_fs.edition;
        EXPECT_EQ(c.call(), c.expected);
        // The write count also catches a write that leaves the content the same, which the digest
        // cannot show.
        EXPECT_EQ(FakeFlashWriteCount(), writes);
        EXPECT_EQ(FsContentDigest(FsReadContent()), FsContentDigest(before));
        EXPECT_EQ(g_fs.edition, edition);
        // Several cases pass orphan_ to a link, delete or replace call. If a refusal used it up,
        // later cases would get a bad handle instead of the error they expect.
        EXPECT_TRUE(FsIsValid(uint16_t(orphan_)));
    }
    ExpectConsistent();
}

TEST_F(DbApiTest, DatabasesByNameAndPattern) {
    EXPECT_EQ(OsDbGetHandle("mail"), db_);
    // OsDbGetHandle creates a database when no name matches, so this adds a third one instead of
    // failing.
    int16_t upper = OsDbGetHandle("Mail");
    EXPECT_NE(upper, db_) << "names are case-sensitive";
    EXPECT_EQ(OsDbFindNext(-1, "*"), db_) << "the oldest database first";
    std::vector<int16_t> all;
    // The listing starts at -1 and feeds each result back in as the next start, until a negative
    // code ends it.
    for (int16_t d = OsDbFindNext(-1, "*"); d >= 0; d = OsDbFindNext(d, "*")) all.push_back(d);
    EXPECT_EQ(all, (std::vector<int16_t>{db_, db2_, upper}));
    EXPECT_EQ(OsDbFindNext(-1, "M*"), upper);
    EXPECT_EQ(OsDbFindNext(-1, "*es"), db2_);
    // The search goes on after the start handle: "notes" does not find itself, and "Mail", the one
    // database after it, does not match.
    EXPECT_EQ(OsDbFindNext(db2_, "*es"), kDbNoMatch);
    EXPECT_STREQ(OsDbName(uint16_t(db2_)), "notes");
    EXPECT_EQ(OsDbName(uint16_t(r1_)), nullptr);
    EXPECT_EQ(OsDbName(0x2000), nullptr);
    // The name lies behind the 10-byte record header and 5 bytes of header data, hence 15.
    EXPECT_EQ(OsDbName(0), reinterpret_cast<const char*>(Header(0) + 15)) << "the root has a name nobody looks up";
    ExpectConsistent();
}

TEST_F(DbApiTest, NamesAtTheSizeLimits) {
    // The record of a name of 0xFFF9 characters would be 0xFFFF bytes long.
    std::string too_long(0xFFF9, 'n');
    EXPECT_EQ(OsDbGetHandle(too_long.c_str()), kDbBadSize);
    // One that no sector can hold.
    std::string no_room(0xFFF0, 'n');
    // With its terminator and the 5 bytes before it, this name makes 0xFFF6 bytes of data. The
    // 10-byte header brings that to 0x10000, two more than the 0xFFFE bytes a sector offers.
    EXPECT_EQ(OsDbGetHandle(no_room.c_str()), kDbNoRoom);
    // The longest that fits an empty sector.
    std::string longest(0xFFFE - 10 - 6, 'n');
    // The name has 0xFFEE characters: 10 bytes go to the record header and 6 to the five leading
    // bytes and the terminator, so the record fills the sector exactly.
    int16_t d = OsDbGetHandle(longest.c_str());
    ASSERT_GE(d, 0);
    EXPECT_EQ(OsDbGetHandle(longest.c_str()), d);
    EXPECT_EQ(OsDbFindNext(-1, longest.c_str()), d);
    ExpectConsistent();
}

TEST_F(DbApiTest, RecordsAddedReadAndSized) {
    EXPECT_EQ(Chain(db_), (std::vector<int16_t>{r1_, r2_}));
    EXPECT_EQ(RecordBytes(r2_), Fill(20, 2));
    // The second argument selects what is counted: 1 gives the data alone, 0 adds the 10-byte
    // header.
    EXPECT_EQ(OsDbRecSize(uint16_t(r2_), 1), 20);
    EXPECT_EQ(OsDbRecSize(uint16_t(r2_), 0), 30);
    // A database header's data is five bytes, then the name with its terminator: 5 + 4 + 1.
    EXPECT_EQ(OsDbRecSize(uint16_t(db_), 1), 5 + 5);
    EXPECT_EQ(OsDbSize(uint16_t(db_), 1), 30);
    // With 0 the database's own header record counts as well: 20 for it, 10 + 10 for r1_ and 20 +
    // 10 for r2_.
    EXPECT_EQ(OsDbSize(uint16_t(db_), 0), 20 + 20 + 30);
    EXPECT_EQ(OsDbNextRec(uint16_t(db_)), db2_) << "on a database header it is the next database";
    EXPECT_EQ(OsDbFirstRec(uint16_t(OsDbGetHandle("empty"))), kDbEnd);
    // Without data the new record stays erased at 0xFF, so each of its bits can still be cleared
    // by OsDbAndRec.
    int16_t blank = OsDbAddRec(db_, 6, nullptr);
    EXPECT_EQ(RecordBytes(blank), ByteVec(6, 0xFF));
    // The three calls only clear bits. Offsets 1 and 2 become 0F F0, then offset 1 becomes 0F & F0
    // = 00, and a null mask clears the byte at offset 5 completely.
    EXPECT_EQ(OsDbAndRec(uint16_t(blank), "\x0F\xF0", 2, 1), 0);
    EXPECT_EQ(OsDbAndRec(uint16_t(blank), "\xF0", 1, 1), 0);
    EXPECT_EQ(OsDbAndRec(uint16_t(blank), nullptr, 1, 5), 0);
    EXPECT_EQ(RecordBytes(blank), (ByteVec{0xFF, 0x00, 0xF0, 0xFF, 0xFF, 0x00}));
    // Offset 6 plus length 0 equals the record size and is allowed, while one byte at that offset
    // would be a bad range.
    EXPECT_EQ(OsDbAndRec(uint16_t(blank), nullptr, 0, 6), 0) << "an empty range at the end";
    int16_t empty = OsDbAddRec(db_, 0, nullptr);
    EXPECT_EQ(OsDbRecSize(uint16_t(empty), 1), 0);
    EXPECT_EQ(Chain(db_), (std::vector<int16_t>{r1_, r2_, blank, empty}));
    ExpectConsistent();
}

TEST_F(DbApiTest, OrphansAreLinkedReplacedAndDeleted) {
    EXPECT_TRUE(FsIsOrphan(Header(orphan_)));
    EXPECT_EQ(OsDbAddOrphan(uint16_t(db2_), uint16_t(orphan_)), 0);
    EXPECT_FALSE(FsIsOrphan(Header(orphan_)));
    EXPECT_EQ(Chain(db2_), (std::vector<int16_t>{r3_, orphan_}));

    // The new content is first stored as an orphan and then takes over the handle of r1_. The
    // orphan's own handle is freed, and the chain still names r1_ in its old place.
    int16_t staged = OsDbAddRec(-1, 5, "fresh");
    const uint32_t edition = g_fs.edition;
    EXPECT_EQ(OsDbReplaceOrphan(uint16_t(r1_), uint16_t(staged)), 0);
    EXPECT_EQ(RecordBytes(r1_), (ByteVec{'f', 'r', 'e', 's', 'h'}));
    EXPECT_FALSE(FsIsValid(uint16_t(staged)));
    EXPECT_EQ(Chain(db_), (std::vector<int16_t>{r1_, r2_}));
    // Moving the content over and dropping the orphan count as one change, so the edition goes up
    // once.
    EXPECT_EQ(g_fs.edition, edition + 1);

    // Deleting with -1 as the database is the mode for orphans; a linked record is refused there.
    int16_t lone = OsDbAddRec(-1, 3, "abc");
    EXPECT_EQ(OsDbDeleteRec(-1, uint16_t(lone)), 0);
    EXPECT_FALSE(FsIsValid(uint16_t(lone)));
    ExpectConsistent();
}

// Replacing works for a longer record (20 to 300 bytes), a shorter one and an orphan. Chains store
// handles, so neighbours must not notice that the data has moved.
TEST_F(DbApiTest, ReplaceKeepsTheHandleAndTheChainOrder) {
    int16_t r4 = Add(db_, Fill(5, 5));
    const uint32_t edition = g_fs.edition;
    EXPECT_EQ(OsDbReplaceRec(uint16_t(r2_), 300, Fill(300, 9).data()), 0);
    EXPECT_EQ(g_fs.edition, edition + 1);
    EXPECT_EQ(Chain(db_), (std::vector<int16_t>{r1_, r2_, r4}));
    EXPECT_EQ(RecordBytes(r2_), Fill(300, 9));
    EXPECT_EQ(OsDbReplaceRec(uint16_t(r4), 2, nullptr), 0);
    EXPECT_EQ(RecordBytes(r4), ByteVec(2, 0xFF));
    EXPECT_EQ(OsDbReplaceRec(uint16_t(orphan_), 1, "z"), 0) << "orphans can be replaced too";
    EXPECT_TRUE(FsIsOrphan(Header(orphan_)));
    ExpectConsistent();
}

TEST_F(DbApiTest, DeletingRecordsAndDatabases) {
    const uint32_t free_before = OsDbFreeSpace();
    EXPECT_EQ(OsDbDeleteRec(db_, uint16_t(r2_)), 0);
    EXPECT_EQ(Chain(db_), std::vector<int16_t>{r1_});
    // Deleted bytes count as free at once: 20 of data and 10 of header.
    EXPECT_EQ(OsDbFreeSpace(), free_before + 30);
    EXPECT_EQ(OsDbDelete("mail"), 0);
    EXPECT_FALSE(FsIsValid(uint16_t(db_)));
    EXPECT_FALSE(FsIsValid(uint16_t(r1_)));
    EXPECT_EQ(OsDbFindNext(-1, "*"), db2_);
    // Deleting the database frees its header record and the record still in it, r1_, at 20 bytes
    // each.
    EXPECT_EQ(OsDbFreeSpace(), free_before + 30 + 20 + 20);
    EXPECT_EQ(OsDbFreeRec(), int32_t(kFsHandles) - 4);  // root, notes, r3, orphan
    ExpectConsistent();
}

// An open file blocks the deletion of its database, and the refusal must come before anything is
// written. Closing the file lifts the block.
TEST_F(DbApiTest, DeleteWhileAFileIsOpenIsRefused) {
    int8_t slot = OsDbFileOpen(db_, 16);
    ASSERT_GE(slot, 0);
    const uint64_t writes = FakeFlashWriteCount();
    EXPECT_EQ(OsDbDelete("mail"), kDbFileOpen);
    EXPECT_EQ(FakeFlashWriteCount(), writes);
    EXPECT_TRUE(FsIsValid(uint16_t(db_)));
    EXPECT_EQ(OsDbFileClose(slot, 0), 0);
    EXPECT_EQ(OsDbDelete("mail"), 0);
}

TEST_F(DbApiTest, SpaceAndHandleQueries) {
    uint32_t handles = 0, slots = 0;
    OsDbMaxHandles(&handles, &slots);
    EXPECT_EQ(handles, kFsHandles);
    EXPECT_EQ(slots, 10u);
    // Seven handles are in use: the root, two databases, three linked records and the orphan.
    EXPECT_EQ(OsDbFreeRec(), int32_t(kFsHandles) - 7);
    DbFileSysInfoRecord info{};
    OsDbFileSysInfo(&info);
    EXPECT_EQ(info.area_base, Addr32(FakeFlashBottom()));
    EXPECT_EQ(info.sector_count, sectors_);
    EXPECT_EQ(info.sector_size, 0x10000u);
    EXPECT_EQ(info.reclaims, 0u);
    uint32_t largest = 0;
    // The expected size comes from the sector with the most reclaimable bytes. The spare is left
    // out because new records cannot use it.
    for (uint32_t i = 0; i < sectors_; ++i)
        if (i != g_fs.spare) largest = std::max(largest, g_fs.reclaimable[i]);
    // The argument decides what is taken off the largest room: 10 bytes, the size of a record
    // header, for 0 and 1, 14 for 2, and nothing for 7.
    EXPECT_EQ(OsDbMaxNewRecSize(0), int32_t(largest - 10));
    EXPECT_EQ(OsDbMaxNewRecSize(1), int32_t(largest - 10));
    EXPECT_EQ(OsDbMaxNewRecSize(2), int32_t(largest - 14));
    EXPECT_EQ(OsDbMaxNewRecSize(7), int32_t(largest));
    EXPECT_EQ(OsValidHandle(r1_, OsDbPointTable()), 1);
    EXPECT_EQ(OsValidHandle(0x1000, OsDbPointTable()), 0);
    // kFsHandles is one past the last handle. This case and -1 check both ends of the table.
    EXPECT_EQ(OsValidHandle(int16_t(kFsHandles), OsDbPointTable()), 0);
    EXPECT_EQ(OsValidHandle(-1, OsDbPointTable()), 0);
    EXPECT_EQ(OsValidHandle(r1_, nullptr), 0);
    // The table entry points at the record's data, not at its header.
    EXPECT_EQ(OsDbPointTable()[r1_], Addr32(Data(r1_)));
}

TEST_F(DbApiTest, FullFlashGivesNoRoomAndKeepsEverything) {
    std::vector<int16_t> added;
    // The loop ends on the first refusal, which must be for space and not for handles.
    for (;;) {
        int16_t h = OsDbAddRec(db_, 4000, Fill(4000, uint8_t(added.size())).data());
        if (h < 0) {
            EXPECT_EQ(h, kDbNoRoom);
            break;
        }
        added.push_back(h);
    }
    const FsContent before = FsReadContent();
    EXPECT_EQ(OsDbAddRec(db_, 4000, nullptr), kDbNoRoom);
    // A replacement writes the new copy while the old one still stands, so it needs room for all
    // 4000 bytes plus a header even though r1_ is already there.
    EXPECT_EQ(OsDbReplaceRec(uint16_t(r1_), 4000, nullptr), kDbNoRoom);
    EXPECT_EQ(FsContentDigest(FsReadContent()), FsContentDigest(before));
    EXPECT_EQ(RecordBytes(r1_), Fill(10, 1)) << "a failed copy forward leaves the old copy";
    EXPECT_GE(OsDbMaxNewRecSize(0), 0);
    EXPECT_LT(OsDbMaxNewRecSize(0), 4000);
    // Smaller records still find room.
    EXPECT_GE(OsDbAddRec(db_, 10, nullptr), 0);
    ExpectConsistent();
    // Mounting again reads the nearly full flash from scratch, so the state must hold without what
    // was in memory.
    Mount();
    ExpectConsistent(true);
}

TEST_F(DbApiTest, MaxNewRecSizeIsNeverNegative) {
    // The counters are overwritten by hand and no longer describe the flash. With 4 bytes left,
    // taking off 10 or 14 would go below zero, so the result is held at 0; argument 5 takes off
    // nothing and gives 4.
    for (uint32_t i = 0; i < sectors_; ++i) g_fs.reclaimable[i] = 4;
    EXPECT_EQ(OsDbMaxNewRecSize(0), 0);
    EXPECT_EQ(OsDbMaxNewRecSize(2), 0);
    EXPECT_EQ(OsDbMaxNewRecSize(5), 4);
}

TEST_F(DbApiTest, NoFreeHandle) {
    Start(6);
    int16_t db = OsDbGetHandle("many");
    int16_t h = 0;
    // Empty records cost a header each and no data, so the handles run out before the six sectors
    // are full.
    while ((h = OsDbAddRec(db, 0, nullptr)) >= 0) {}
    EXPECT_EQ(h, kDbNoHandle);
    EXPECT_EQ(OsDbFreeRec(), 0);
    EXPECT_EQ(OsDbGetHandle("another"), kDbNoHandle);
    // Databases, linked records and orphans draw on the same handles, so each kind fails alike, as
    // a returned code and not as a fatal error.
    EXPECT_EQ(OsDbAddRec(-1, 1, nullptr), kDbNoHandle);
    EXPECT_EQ(g_fake_kernel.fatal_count, 0);
    ExpectConsistent();
}

TEST_F(DbApiTest, EditionAndTestPointPerCall) {
    // The cases run in order and build on each other: the first creates the "new" database that
    // the last deletes. A refused OsDbAddRec still passes the test point, so the point does not
    // depend on success.
    struct Case {
        const char* what;
        std::function<void()> call;
        bool test_point;
    } cases[] = {
        {"GetHandle", [] { OsDbGetHandle("new"); }, false},
        {"AddRec", [&] { OsDbAddRec(db_, 1, "a"); }, true},
        {"AddRec error", [&] { OsDbAddRec(0, 1, "a"); }, true},
        {"AndRec", [&] { OsDbAndRec(uint16_t(r1_), "\x01", 1, 0); }, false},
        {"ReplaceRec", [&] { OsDbReplaceRec(uint16_t(r1_), 3, "abc"); }, true},
        {"DeleteRec", [&] { OsDbDeleteRec(db2_, uint16_t(r3_)); }, true},
        {"Secure", [] { OsDbSecure(); }, true},
        {"FreeSpace", [] { OsDbFreeSpace(); }, false},
        {"CleanOneSector", [] { OsDbCleanOneSector(); }, false},
        {"Delete", [] { OsDbDelete("new"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t points = TestPoints();
        const uint32_t edition = g_fs.edition;
        c.call();
        EXPECT_EQ(TestPoints(), points + (c.test_point ? 1 : 0));
        // This is an upper bound: one call raises the edition at most once, and calls that change
        // nothing may leave it alone.
        EXPECT_LE(g_fs.edition, edition + 1);
    }
    ExpectConsistent();
}

TEST_F(DbApiTest, SecureWipesDeletedDataAndKeepsLiveData) {
    int16_t gone = Add(db_, Fill(50, 0x33));
    // The addresses are taken while the handles are valid. Once the records are deleted, the old
    // bytes can be reached only through these pointers.
    const uint8_t* gone_data = Data(gone);
    const uint8_t* db2_name = reinterpret_cast<const uint8_t*>(OsDbName(uint16_t(db2_)));
    ASSERT_EQ(OsDbDeleteRec(db_, uint16_t(gone)), 0);
    ASSERT_EQ(OsDbDelete("notes"), 0);
    // Despite its name this belongs to "notes", not to the gone record: five bytes before the name
    // is the start of that database header's data.
    const uint8_t* gone_header_data = db2_name - 5;
    OsDbSecure();
    EXPECT_EQ(ByteVec(gone_data, gone_data + 50), ByteVec(50, 0));
    EXPECT_EQ(ByteVec(db2_name, db2_name + 6), ByteVec(6, 0)) << "a deleted database loses its name";
    EXPECT_EQ(gone_header_data[0], 1) << "and keeps its marker byte";
    EXPECT_EQ(RecordBytes(r1_), Fill(10, 1));
    EXPECT_STREQ(OsDbName(uint16_t(db_)), "mail");
    // A second pass must recognise wiped records and leave them alone, or each call would write to
    // the flash again.
    const uint64_t writes = FakeFlashWriteCount();
    OsDbSecure();
    EXPECT_EQ(FakeFlashWriteCount(), writes) << "nothing left to wipe";
    ExpectConsistent();
}

}  // namespace
