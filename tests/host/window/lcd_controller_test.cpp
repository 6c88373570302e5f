// The simulated LCD controller against the real kernel queues of one build:
// power changes post the display refresh to level 4 once per change.
#include <gtest/gtest.h>

#include "host/lcd/lcd_state.h"
#include "host/lcd_controller.h"
#include "kernel/kernel.h"

namespace {

struct LcdController : ::testing::Test {
    void SetUp() override {
        OsKernelInit();
        // Level 4 counts as started but never runs here, so what is posted
        // to it stays in its queue.
        g_kernel.state[4] = kLevelReady;
        g_lcd_off.store(0);
        g_lcd_backlight.store(0);
        g_lcd_refresh_pending.store(0);
        g_lcd_contrast.store(15);
    }
    static bool TakeRefreshPending() { return g_lcd_refresh_pending.exchange(0) != 0; }
};

TEST_F(LcdController, PowerOffAndOnPostOneRefreshEachAndOffDarkensTheBacklight) {
    SimSetBacklight(1);
    ASSERT_TRUE(TakeRefreshPending());

    SimLcdPowerOff();
    EXPECT_TRUE(SimLcdIsOff());
    EXPECT_EQ(g_lcd_backlight.load(), 0);
    EXPECT_TRUE(TakeRefreshPending());
    EXPECT_EQ(OsKernelQueueLength(4), 1);
    SimLcdPowerOff();  // already off: nothing
    EXPECT_FALSE(TakeRefreshPending());
    EXPECT_EQ(OsKernelQueueLength(4), 1);

    SimLcdPowerOn();
    EXPECT_FALSE(SimLcdIsOff());
    EXPECT_TRUE(TakeRefreshPending());
    EXPECT_EQ(OsKernelQueueLength(4), 2);
    SimLcdPowerOn();
    EXPECT_EQ(OsKernelQueueLength(4), 2);
    ASSERT_NE(g_kernel.head[4], g_kernel.tail[4]);
    EXPECT_EQ(g_kernel.head[4]->message.code, 0x5000);
}

TEST_F(LcdController, BacklightReturnsThePreviousWordAndMarksOnlyChanges) {
    EXPECT_EQ(SimSetBacklight(1), 0);
    EXPECT_TRUE(TakeRefreshPending());
    EXPECT_EQ(SimSetBacklight(1), 1);
    EXPECT_FALSE(TakeRefreshPending());
    EXPECT_EQ(SimSetBacklight(0), 1);
    EXPECT_TRUE(TakeRefreshPending());
}

TEST_F(LcdController, ContrastIsStoredAsAByteAndMarksARefresh) {
    EXPECT_EQ(LcdGetContrast(), 15);
    LcdSetContrast(31);
    EXPECT_EQ(LcdGetContrast(), 31);
    EXPECT_TRUE(TakeRefreshPending());
    LcdSetContrast(0x120);
    EXPECT_EQ(LcdGetContrast(), 0x20);
    EXPECT_EQ(SimBootAppsAllowed(), 1);
}

}  // namespace
