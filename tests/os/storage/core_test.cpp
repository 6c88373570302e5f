// The file system core: the on-flash format byte for byte, link pairs and
// copy forward, handle allocation, reclaim, relocatable sources, name
// matching and the bounded flash write.
#include <chrono>

#include "tests/os/storage/storage_fixture.h"

namespace {

using ByteVec = std::vector<uint8_t>;

// Turns pairs of hex digits into bytes and stops at the first text that is not one. %n stores how
// many characters were consumed, leading blanks included, and does not add to the result of
// sscanf, so 1 means that a byte was read.
ByteVec Hex(const char* text) {
    ByteVec out;
    unsigned v;
    int n;
    while (sscanf(text, " %2x%n", &v, &n) == 1) {
        out.push_back(uint8_t(v));
        text += n;
    }
    return out;
}

// Uses the storage fixture unchanged. The golden test relies on its starting state, in which
// sector 1 holds the root and takes the first records.
class CoreTest : public StorageTest {};

TEST_F(CoreTest, GoldenBytesOfAScriptedSequence) {
    int16_t db = OsDbGetHandle("ab");
    ASSERT_EQ(db, 1);
    ASSERT_EQ(OsDbAddRec(db, 3, "xyz"), 2);
    FakeFlashRecord(true);
    ASSERT_EQ(OsDbAddRec(db, 1, "Q"), 3);
    FakeFlashRecord(false);
    ASSERT_EQ(OsDbDeleteRec(db, 2), 0);
    ASSERT_EQ(OsDbReplaceRec(3, 2, "RS"), 0);

    // Numbers are stored low byte first. A record is a 10-byte header (length, flags, handle, two
    // link words, one more byte) followed by its data, so the root's 0D 00 announces 13 data
    // bytes. In 'ab' the first link is the pair 00 00, 03 00: its first word held 2 until record 2
    // was deleted and was then zeroed, and the second word took over with 3.
    const ByteVec expected = Hex(
        "00 00"
        " 0D 00 72 00 00 FF FF FF FF 0A  01 01 00 FF FF 01 02 00 00 0D 00 00 00"  // root, first database 1
        " 08 00 72 01 00 FF FF FF FF 0A  01 00 00 03 00 61 62 00"                 // 'ab', first record 3
        " 03 00 12 02 00 03 00 FF FF 0A  78 79 7A"                                // deleted, next 3
        " 01 00 12 03 00 FF FF FF FF 0A  51"                                      // old copy of 3, deleted
        " 02 00 32 03 00 FF FF FF FF 0A  52 53");                                 // new copy of 3
    ByteVec actual(Sector(1), Sector(1) + expected.size());
    EXPECT_EQ(actual, expected);
    for (uint32_t i = uint32_t(expected.size()); i < 0x10000; ++i) ASSERT_EQ(Sector(1)[i], 0xFF) << i;
    for (uint32_t s : {0u, 2u, 3u}) EXPECT_TRUE(SimFlashIsBlank(Sector(s), 0x10000)) << s;
    EXPECT_EQ(g_fs.edition, 2u);  // the delete freed a handle, the replace moved a record

    // The order of the writes of one added record: header fields, data,
    // the link that makes it reachable, and last its orphan bit.
    struct Write {
        // Record 3 starts at 56, after 2 + 23 + 18 + 13 bytes. Its length, last header byte, flags
        // and handle go to 56, 65, 58 and 59, and its data to 66. Offset 48 is the next link of
        // record 2, five bytes into the header at 43. The flags at 58 come once more at the end,
        // so a write stopped earlier leaves the record marked as an orphan.
        uint32_t offset, length;
    } order[] = {{56, 2}, {65, 1}, {58, 1}, {59, 2}, {66, 1}, {48, 2}, {58, 1}};
    ASSERT_EQ(FakeFlashLog().size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(FakeFlashLog()[i].offset, 0x10000 + order[i].offset) << i;
        EXPECT_EQ(FakeFlashLog()[i].length, order[i].length) << i;
    }
    ExpectConsistent();
}

// The first word counts unless it is 0, and then the second does; two zeros mean the end, just as
// 0xFFFF does. A link can thus be set to 5 and later changed to 7 by zeroing the first word and
// programming the second, without an erase.
TEST(LinkPair, ValueOfTheTwoWords) {
    struct Case {
        uint16_t first, second, value;
    } cases[] = {
        {0xFFFF, 0xFFFF, 0xFFFF}, {5, 0xFFFF, 5}, {0, 7, 7}, {0, 0, 0xFFFF}, {0, 0xFFFF, 0xFFFF}, {9, 7, 9},
    };
    for (const Case& c : cases) {
        uint8_t pair[4];
        StoreU16(pair, c.first);
        StoreU16(pair + 2, c.second);
        EXPECT_EQ(FsLinkValue(pair), c.value) << c.first << "," << c.second;
    }
}

TEST_F(CoreTest, NextLinkChangesTwiceInPlaceThenCopiesForward) {
    int16_t db = OsDbGetHandle("d");
    int16_t a = Add(db, Fill(20, 1));
    int16_t b = Add(db, Fill(5, 2));
    int16_t c = Add(db, Fill(5, 3));
    // a -> b -> c. Unlinking b changes a's next link (first change was the
    // append of b); deleting c and re-adding changes it again.
    uint8_t* a_header = Header(a);
    const uint32_t edition = g_fs.edition;
    ASSERT_EQ(OsDbDeleteRec(db, b), 0);  // a.next: b -> c, second word used
    EXPECT_EQ(Header(a), a_header);
    ASSERT_EQ(OsDbDeleteRec(db, c), 0);  // a.next: c -> end, both words used: copy forward
    EXPECT_NE(Header(a), a_header);
    // a_header still points at the old copy, whose bytes stay in flash with the live bit cleared,
    // while Header(a) finds the new copy under the same handle.
    EXPECT_FALSE(FsRecFlags(a_header) & kFlagLive);
    EXPECT_EQ(FsRecHandle(Header(a)), uint16_t(a));
    EXPECT_EQ(RecordBytes(a), Fill(20, 1));
    EXPECT_EQ(FsNext(Header(a)), kLinkEnd);
    EXPECT_FALSE(FsIsOrphan(Header(a)));
    EXPECT_EQ(Chain(db), std::vector<int16_t>{a});
    EXPECT_GT(g_fs.edition, edition);
    ExpectConsistent();
}

TEST_F(CoreTest, DatabaseHeaderCopiedForwardKeepsItsNextLinkAndName) {
    int16_t d1 = OsDbGetHandle("first");
    int16_t d2 = OsDbGetHandle("second");
    uint8_t* h1 = Header(d1);
    int16_t r1 = Add(d1, Fill(4, 1));     // first link: end -> r1 (first word)
    int16_t r2 = Add(d1, Fill(4, 2));     // (r1's next link)
    ASSERT_EQ(OsDbDeleteRec(d1, r1), 0);  // first link: r1 -> r2 (second word)
    EXPECT_EQ(Header(d1), h1);
    ASSERT_EQ(OsDbDeleteRec(d1, r2), 0);  // r2 -> end: both words used, new copy
    EXPECT_NE(Header(d1), h1);
    EXPECT_FALSE(FsRecFlags(h1) & kFlagLive);
    EXPECT_EQ(OsDbFirstRec(uint16_t(d1)), kDbEnd);
    // The new copy must have a usable first link again, so a record is added before the name and
    // the next link are checked.
    r2 = Add(d1, Fill(4, 3));
    EXPECT_STREQ(OsDbName(uint16_t(d1)), "first");
    EXPECT_EQ(FsNext(Header(d1)), uint16_t(d2));
    EXPECT_EQ(Chain(d1), std::vector<int16_t>{r2});
    EXPECT_EQ(OsDbFindNext(-1, "*"), d1);
    EXPECT_EQ(OsDbFindNext(d1, "*"), d2);
    ExpectConsistent();
}

TEST_F(CoreTest, DeleteRaisesReclaimableAndLeavesTheBytes) {
    int16_t db = OsDbGetHandle("d");
    int16_t r = Add(db, Fill(100, 9));
    const uint8_t* data = Data(r);
    const uint32_t sector = FsSectorOf(data);
    const uint32_t before = g_fs.reclaimable[sector];
    ASSERT_EQ(OsDbDeleteRec(db, r), 0);
    // The record gives back its 100 data bytes and its 10-byte header.
    EXPECT_EQ(g_fs.reclaimable[sector], before + 110);
    EXPECT_EQ(Fill(100, 9), ByteVec(data, data + 100));
    EXPECT_FALSE(OsValidHandle(r, OsDbPointTable()));
    ExpectConsistent();
}

TEST_F(CoreTest, HandleSearchWrapsAndRestsOnTheHandleItGave) {
    int16_t db = OsDbGetHandle("d");
    // Starting two handles below the top makes the third record wrap round to the low handles.
    g_fs.handle_cursor = uint16_t(kFsHandles - 2);
    int16_t a = Add(db, Fill(1, 1));
    int16_t b = Add(db, Fill(1, 1));
    int16_t c = Add(db, Fill(1, 1));
    EXPECT_EQ(a, int16_t(kFsHandles - 2));
    EXPECT_EQ(b, int16_t(kFsHandles - 1));
    EXPECT_EQ(c, 2);  // 0 is the root, 1 the database
    // The cursor rests on the handle it gave: freed again, it is given again.
    ASSERT_EQ(OsDbDeleteRec(db, c), 0);
    EXPECT_EQ(Add(db, Fill(1, 1)), 2);
    // Handle 2 is in use now, so the search that starts there moves on to 3.
    EXPECT_EQ(Add(db, Fill(1, 1)), 3);
}

// A star matches any run of characters, even an empty one, a question mark is an ordinary
// character, case matters and the whole name must be used up. For "a*c" against "abcbc" the first
// c is not the end of the name, so the matcher has to let the star grow and try the later one.
TEST(NameMatch, Patterns) {
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"A*", "A", 1},      {"*x", "abx", 1},   {"a", "A", 0},       {"", "", 1},          {"", "a", 0},
        {"*", "", 1},        {"*", "anything", 1}, {"a*b*c", "aXbYc", 1}, {"a*b", "ab", 1}, {"a*b", "a", 0},
        {"**", "x", 1},      {"a*c", "abcbd", 0}, {"a*c", "abcbc", 1}, {"*ab", "aab", 1},  {"ab", "abc", 0},
        {"abc", "ab", 0},    {"?", "a", 0},      {"*.db", "mail.db", 1}, {"Mail*", "mail", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FsNameMatch(c.pattern, c.name, 0xFFFF), c.match) << c.pattern << " / " << c.name;
    // The name ends at its bound even without a NUL.
    EXPECT_EQ(FsNameMatch("ab", "abcdef", 2), 1);
    EXPECT_EQ(FsNameMatch("abc", "abcdef", 2), 0);
}

