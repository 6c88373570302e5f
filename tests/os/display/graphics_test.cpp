// Lines, boxes and the hourglass.
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "display_fixture.h"

using Graphics = DisplayFixture;

namespace {
// The stepping line of the definition, walked pixel by pixel: the longer
// axis steps every pixel, the error starts at 2 * minor - major and the
// minor axis steps when it is not negative.
void ReferenceLine(std::vector<uint8_t>& frame, int x1, int y1, int x2, int y2) {
    int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    bool x_major = dx >= dy;
    int major = x_major ? dx : dy, minor = x_major ? dy : dx;
    // For (0, 0) to (4, 2) the error starts at 0 and then alternates between -4 and 0, which gives
    // the pixels (0,0), (1,1), (2,1), (3,2) and (4,2).
    int e = 2 * minor - major, x = x1, y = y1;
    for (int k = 0; k <= major; ++k) {
        // Pixels off the screen are skipped but still walked, so clipping cannot shift the visible
        // part of the line. That is the property the cut line in LcdDrawLine has to match.
        if (x >= 0 && x < kLcdWidth && y >= 0 && y < kLcdHeight)
            frame[size_t(x) * kLcdBytesPerColumn + y / 8] ^= uint8_t(1u << (y & 7));
        if (e >= 0) {
            if (x_major) y += sy;
            else x += sx;
            e += 2 * minor - 2 * major;
        } else {
            e += 2 * minor;
        }
        if (x_major) x += sx;
        else y += sy;
    }
}
}  // namespace

TEST_F(Graphics, SlantedLinesFollowTheSteppingDefinition) {
    std::mt19937 rng(17);
    // The range reaches well past the screen on all sides, so many lines start, end or pass
    // outside it. The fixed seed repeats the same lines on each run.
    std::uniform_int_distribution<int> coord(-200, 400);
    for (int i = 0; i < 400; ++i) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (x1 == x2 || y1 == y2) continue;
        memset(TaskFrame(), 0, kScreenBufferBytes);
        std::vector<uint8_t> expected(kScreenBufferBytes, 0);
        ReferenceLine(expected, x1, y1, x2, y2);
        // Inverting matches the exclusive or in ReferenceLine, so a pixel drawn twice would go out
        // and show up in the comparison.
        LcdDrawLine(LCD_MODE_INVERT, x1, y1, x2, y2);
        ASSERT_EQ(memcmp(expected.data(), TaskFrame(), kScreenBufferBytes), 0)
            << x1 << "," << y1 << " to " << x2 << "," << y2;
    }
}

