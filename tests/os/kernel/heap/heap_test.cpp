// The device heap's edge cases: bad pointers and sizes, merging and
// absorbing, reallocation in place and by moving, the low-memory notice,
// corruption reports, statistics, dump and the object helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "heap_fakes.h"

namespace {

// Each test runs on a fresh area that SetUp hands to OsHeapInit, and reads the result through the
// global g_device_heap and the records in g_fakes. Block sizes in headers count 4-byte words. A
// request grows by its 12-byte header and is rounded up to 16, so 100 bytes become 112, or 28
// words.
class HeapTest : public ::testing::Test {
protected:
    static constexpr uint32_t kArea = 4096;
    // The area the heap makes of kArea bytes at a 16-byte boundary: it starts
    // 4 bytes in, so that the first data address is aligned, and holds whole
    // 16-byte grains.
    static uint32_t AreaBytes() { return uint32_t(g_device_heap.end - g_device_heap.start); }

    void SetUp() override {
        ResetHeapFakes();
        area_ = static_cast<uint8_t*>(aligned_alloc(16, kArea));
        // The fill keeps the heap from relying on zeroed memory: a header or link it forgets to
        // write reads as 0xDD bytes.
        memset(area_, 0xDD, kArea);
        OsHeapInit(area_, kArea);
    }
    void TearDown() override { free(area_); }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. A failed allocation is reported here, but the null still reaches
    // the caller.
    static void* Alloc(size_t size) {
        void* p = OsHeapAlloc(size);
        EXPECT_NE(p, nullptr) << "allocation of " << size;
        return p;
    }
    // The single fatal error raised since the last call, as "text/id/number".
    static std::string TakeFatal() {
        std::string r;
        // Several errors are joined with "; ", so a comparison with one expected text also fails
        // when the same error was raised twice. Clearing the list afterwards makes each call cover
        // only what happened since the one before.
        for (const FatalErrorRecord& f : g_fakes.fatals)
            r += (r.empty() ? "" : "; ") + std::string(f.text) + "/" + std::to_string(f.text_id) + "/" +
                 std::to_string(f.device_error);
        g_fakes.fatals.clear();
        return r;
    }
    // Takes every free block (largest first) so that nothing is left.
    static void Exhaust() {
        while (uint32_t largest = OsGetMaxAllocSize()) ASSERT_NE(OsHeapAlloc(largest), nullptr);
    }

    uint8_t* area_ = nullptr;
};

const std::string kInvalidPointer = "Freeing invalid pointer/58/41";
const std::string kCorrupted = "Heap Corrupted/58/40";

TEST_F(HeapTest, ZeroSizeGivesValidDistinctBlocks) {
    void* a = Alloc(0);
    void* b = Alloc(0);
    EXPECT_NE(a, b);
    EXPECT_EQ(HeaderOf(b)->size, 4u);  // the header alone, in one 16-byte grain
    EXPECT_EQ(HeaderOf(a)->state, kHeapBlockInUse);
    OsHeapFree(a);
    OsHeapFree(b);
    EXPECT_EQ(TakeFatal(), "");
    // Both grains must come back, although a is freed while b is still in use behind it and has no
    // block before it.
    EXPECT_EQ(OsMemoryRemaining(), AreaBytes());
}

// Every block is aligned as malloc's are on this host, so that a pointer, a
// double, a 64-bit value or a long double may live in any of them. The sizes
// 1 to 300 come in several orders, with frees and reallocations between
// them, so that blocks start wherever carving, merging and absorbing leave
// them; the stores are checked by UBSan in the sanitizer build.
TEST_F(HeapTest, EveryBlockIsAlignedForAnyType) {
    constexpr uint32_t kBig = 64 * 1024;
    auto* big = static_cast<uint8_t*>(aligned_alloc(16, kBig));
    std::vector<uint32_t> ascending(300);
    for (uint32_t i = 0; i < 300; ++i) ascending[i] = i + 1;
    std::vector<std::vector<uint32_t>> orders = {ascending, {ascending.rbegin(), ascending.rend()}};
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::vector<uint32_t> shuffled = ascending;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
        orders.push_back(shuffled);
    }
    struct Widest {
        long double wide;
        double real;
        void* pointer;
        uint64_t word;
    };
    // Stores the widest type the requested size can hold, never more, so the stores stay inside
    // the request and do not disturb the next header.
    auto use = [](void* p, uint32_t size) {
        ASSERT_NE(p, nullptr) << size;
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u) << "size " << size;
        if (size >= sizeof(Widest)) {
            auto* w = new (p) Widest{1.0L, 2.0, p, 3};
            EXPECT_EQ(w->word, 3u);
        } else if (size >= sizeof(long double)) {
            *static_cast<long double*>(p) = 4.0L;
        } else if (size >= sizeof(double)) {
            *static_cast<double*>(p) = 5.0;
        }
    };
    for (size_t o = 0; o < orders.size(); ++o) {
        SCOPED_TRACE(o);
        // Starting the heap anew drops all blocks of the previous order, which is why the live
        // ones are never freed one by one.
        OsHeapInit(big, kBig);
        std::vector<std::pair<void*, uint32_t>> live;
        for (size_t i = 0; i < orders[o].size(); ++i) {
            const uint32_t size = orders[o][i];
            void* p = OsHeapAlloc(size);
            use(p, size);
            live.push_back({p, size});
            if (i % 3 == 2) {  // a hole for the next ones to be carved from
                // Frees the block allocated just before the newest one. At i = 2 in ascending
                // order that is the 2-byte request, lying between two blocks still in use.
                OsHeapFree(live[live.size() - 2].first);
                live.erase(live.end() - 2);
            }
            if (i % 5 == 4) {
                // Binds to the entry itself, so the grown size and the possibly moved pointer are
                // kept for later rounds. At i = 4 four blocks are live and 4 % 4 picks the first:
                // in ascending order it grows from 1 to 8 bytes, and 8 + 12 = 20 needs a second
                // grain.
                auto& [q, q_size] = live[i % live.size()];
                q_size += 7;
                q = OsHeapRealloc(q, q_size);
                use(q, q_size);
            }
        }
        for (uint32_t align : {32u, 64u}) use(OsHeapAllocAligned(40, align), 40);
        EXPECT_EQ(TakeFatal(), "");
        EXPECT_EQ(HeapStructureError(), "");
    }
    // g_device_heap still refers to this buffer until the next OsHeapInit, so no heap call may
    // follow here.
    free(big);
}