TEST(NameMatch, ManyStarsAgainstALongNameTakeLinearTime) {
    // The name has no b, so the pattern must fail, and a matcher that tried every way to share the
    // 4000 letters among the stars would have to go through them all first.
    std::string name(4000, 'a');
    std::string pattern;
    for (int i = 0; i < 30; ++i) pattern += "a*";
    pattern += "b";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FsNameMatch(pattern.c_str(), name.c_str(), 0xFFFF), 0);
    // Shortest-first recursion over 30 stars would not finish at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

class ReclaimTest : public StorageTest {};

TEST_F(ReclaimTest, SpareRotatesAndTheReclaimedSectorBecomesTheSpare) {
    int16_t db = OsDbGetHandle("d");
    std::vector<int16_t> first = FillCurrent(db, 1000);
    const uint32_t full = g_fs.current;
    // Every second record goes, which leaves live records between deleted ones, so the reclaim has
    // to move each live one by itself.
    for (size_t i = 0; i < first.size(); i += 2) ASSERT_EQ(OsDbDeleteRec(db, first[i]), 0);
    // The two erased sectors take new records first...
    for (int k = 0; k < 2; ++k) {
        // This record no longer fits in the current sector and opens the next erased one, which
        // FillCurrent then fills up.
        Add(db, Fill(1000, 1));
        FillCurrent(db, 1000);
    }
    EXPECT_EQ(g_fs.reclaim_count, 0u);
    // ...then only the half-deleted sector has room to give: it is
    // reclaimed into the spare and becomes the spare itself.
    const uint32_t spare = g_fs.spare;
    const uint32_t edition = g_fs.edition;
    Add(db, Fill(1000, 2));
    EXPECT_EQ(g_fs.reclaim_count, 1u);
    EXPECT_EQ(g_fs.spare, full);
    EXPECT_EQ(g_fs.current, spare);
    EXPECT_TRUE(SimFlashIsBlank(Sector(full), 0x10000));
    // A sector in use begins with a zero word, whereas an erased one would read 0xFFFF here.
    EXPECT_EQ(LoadU16(Sector(spare)), 0);
    EXPECT_EQ(g_fs.edition, edition + 1) << "one call raises the edition by one however many records moved";
    for (size_t i = 1; i < first.size(); i += 2) {
        EXPECT_EQ(FsSectorOf(Data(first[i])), spare);
        // Each record was filled from its own index, so a mix-up of two records during the move
        // would show.
        EXPECT_EQ(RecordBytes(first[i]), Fill(1000, uint8_t(i))) << i;
    }
    ExpectConsistent();
}

