// The objects of applications: on the device heap when the device thread
// creates them once the heap exists, in host memory before (a module's
// static constructors) and on other threads; each goes back where it came
// from, and a pointer that is neither is the device's invalid free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "heap_fakes.h"
#include "os/kernel/heap_init.h"

namespace {

class Objects : public ::testing::Test {
protected:
    static constexpr uint32_t kArea = 8192;
    void SetUp() override {
        ResetHeapFakes();
        OsObjectsReset();
        area_ = static_cast<uint8_t*>(aligned_alloc(16, kArea));
        OsHeapInit(area_, kArea);
        full_ = OsMemoryRemaining();
    }
    void TearDown() override {
        OsObjectsReset();
        free(area_);
    }
    bool OnHeap(const void* p) const { return p >= g_device_heap.start && p < g_device_heap.end; }
    std::string Fatals() {
        std::string r;
        for (const FatalErrorRecord& f : g_fakes.fatals)
            r += std::string(f.text) + "/" + std::to_string(f.device_error);
        g_fakes.fatals.clear();
        return r;
    }
    uint8_t* area_ = nullptr;
    uint32_t full_ = 0;
};

TEST_F(Objects, OnTheDeviceThreadTheyLiveOnTheHeap) {
    OsObjectsBegin();
    void* p = OsObjectCreate(1000);
    ASSERT_TRUE(OnHeap(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_LE(OsMemoryRemaining() + 1000, full_);
    OsObjectRelease(p);
    EXPECT_EQ(OsMemoryRemaining(), full_);
    // A size beyond 32 bits is not cut down to a small one.
    EXPECT_EQ(OsObjectCreate((size_t(1) << 32) + 16), nullptr);
    EXPECT_EQ(Fatals(), "");
}

TEST_F(Objects, LoadTimeObjectsComeFromTheHostAndGoBackThere) {
    void* early = OsObjectCreate(64);  // a static constructor, before boot
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(OnHeap(early));
    memset(early, 0x5A, 64);
    OsObjectsBegin();
    EXPECT_EQ(OsMemoryRemaining(), full_);
    OsObjectRelease(early);  // deleted by the task later on
    EXPECT_EQ(Fatals(), "");
    EXPECT_EQ(OsMemoryRemaining(), full_);
    // Deleted again, it is no object any more: the device's invalid free.
    OsObjectRelease(early);
    EXPECT_EQ(Fatals(), "Freeing invalid pointer/41");
}

TEST_F(Objects, OtherThreadsUseTheHostHeap) {
    OsObjectsBegin();
    void* from_thread = nullptr;
    void* heap_object = OsObjectCreate(100);
    ASSERT_TRUE(OnHeap(heap_object));
    const uint32_t remaining = OsMemoryRemaining();
    std::thread other([&] {
        from_thread = OsObjectCreate(100);
        OsObjectRelease(heap_object);  // not this thread's heap: left alone
    });
    other.join();
    ASSERT_NE(from_thread, nullptr);
    EXPECT_FALSE(OnHeap(from_thread));
    EXPECT_EQ(OsMemoryRemaining(), remaining);
    OsObjectRelease(from_thread);
    OsObjectRelease(heap_object);
    EXPECT_EQ(OsMemoryRemaining(), full_);
    EXPECT_EQ(Fatals(), "");
}

TEST_F(Objects, CreationAndReleaseTraceWhenAsked) {
    OsObjectsBegin();
    g_device_heap.trace = 1;
    void* p = OsObjectCreate(24);
    ASSERT_NE(p, nullptr);
    ASSERT_FALSE(g_fakes.traces.empty());
    EXPECT_EQ(g_fakes.traces.back().args[0], 24u);
    EXPECT_EQ(g_fakes.traces.back().args[1], uint32_t(reinterpret_cast<uintptr_t>(p)));
    const size_t traces = g_fakes.traces.size();
    OsObjectRelease(p);
    EXPECT_GT(g_fakes.traces.size(), traces);
    EXPECT_EQ(Fatals(), "");
    EXPECT_EQ(OsMemoryRemaining(), full_);
}

}  // namespace
