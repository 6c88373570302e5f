// The chain indexes: appends go after the cached last record and names are
// found through the name table, so every way a chain changes between two
// appends must leave them right or make them walk again. Each case changes
// the chains between appends in a way that a stale entry would get wrong
// (a handle freed and given to a record of another chain, a record moved,
// a database deleted and made again under its old handle); then both
// databases get a record and each must land at the end of its own chain.
// FsCheckConsistency compares the indexes with the chains as well.
#include <functional>
#include <map>
#include <random>

#include "tests/os/storage/storage_fixture.h"

namespace {

using ByteVec = std::vector<uint8_t>;

class ChainIndexTest : public StorageTest {
protected:
    int16_t Db(const char* name) { return OsDbGetHandle(name); }
    int16_t Last(const char* name) { return Chain(Db(name)).back(); }
    // Another task deletes a's last record; its handle goes to the next
    // record made, which make() returns.
    int16_t HandOnLastOfA(const std::function<int16_t()>& make) {
        const int16_t last = Last("a");
        g_fake_kernel.current_task = 2;
        EXPECT_EQ(OsDbDeleteRec(Db("a"), uint16_t(last)), 0);
        g_fs.handle_cursor = uint16_t(last);
        const int16_t h = make();
        g_fake_kernel.current_task = 1;
        EXPECT_EQ(h, last) << "the freed handle is given again";
        return h;
    }
};

TEST_F(ChainIndexTest, AppendsLandAtTheEndOfTheirOwnChainWhateverChangedBetween) {
    struct Case {
        const char* what;
        uint32_t sectors;
        std::function<void()> between;
    } cases[] = {
        {"nothing", 4, [] {}},
        {"a's last record deleted by another task, its handle given to a record of b", 4,
         [this] { HandOnLastOfA([&] { return Add(Db("b"), Fill(7, 3)); }); }},
        {"a's last record deleted, its handle given to a new database", 4,
         [this] {
             HandOnLastOfA([&] { return Db("c"); });
             Add(Db("c"), Fill(5, 4));
         }},
        {"a's last record deleted, its handle given to an orphan that b links later", 4,
         [this] {
             const int16_t o = HandOnLastOfA([] { return OsDbAddRec(-1, 6, "orphan"); });
             EXPECT_EQ(OsDbAddOrphan(uint16_t(Db("b")), uint16_t(o)), 0);
         }},
        {"every record of a deleted", 4,
         [this] {
             for (int16_t r : Chain(Db("a"))) EXPECT_EQ(OsDbDeleteRec(Db("a"), uint16_t(r)), 0);
         }},
        {"database a deleted and made again under its old handle", 4,
         [this] {
             const int16_t a = Db("a");
             EXPECT_EQ(OsDbDelete("a"), 0);
             EXPECT_EQ(OsDbDelete("a"), kDbNoSuchName);
             g_fs.handle_cursor = uint16_t(a);
             EXPECT_EQ(Db("a"), a);
             Add(a, Fill(9, 5));
         }},
        {"database b deleted while a database after it in the root's chain stays", 4,
         [this] {
             Db("c");
             EXPECT_EQ(OsDbDelete("b"), 0);
             Add(Db("b"), Fill(4, 6));
         }},
        {"a's last records added and deleted until their predecessor is copied forward", 4,
         [this] {
             const int16_t a = Db("a");
             const int16_t pred = Last("a");
             const uint32_t before = g_fs.table[pred];
             for (int k = 0; k < 3; ++k) EXPECT_EQ(OsDbDeleteRec(a, uint16_t(Add(a, Fill(8, uint8_t(k))))), 0);
             EXPECT_NE(g_fs.table[pred], before) << "the link pair ran out";
         }},
        {"a's last record replaced", 4, [this] { EXPECT_EQ(OsDbReplaceRec(uint16_t(Last("a")), 3, "new"), 0); }},
        {"a mount", 4, [this] { Mount(); }},
        {"a reclaim that moves a's records", 4,
         [this] {
             // Sector 1 holds a, b and the most deleted bytes; the others are
             // filled, so the next record that does not fit reclaims sector 1.
             const int16_t filler = Db("filler");
             std::vector<int16_t> gone;
             for (int i = 0; i < 40; ++i) gone.push_back(Add(filler, Fill(1000, 9)));
             for (int16_t h : gone) EXPECT_EQ(OsDbDeleteRec(filler, uint16_t(h)), 0);
             FillTheRest(filler);
             const int16_t last = Last("a");
             const uint32_t before = g_fs.table[last];
             EXPECT_GE(Add(filler, Fill(2000, 1)), 0);
             EXPECT_NE(g_fs.table[last], before);
         }},
        {"a compaction", 6,
         [this] {
             // Full, with a little deleted everywhere: a record that no sector
             // can take alone needs compaction (handheld builds).
             const int16_t filler = Db("filler");
             FillTheRest(filler);
             const std::vector<int16_t> all = Chain(filler);
             for (size_t i = 0; i < all.size(); i += 6) EXPECT_EQ(OsDbDeleteRec(filler, uint16_t(all[i])), 0);
             const uint32_t reclaims = g_fs.reclaim_count;
             const int16_t big = OsDbAddRec(filler, 30000, nullptr);
             if (kFsKeepsFreeTails) {
                 EXPECT_GE(big, 0);
                 EXPECT_GE(g_fs.reclaim_count, reclaims + 3) << "three sectors reclaimed, then the emptied one";
             }
         }},
        {"a byte-stream file that appends a record and its trim deletes it", 4,
         [this] {
             const int8_t slot = OsDbFileOpen(Db("a"), 10);
             const size_t records = Chain(Db("a")).size();
             uint8_t byte;
             EXPECT_EQ(OsDbFileSeek(slot, uint32_t(OsDbSize(uint16_t(Db("a")), 1))), 0);
             EXPECT_EQ(OsDbFileRead(slot, &byte, 1), 0);
             EXPECT_EQ(Chain(Db("a")).size(), records + 1);
             EXPECT_EQ(OsDbFileClose(slot, 1), 0);
             EXPECT_EQ(Chain(Db("a")).size(), records);
         }},
        {"a byte-stream file that takes back the records of a failed seek", 3,
         [this] {
             // Room for one more 40000-byte record but not for two.
             Add(Db("filler"), Fill(40000, 2));
             const int8_t slot = OsDbFileOpen(Db("a"), 40000);
             const size_t records = Chain(Db("a")).size();
             EXPECT_EQ(OsDbFileSeek(slot, 80000), kDbNoRoom);
             EXPECT_EQ(Chain(Db("a")).size(), records);
             EXPECT_EQ(OsDbFileClose(slot, 0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.sectors);
        for (int i = 0; i < 3; ++i) Add(Db("a"), Fill(10 + i, uint8_t(i)));
        Add(Db("b"), Fill(12, 7));
        c.between();
        if (HasFatalFailure()) return;
        const std::vector<int16_t> a = Chain(Db("a")), b = Chain(Db("b"));
        std::vector<int16_t> want_a = a, want_b = b;
        want_a.push_back(Add(Db("a"), Fill(10, 0x55)));
        want_b.push_back(Add(Db("b"), Fill(11, 0x66)));
        ASSERT_GE(want_a.back(), 0);
        ASSERT_GE(want_b.back(), 0);
        EXPECT_EQ(Chain(Db("a")), want_a);
        EXPECT_EQ(Chain(Db("b")), want_b);
        ExpectConsistent();
        Mount();
        ExpectConsistent(true);
        EXPECT_EQ(Chain(Db("a")), want_a);
        EXPECT_EQ(Chain(Db("b")), want_b);
    }
}

// Databases made, found and deleted at random against a plain map: every
// name finds its own database and a deleted name none, through many reuses
// of the name table's slots and of the handles.
TEST_F(ChainIndexTest, NamesFindTheirDatabaseThroughManyCreatesAndDeletes) {
    std::mt19937 rng(5);
    std::map<std::string, int16_t> model;
    for (int op = 0; op < 6000; ++op) {
        const std::string name = "n" + std::to_string(rng() % 700);
        auto it = model.find(name);
        if (rng() % 3 == 0) {
            ASSERT_EQ(OsDbDelete(name.c_str()), it == model.end() ? kDbNoSuchName : 0) << name;
            if (it != model.end()) model.erase(it);
        } else {
            const int16_t h = OsDbGetHandle(name.c_str());
            ASSERT_GE(h, 0);
            if (it != model.end()) ASSERT_EQ(h, it->second) << name;
            else model[name] = h;
        }
        if (op % 1000 == 999) {
            ExpectConsistent();
            Mount();
        }
    }
    for (const auto& [name, h] : model) EXPECT_EQ(FsFindByName(name.c_str()), h) << name;
    EXPECT_EQ(FsFindByName("n700"), -1);
    ExpectConsistent();
}

}  // namespace
