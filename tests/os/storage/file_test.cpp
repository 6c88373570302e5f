// Byte-stream files: slots and their errors, chunking, staging and commit,
// trim, seeks, reads at the end, changes made by other tasks, and the
// release of a task's files when it ends.
#include <random>

#include "tests/os/storage/storage_fixture.h"

namespace {

using ByteVec = std::vector<uint8_t>;

// Each test opens files on databases and then checks the records beneath them, so it sees both the
// byte stream and how that stream is cut into records.
class FileTest : public StorageTest {
protected:
    int16_t db_ = 0;
    // The sector count has to be set before the base SetUp runs.
    void SetUp() override {
        sectors_ = 8;
        StorageTest::SetUp();
        db_ = OsDbGetHandle("file");
    }
    // Data sizes in chain order, without the 10-byte headers.
    std::vector<uint32_t> RecordSizes(int16_t db) {
        std::vector<uint32_t> out;
        for (int16_t r : Chain(db)) out.push_back(uint32_t(OsDbRecSize(uint16_t(r), 1)));
        return out;
    }
    // Joins the records as they stand in flash. It does not go through the file calls, so bytes
    // that are still staged do not appear.
    ByteVec Content(int16_t db) {
        ByteVec out;
        for (int16_t r : Chain(db)) {
            ByteVec b = RecordBytes(r);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    // Through the record applications read.
    void Info(int8_t slot, uint32_t* position, uint32_t* length) {
        DbFileInfoRecord rec{};
        // A failed assertion leaves this helper but not the test that called it, and the two
        // outputs then stay unset.
        ASSERT_EQ(OsDbFileInfo(slot, &rec), 1);
        *position = rec.position;
        *length = rec.length;
        // This ties the helper to files opened on db_; a slot on another database fails here.
        EXPECT_EQ(rec.database, uint16_t(db_));
    }
    // Copies of handle h in the area whose live bit is clear.
    int DeadCopies(uint16_t h) {
        int n = 0;
        for (uint32_t i = 0; i < sectors_; ++i) {
            // Records start two bytes into the sector.
            const uint8_t* p = FsSectorBase(i) + 2;
            // The walk stops where no whole 10-byte header fits, or at a header that is not valid
            // or has the erased length 0xFFFF.
            while (p + 10 <= FsSectorEnd(i) && (FsRecFlags(p) & kFlagValid) && FsRecLength(p) != 0xFFFF) {
                if (FsRecHandle(p) == h && !(FsRecFlags(p) & kFlagLive)) ++n;
                // The step covers the whole record, so p always lands on a header.
                p += FsRecBytes(p);
            }
        }
        return n;
    }
};

TEST_F(FileTest, SlotErrors) {
    int16_t other = OsDbGetHandle("other");
    int16_t rec = OsDbAddRec(other, 4, "abcd");
    EXPECT_EQ(OsDbFileOpen(0, 10), kDbRootRefused);
    EXPECT_EQ(OsDbFileOpen(0x1000, 10), kDbBadHandle);
    EXPECT_EQ(OsDbFileOpen(rec, 10), kDbNotDatabase);
    EXPECT_EQ(OsDbFileOpen(db_, 0), kDbBadSize);
    EXPECT_EQ(OsDbFileOpen(db_, 0xFFFF), kDbBadSize);
    // Chunk sizes run from 1 to 0xFFFE. Opening appends no record, so the largest one is accepted
    // here without any room being needed.
    int8_t slot = OsDbFileOpen(db_, 0xFFFE);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(OsDbFileOpen(db_, 10), kDbFileOpen);
    std::vector<int8_t> slots{slot};
    // A database can be open only once, so each of the nine other slots needs a database of its
    // own.
    for (int i = 1; i < 10; ++i) slots.push_back(OsDbFileOpen(OsDbGetHandle(("f" + std::to_string(i)).c_str()), 10));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(slots[i], i);
    EXPECT_EQ(OsDbFileOpen(OsDbGetHandle("eleventh"), 10), kDbNoFileSlot);
    for (int8_t s : slots) EXPECT_EQ(OsDbFileClose(s, 0), 0);

    uint8_t buf[4];
    uint8_t info[10];
    memset(info, 0xAB, sizeof info);
    // These are the first slot past the ten, a negative one and the largest int8_t.
    for (int8_t bad : {int8_t(10), int8_t(-1), int8_t(127)}) {
        EXPECT_EQ(OsDbFileClose(bad, 0), kDbBadSlot);
        EXPECT_EQ(OsDbFileWrite(bad, "x", 1), kDbBadSlot);
        EXPECT_EQ(OsDbFileRead(bad, buf, 1), kDbBadSlot);
        EXPECT_EQ(OsDbFileSeek(bad, 0), kDbBadSlot);
        // OsDbFileInfo answers 0 for failure and 1 for success instead of returning an error code.
        EXPECT_EQ(OsDbFileInfo(bad, info), 0);
    }
    // Slot 3 is in range and was closed above, so the code differs from that of a slot that does
    // not exist.
    EXPECT_EQ(OsDbFileClose(3, 0), kDbSlotClosed);
    EXPECT_EQ(OsDbFileWrite(3, "x", 1), kDbSlotClosed);
    EXPECT_EQ(OsDbFileRead(3, buf, 1), kDbSlotClosed);
    EXPECT_EQ(OsDbFileSeek(3, 0), kDbSlotClosed);
    EXPECT_EQ(OsDbFileInfo(3, info), 0);
    EXPECT_EQ(ByteVec(info, info + 10), ByteVec(10, 0xAB)) << "a closed slot's info writes nothing";
}

// A file grows by whole records of the chunk size: 250 bytes at 100 take three records. Closing
// with trim cuts the last to the 50 bytes used; without trim it keeps all 100.
TEST_F(FileTest, WritesGrowTheFileInChunksAndTrimCutsTheLast) {
    struct Case {
        bool trim;
        std::vector<uint32_t> sizes;
    } cases[] = {{true, {100, 100, 50}}, {false, {100, 100, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trim);
        int16_t db = OsDbGetHandle(c.trim ? "trimmed" : "untrimmed");
        int8_t slot = OsDbFileOpen(db, 100);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(OsDbFileWrite(slot, Fill(250, 3).data(), 250), 0);
        ASSERT_EQ(OsDbFileClose(slot, c.trim), 0);
        EXPECT_EQ(RecordSizes(db), c.sizes);
        // After reopening, the length is the sum of the record sizes, so the untrimmed file
        // reports 300 bytes, the last 50 of them erased.
        slot = OsDbFileOpen(db, 100);
        uint32_t position, length;
        uint8_t rec[10];
        ASSERT_EQ(OsDbFileInfo(slot, rec), 1);
        // The raw info record holds the position in its first four bytes and the length in the
        // next four.
        position = LoadU32(rec);
        length = LoadU32(rec + 4);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(length, c.trim ? 250u : 300u);
        ByteVec back(length);
        // The request is larger than the buffer, so this relies on the read stopping at the file's
        // length.
        EXPECT_EQ(OsDbFileRead(slot, back.data(), 1000), int32_t(length));
        ByteVec expected = Fill(250, 3);
        expected.resize(length, 0xFF);
        EXPECT_EQ(back, expected);
        EXPECT_EQ(OsDbFileClose(slot, 0), 0);
    }
    ExpectConsistent();
}

TEST_F(FileTest, SmallWritesIntoOneRecordRewriteItOnceAtTheCommit) {
    const int16_t record = Add(db_, Fill(100, 1));
    const uint8_t* before = Data(record);
    // The dead copies are counted from zero, so the later count of one belongs to the commit
    // alone.
    ASSERT_EQ(DeadCopies(uint16_t(record)), 0);

    int8_t slot = OsDbFileOpen(db_, 100);
    ASSERT_EQ(OsDbFileSeek(slot, 40), 0);
    ASSERT_EQ(OsDbFileWrite(slot, "0123456789", 10), 0);
    ASSERT_EQ(OsDbFileWrite(slot, "abcdefghij", 10), 0);
    // An unchanged data address shows that the record has not been rewritten yet.
    EXPECT_EQ(Data(record), before) << "both writes are still staged";
    EXPECT_EQ(DeadCopies(uint16_t(record)), 0);
    // A read sees the staged bytes, and commits them first.
    ASSERT_EQ(OsDbFileSeek(slot, 38), 0);
    // The read covers bytes 38 to 61: two old bytes, the twenty staged at 40 to 59, and two old
    // bytes again.
    uint8_t got[24];
    ASSERT_EQ(OsDbFileRead(slot, got, 24), 24);
    ByteVec expected = Fill(100, 1);
    memcpy(expected.data() + 40, "0123456789abcdefghij", 20);
    EXPECT_EQ(ByteVec(got, got + 24), ByteVec(expected.begin() + 38, expected.begin() + 62));
    EXPECT_EQ(DeadCopies(uint16_t(record)), 1) << "one rewrite for both writes";
    ASSERT_EQ(OsDbFileClose(slot, 0), 0);
    EXPECT_EQ(Content(db_), expected);
    // The rewrite keeps the record's handle, so the chain is unchanged.
    EXPECT_EQ(Chain(db_), std::vector<int16_t>{record});
    ExpectConsistent();
}

TEST_F(FileTest, ReadAtTheEndAppendsARecordThatTrimRemoves) {
    int8_t slot = OsDbFileOpen(db_, 10);
    ASSERT_EQ(OsDbFileWrite(slot, Fill(10, 1).data(), 10), 0);
    // The position equals the length, which is just past the only record. The next read adds a
    // record for it, but those bytes do not count towards the length.
    ASSERT_EQ(OsDbFileSeek(slot, 10), 0);
    uint8_t b;
    EXPECT_EQ(OsDbFileRead(slot, &b, 0), 0);
    EXPECT_EQ(RecordSizes(db_), (std::vector<uint32_t>{10, 10})) << "the position needs a record to hold it";
    EXPECT_EQ(OsDbFileRead(slot, &b, 1), 0) << "nothing to read at the end";
    ASSERT_EQ(OsDbFileClose(slot, 1), 0);
    EXPECT_EQ(RecordSizes(db_), std::vector<uint32_t>{10});
}

TEST_F(FileTest, SeekPastTheEndExtendsTheFileWithErasedBytes) {
    // Position 200 needs four records of 64 bytes, since three reach only 192. The gap after
    // "head" stays erased, and the trim at the end cuts the fourth record to 12 bytes.
    int8_t slot = OsDbFileOpen(db_, 64);
    ASSERT_EQ(OsDbFileWrite(slot, "head", 4), 0);
    ASSERT_EQ(OsDbFileSeek(slot, 200), 0);
    uint32_t position, length;
    Info(slot, &position, &length);
    EXPECT_EQ(position, 200u);
    EXPECT_EQ(length, 200u);
    ASSERT_EQ(OsDbFileWrite(slot, "tail", 4), 0);
    ASSERT_EQ(OsDbFileSeek(slot, 0), 0);
    ByteVec back(300);
    EXPECT_EQ(OsDbFileRead(slot, back.data(), 300), 204);
    back.resize(204);
    ByteVec expected(204, 0xFF);
    memcpy(expected.data(), "head", 4);
    memcpy(expected.data() + 200, "tail", 4);
    EXPECT_EQ(back, expected);
    ASSERT_EQ(OsDbFileClose(slot, 1), 0);
    EXPECT_EQ(Content(db_), expected);
}

TEST_F(FileTest, SeekTheFlashCannotHoldFailsAndAppendsNothing) {
    // Three sectors: the spare, one holding the root and the first 40000-byte
    // record with 25481 bytes left, and an empty one.
    Start(3);
    db_ = OsDbGetHandle("file");
    Add(db_, Fill(40000, 1));
    int8_t slot = OsDbFileOpen(db_, 40000);
    // Of the first sector's 65534 bytes, 23 go to the root, 20 to the header of "file" and 40010
    // to the record, which leaves 25481. The empty sector adds 0xFFFE, 91015 in all.
    ASSERT_EQ(OsDbFreeSpace(), 25481u + 0xFFFEu);
    const FsContent before = FsReadContent();
    // This position would take more than 53000 further records, so it is refused for handles
    // before space is considered.
    EXPECT_EQ(OsDbFileSeek(slot, 0x7FFFFFFF), kDbNoHandle);
    EXPECT_EQ(OsDbFileSeek(slot, 160000), kDbNoRoom) << "four more records are more than the free space";
    EXPECT_EQ(FsContentDigest(FsReadContent()), FsContentDigest(before));
    // Two more records pass that check, but only one finds room: the one
    // appended is taken back.
    EXPECT_EQ(OsDbFileSeek(slot, 80000), kDbNoRoom);
    // The two records needed 80020 of the 91015 free bytes, but the empty sector holds one of
    // 40010 and neither remainder holds the other. The chain must be back to its single record.
    EXPECT_EQ(RecordSizes(db_), std::vector<uint32_t>{40000});
    uint32_t position, length;
    Info(slot, &position, &length);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(length, 40000u);
    EXPECT_EQ(OsDbFileClose(slot, 0), 0);
    EXPECT_EQ(RecordSizes(db_), std::vector<uint32_t>{40000});
    Mount();
    ExpectConsistent(true);
}

TEST_F(FileTest, WriteArgumentsAreChecked) {
    int8_t slot = OsDbFileOpen(db_, 16);
    // A null pointer is an error only when there are bytes to copy; with a count of 0 it is
    // accepted.
    EXPECT_EQ(OsDbFileWrite(slot, nullptr, 5), kDbNullName);
    EXPECT_EQ(OsDbFileWrite(slot, nullptr, 0), 0);
    uint8_t b;
    EXPECT_EQ(OsDbFileRead(slot, nullptr, 0), 0);
    ASSERT_EQ(OsDbFileWrite(slot, "abc", 3), 0);
    ASSERT_EQ(OsDbFileSeek(slot, 0), 0);
    EXPECT_EQ(OsDbFileRead(slot, nullptr, 1), kDbNullName);
    // The refused read did not move the position, so the first byte is still next.
    EXPECT_EQ(OsDbFileRead(slot, &b, 1), 1);
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(OsDbFileClose(slot, 1), 0);
}

TEST_F(FileTest, RandomWritesSeeksAndReadsMatchAPlainByteArray) {
    for (uint32_t chunk : {1u, 7u, 100u, 256u, 4096u}) {
        SCOPED_TRACE(chunk);
        Start(8);
        db_ = OsDbGetHandle("file");
        // Seeding with the chunk size makes each round repeatable, so a failing step number can be
        // reached again.
        std::mt19937 rng(chunk);
        ByteVec model;
        uint32_t position = 0;
        int8_t slot = OsDbFileOpen(db_, chunk);
        ASSERT_GE(slot, 0);
        // With a chunk of 1 each byte takes a record and a handle of its own, so that round stays
        // smaller.
        const uint32_t limit = chunk == 1 ? 1500 : 6000;
        for (int step = 0; step < 120; ++step) {
            const int kind = int(rng() % 3);
            if (kind == 0) {
                // Targets reach up to 199 bytes past the end, so some seeks extend the file. The
                // model then grows with 0xFF, as the erased records do.
                uint32_t p = rng() % (uint32_t(model.size()) + 200);
                if (p > limit) p = limit;
                ASSERT_EQ(OsDbFileSeek(slot, p), 0) << step;
                if (p > model.size()) model.resize(p, 0xFF);
                position = p;
            } else if (kind == 1) {
                uint32_t n = 1 + rng() % 700;
                // A skipped write changes neither side, so the checks at the end of the step are
                // skipped as well.
                if (position + n > limit) continue;
                ByteVec data(n);
                for (auto& b : data) b = uint8_t(rng());
                ASSERT_EQ(OsDbFileWrite(slot, data.data(), n), 0) << step;
                if (position + n > model.size()) model.resize(position + n, 0xFF);
                memcpy(model.data() + position, data.data(), n);
                position += n;
            } else {
                uint32_t n = rng() % 800;
                // The extra byte keeps the buffer from being empty when n is 0.
                ByteVec got(n + 1);
                int32_t r = OsDbFileRead(slot, got.data(), n);
                // A read stops at the end of the file and gives 0 when the position is already
                // there.
                uint32_t expect = position < model.size() ? std::min<uint32_t>(n, uint32_t(model.size()) - position) : 0;
                ASSERT_EQ(r, int32_t(expect)) << step;
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + expect, model.begin() + position)) << step;
                position += expect;
            }
            uint32_t p, l;
            Info(slot, &p, &l);
            ASSERT_EQ(p, position) << step;
            ASSERT_EQ(l, uint32_t(model.size())) << step;
        }
        // Trimming removes the unused end of the last record, so the stored bytes can be compared
        // with the model directly.
        ASSERT_EQ(OsDbFileClose(slot, 1), 0);
        EXPECT_EQ(Content(db_), model);
        for (uint32_t size : RecordSizes(db_)) EXPECT_LE(size, chunk);
        ExpectConsistent();
    }
}

TEST_F(FileTest, ChangesByAnotherTaskAreSeenByAnOpenFile) {
    for (int i = 0; i < 3; ++i) Add(db_, Fill(10, uint8_t(i * 10)));
    g_fake_kernel.current_task = 1;
    int8_t slot = OsDbFileOpen(db_, 10);
    uint8_t got[10];
    ASSERT_EQ(OsDbFileRead(slot, got, 5), 5);
    // Task 2 deletes the record the file is reading and replaces the next.
    g_fake_kernel.current_task = 2;
    // The handles are kept because the first two records are about to be deleted and replaced, and
    // the second handle is used again further down.
    std::vector<int16_t> chain = Chain(db_);
    ASSERT_EQ(OsDbDeleteRec(db_, uint16_t(chain[0])), 0);
    ASSERT_EQ(OsDbReplaceRec(uint16_t(chain[1]), 4, "WXYZ"), 0);
    g_fake_kernel.current_task = 1;
    // The file now holds "WXYZ" and the third record: position 5 is in the third.
    ASSERT_EQ(OsDbFileRead(slot, got, 10), 9);
    // The file is now 4 + 10 = 14 bytes long, so 9 bytes remain from position 5, which is offset 1
    // of the third record.
    ByteVec expected = Fill(10, 20);
    EXPECT_EQ(ByteVec(got, got + 9), ByteVec(expected.begin() + 1, expected.end()));

    // A staged write whose record another task deletes is dropped, not
    // written over whatever record takes its handle.
    ASSERT_EQ(OsDbFileSeek(slot, 1), 0);
    // The byte stays staged for the record "WXYZ", whose handle is chain[1].
    ASSERT_EQ(OsDbFileWrite(slot, "q", 1), 0);
    g_fake_kernel.current_task = 2;
    ASSERT_EQ(OsDbDeleteRec(db_, uint16_t(chain[1])), 0);
    int16_t elsewhere = OsDbGetHandle("elsewhere");
    // The cursor is set after "elsewhere" exists; otherwise that database's own header would take
    // the freed handle. The new record has the same length as the old one, so its size does not
    // give the change away.
    g_fs.handle_cursor = uint16_t(chain[1]);
    int16_t newcomer = OsDbAddRec(elsewhere, 4, "keep");
    ASSERT_EQ(newcomer, chain[1]) << "the deleted record's handle is given to another record";
    g_fake_kernel.current_task = 1;
    ASSERT_EQ(OsDbFileClose(slot, 0), 0);
    EXPECT_EQ(RecordBytes(newcomer), (ByteVec{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(Content(db_), Fill(10, 20));
    Mount();
    ExpectConsistent(true);
}

TEST_F(FileTest, FilesOfAnEndingTaskAreClosedWithTheirStagedWrites) {
    // The file belongs to the task that is current when it is opened. Two tasks open one each, so
    // the clean-up of task 4 can be told apart from closing everything.
    g_fake_kernel.current_task = 4;
    int8_t slot = OsDbFileOpen(db_, 50);
    ASSERT_EQ(OsDbFileWrite(slot, "staged", 6), 0);
    g_fake_kernel.current_task = 5;
    int8_t other = OsDbFileOpen(OsDbGetHandle("other"), 50);
    ASSERT_GE(other, 0);
    OsStorageTaskEnded(4);
    uint8_t rec[10];
    EXPECT_EQ(OsDbFileInfo(slot, rec), 0) << "the slot is free";
    EXPECT_EQ(OsDbFileInfo(other, rec), 1) << "another task's file stays open";
    ByteVec content = Content(db_);
    // The file is closed without trimming: the record keeps its full 50 bytes, with the six
    // written ones in front.
    ASSERT_EQ(content.size(), 50u);
    EXPECT_EQ(ByteVec(content.begin(), content.begin() + 6), (ByteVec{'s', 't', 'a', 'g', 'e', 'd'}));
    EXPECT_EQ(OsDbDelete("file"), 0) << "the database is free again";
    EXPECT_EQ(OsDbFileClose(other, 0), 0);
    Mount();
    ExpectConsistent(true);
}

TEST_F(FileTest, FailedWriteKeepsPositionAndLength) {
    int8_t slot = OsDbFileOpen(db_, 1000);
    ASSERT_EQ(OsDbFileWrite(slot, "abc", 3), 0);
    // Nearly fill the flash, then write more than fits.
    int16_t filler = OsDbGetHandle("filler");
    // Each filler record takes 4010 bytes with its header. An empty sector holds sixteen and has
    // 1374 bytes over, so some space remains, but not enough for the 20000 bytes written next.
    while (OsDbAddRec(filler, 4000, nullptr) >= 0) {}
    ByteVec big(20000, 0x11);
    int32_t rc = OsDbFileWrite(slot, big.data(), uint32_t(big.size()));
    EXPECT_EQ(rc, kDbNoRoom);
    uint32_t position, length;
    Info(slot, &position, &length);
    // The write fails as a whole: the position stays behind "abc" instead of stopping where the
    // space ran out.
    EXPECT_EQ(position, 3u);
    EXPECT_EQ(length, 3u);
    // Position 3 plus this count would wrap to 2 in 32 bits. It has to be refused before any
    // copying, since the buffer holds only 20000 bytes.
    EXPECT_EQ(OsDbFileWrite(slot, big.data(), 0xFFFFFFFFu), kDbBadSize) << "position + count past 4 GB";
    ExpectConsistent();
}

}  // namespace