TEST_F(Graphics, FarAwayEndPointsAreCutBeforeTheLineIsWalked) {
    // (0, 0) to (2e9, 1e9): y = floor(x / 2 + 1/2) on the screen.
    LcdDrawLine(LCD_MODE_SET, 0, 0, 2000000000, 1000000000);
    int shown = 0;
    for (int x = 0; x < kLcdWidth && (x + 1) / 2 < kLcdHeight; ++x, ++shown)
        EXPECT_TRUE(Pixel(TaskFrame(), x, (x + 1) / 2)) << x;
    // One pixel belongs to each column until the line leaves the screen, so an equal count rules
    // out stray pixels.
    EXPECT_EQ(Ink(TaskFrame()), shown);
    memset(TaskFrame(), 0, kScreenBufferBytes);
    // The distance between the end points is 2^32 - 1 on both axes, which does not fit in an int.
    LcdDrawLine(LCD_MODE_SET, INT_MIN, INT_MIN, INT_MAX, INT_MAX);  // the diagonal y = x
    EXPECT_EQ(Ink(TaskFrame()), std::min(kLcdWidth, kLcdHeight));
    EXPECT_TRUE(Pixel(TaskFrame(), 50, 50));
    // The remaining calls have no expectation of their own. They have to return in reasonable time
    // at the limits of int.
    LcdDrawLine(LCD_MODE_SET, INT_MIN, 3, INT_MAX, 3);
    LcdDrawLine(LCD_MODE_SET, 3, INT_MAX, 3, INT_MIN);
    LcdDrawBox(LCD_MODE_INVERT, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    LcdDrawBox(LCD_MODE_INVERT, INT_MAX - 1, 0, INT_MAX, 5);
}

TEST_F(Graphics, HorizontalLineIsCutToTheScreen) {
    LcdDrawLine(LCD_MODE_SET, -10, 5, 200, 5);
    EXPECT_EQ(InkIn(TaskFrame(), 0, 5, kLcdWidth, 6), kLcdWidth);
    // The row is full and the total is the same, so nothing was drawn outside row 5.
    EXPECT_EQ(Ink(TaskFrame()), kLcdWidth);
    // These lie wholly above, below and left of the screen and must not be pulled onto its edge.
    LcdDrawLine(LCD_MODE_SET, 0, -1, 100, -1);
    LcdDrawLine(LCD_MODE_SET, 0, kLcdHeight, 100, kLcdHeight);
    LcdDrawLine(LCD_MODE_SET, -5, 9, -1, 9);
    EXPECT_EQ(Ink(TaskFrame()), kLcdWidth);
}

TEST_F(Graphics, VerticalLinesAcrossByteBoundariesInEveryMode) {
    const struct {
        int y1, y2;
    } kRanges[] = {{0, 0}, {3, 5}, {5, 3}, {7, 8}, {6, 17}, {8, 15}, {-20, 2}, {9, 1000}, {0, kLcdHeight - 1}};
    for (const auto& r : kRanges) {
        for (int mode : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << r.y1 << ".." << r.y2 << " mode " << mode);
            uint8_t* frame = TaskFrame();
            // A mixed background is needed, because on a blank one clearing looks like doing
            // nothing and inverting looks like setting.
            for (size_t i = 0; i < kScreenBufferBytes; ++i) frame[i] = uint8_t(i * 37);
            std::vector<uint8_t> before(frame, frame + kScreenBufferBytes);
            LcdDrawLine(mode, 7, r.y1, 7, r.y2);
            int lo = std::max(0, std::min(r.y1, r.y2)), hi = std::min(kLcdHeight - 1, std::max(r.y1, r.y2));
            for (int y = 0; y < kLcdHeight; ++y) {
                bool was = Pixel(before.data(), 7, y), in = y >= lo && y <= hi;
                // Outside the range, or in mode 3, a pixel keeps its value; mode 0 clears, 1
                // inverts and 2 sets.
                bool expect = !in || mode == 3 ? was : mode == 0 ? false : mode == 1 ? !was : true;
                ASSERT_EQ(Pixel(frame, 7, y), expect) << y;
            }
            // The columns left and right of column 7 must be untouched.
            EXPECT_EQ(memcmp(before.data(), frame, 7 * kLcdBytesPerColumn), 0);
            EXPECT_EQ(memcmp(before.data() + 8 * kLcdBytesPerColumn, frame + 8 * kLcdBytesPerColumn,
                             kScreenBufferBytes - 8 * kLcdBytesPerColumn),
                      0);
        }
    }
}

TEST_F(Graphics, InvertedBoxTwiceLeavesTheScreenAsItWas) {
    uint8_t* frame = TaskFrame();
    LcdDrawBox(LCD_MODE_INVERT, 10, 10, 20, 20);
    // The outline of an 11 by 11 square has 4 * 10 = 40 pixels. A corner drawn by two sides would
    // be inverted back and lower the count.
    EXPECT_EQ(Ink(frame), 40);  // every outline pixel exactly once
    EXPECT_EQ(InkIn(frame, 11, 11, 20, 20), 0);
    // The corners are given in the opposite order and must still name the same box.
    LcdDrawBox(LCD_MODE_INVERT, 20, 20, 10, 10);
    EXPECT_EQ(Ink(frame), 0);
}

