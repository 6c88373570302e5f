// Raster operations over both bitmap kinds, clipping and overlap, checked
// pixel by pixel against the definition: the result is bit (2 * S + D) of
// the code, for every pixel whose source and destination lie inside their
// bitmaps. Application bitmaps are exactly as large as their descriptors
// say, so a read or write past them shows under AddressSanitizer.
#include <cstring>
#include <random>
#include <vector>

#include "display_fixture.h"
#include "os/kernel/heap_init.h"

using Raster = DisplayFixture;

namespace {
// An application bitmap of either kind, exactly as large as it says.
struct AppBitmap {
    BitmapDescriptor d;
    std::vector<uint8_t> bits;
    // Columns are rounded up to whole bytes. Both kinds need the same number of bytes and differ
    // only in their order.
    AppBitmap(int kind, int w, int h) : bits(size_t(w) * ((h + 7) / 8)) {
        d = {uint16_t(kind), uint16_t(w), uint16_t(h), nullptr};
    }
    // Kind 1 stores column after column, any other kind stores bands of eight rows. In a 20 by 20
    // bitmap, pixel (5, 10) is in byte 5 * 3 + 1 = 16 by columns and in byte 1 * 20 + 5 = 25 by
    // bands, at bit 2 in both.
    size_t Byte(int x, int y) const { return d.kind == 1 ? size_t(x) * ((d.height + 7) / 8) + y / 8 : size_t(y / 8) * d.width + x; }
    bool Get(int x, int y) const { return (bits[Byte(x, y)] >> (y & 7)) & 1; }
    void Set(int x, int y, bool on) {
        uint8_t& b = bits[Byte(x, y)];
        b = on ? uint8_t(b | (1u << (y & 7))) : uint8_t(b & ~(1u << (y & 7)));
    }
    const BitmapDescriptor* desc() {
        // The pointer is set when the descriptor is asked for, so it is right even if the bitmap
        // has been copied. It is valid as long as this object lives.
        d.bits = bits.data();
        return &d;
    }
};

void Fill(std::vector<uint8_t>& v, unsigned seed) {
    std::mt19937 rng(seed);
    for (uint8_t& b : v) b = uint8_t(rng());
}

void FillFrame(uint8_t* frame, unsigned seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < kScreenBufferBytes; ++i) frame[i] = uint8_t(rng());
}

// The result does not depend on S when bits 0 and 1 of the code equal bits 2 and 3. That holds for
// 0000, 0101, 1010 and 1111, which are clear, invert, keep and set.
bool ReadsSource(int code) { return code != 0 && code != 5 && code != 10 && code != 15; }

struct Placement {
    const char* name;
    int w, h, sx, sy, dx, dy;
};
// In the aligned case both rows are multiples of 8, so whole bytes line up. In the unaligned case
// rows 5 and 66 start at bits 5 and 2, so the source bits have to be shifted.
const Placement kPlacements[] = {
    {"aligned", 24, 16, 0, 8, 16, 24},
    {"unaligned", 19, 13, 3, 5, 41, 66},
    {"long columns", 30, 70, 2, 1, 7, 3},
    {"negative source", 20, 20, -5, -3, 10, 10},
    {"negative destination", 20, 20, 0, 0, -4, -9},
    {"past the right and bottom", 40, 40, 1, 2, kLcdWidth - 15, kLcdHeight - 6},
    {"far away", 10, 10, 0, 0, 1 << 30, -(1 << 30)},
};
}  // namespace