TEST_F(ReclaimTest, SectorWithoutDeletedBytesGoesOnInItsFreeTail) {
    int16_t db = OsDbGetHandle("d");
    for (int i = 0; i < 5; ++i) Add(db, Fill(100, 1));
    const uint32_t s = g_fs.current;
    uint8_t* wp = g_fs.write_ptr;
    // The sector is made non-current by hand, as if writing had moved on. The choice goes round
    // the sector count and steps over the spare, which must not become the current sector.
    g_fs.current = (s + 1) % sectors_ == g_fs.spare ? (s + 2) % sectors_ : (s + 1) % sectors_;
    const uint64_t writes = FakeFlashWriteCount();
    FsReclaimSector(s, nullptr);
    // The call counts as a reclaim even when it only goes back to the free tail.
    EXPECT_EQ(g_fs.reclaim_count, 1u);
    if (kFsKeepsFreeTails) {
        EXPECT_EQ(g_fs.current, s);
        EXPECT_EQ(g_fs.write_ptr, wp);
        EXPECT_EQ(FakeFlashWriteCount(), writes) << "nothing is copied or erased";
    } else {
        EXPECT_EQ(g_fs.spare, s) << "the pager builds always copy";
        EXPECT_GT(FakeFlashWriteCount(), writes);
    }
    ExpectConsistent();
}

