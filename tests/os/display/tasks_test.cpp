// The Lcd exports from real tasks: a kernel on the test thread with level 4
// serving the refresh as the alert task does and level 5 running the tasks
// (the test thread is the idle level 6). When every task waits, control
// comes back to the test.
#include <gtest/gtest.h>

#include <vector>

#include "oro.h"
#include "os/display/display.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/boot.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/system_task.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "tests/support/test_kernel.h"

namespace {
std::vector<void (*)()> g_entries;
void (*g_system_body)() = nullptr;
int g_refreshes = 0;
int g_repaints = 0;
int g_longest_queue = 0;

void RefreshLevel() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        if (m.code == 0x5000) {
            ++g_refreshes;
            LcdRefreshScreen();
        }
    }
}

[[noreturn]] void WaitForever() { TestKernelWaitForever(); }

struct DisplayTasks : ::testing::Test {
    void SetUp() override {
        TestKernelSetUp();
        g_entries.clear();
        g_system_body = nullptr;
        g_refreshes = g_repaints = g_longest_queue = 0;
        g_hooks.LcdPostRepaint = [] { ++g_repaints; };
        g_current_task = 0;
        LcdInit();
        LcdClearRefreshPending();
        OsStartKernelLevel(4, RefreshLevel, TestKernelLevelTop(4));
    }
    void TearDown() override {
        TestKernelTearDown();
        g_current_task = 0;
    }
    void Run() { ASSERT_TRUE(TestKernelRunTasks(g_entries, g_system_body)); }
};

bool ScreenPixel(int x, int y) { return (g_overlay_context.frame[x * kLcdBytesPerColumn + y / 8] >> (y & 7)) & 1; }
int ScreenInk() {
    int n = 0;
    for (size_t i = 0; i < kScreenBufferBytes; ++i) n += __builtin_popcount(g_overlay_context.frame[i]);
    return n;
}
}  // namespace

TEST_F(DisplayTasks, AForegroundTaskDrawsAndRefreshesThroughTheGate) {
    g_entries = {[] {
        LcdSelectTaskContext(OroGetCurrentTaskID());
        EXPECT_EQ(LcdPutStringXY(0, 0, "Hello", -1, 0), 5);
        LcdDrawLine(LCD_MODE_SET, 0, 20, 50, 20);
        int before = g_refreshes;
        LcdForceRefresh();
        EXPECT_EQ(g_refreshes, before + 1);
        EXPECT_EQ(g_in_callgate, 0u);
        WaitForever();
    }};
    Run();
    EXPECT_TRUE(ScreenPixel(25, 20));
    EXPECT_GT(ScreenInk(), 51 + 20);
}

TEST_F(DisplayTasks, ABackgroundTaskWithNothingToShowPostsNoRefresh) {
    g_entries = {[] {
        LcdSetPixel(3, 3, 1);  // its own context, not shown
        int before = g_refreshes;
        LcdForceRefresh();
        EXPECT_EQ(g_refreshes, before);
        WaitForever();
    }};
    Run();
    EXPECT_FALSE(ScreenPixel(3, 3));
}

// A task that ends while it draws in the overlay does not freeze the screen.
TEST_F(DisplayTasks, ATaskEndingInsideTheOverlayLeavesIt) {
    g_entries = {[] {
        EXPECT_EQ(LcdSetDisplayContext(1), 0);
        LcdSetPixel(7, 7, 1);
        LcdForceRefresh();
    }};
    g_system_body = [] {
        g_system_context.frame[0] = 0x01;
        LcdSetRefreshPending();
        LcdForceRefresh();
    };
    Run();
    EXPECT_EQ(g_display.overlay_depth, 0);
    EXPECT_TRUE(ScreenPixel(0, 0));   // the System task's context is on the screen again
    EXPECT_FALSE(ScreenPixel(7, 7));
    for (int s = 2; s < kDisplaySlots; ++s) EXPECT_EQ(g_display.slot[s], nullptr) << s;
}

// Ten thousand forced refreshes: each is served at once, the refresh queue
// never holds more than one event and the window gets one repaint message.
TEST_F(DisplayTasks, RefreshStormLeavesNoGrowingQueue) {
    g_entries = {[] {
        LcdSelectTaskContext(OroGetCurrentTaskID());
        for (int i = 0; i < 10000; ++i) {
            LcdForceRefresh();
            g_longest_queue = std::max(g_longest_queue, OsKernelQueueLength(4));
        }
        WaitForever();
    }};
    Run();
    EXPECT_EQ(g_refreshes, 10000);
    EXPECT_LE(g_longest_queue, 1);
    EXPECT_EQ(g_repaints, 1);
}

// With interrupts masked the events cannot be served; they still coalesce.
TEST_F(DisplayTasks, RefreshesPostedWhileMaskedCoalesce) {
    g_entries = {[] {
        LcdSelectTaskContext(OroGetCurrentTaskID());
        uint32_t saved = g_interrupt_word;
        g_interrupt_word = 0;
        for (int i = 0; i < 1000; ++i) LcdForceRefresh();
        g_longest_queue = OsKernelQueueLength(4);
        g_interrupt_word = saved;
        WaitForever();
    }};
    Run();
    EXPECT_LE(g_longest_queue, 1);
}
