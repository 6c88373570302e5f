// Random allocations, reallocations and frees against a model of the live
// blocks; the heap's structure, the data of every live block and the
// accounting are checked after each operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>

#include "heap_fakes.h"
#include "os/kernel/tasks.h"

namespace {

// Whole words the heap needs for a request of size bytes: the header and
// the data together rounded up to 16 bytes.
uint64_t WordsFor(uint32_t size) { return (uint64_t(size) + kHeapHeaderBytes + 15) / 16 * 4; }

struct LiveBlock {
    size_t size;
    uint8_t fill;
    size_t align;
};

class HeapModel {
public:
    explicit HeapModel(uint32_t seed) : rng_(seed) {}

    void Run(int operations) {
        for (int i = 0; i < operations && !::testing::Test::HasFatalFailure(); ++i) {
            g_fakes.current_task = int(rng_() % kTaskSlots);
            g_tick_counter += rng_() % 50;
            const uint32_t dice = rng_() % 100;
            if (dice < 40 || live_.empty())
                Allocate();
            else if (dice < 70)
                Free();
            else if (dice < 90)
                Reallocate();
            else
                AllocateAligned();
            Check();
        }
        while (!live_.empty() && !::testing::Test::HasFatalFailure()) {
            Free();
            Check();
        }
        // Everything freed: one free block over the whole area again.
        EXPECT_EQ(OsMemoryRemaining(), uint32_t(g_device_heap.end - g_device_heap.start));
        EXPECT_EQ(HeapBlocks().size(), 1u);
    }

private:
    uint32_t RandomSize() {
        const uint32_t kind = rng_() % 100;
        if (kind < 5) return 0;
        if (kind < 50) return rng_() % 32;
        if (kind < 90) return rng_() % 600;
        if (kind < 98) return rng_() % 6000;
        return kind == 98 ? 0xFFFFFFF0u + rng_() % 16 : 0x80000000u + rng_() % 16;
    }

    uint8_t* Pick() {
        auto it = live_.begin();
        std::advance(it, rng_() % live_.size());
        return it->first;
    }

    static void Fill(uint8_t* p, size_t size, uint8_t fill) { memset(p, fill, size); }
    static bool Intact(const uint8_t* p, size_t size, uint8_t fill) {
        // All bytes equal the fill when the first does and each equals the next.
        return size == 0 || (p[0] == fill && memcmp(p, p + 1, size - 1) == 0);
    }

    void Allocate() {
        const uint32_t size = RandomSize();
        const uint32_t largest = OsGetMaxAllocSize();
        auto* p = static_cast<uint8_t*>(OsHeapAlloc(size));
        if (!p) {
            // Refused only when no free block holds the request.
            ASSERT_LT(uint64_t(largest) + kHeapHeaderBytes, WordsFor(size) * 4) << "size " << size;
            return;
        }
        Adopt(p, size, kHeapDataAlign);
    }

    void AllocateAligned() {
        static constexpr uint32_t kAligns[] = {8, 16, 32, 64};
        const uint32_t align = kAligns[rng_() % 4];
        const uint32_t size = rng_() % 300;
        auto* p = static_cast<uint8_t*>(OsHeapAllocAligned(size, align));
        if (!p) {
            // The pad before an aligned block is at most align + 16 bytes.
            ASSERT_LT(OsGetMaxAllocSize(), size + align + 32);
            return;
        }
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        Adopt(p, size, align);
    }

    void Adopt(uint8_t* p, size_t size, size_t align) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % kHeapDataAlign, 0u);
        ASSERT_FALSE(live_.count(p)) << "pointer handed out twice";
        ASSERT_GE(HeaderOf(p)->size * 4ull, size + kHeapHeaderBytes);
        ASSERT_EQ(HeaderOf(p)->owner, g_fakes.current_task);
        const uint8_t fill = uint8_t(rng_());
        Fill(p, size, fill);
        live_[p] = {size, fill, align};
    }

    void Free() {
        uint8_t* p = Pick();
        live_.erase(p);
        OsHeapFree(p);
    }

    void Reallocate() {
        uint8_t* p = Pick();
        const LiveBlock old = live_[p];
        if (old.align > kHeapDataAlign) return;  // over-aligned objects are not reallocated
        const uint32_t size = RandomSize();
        auto* q = static_cast<uint8_t*>(OsHeapRealloc(p, size));
        if (!q) {
            ASSERT_GT(WordsFor(size), HeaderOf(p)->size) << "a shrink was refused";
            return;  // the old block stays as it was; Check() verifies its data
        }
        ASSERT_TRUE(Intact(q, std::min(old.size, size_t(size)), old.fill)) << "data lost in a reallocation";
        live_.erase(p);
        Adopt(q, size, kHeapDataAlign);
    }

    void Check() {
        ASSERT_TRUE(g_fakes.fatals.empty()) << g_fakes.fatals.front().text;
        ASSERT_EQ(HeapStructureError(), "");
        uint32_t free_bytes = 0, used = 0, largest = 0;
        for (uint32_t off : HeapBlocks()) {
            const HeapBlockHeader* b = BlockAt(off);
            if (b->state == kHeapBlockFree) {
                free_bytes += b->size * 4;
                largest = std::max(largest, b->size * 4);
                continue;
            }
            ++used;
            // Every block in use belongs to a live allocation: nothing leaks.
            ASSERT_TRUE(live_.count(g_device_heap.start + off + kHeapHeaderBytes)) << "block at " << off << " leaked";
        }
        ASSERT_EQ(used, live_.size());
        ASSERT_EQ(OsMemoryRemaining(), free_bytes);
        ASSERT_EQ(OsGetMaxAllocSize(), largest ? largest - kHeapHeaderBytes : 0);
        const HeapStatistics* s = OsHeapGetStatistics();
        ASSERT_EQ(s->free_bytes, free_bytes);
        ASSERT_EQ(s->used_count, used);
        ASSERT_EQ(s->free_bytes + s->used_bytes, uint32_t(g_device_heap.end - g_device_heap.start));
        for (const auto& [p, block] : live_) ASSERT_TRUE(Intact(p, block.size, block.fill)) << "live data overwritten";
    }

    std::mt19937 rng_;
    std::map<uint8_t*, LiveBlock> live_;
};

class HeapModelTest : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        ResetHeapFakes();
        area_ = static_cast<uint8_t*>(aligned_alloc(16, kArea));
        OsHeapInit(area_, kArea);
    }
    void TearDown() override { free(area_); }

    static constexpr uint32_t kArea = 48 * 1024;
    uint8_t* area_ = nullptr;
};

TEST_P(HeapModelTest, RandomOperationsKeepTheHeapSound) { HeapModel(GetParam()).Run(2500); }

INSTANTIATE_TEST_SUITE_P(Seeds, HeapModelTest, ::testing::Values(1u, 2u, 3u, 20240u));

}  // namespace