TEST_F(ReclaimTest, SourceInsideAMovedRecordFollowsTheRecord) {
    enum Op { kAddRec, kReplaceRec, kGetHandle };
    for (Op op : {kAddRec, kReplaceRec, kGetHandle}) {
        SCOPED_TRACE(op);
        Start(4);
        int16_t db = OsDbGetHandle("d");
        ByteVec payload = Fill(500, 77);
        // The twelve bytes include the closing NUL, so the same flash bytes serve as record data
        // in two cases and as a database name in the third.
        memcpy(payload.data(), "source-name", 12);
        int16_t x = Add(db, payload);
        int16_t target = Add(db, Fill(30, 5));
        std::vector<int16_t> filler = FillCurrent(db, 1000);
        const uint32_t s = g_fs.current;
        // Deleting the filler makes this sector the one worth reclaiming, while x and target stay
        // alive in it. FillTheRest then uses up the other room, so the next write has to reclaim.
        for (int16_t h : filler) ASSERT_EQ(OsDbDeleteRec(db, h), 0);
        FillTheRest(db);
        ASSERT_EQ(FsSectorOf(Data(x)), s);
        const uint32_t reclaims = g_fs.reclaim_count;
        // A plain pointer into flash. The reclaim moves x and erases the bytes this points at, so
        // the call under test must find the source again at its new place.
        const uint8_t* source = Data(x);
        int16_t result = 0;
        if (op == kAddRec) result = OsDbAddRec(db, 500, source);
        if (op == kReplaceRec) result = int16_t(OsDbReplaceRec(uint16_t(target), 500, source));
        if (op == kGetHandle) result = OsDbGetHandle(reinterpret_cast<const char*>(source));
        ASSERT_GE(result, 0);
        EXPECT_GT(g_fs.reclaim_count, reclaims) << "the write made room by reclaiming the source's sector";
        EXPECT_NE(FsSectorOf(Data(x)), s);
        if (op == kAddRec) {
            EXPECT_EQ(RecordBytes(result), payload);
        } else if (op == kReplaceRec) {
            EXPECT_EQ(RecordBytes(target), payload);
        } else {
            EXPECT_STREQ(OsDbName(uint16_t(result)), "source-name");
        }
        ExpectConsistent();
    }
}