TEST_F(HeapTest, BadPointersToFreeAreRefusedAndChangeNothing) {
    struct Case {
        const char* name;
        // Builds the bad pointer from the three blocks. It may allocate and free to do so, but
        // must not raise an error itself.
        std::function<void*(uint8_t* a, uint8_t* b, uint8_t* c)> pointer;
    };
    const Case cases[] = {
        {"below the area", [this](uint8_t*, uint8_t*, uint8_t*) { return area_ - 64; }},
        {"first header", [this](uint8_t*, uint8_t*, uint8_t*) { return area_; }},
        {"at the end", [this](uint8_t*, uint8_t*, uint8_t*) { return area_ + kArea + kHeapHeaderBytes; }},
        {"far away", [](uint8_t*, uint8_t*, uint8_t*) { return reinterpret_cast<void*>(uintptr_t(0x1234)); }},
        {"misaligned", [](uint8_t* a, uint8_t*, uint8_t*) { return a + 1; }},
        {"interior", [](uint8_t* a, uint8_t*, uint8_t*) { return a + 4; }},
        {"deep interior", [](uint8_t*, uint8_t*, uint8_t* c) { return c + 40; }},
        {"already free", [](uint8_t*, uint8_t* b, uint8_t*) {
             OsHeapFree(b);
             return b;
         }},
        {"merged into the block before", [](uint8_t* a, uint8_t* b, uint8_t*) {
             OsHeapFree(a);
             OsHeapFree(b);
             return b;
         }},
        {"absorbed fragment", [](uint8_t*, uint8_t*, uint8_t*) {
             auto* small = static_cast<uint8_t*>(OsHeapAlloc(4));
             OsHeapAlloc(100);
             OsHeapFree(small);  // too small for a list: the block before takes it
             return small;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OsHeapInit(area_, kArea);
        auto* a = static_cast<uint8_t*>(Alloc(100));
        auto* b = static_cast<uint8_t*>(Alloc(100));
        auto* c3 = static_cast<uint8_t*>(Alloc(200));
        // Closes off the 200-byte block from the free rest. In the absorbed fragment case it is
        // also the block directly before the fragment, so it is the one that grows.
        Alloc(100);
        void* bad = c.pointer(a, b, c3);
        ASSERT_EQ(TakeFatal(), "");
        // Taken after the bad pointer was made, so the frees a case does on purpose belong to the
        // state that must stay unchanged.
        const uint32_t remaining = OsMemoryRemaining();
        const std::vector<uint32_t> blocks = HeapBlocks();
        OsHeapFree(bad);
        EXPECT_EQ(TakeFatal(), kInvalidPointer);
        EXPECT_EQ(HeapStructureError(), "");
        EXPECT_EQ(OsMemoryRemaining(), remaining);
        EXPECT_EQ(HeapBlocks(), blocks);
    }
}

// The two errors divide by address: a pointer inside the area that is aligned like block data but
// has no block in use there counts as corruption, while one outside or misaligned is an invalid
// pointer. OsHeapFree differs, as it reports an already freed block as an invalid pointer.
TEST_F(HeapTest, BadPointersToReallocAreRefusedAndChangeNothing) {
    auto* a = static_cast<uint8_t*>(Alloc(100));
    auto* b = static_cast<uint8_t*>(Alloc(100));
    Alloc(100);
    OsHeapFree(b);
    const uint32_t remaining = OsMemoryRemaining();
    struct Case {
        void* pointer;
        std::string fatal;
    } cases[] = {
        {b, kCorrupted},  // a freed block
        {a + 16, kCorrupted},  // aligned as a block's data, but inside one
        {area_ + kArea + 64, kInvalidPointer},
        {a + 2, kInvalidPointer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsHeapRealloc(c.pointer, 50), nullptr);
        EXPECT_EQ(TakeFatal(), c.fatal);
        EXPECT_EQ(OsMemoryRemaining(), remaining);
        EXPECT_EQ(HeapStructureError(), "");
    }
}

TEST_F(HeapTest, HugeSizesAreRefusedWithoutWrapping) {
    auto* keep = static_cast<uint8_t*>(Alloc(64));
    memset(keep, 0x5A, 64);
    const uint32_t remaining = OsMemoryRemaining();
    // 0xFFFFFFF1 and above wrap to a tiny request in 32-bit arithmetic.
    const uint32_t sizes[] = {kArea - 8, kArea, 0x7FFFFFFFu, 0xFFFFFFF1u, 0xFFFFFFFCu, 0xFFFFFFFFu};
    // The smallest size, 4088, needs 4100 bytes with its header and so exceeds the 4080 of the
    // area. At the other end 0xFFFFFFFC + 12 would be 8 in 32 bits, which a small block could
    // satisfy.
    for (uint32_t size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(OsHeapAlloc(size), nullptr);
        EXPECT_EQ(OsHeapAllocAligned(size, 16), nullptr);
        // The same block serves for all sizes, since a refused reallocation must leave it
        // allocated with its contents intact.
        EXPECT_EQ(OsHeapRealloc(keep, size), nullptr);
        EXPECT_EQ(TakeFatal(), "");
        EXPECT_EQ(OsMemoryRemaining(), remaining);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(keep[i], 0x5A);
    }
}

TEST_F(HeapTest, NoFreeBlockLeftGivesZeroAndNull) {
    Exhaust();
    EXPECT_EQ(OsGetMaxAllocSize(), 0u);
    EXPECT_EQ(OsMemoryRemaining(), 0u);
    // Even a request for 0 bytes needs a grain for its header, so it has to fail here. Running out
    // of memory is no fatal error.
    EXPECT_EQ(OsHeapAlloc(0), nullptr);
    EXPECT_EQ(TakeFatal(), "");
}

TEST_F(HeapTest, SmallFreedBlockIsAbsorbedByTheBlockBefore) {
    void* a = Alloc(100);
    void* small = Alloc(3);
    // Separates the small block from the free rest behind it. Without this, freeing it could merge
    // it forwards and the block before would not have to take it.
    Alloc(100);
    const uint32_t a_words = HeaderOf(a)->size;
    const uint32_t small_words = HeaderOf(small)->size;
    const uint32_t remaining = OsMemoryRemaining();
    OsHeapFree(small);
    EXPECT_EQ(TakeFatal(), "");
    // The 16 bytes do not count as free while they belong to a block in use: a grows from 28 to 32
    // words and the remaining memory stays the same.
    EXPECT_EQ(OsMemoryRemaining(), remaining);
    EXPECT_EQ(HeaderOf(a)->size, a_words + small_words);
    EXPECT_EQ(HeapStructureError(), "");
    OsHeapFree(a);  // and returns with the block that took it
    // All 128 bytes return at once, 112 of a and 16 it had absorbed, so no memory is lost for
    // good.
    EXPECT_EQ(OsMemoryRemaining(), remaining + (a_words + small_words) * 4);
}

// The first block is a single grain, too small for a list, yet no block before it could absorb it.
// It must therefore count as free memory by itself and later merge with its neighbour.
TEST_F(HeapTest, FirstBlockOfTheAreaReturnsWhenFreed) {
    void* first = Alloc(0);
    void* second = Alloc(100);
    const uint32_t remaining = OsMemoryRemaining();
    OsHeapFree(first);
    EXPECT_EQ(OsMemoryRemaining(), remaining + HeaderOf(first)->size * 4);
    OsHeapFree(second);
    EXPECT_EQ(OsMemoryRemaining(), AreaBytes());
    EXPECT_EQ(HeapBlocks().size(), 1u);
}

TEST_F(HeapTest, FreeMergesWithBothNeighbours) {
    void* a = Alloc(100);
    void* b = Alloc(100);
    void* c = Alloc(100);
    Alloc(100);
    OsHeapFree(a);
    OsHeapFree(c);
    // Five blocks at this point: a, b, c, the last 100-byte one and the free rest. Freeing a and c
    // merges nothing, because b and the last block are in use.
    const size_t blocks = HeapBlocks().size();
    OsHeapFree(b);
    // Three blocks become one, which leaves 5 - 2 = 3. The merged block starts at a's header, so
    // that is where its state is read.
    EXPECT_EQ(HeapBlocks().size(), blocks - 2);
    EXPECT_EQ(HeaderOf(a)->state, kHeapBlockFree);
    EXPECT_EQ(HeapStructureError(), "");
}

TEST_F(HeapTest, ShrinkingWithAFreeBlockBeforeMovesTheDataDown) {
    void* a = Alloc(200);
    auto* b = static_cast<uint8_t*>(Alloc(200));
    Alloc(40);
    // Each byte has a different value, so a copy that is off by some bytes shows up in the check
    // below.
    for (int i = 0; i < 200; ++i) b[i] = uint8_t(i);
    OsHeapFree(a);
    auto* moved = static_cast<uint8_t*>(OsHeapRealloc(b, 100));
    // Shrinking to 100 bytes needs 112, and the 224 free bytes in front of b are enough, so the
    // result is a's old address. This means a caller must use the returned pointer even when it
    // asks for less.
    EXPECT_EQ(moved, a);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(moved[i], uint8_t(i));
    EXPECT_EQ(HeapStructureError(), "");
}

TEST_F(HeapTest, GrowingUsesTheFreeBlockBehindInPlace) {
    auto* a = static_cast<uint8_t*>(Alloc(100));
    void* b = Alloc(300);
    Alloc(40);
    memset(a, 7, 100);
    OsHeapFree(b);
    // A task other than the one that allocated the block, to show that reallocation in place
    // records the new owner as well.
    g_fakes.current_task = 9;
    // 350 bytes need 368 with header and rounding. The 112 of a and the 320 of b together give
    // 432, so the block can grow without moving.
    EXPECT_EQ(OsHeapRealloc(a, 350), a);
    EXPECT_EQ(HeaderOf(a)->owner, 9);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 7);
    EXPECT_EQ(HeapStructureError(), "");
}

TEST_F(HeapTest, GrowingWithoutRoomMovesToANewBlock) {
    auto* a = static_cast<uint8_t*>(Alloc(100));
    // Sits directly behind a and stays in use, so growth in place is impossible.
    Alloc(40);
    memset(a, 3, 100);
    auto* grown = static_cast<uint8_t*>(OsHeapRealloc(a, 1000));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, a);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], 3);
    // The header can still be read after the move because a is the first block of the area and the
    // block behind it is in use, so nothing has merged over it.
    EXPECT_EQ(HeaderOf(a)->state, kHeapBlockFree);
    EXPECT_EQ(HeapStructureError(), "");
}

