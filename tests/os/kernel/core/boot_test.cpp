// The layout of the reserved stack area and the sizing of the heap.
#include <gtest/gtest.h>

#include "os/kernel/boot.h"

namespace {

TEST(Boot, HeapSizeFollowsModuleDataAndFlash) {
    struct Case {
        uint32_t data, flash;
        bool ok;
        uint32_t heap;
    };
    const Case cases[] = {
        {30004, 4096 * 1024, true, 412360},   // rounded down to 8
        {30004, 2048 * 1024, true, 150216},   // small flash: 256 KB less
        {0, 6080 * 1024, true, 0x6C000},
        {0x6C000, 6080 * 1024, false, 0},     // nothing left
        {0xFFFFFFF0, 6080 * 1024, false, 0},  // never wraps
        {0x30000, 2048 * 1024, true, 0x3C000},  // heap below 256 KB: no cut
    };
    for (const Case& c : cases) {
        uint32_t heap = 0;
        EXPECT_EQ(OsComputeHeapSize(c.data, c.flash, &heap), c.ok) << c.data;
        if (c.ok) {
            EXPECT_EQ(heap, c.heap) << c.data;
        }
    }
}

TEST(Boot, StackAreaKeepsEveryStackApartAndInOrder) {
    StackArea area;
    ASSERT_TRUE(OsReserveStackArea(&area));
    auto top = [](const StackBounds& b) { return uintptr_t(b.bottom) + b.size; };
    // Every stack lies below 2 GB, inside the block, and none overlaps another.
    std::vector<StackBounds> all(area.level, area.level + 6);
    all.push_back(area.system);
    for (int i = 1; i <= kTaskSlotCount; ++i) all.push_back(area.task_slot[i]);
    for (const StackBounds& b : all) {
        EXPECT_LT(top(b), uintptr_t(1) << 31);
        EXPECT_GE(uintptr_t(b.bottom), uintptr_t(area.base));
        EXPECT_LE(top(b), uintptr_t(area.base) + area.size);
    }
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j)
            EXPECT_TRUE(top(all[i]) <= uintptr_t(all[j].bottom) || top(all[j]) <= uintptr_t(all[i].bottom));
    // Slot stack tops sit 8 bytes below their slot's upper end; slot 30 is the highest.
    for (int i = 1; i <= kTaskSlotCount; ++i)
        EXPECT_EQ(area.task_slot_top[i], top(area.task_slot[i]) - kTaskSlotTopOffset);
    for (int i = 1; i < kTaskSlotCount; ++i) EXPECT_LT(area.task_slot_top[i], area.task_slot_top[i + 1]);
    // Level 3 is at the top and level 5 at the bottom in every build.
    EXPECT_EQ(top(area.level[3]), uintptr_t(area.base) + area.size);
    for (int level = 0; level < 5; ++level) EXPECT_GT(uintptr_t(area.level[level].bottom), top(area.level[5]));
    // The System task's guard words lie in the block above level 5's stack,
    // not in any other stack.
    EXPECT_EQ(area.task0_stack_block, top(area.level[5]));
    for (int level = 0; level < 5; ++level)
        EXPECT_TRUE(area.task0_stack_block + 40 <= uintptr_t(area.level[level].bottom));
}

}  // namespace
