// The checking allocator's cases at every heap check level. Whether an
// access would fault is asked of the kernel (the memory probe) rather than
// taken as a signal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/kernel/check_alloc.h"
#include "os/kernel/fatal.h"
#include "os/kernel/heap.h"
#include "port/memory_probe.h"
#include "tests/support/test_kernel.h"

namespace {

std::vector<std::string> g_fatals;
// The hook returns after recording, so the failing call comes back to the test, which can go on
// using the allocator. A null text is stored as an empty string, since a std::string cannot be
// built from a null pointer.
void Record(const FatalErrorRecord& e) { g_fatals.push_back(e.text ? e.text : ""); }

const char* const kInvalid = "OroFree/OroRealloc of invalid pointer";
const char* const kFreed = "OroFree/OroRealloc of freed pointer";
const char* const kCorrupted = "Heap Corrupted";
const char* const kHeapInvalid = "Freeing invalid pointer";  // the device heap's own, at level 0

struct CheckAlloc : ::testing::TestWithParam<int> {
    void SetUp() override {
        TestKernelSetUp();
        OsSetFatalHook(Record);
        g_fatals.clear();
        OsCheckAllocSetLevel(GetParam());
    }
    void TearDown() override {
        OsSetFatalHook(nullptr);
        // The level is global state, so it is put back to 4 rather than left at the last
        // parameter.
        OsCheckAllocSetLevel(4);
        TestKernelTearDown();
    }
    int Level() const { return GetParam(); }
    // Levels 2 and 4 must have an inaccessible byte directly after the data. Levels 1 and 3 must
    // not.
    bool Guarded() const { return Level() == 2 || Level() == 4; }
    // From level 3 up a freed block is remembered for a while, so a second free is reported as
    // kFreed rather than kInvalid.
    bool Quarantined() const { return Level() >= 3; }
    std::string LastFatal() const { return g_fatals.empty() ? "" : g_fatals.back(); }
};

// Asks by reading the byte and writing the same value back, so a probe leaves the contents
// unchanged. The write is skipped when the read fails.
bool Writable(const void* p) {
    uint8_t b = 0;
    return PortMemoryRead(&b, p, 1) && PortMemoryWrite(const_cast<void*>(p), &b, 1);
}

TEST_P(CheckAlloc, AOneByteOverrunFaultsAtOnceWithEndAlignmentWhateverTheSize) {
    for (uint32_t size = 1; size <= 300; ++size) {
        auto* p = static_cast<uint8_t*>(OsCheckMalloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_TRUE(Writable(p + size - 1)) << size;
        // Blocks are aligned as a C programmer expects: 16 bytes without the
        // guard page, as the size allows with it.
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        // Isolates the lowest set bit of the size: 12 gives 4, 40 gives 8, 7 gives 1.
        const uint32_t lowest_bit = size & (0u - size);
        if (Guarded()) {
            EXPECT_FALSE(Writable(p + size)) << size;
            // The data must end exactly where the guard begins, so the start can be no better
            // aligned than the size allows. Size 24 gives 8, and size 64 gives 16 because of the
            // cap.
            EXPECT_EQ(a % (lowest_bit < 16 ? lowest_bit : 16), 0u) << size;
        } else if (Level() != 0) {
            EXPECT_TRUE(Writable(p + size)) << size;
            EXPECT_EQ(a % 16, 0u) << size;
        }
        OsCheckFree(p);
    }
    EXPECT_EQ(g_fatals, std::vector<std::string>{});
}

TEST_P(CheckAlloc, DoubleFreeIsFreedWhileQuarantinedThenInvalid) {
    void* p = OsCheckMalloc(40);
    OsCheckFree(p);
    if (Level() >= 1) {
        EXPECT_FALSE(Writable(p)) << "a freed block is not there to touch";
    }
    OsCheckFree(p);
    // Three outcomes for the same mistake: level 0 leaves it to the device heap, levels 1 and 2
    // have already forgotten the block, and levels 3 and 4 still know it.
    EXPECT_EQ(LastFatal(), Level() == 0 ? kHeapInvalid : Quarantined() ? kFreed : kInvalid);
    if (!Quarantined()) return;
    // Ten further frees push it out of the quarantine: its pages are gone.
    for (int i = 0; i < 10; ++i) OsCheckFree(OsCheckMalloc(16));
    // Cleared so that the text seen below can come only from the next free.
    g_fatals.clear();
    OsCheckFree(p);
    EXPECT_EQ(LastFatal(), kInvalid);
}

TEST_P(CheckAlloc, APointerFourBytesIntoABlockIsInvalid) {
    auto* p = static_cast<uint8_t*>(OsCheckMalloc(64));
    OsCheckFree(p + 4);
    EXPECT_EQ(LastFatal(), Level() == 0 ? kHeapInvalid : kInvalid);
    g_fatals.clear();
    // The refused free must leave the block intact, so freeing it by its true address still works
    // without an error.
    OsCheckFree(p);
    EXPECT_EQ(g_fatals, std::vector<std::string>{});
}

TEST_P(CheckAlloc, AWriteBeforeTheDataIsHeapCorruptionAtFree) {
    if (Level() == 0) GTEST_SKIP() << "the device heap's own checks";
    auto* p = static_cast<uint8_t*>(OsCheckMalloc(24));
    // Flipping all bits changes the byte whatever it held, where a fixed value might happen to
    // match.
    p[-1] ^= 0xFF;  // the pad's last byte, or the header's magic without a pad
    OsCheckFree(p);
    EXPECT_EQ(LastFatal(), kCorrupted);
}

TEST_P(CheckAlloc, AFailedReallocLeavesTheOldBlockAndItsMirror) {
    auto* p = static_cast<uint8_t*>(OsCheckMalloc(32));
    memset(p, 0x5A, 32);
    // Taken after the first allocation, so an equal figure later shows that the failed request
    // charged nothing and did not release the old block.
    const uint32_t remaining = OsMemoryRemaining();
    // A request just under 2 GB, which must fail with null and no fatal error.
    EXPECT_EQ(OsCheckRealloc(p, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(OsMemoryRemaining(), remaining);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p[i], 0x5A);
    OsCheckFree(p);
    EXPECT_EQ(g_fatals, std::vector<std::string>{});
}

TEST_P(CheckAlloc, ReallocKeepsTheDataAndMovesTheMirror) {
    auto* p = static_cast<uint8_t*>(OsCheckMalloc(10));
    for (int i = 0; i < 10; ++i) p[i] = uint8_t(i);
    auto* q = static_cast<uint8_t*>(OsCheckRealloc(p, 5000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(q[i], i);
    auto* r = static_cast<uint8_t*>(OsCheckRealloc(q, 3));
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i], i);
    if (Level() != 0) {
        // Shrinking from 5000 to 3 bytes must move the block too. Unlike a level 0 block, the old
        // one cannot be touched afterwards.
        EXPECT_FALSE(Writable(q)) << "a reallocated block's old pages go at once";
    }
    OsCheckFree(r);
    EXPECT_EQ(g_fatals, std::vector<std::string>{});
    // Reallocating null acts as a plain allocation.
    EXPECT_EQ(OsCheckRealloc(nullptr, 8) != nullptr, true);
}

TEST_P(CheckAlloc, MemoryRemainingDropsAsWithoutChecking) {
    // The same 100 bytes are taken through the checker and then straight from the device heap.
    // Both must lower the remaining figure by the same amount, so a program sees the same free
    // memory at every level.
    const uint32_t before = OsMemoryRemaining();
    void* p = OsCheckMalloc(100);
    const uint32_t with = before - OsMemoryRemaining();
    OsCheckFree(p);
    EXPECT_EQ(OsMemoryRemaining(), before);
    void* q = OsHeapAlloc(100);
    EXPECT_EQ(before - OsMemoryRemaining(), with);
    OsHeapFree(q);
}

TEST_P(CheckAlloc, FreeOfNullOnlyTraces) {
    OsCheckFree(nullptr);
    EXPECT_EQ(g_fatals, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Levels, CheckAlloc, ::testing::Values(0, 1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "M" + std::to_string(i.param); });

TEST(CheckAllocFaults, AFaultIsNamedForTheBlockItHit) {
    TestKernelSetUp();
    OsCheckAllocSetLevel(4);
    // Level 4 has both the guard and the quarantine, so the byte at p + size names an overrun
    // while the block lives, and p names a freed block after the free.
    for (uint32_t size : {1u, 13u, 4084u, 4085u, 10000u}) {
        auto* p = static_cast<uint8_t*>(OsCheckMalloc(size));
        ASSERT_STREQ(OsCheckAllocDescribeFault(reinterpret_cast<uintptr_t>(p + size)),
                     "Access past the end of a heap block")
            << size;
        OsCheckFree(p);
        ASSERT_STREQ(OsCheckAllocDescribeFault(reinterpret_cast<uintptr_t>(p)), "Use of a freed heap block") << size;
    }
    // An address that belongs to no heap block gives null, not a description.
    EXPECT_EQ(OsCheckAllocDescribeFault(16), nullptr);
    TestKernelTearDown();
}

}  // namespace