TEST_F(HeapTest, FailedGrowingLeavesTheOldBlockUnchanged) {
    auto* a = static_cast<uint8_t*>(Alloc(100));
    memset(a, 0x42, 100);
    Exhaust();
    // A copy, not a reference, because the comparison below needs the values from before the
    // failed call.
    const HeapBlockHeader before = *HeaderOf(a);
    EXPECT_EQ(OsHeapRealloc(a, 200), nullptr);
    EXPECT_EQ(TakeFatal(), "");
    EXPECT_EQ(HeaderOf(a)->size, before.size);
    EXPECT_EQ(HeaderOf(a)->state, kHeapBlockInUse);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0x42);
    // The block must still be a proper one that can be freed without an error.
    OsHeapFree(a);
    EXPECT_EQ(TakeFatal(), "");
}

TEST_F(HeapTest, AFittingBlockDeepInALongListIsFound) {
    // Blocks of 128 to 135 words share one list. Twenty blocks of 128 words
    // are freed after one of 132, so the fitting one lies behind them all,
    // and no bigger block is left anywhere.
    std::vector<uint8_t> big(16384 + 16);
    // Skips up to 15 bytes to reach a 16-byte boundary, which is what the 16 extra bytes are for.
    // An address ending in 8 moves by 8, and the outer % 16 turns a step of 16 into 0 when the
    // address is aligned already.
    OsHeapInit(big.data() + (16 - reinterpret_cast<uintptr_t>(big.data()) % 16) % 16, 16384);
    // 132 words are 528 bytes. Taking off the header gives a request of 516, which fills exactly
    // 33 grains, so no rounding changes the block's size.
    void* fitting = Alloc(132 * 4 - kHeapHeaderBytes);
    // The empty blocks here and in the loop stay in use and keep the freed ones apart. Without
    // them the frees would merge into larger blocks that belong to other lists.
    Alloc(0);
    std::vector<void*> small;
    for (int i = 0; i < 20; ++i) {
        small.push_back(Alloc(128 * 4 - kHeapHeaderBytes));
        Alloc(0);
    }
    // Takes the free rest before anything is freed, so that the request at the end cannot be
    // served from there.
    Exhaust();
    OsHeapFree(fitting);
    for (void* p : small) OsHeapFree(p);
    // A precondition of the test: if the two sizes fell into different lists, the search would
    // never have to pass the twenty small blocks.
    ASSERT_EQ(OsHeapBinOf(128), OsHeapBinOf(132));
    EXPECT_EQ(OsHeapAlloc(132 * 4 - kHeapHeaderBytes), fitting);
    EXPECT_EQ(TakeFatal(), "");
    EXPECT_EQ(HeapStructureError(), "");
}