// Every code, both source kinds, a context or an application bitmap as the
// destination, at aligned, unaligned and clipped places.
TEST_F(Raster, EveryCodeMatchesItsDefinitionPixelByPixel) {
    const int kSourceW = 37, kSourceH = 29;
    for (int kind = 0; kind <= 1; ++kind) {
        for (bool to_context : {true, false}) {
            for (const Placement& p : kPlacements) {
                for (int code = 0; code < 16; ++code) {
                    SCOPED_TRACE(testing::Message() << "kind " << kind << (to_context ? " to context " : " to bitmap ")
                                                    << p.name << " code " << code);
                    AppBitmap src(kind, kSourceW, kSourceH);
                    Fill(src.bits, unsigned(code * 7 + kind));
                    // Smaller than the screen by odd amounts, so code that used the screen size
                    // for an application bitmap would give wrong pixels or leave the buffer.
                    AppBitmap dst(1, kLcdWidth - 3, kLcdHeight - 5);
                    uint8_t* frame = TaskFrame();
                    FillFrame(frame, unsigned(code + 100));
                    Fill(dst.bits, unsigned(code + 200));
                    auto dst_w = to_context ? kLcdWidth : int(dst.d.width);
                    auto dst_h = to_context ? kLcdHeight : int(dst.d.height);
                    auto dst_get = [&](int x, int y) { return to_context ? Pixel(frame, x, y) : dst.Get(x, y); };
                    // Holds one byte per pixel in place of packed bits, which keeps the expected
                    // result independent of the bit handling under test.
                    std::vector<uint8_t> expected(size_t(dst_w) * dst_h);
                    for (int x = 0; x < dst_w; ++x)
                        for (int y = 0; y < dst_h; ++y) expected[size_t(x) * dst_h + y] = dst_get(x, y);
                    for (int i = 0; i < p.w; ++i) {
                        for (int j = 0; j < p.h; ++j) {
                            int64_t x = int64_t(p.dx) + i, y = int64_t(p.dy) + j;
                            if (x < 0 || y < 0 || x >= dst_w || y >= dst_h) continue;
                            int64_t u = int64_t(p.sx) + i, v = int64_t(p.sy) + j;
                            bool s = false;
                            if (ReadsSource(code)) {
                                // The source limits apply only to codes that read it. Set, clear
                                // and invert cover the whole rectangle even where it lies outside
                                // the source.
                                if (u < 0 || v < 0 || u >= kSourceW || v >= kSourceH) continue;
                                s = src.Get(int(u), int(v));
                            }
                            bool d = dst_get(int(x), int(y));
                            // Code 6 is binary 0110: with s = 1 and d = 0 it yields bit 2, which
                            // is 1, and with both set it yields bit 3, which is 0. That is
                            // exclusive or.
                            expected[size_t(x) * dst_h + y] = (code >> (2 * s + d)) & 1;
                        }
                    }
                    // A null destination stands for the calling task's current context.
                    LcdRasterOp(code, p.w, p.h, src.desc(), p.sx, p.sy, to_context ? nullptr : dst.desc(), p.dx, p.dy);
                    // Mismatches are counted so that a broken case gives one message and not
                    // thousands.
                    int wrong = 0;
                    for (int x = 0; x < dst_w; ++x)
                        for (int y = 0; y < dst_h; ++y) wrong += dst_get(x, y) != bool(expected[size_t(x) * dst_h + y]);
                    EXPECT_EQ(wrong, 0);
                }
            }
        }
    }
}