TEST_F(CoreTest, FlashWriteOutsideTheAreaIsFatalAndWritesNothing) {
    uint8_t b[4] = {0, 0, 0, 0};
    // The area has four sectors of 0x10000 bytes. The second case starts two bytes before its end
    // and so runs two bytes past it, and the third starts one byte too early. The unchanged write
    // count shows that the range is checked before flash is touched.
    struct Case {
        const char* what;
        uint8_t* at;
        uint32_t length;
    } cases[] = {
        {"longer than a sector", Sector(1), 0x10001},
        {"past the end of the area", Sector(3) + 0xFFFE, 4},
        {"below the area", Sector(0) - 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fatal = g_fake_kernel.fatal_count;
        const uint64_t writes = FakeFlashWriteCount();
        EXPECT_FALSE(FsFlashWrite(c.at, b, c.length));
        EXPECT_EQ(g_fake_kernel.fatal_count, fatal + 1);
        EXPECT_EQ(g_fake_kernel.last_fatal_text, "Catastrophic Assertion Failure");
        EXPECT_EQ(FakeFlashWriteCount(), writes);
    }
}

TEST_F(CoreTest, FlashWriteTriesThreeTimes) {
    uint8_t zero = 0;
    // Two failures are made good by the third try, so nothing fatal is reported. Three use up all
    // the tries, and the byte keeps its erased value.
    FakeFlashFailPrograms(2);
    EXPECT_TRUE(FsFlashWrite(Sector(2) + 100, &zero, 1));
    EXPECT_EQ(Sector(2)[100], 0);
    EXPECT_EQ(g_fake_kernel.fatal_count, 0);
    FakeFlashFailPrograms(3);
    EXPECT_FALSE(FsFlashWrite(Sector(2) + 101, &zero, 1));
    EXPECT_EQ(Sector(2)[101], 0xFF);
    EXPECT_EQ(g_fake_kernel.fatal_count, 1);
    // An erase gets no second try: one failure is already fatal.
    FakeFlashFailErases(1);
    EXPECT_FALSE(FsFlashErase(Sector(2)));
    EXPECT_EQ(g_fake_kernel.fatal_count, 2);
}

}  // namespace