TEST_F(HeapTest, ReallocOfNullAllocates) {
    void* p = OsHeapRealloc(nullptr, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(HeaderOf(p)->state, kHeapBlockInUse);
}

TEST_F(HeapTest, AllocationRecordsTheTaskAndRunsTheRelocationTestPoint) {
    g_fakes.current_task = 17;
    void* p = Alloc(10);
    EXPECT_EQ(HeaderOf(p)->owner, 17);
    // Comparing the whole list shows that the test point ran exactly once for one allocation.
    EXPECT_EQ(g_fakes.relocation_reasons, std::vector<uint32_t>{4});
}

// Heap trouble after start-up: the notice is broadcast, at most once per
// 1000 ticks, with a count that only rises.
TEST_F(HeapTest, OutOfMemoryNoticeAfterStartUpAtMostOncePer1000Ticks) {
    // A threshold of 0 turns the reserve check off, so only failed allocations can cause the
    // notices counted here.
    g_device_heap.reserve_threshold = 0;
    Exhaust();
    g_tick_counter = 5000;
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    EXPECT_TRUE(g_fakes.broadcasts.empty()) << "no notice during start-up";
    g_os_phase = 1;
    // The tick is still 5000, as in the silent failure before, so a failure during start-up must
    // not begin the 1000-tick pause.
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    ASSERT_EQ(g_fakes.broadcasts.size(), 1u);
    const AppMessage& m = g_fakes.broadcasts[0];
    EXPECT_EQ(m.device, 1u);
    EXPECT_EQ(m.event, 0x108u);
    EXPECT_EQ(m.sub, 1u);
    EXPECT_EQ(m.data[0] | m.data[1] | m.data[2] | m.data[3], 0u);
    // Exactly 1000 ticks after the notice is still too early; the next one is due at 1001.
    g_tick_counter += 1000;
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    EXPECT_EQ(g_fakes.broadcasts.size(), 1u);
    g_tick_counter += 1;
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    ASSERT_EQ(g_fakes.broadcasts.size(), 2u);
    // The failure held back at tick 6000 did not raise the count, which numbers the notices sent.
    EXPECT_EQ(g_fakes.broadcasts[1].sub, 2u);
}

TEST_F(HeapTest, ReserveCheckAnnouncesAShortageAfterASuccessfulAllocation) {
    struct Case {
        uint32_t threshold;
        uint32_t low_memory_switch;
        size_t notices;
    } cases[] = {
        {4096, 3, 1},   // no block reaches the threshold
        {1024, 3, 0},   // one does
        {0, 3, 0},      // check off
        {4096, 0, 0},   // notice silenced
        {0xFFFFFFFFu, 3, 1},  // beyond any block, without wrapping to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        OsHeapInit(area_, kArea);
        g_fakes.broadcasts.clear();
        // Every case runs at the same tick, so the notice of the first case must not hold back the
        // one expected in the last.
        g_tick_counter = 20000;
        g_device_heap.reserve_threshold = c.threshold;
        g_device_heap.low_memory_switch = c.low_memory_switch;
        // Leaves 4080 - 112 = 3968 bytes as the largest block: below a threshold of 4096, above
        // one of 1024.
        Alloc(100);
        EXPECT_EQ(g_fakes.broadcasts.size(), c.notices);
    }
}

TEST_F(HeapTest, NoticeTimingSurvivesTheTickWrap) {
    g_os_phase = 1;
    g_device_heap.reserve_threshold = 0;
    void* p = Alloc(100);
    Exhaust();
    // The last notice just before the counter wraps; 1001 ticks later, past 0.
    g_tick_counter = 0xFFFFFF00u;
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    ASSERT_EQ(g_fakes.broadcasts.size(), 1u);
    // The counter wraps to 744, yet the unsigned difference to 0xFFFFFF00 is 1000. Comparing the
    // tick values directly instead of their difference would go wrong here.
    g_tick_counter += 1000;
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    EXPECT_EQ(g_fakes.broadcasts.size(), 1u);
    g_tick_counter += 1;
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    EXPECT_EQ(g_fakes.broadcasts.size(), 2u);
    // Early after a wrap-around start, a plentiful allocation pulls the last
    // notice back so that the next shortage is announced at once.
    OsHeapFree(p);
    g_tick_counter = 2000;
    g_device_heap.last_notice_tick = 1990;
    // The three allocations from here on take 32 bytes each and fit into the 112 that freeing p
    // returned. Only 10 ticks have passed since the last notice, so its time stays as it is.
    ASSERT_NE(OsHeapAlloc(8), nullptr);
    EXPECT_EQ(g_device_heap.last_notice_tick, 1990u);
    g_tick_counter = 9000;
    ASSERT_NE(OsHeapAlloc(8), nullptr);
    // 7010 ticks had passed since 1990, and the time is moved to 9000 - 6000. This keeps the
    // distance short, so it cannot grow until the unsigned difference wraps and looks recent.
    EXPECT_EQ(g_device_heap.last_notice_tick, 3000u);
    g_tick_counter = 100;
    g_device_heap.last_notice_tick = 0xFFFF0000u;
    ASSERT_NE(OsHeapAlloc(8), nullptr);
    // The result lies before the wrap, as 100 - 6000 is 4294961396 in 32 bits. With a distance of
    // 6000 ticks the failure below is announced without waiting.
    EXPECT_EQ(g_device_heap.last_notice_tick, 100u - 6000u);
    Exhaust();
    EXPECT_EQ(OsHeapAlloc(8), nullptr);
    EXPECT_EQ(g_fakes.broadcasts.size(), 3u);
}

TEST_F(HeapTest, CorruptionIsReportedAndNeverLoops) {
    struct Case {
        const char* name;
        // Gets the data pointer of a block in use and the offset, not the address, of the freed
        // one, since BlockAt and LinksOf work with offsets.
        std::function<void(void* used, uint32_t free_block)> damage;
        std::function<void()> operation;
    };
    const Case cases[] = {
        {"listed block not free", [](void*, uint32_t f) { BlockAt(f)->state = 0x1234; },
         [] { OsHeapAlloc(100); }},
        {"list link outside the area", [](void*, uint32_t f) { LinksOf(f)->next = 0x7FFFFFF0u; },
         [] { OsHeapAlloc(100); }},
        {"list link inside a header", [](void*, uint32_t f) { LinksOf(f)->next = 2; }, [] { OsHeapAlloc(100); }},
        {"list cycle", [](void*, uint32_t f) { LinksOf(f)->next = f; }, [] { OsHeapAlloc(100); }},
        {"back link broken", [](void*, uint32_t f) { LinksOf(f)->prev = 0; }, [] { OsHeapAlloc(100); }},
        {"size 0 in the remaining walk", [](void* u, uint32_t) { HeaderOf(u)->size = 0; },
         [] { OsMemoryRemaining(); }},
        {"size 0 in the statistics walk", [](void* u, uint32_t) { HeaderOf(u)->size = 0; },
         [] { OsHeapGetStatistics(); }},
        {"size past the end in the statistics walk", [](void* u, uint32_t) { HeaderOf(u)->size = 0x10000000; },
         [] { OsHeapGetStatistics(); }},
        {"list link outside in the largest-size walk",
         [](void*, uint32_t) { LinksOf(HeapBlocks().back())->next = 0x7FFFFFF0u; }, [] { OsGetMaxAllocSize(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the heap, because the damage of the previous case would otherwise be reported
        // again.
        OsHeapInit(area_, kArea);
        void* used = Alloc(100);
        Alloc(100);
        // Lies between two blocks in use, so once freed it stays a separate listed block. It has
        // the size that OsHeapAlloc(100) asks for, which leads the search to it.
        void* gap = Alloc(100);
        Alloc(100);
        OsHeapFree(gap);
        c.damage(used, OffsetOf(HeaderOf(gap)));
        c.operation();
        // Exactly one report is expected. A walk that never ended would hang the test here instead
        // of failing it.
        EXPECT_EQ(TakeFatal(), kCorrupted);
    }
}

TEST_F(HeapTest, DumpStopsAtABlockOfSizeZero) {
    void* a = Alloc(100);
    // A walk goes from header to header by the block size, so with 0 it would stay on this block
    // forever.
    HeaderOf(a)->size = 0;
    OsHeapDump(-1);
    ASSERT_GE(g_fakes.traces.size(), 2u);
    // The stop record, then the total: nothing listed.
    EXPECT_EQ(g_fakes.traces.back().args, (std::vector<uint32_t>{0, AreaBytes()}));
}

TEST_F(HeapTest, StatisticsCountBlocksAndTheTwoLargestFree) {
    // Free blocks met in the order 320, 112, 160 bytes (the requests and
    // their headers rounded up to 16): the largest first.
    void* a = Alloc(300);
    Alloc(100);
    void* b = Alloc(100);
    Alloc(100);
    void* c = Alloc(140);
    Alloc(100);
    // Takes the free rest, which leaves the three blocks freed below as the only free ones.
    Exhaust();
    // Everything is in use at this point, so the count less the three blocks about to be freed is
    // the number that stays in use.
    const uint32_t used_blocks = uint32_t(HeapBlocks().size()) - 3;
    OsHeapFree(a);
    OsHeapFree(b);
    OsHeapFree(c);
    const HeapStatistics* s = OsHeapGetStatistics();
    EXPECT_EQ(s->free_count, 3u);
    EXPECT_EQ(s->used_count, used_blocks);
    EXPECT_EQ(s->largest_free, 320u);
    // The walk meets 112 before 160, so the second place has to be replaced while 320 keeps the
    // first.
    EXPECT_EQ(s->second_largest_free, 160u);
    EXPECT_EQ(s->free_bytes, 320u + 112u + 160u);
    EXPECT_EQ(s->free_bytes + s->used_bytes, AreaBytes());
    // The statistics hold 32-bit addresses, so on a 64-bit host only the lower half of the pointer
    // can be compared.
    EXPECT_EQ(s->heap_start, uint32_t(reinterpret_cast<uintptr_t>(area_ + 4)));
    EXPECT_EQ(s->heap_end, uint32_t(reinterpret_cast<uintptr_t>(area_ + 4 + AreaBytes())));
}

TEST_F(HeapTest, MaxAllocSizeIsTheLargestFreeBlockLessItsHeader) {
    EXPECT_EQ(OsGetMaxAllocSize(), AreaBytes() - kHeapHeaderBytes);
    void* a = Alloc(2000);
    Alloc(100);
    Exhaust();
    OsHeapFree(a);
    EXPECT_EQ(OsGetMaxAllocSize(), HeaderOf(a)->size * 4 - kHeapHeaderBytes);
    // The reported size must really be obtainable: 2000 bytes were rounded up to a block of 2016,
    // so 2004 can be requested.
    EXPECT_NE(OsHeapAlloc(OsGetMaxAllocSize()), nullptr);
    // Several free blocks: the largest counts.
    OsHeapInit(area_, kArea);
    void* small = Alloc(300);
    Alloc(0);
    void* large = Alloc(900);
    Alloc(0);
    Exhaust();
    OsHeapFree(large);
    // The smaller block is freed last, so an answer taken from the latest freed block would be 308
    // instead of 900.
    OsHeapFree(small);
    EXPECT_EQ(OsGetMaxAllocSize(), HeaderOf(large)->size * 4 - kHeapHeaderBytes);
}

TEST_F(HeapTest, DumpListsTheBlocksOfOneTaskOrAll) {
    g_fakes.current_task = 3;
    void* a = Alloc(100);
    g_fakes.current_task = 5;
    Alloc(200);
    g_fakes.current_task = 3;
    void* c = Alloc(40);
    // Drops what was traced so far, so the counts below cover the dump alone.
    g_fakes.traces.clear();
    OsHeapDump(3);
    const uint32_t a_bytes = HeaderOf(a)->size * 4, c_bytes = HeaderOf(c)->size * 4;
    ASSERT_EQ(g_fakes.traces.size(), 3u);
    EXPECT_EQ(g_fakes.traces[0].args[1], a_bytes);
    EXPECT_EQ(g_fakes.traces[0].args[2], 3u);
    EXPECT_EQ(g_fakes.traces[0].args[4], a_bytes - kHeapHeaderBytes);
    EXPECT_EQ(g_fakes.traces[1].args[1], c_bytes);
    // The total counts only the listed blocks, 112 + 64 = 176 bytes, against the whole area. The
    // 200-byte block of task 5 is left out.
    EXPECT_EQ(g_fakes.traces[2].args, (std::vector<uint32_t>{a_bytes + c_bytes, AreaBytes()}));
    g_fakes.traces.clear();
    OsHeapDump(-1);
    ASSERT_EQ(g_fakes.traces.size(), 5u);  // three in use, the free rest, the total
    EXPECT_EQ(g_fakes.traces[3].args.size(), 4u);
    // With all tasks listed the sum must equal the area, which shows that the blocks cover it
    // without gaps.
    EXPECT_EQ(g_fakes.traces[4].args, (std::vector<uint32_t>{AreaBytes(), AreaBytes()}));
}

TEST_F(HeapTest, ObjectsAreAlignedForTheirTypeAndDestroyed) {
    // Static because the member functions of local classes cannot use the test's automatic
    // variables. It is set to 0 each time since it outlives a single run of the test.
    static int destroyed;
    destroyed = 0;
    struct alignas(16) Wide {
        explicit Wide(int v) : value(v) {}
        ~Wide() { ++destroyed; }
        int value;
    };
    struct alignas(64) Line {
        char bytes[64];
    };
    struct Left {
        virtual ~Left() { ++destroyed; }
        long l = 1;
    };
    struct Right {
        virtual ~Right() { ++destroyed; }
        long r = 2;
    };
    struct Both : Left, Right {};
    const uint32_t remaining = OsMemoryRemaining();
    for (int round = 0; round < 8; ++round) {
        // These blocks are never freed. They take 16 bytes in the first two rounds, then 32 and at
        // last 48, so the objects start from different places relative to a 64-byte boundary.
        Alloc(size_t(round) * 4);  // moves the free space to every alignment
        Wide* w = OsHeapNew<Wide>(round);
        Line* l = OsHeapNew<Line>();
        // The pointer leads to the Right part, which is not at the start of the object, so its
        // address is not the one that was allocated.
        Right* r = OsHeapNew<Both>();
        ASSERT_TRUE(w && l && r);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(l) % 64, 0u);
        EXPECT_EQ(w->value, round);
        EXPECT_EQ(HeapStructureError(), "");
        OsHeapDelete(w);
        OsHeapDelete(l);
        OsHeapDelete(r);  // through the second base: the whole object's block is freed
        EXPECT_EQ(TakeFatal(), "");
        EXPECT_EQ(HeapStructureError(), "");
    }
    // Three per round: one for Wide and two for Both, whose Left and Right parts each count. Line
    // has no counting destructor.
    EXPECT_EQ(destroyed, 8 * 3);
    EXPECT_LT(OsMemoryRemaining(), remaining);
}

TEST_F(HeapTest, CountersAndActivityWord) {
    // A value other than 0, so that restoring the old value can be told apart from clearing the
    // word.
    uint32_t activity = 7;
    g_device_heap.activity = &activity;
    void* p = Alloc(10);
    Alloc(10);
    p = OsHeapRealloc(p, 2000);  // no room in place: takes a new block
    OsHeapFree(p);
    OsHeapFree(nullptr);
    EXPECT_EQ(g_device_heap.allocation_count, 3u);
    EXPECT_EQ(g_device_heap.free_count, 2u);  // the old block and the moved one
    // The word reads 3 at the test point of each of the three allocations, the one inside the
    // reallocation included, and has its old value again afterwards.
    EXPECT_EQ(g_fakes.activity_at_relocation, (std::vector<uint32_t>{3, 3, 3}));
    EXPECT_EQ(activity, 7u);
    // The word is a local variable, so the heap must let go of its address before the test
    // returns.
    g_device_heap.activity = nullptr;
}

TEST_F(HeapTest, PureVirtualCallIsFatal) {
    OsPureCall();
    EXPECT_EQ(TakeFatal(), "_purcall called/66/56");
}

TEST_F(HeapTest, TinyOrMisalignedAreas) {
    OsHeapInit(area_ + 1, 19);  // after alignment less than one free block
    // From area_ + 1 it takes 3 bytes to reach area_ + 4, which leaves 16 of the 19. The heap then
    // has no block at all and must still answer calls.
    EXPECT_EQ(OsMemoryRemaining(), 0u);
    EXPECT_EQ(OsHeapAlloc(0), nullptr);
    OsHeapInit(area_ + 2, 102);  // starts 2 bytes in, keeps 6 whole grains
    EXPECT_EQ(g_device_heap.start, area_ + 4);
    EXPECT_EQ(OsMemoryRemaining(), 96u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(OsHeapAlloc(0)) % 16, 0u);
    EXPECT_EQ(TakeFatal(), "");
}

}  // namespace
