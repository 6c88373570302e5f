// The simulated LCD controller against the real kernel queues of one build:
// power changes post the display refresh to level 4 once per change.
#include <gtest/gtest.h>

#include <vector>

#include "hw/lcd.h"
#include "os/display/display.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/boot.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"

namespace {

struct LcdController : ::testing::Test {
    void SetUp() override {
        OsHooksInstall();
        OsKernelInit();
        // Level 4 counts as started but never runs here, so what is posted
        // to it stays in its queue.
        g_kernel.state[4] = kLevelReady;
        HwLcdReset();
        LcdRefreshScreen();  // takes any pending change
    }
    // Whether a change was marked since the last call; a refresh takes it.
    static bool TakeRefreshPending() {
        bool pending = LcdRefreshIsPending();
        LcdRefreshScreen();
        return pending;
    }
};

TEST_F(LcdController, PowerOffAndOnPostOneRefreshEachAndOffDarkensTheBacklight) {
    SimSetBacklight(1);
    ASSERT_TRUE(TakeRefreshPending());

    SimLcdPowerOff();
    EXPECT_TRUE(SimLcdIsOff());
    EXPECT_EQ(HwLcdBacklight(), 0);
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

TEST_F(LcdController, ColumnBytesGoToTheTopByteOfEachColumn) {
    const int bpc = kLcdBytesPerColumn, first = kLcdWidth - 7;
    std::vector<uint8_t> before(kScreenBufferBytes), after(kScreenBufferBytes);
    uint8_t* screen = LcdScreenBufferBeginWrite();
    for (size_t i = 0; i < kScreenBufferBytes; ++i) screen[i] = uint8_t(i * 13 + 1);
    LcdScreenBufferEndWrite();
    LcdCopyScreenBuffer(before.data());

    // Every second byte of the source, into the last seven columns.
    const uint8_t source[14] = {0xFF, 0, 0x81, 0, 0xF3, 0, 0xE7, 0, 0xCF, 0, 0x81, 0, 0xFF, 0};
    SimLcdWriteColumnBytes(first, source, 7, 2);
    // Past the right edge nothing is written.
    SimLcdWriteColumnBytes(kLcdWidth - 1, source, 5, 1);
    LcdCopyScreenBuffer(after.data());
    for (int x = 0; x < kLcdWidth; ++x) {
        for (int b = 0; b < bpc; ++b) {
            size_t at = size_t(x * bpc + b);
            uint8_t want = before[at];
            if (b == 0 && x >= first) want = x == kLcdWidth - 1 ? source[0] : source[2 * (x - first)];
            ASSERT_EQ(after[at], want) << "column " << x << " byte " << b;
        }
    }

    // A source byte that is the target byte itself clears it.
    screen = LcdScreenBufferBeginWrite();
    LcdScreenBufferEndWrite();
    SimLcdWriteColumnBytes(10, screen + 10 * bpc, 2, bpc);
    LcdCopyScreenBuffer(after.data());
    EXPECT_EQ(after[size_t(10 * bpc)], 0);
    EXPECT_EQ(after[size_t(11 * bpc)], 0);
    EXPECT_EQ(after[size_t(12 * bpc)], before[size_t(12 * bpc)]);
}

}  // namespace