// The same bitmap as source and destination: the source is read before it
// is overwritten, whichever way the rectangle moves.
TEST_F(Raster, OverlappingMovesWithinOneBitmap) {
    const struct {
        int sx, sy, dx, dy;
    } kMoves[] = {{10, 10, 13, 15}, {13, 15, 10, 10}, {20, 8, 20, 16}, {20, 16, 20, 8}, {5, 30, 6, 27}, {40, 3, 38, 4}};
    // Copy, exclusive or, or, and the inverted source. In all of them a source pixel that was
    // already overwritten would change the result.
    for (int code : {12, 6, 14, 3}) {
        for (const auto& m : kMoves) {
            SCOPED_TRACE(testing::Message() << "code " << code << " from " << m.sx << "," << m.sy << " to " << m.dx << ","
                                            << m.dy);
            uint8_t* frame = TaskFrame();
            FillFrame(frame, unsigned(m.sx * 31 + m.dy + code));
            // The expectation is computed from this snapshot, so it does not depend on the order
            // in which pixels are moved.
            std::vector<uint8_t> before(frame, frame + kScreenBufferBytes);
            const int w = 50, h = 40;
            LcdRasterOp(code, w, h, nullptr, m.sx, m.sy, nullptr, m.dx, m.dy);
            int wrong = 0;
            for (int x = 0; x < kLcdWidth; ++x) {
                for (int y = 0; y < kLcdHeight; ++y) {
                    bool d = Pixel(before.data(), x, y);
                    int i = x - m.dx, j = y - m.dy;
                    bool expect = d;
                    if (i >= 0 && j >= 0 && i < w && j < h && m.sx + i < kLcdWidth && m.sy + j < kLcdHeight) {
                        bool s = Pixel(before.data(), m.sx + i, m.sy + j);
                        expect = (code >> (2 * s + d)) & 1;
                    }
                    wrong += Pixel(frame, x, y) != expect;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(Raster, XorOfABitmapOntoItselfClearsTheRectangle) {
    uint8_t* frame = TaskFrame();
    FillFrame(frame, 5);
    // Source and destination are equal at every pixel, so exclusive or gives 0. The rectangle ends
    // at 11 + 30 = 41 and 7 + 20 = 27.
    LcdRasterOp(6, 30, 20, nullptr, 11, 7, nullptr, 11, 7);
    EXPECT_EQ(InkIn(frame, 11, 7, 41, 27), 0);
    // The area below the rectangle still has its random content, so the zero above is not due to a
    // cleared frame.
    EXPECT_GT(InkIn(frame, 0, 30, 40, 50), 0);
}

TEST_F(Raster, ScrollingARegionDownKeepsItsContent) {
    uint8_t* frame = TaskFrame();
    FillFrame(frame, 9);
    std::vector<uint8_t> before(frame, frame + kScreenBufferBytes);
    // The region moves down by 3 rows, so 37 of its 40 rows overlap. Copying from the top down
    // would overwrite row 13 before it had been read.
    LcdRasterOp(12, 60, 40, nullptr, 10, 10, nullptr, 10, 13);
    for (int x = 10; x < 70; ++x)
        for (int y = 0; y < 40; ++y) ASSERT_EQ(Pixel(frame, x, 13 + y), Pixel(before.data(), x, 10 + y)) << x << "," << y;
}

TEST_F(Raster, ABandedSourceIsDrawnLikeItsColumnEquivalent) {
    AppBitmap banded(0, 20, 20), columns(1, 20, 20);
    std::mt19937 rng(3);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y) {
            // The same random bit goes into both layouts, so the two bitmaps show one picture.
            bool on = rng() & 1;
            banded.Set(x, y, on);
            columns.Set(x, y, on);
        }
    // Row 21 is not a multiple of 8, so the converted bands have to be shifted as well.
    LcdCopyBitmapToDisplay(banded.desc(), 33, 21);
    std::vector<uint8_t> first(TaskFrame(), TaskFrame() + kScreenBufferBytes);
    memset(TaskFrame(), 0, kScreenBufferBytes);
    LcdCopyBitmapToDisplay(columns.desc(), 33, 21);
    EXPECT_EQ(memcmp(first.data(), TaskFrame(), kScreenBufferBytes), 0);
    // Two blank frames would also compare equal; this makes sure that something was drawn.
    EXPECT_GT(Ink(TaskFrame()), 100);
}

TEST_F(Raster, OperationsThatDoNothing) {
    uint8_t* frame = TaskFrame();
    FillFrame(frame, 11);
    std::vector<uint8_t> before(frame, frame + kScreenBufferBytes);
    AppBitmap src(1, 16, 16);
    Fill(src.bits, 1);
    AppBitmap banded_dst(0, 16, 16);
    LcdRasterOp(10, 50, 50, src.desc(), 0, 0, nullptr, 0, 0);             // no change
    LcdRasterOp(16, 50, 50, src.desc(), 0, 0, nullptr, 0, 0);             // no such code
    LcdRasterOp(-3, 50, 50, src.desc(), 0, 0, nullptr, 0, 0);
    LcdRasterOp(12, 16, 16, src.desc(), 0, 0, banded_dst.desc(), 0, 0);         // destination not by column
    LcdRasterOp(12, 0, 16, src.desc(), 0, 0, nullptr, 0, 0);              // empty
    LcdRasterOp(12, 16, -4, src.desc(), 0, 0, nullptr, 0, 0);
    // The source is 16 columns wide, so column 16 is the first one past it.
    LcdRasterOp(12, 16, 16, src.desc(), 16, 0, nullptr, 0, 0);            // nothing left of the source
    BitmapDescriptor no_bits = {1, 16, 16, nullptr};
    LcdRasterOp(12, 16, 16, &no_bits, 0, 0, nullptr, 0, 0);
    LcdCopyBitmapToDisplay(nullptr, 0, 0);
    EXPECT_EQ(memcmp(before.data(), frame, kScreenBufferBytes), 0);
    // The refused destination is checked too, since comparing the frame would not show a write
    // into it.
    for (uint8_t b : banded_dst.bits) EXPECT_EQ(b, 0);
}

// With no heap left for the converted copy of a banded source, the
// destination stays as it was.
TEST_F(Raster, NoMemoryForTheConvertedSourceLeavesTheDestination) {
    uint8_t* frame = TaskFrame();
    std::vector<void*> blocks;
    // Takes blocks of 64 KB until one fails, then halves the size, and stops below 16 bytes. What
    // is left is too little for the copy that a banded source needs.
    for (uint32_t size = 1 << 16; size >= 16;) {
        if (void* p = OsHeapAlloc(size)) blocks.push_back(p);
        else size /= 2;
    }
    AppBitmap banded(0, 40, 40);
    Fill(banded.bits, 4);
    LcdCopyBitmapToDisplay(banded.desc(), 0, 0);
    EXPECT_EQ(Ink(frame), 0);
    for (void* p : blocks) OsHeapFree(p);
    // The same call works once the blocks are freed, so the failed attempt left nothing behind
    // that blocks later drawing.
    LcdCopyBitmapToDisplay(banded.desc(), 0, 0);
    EXPECT_GT(Ink(frame), 0);
}

TEST_F(Raster, DrawingOntoTheVisibleContextAsksForARefresh) {
    AsTask(0);
    LcdRefreshScreen();
    AppBitmap src(1, 8, 8);
    // The source is blank and so is the frame, yet a refresh is asked for: drawing on the visible
    // context counts, whether or not a pixel changes.
    LcdRasterOp(12, 8, 8, src.desc(), 0, 0, nullptr, 0, 0);
    EXPECT_TRUE(LcdRefreshIsPending());
    LcdRefreshScreen();
    AsTask(20);
    // Code 15 sets pixels without reading a source. Task 20 draws into its own context, which is
    // not visible.
    LcdRasterOp(15, 8, 8, nullptr, 0, 0, nullptr, 0, 0);
    EXPECT_FALSE(LcdRefreshIsPending());
}

TEST_F(Raster, RegionsRoundTripAndStayInsideTheCallersBuffer) {
    const int w = 13, h = 11;
    std::vector<uint8_t> in(size_t(w) * ((h + 7) / 8));
    Fill(in, 8);
    // A column of 11 rows takes two bytes, and 0x07 keeps rows 8 to 10 of the second. The output
    // starts at zero, so random padding bits would make the comparison fail.
    for (int x = 0; x < w; ++x) in[size_t(x) * 2 + 1] &= 0x07;  // rows 11-15 are padding
    LcdSetRegion(21, 37, w, h, in.data());
    std::vector<uint8_t> out(in.size(), 0);
    LcdGetRegion(21, 37, w, h, out.data());
    EXPECT_EQ(in, out);
    // Partly off the screen: the part outside is left as it was.
    std::vector<uint8_t> edge(in.size(), 0xAA);
    // Five columns are on the screen. Columns 5 to 12 of the buffer must keep the 0xAA pattern.
    LcdGetRegion(kLcdWidth - 5, 0, w, h, edge.data());
    for (int x = 5; x < w; ++x) EXPECT_EQ(edge[size_t(x) * 2], 0xAA) << x;
    // An empty width, a height beyond 16 bits and a null buffer: these calls just have to return.
    LcdSetRegion(0, 0, 0, 5, in.data());
    LcdSetRegion(0, 0, 5, 70000, in.data());
    LcdGetRegion(0, 0, 5, 5, nullptr);
}

TEST_F(Raster, Pixels) {
    LcdSetPixel(0, 0, 1);
    // Any nonzero value sets the pixel, and it reads back as 1.
    LcdSetPixel(kLcdWidth - 1, kLcdHeight - 1, 7);
    EXPECT_EQ(LcdGetPixel(0, 0), 1);
    EXPECT_EQ(LcdGetPixel(kLcdWidth - 1, kLcdHeight - 1), 1);
    EXPECT_EQ(Ink(TaskFrame()), 2);
    LcdSetPixel(0, 0, 0);
    EXPECT_EQ(LcdGetPixel(0, 0), 0);
    const int outside[][2] = {{-1, 0}, {0, -1}, {kLcdWidth, 0}, {0, kLcdHeight}, {1 << 30, 1 << 30}};
    for (const auto& p : outside) {
        LcdSetPixel(p[0], p[1], 1);
        // Writing outside the screen is ignored, and reading there gives 0.
        EXPECT_EQ(LcdGetPixel(p[0], p[1]), 0);
    }
    // Pixel (0, 0) was cleared, so the bottom right one remains. An outside write that wrapped
    // into the frame would raise the count.
    EXPECT_EQ(Ink(TaskFrame()), 1);
}