TEST_F(Graphics, NarrowBoxes) {
    const struct {
        int x1, y1, x2, y2, ink;
    } kBoxes[] = {
        {5, 5, 5, 9, 5},    // one line
        {5, 5, 9, 5, 5},
        {5, 5, 6, 9, 10},   // the two vertical sides
        {5, 5, 9, 6, 10},   // the two horizontal sides
        {5, 5, 6, 6, 4},
        {5, 5, 7, 7, 8},
    };
    for (const auto& b : kBoxes) {
        memset(TaskFrame(), 0, kScreenBufferBytes);
        LcdDrawBox(LCD_MODE_INVERT, b.x1, b.y1, b.x2, b.y2);
        EXPECT_EQ(Ink(TaskFrame()), b.ink) << b.x1 << "," << b.y1 << " " << b.x2 << "," << b.y2;
    }
}

TEST_F(Graphics, ModesClearSetAndNothing) {
    uint8_t* frame = TaskFrame();
    LcdDrawLine(LCD_MODE_SET, 0, 0, 30, 20);
    int ink = Ink(frame);
    // The longer axis covers 30 steps, so the line has 31 pixels.
    EXPECT_EQ(ink, 31);
    LcdDrawLine(3, 0, 0, 30, 20);
    LcdDrawLine(7, 0, 0, 30, 20);  // mode & 3 == 3
    EXPECT_EQ(Ink(frame), ink);
    // Bits above the low two are ignored, so this clears just what the first line set.
    LcdDrawLine(4 | LCD_MODE_CLEAR, 0, 0, 30, 20);
    EXPECT_EQ(Ink(frame), 0);
}

TEST_F(Graphics, HourglassNestsAndComesOffWithTheLastHide) {
    AsTask(0);
    LcdSelectTaskContext(0);
    LcdRefreshScreen();
    LcdDisplayHourglass(1);
    EXPECT_EQ(g_display.overlay_depth, 1);
    EXPECT_EQ(g_display.current[0], &g_system_context);
    // The hourglass is 11 by 16 pixels and centred. On a screen 160 wide, x0 is (160 - 11) / 2 =
    // 74.
    const int x0 = (kLcdWidth - 11) / 2, y0 = (kLcdHeight - 16) / 2;
    int ink = InkIn(g_overlay_context.frame, x0, y0, x0 + 11, y0 + 16);
    EXPECT_GT(ink, 60);
    // The total equals the count inside the rectangle, so nothing is drawn around it.
    EXPECT_EQ(Ink(g_overlay_context.frame), ink);
    EXPECT_TRUE(Pixel(g_overlay_context.frame, x0, y0));
    EXPECT_TRUE(Pixel(g_overlay_context.frame, x0, y0 + 15));
    // The second show only raises the count; the overlay level is entered once and left with the
    // matching last hide.
    LcdDisplayHourglass(1);
    LcdDisplayHourglass(0);
    EXPECT_EQ(g_display.overlay_depth, 1);  // still shown
    LcdDisplayHourglass(0);
    EXPECT_EQ(g_display.overlay_depth, 0);
    LcdRefreshScreen();
    EXPECT_EQ(Ink(g_overlay_context.frame), 0);
    LcdDisplayHourglass(0);  // none shown: only a trace
    EXPECT_EQ(g_display.hourglass_count, 0);
    EXPECT_EQ(g_display.overlay_depth, 0);
}

// A show skipped under another overlay enters no level; the next shown
// hourglass still comes off again.
TEST_F(Graphics, SkippedShowDoesNotOutliveItsNesting) {
    AsTask(0);
    LcdShowStatusBox("Busy");
    OsLcdHourglassShow();
    EXPECT_EQ(g_display.overlay_depth, 1);
    EXPECT_TRUE(g_display.hourglass_skipped);
    // The hide must know that its show was skipped. Otherwise it would leave the level that the
    // status box entered.
    OsLcdHourglassHide();
    EXPECT_EQ(g_display.overlay_depth, 1);  // the status box is still up
    LcdHideStatusBox();
    EXPECT_EQ(g_display.overlay_depth, 0);

    // The skipped mark must not carry over, or this hide would leave the hourglass and its level
    // up.
    OsLcdHourglassShow();
    EXPECT_EQ(g_display.overlay_depth, 1);
    OsLcdHourglassHide();
    EXPECT_EQ(g_display.overlay_depth, 0);
    EXPECT_FALSE(g_display.hourglass_skipped);
}
