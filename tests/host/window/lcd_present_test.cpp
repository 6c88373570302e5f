// The LCD as the window paints it and as the snapshot file stores it.
#include "host/window/lcd_present.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "tests/support/temp_dir.h"

namespace {

// Column x and row y, counted from the top-left corner.
struct Pixel {
    int x, y;
};

// A frame with the given pixels set, in the column-major screen layout.
std::vector<uint8_t> Frame(LcdGeometry g, std::initializer_list<Pixel> set) {
    std::vector<uint8_t> f(LcdFrameBytes(g), 0);
    // Eight rows share a byte with the upper row in the lowest bit, so {5, 9} sets bit 1 (0x02) in
    // the second byte of column 5. Nothing checks the range: a pixel must lie inside g.
    for (Pixel p : set) f[size_t(p.x * g.bytes_per_column + p.y / 8)] |= uint8_t(1 << (p.y & 7));
    return f;
}

// A frame whose pixels follow a pattern that differs in every row and column.
std::vector<uint8_t> Pattern(LcdGeometry g) {
    std::vector<uint8_t> f(LcdFrameBytes(g), 0);
    // The sum is a multiple of 5 just when x and y leave the same remainder by 5. The ink
    // therefore runs in diagonals, and a picture shifted by one row or column no longer matches.
    for (int x = 0; x < g.width; ++x)
        for (int y = 0; y < g.height; ++y)
            if ((x * 7 + y * 3) % 5 == 0 || x == y) f[size_t(x * g.bytes_per_column + y / 8)] |= uint8_t(1 << (y & 7));
    return f;
}

// Reads the layout directly, so the tests have a reference that does not depend on the conversion
// under test.
bool FrameBit(const std::vector<uint8_t>& f, LcdGeometry g, int x, int y) {
    return f[size_t(x * g.bytes_per_column + y / 8)] & (1 << (y & 7));
}

// In the grey rows a contrast up to 15 changes only the ink; from 16 on the ink is black and the
// paper darkens instead. Backlit colours have no red, and even contrast 100 leaves a visible
// paper.
TEST(LcdColours, FollowContrastAndBacklight) {
    struct Case {
        int contrast;
        bool backlight;
        Rgb ink, paper;
    } const cases[] = {
        {15, false, {10, 10, 10}, {210, 210, 210}},  // the start state: ink level 12
        {16, false, {0, 0, 0}, {210, 210, 210}},     // ink level 0, paper level 240
        {0, false, {176, 176, 176}, {210, 210, 210}},
        {20, false, {0, 0, 0}, {168, 168, 168}},  // paper level 192
        {35, false, {0, 0, 0}, {14, 14, 14}},
        {36, false, {0, 0, 0}, {4, 4, 4}},
        // Above 35 the paper level goes below 0: it stays at 0 instead of
        // wrapping round to a bright colour.
        {37, false, {0, 0, 0}, {0, 0, 0}},
        {255, false, {0, 0, 0}, {0, 0, 0}},
        {15, true, {0, 10, 12}, {0, 210, 240}},
        {16, true, {0, 0, 0}, {0, 210, 240}},
        {100, true, {0, 0, 0}, {0, 30, 60}},
    };
    for (const Case& c : cases) {
        LcdColours got = LcdComputeColours(c.contrast, c.backlight);
        EXPECT_EQ(got.ink, c.ink) << "contrast " << c.contrast << " backlight " << c.backlight;
        EXPECT_EQ(got.paper, c.paper) << "contrast " << c.contrast << " backlight " << c.backlight;
    }
}

TEST(LcdRows, ColumnMajorFrameBecomesWordAlignedRows) {
    // 160 pixels fill 20 bytes. The pager's 132 need 17, which the two-byte alignment rounds up to
    // 18.
    EXPECT_EQ(LcdRowBytes(kHandheldLcd), 20);
    EXPECT_EQ(LcdRowBytes(kPagerLcd), 18);
    for (LcdGeometry g : {kHandheldLcd, kPagerLcd}) {
        std::vector<uint8_t> frame = Pattern(g);
        // The 0xAA fill makes a byte that the conversion fails to write show up, padding included.
        std::vector<uint8_t> rows(size_t(LcdRowBytes(g) * g.height), 0xAA);
        LcdColumnsToRows(frame.data(), g, rows.data());
        for (int y = 0; y < g.height; ++y) {
            const uint8_t* row = &rows[size_t(y * LcdRowBytes(g))];
            // Runs over the padding too: a pager row holds 144 bits, and x 132 to 143 must be
            // clear. In a row the leftmost pixel is the highest bit.
            for (int x = 0; x < LcdRowBytes(g) * 8; ++x) {
                bool bit = row[x / 8] & (0x80 >> (x % 8));
                // The width test comes first, so FrameBit is not asked for a column past the
                // frame.
                bool want = x < g.width && FrameBit(frame, g, x, y);
                ASSERT_EQ(bit, want) << g.width << " wide, x " << x << " y " << y;
            }
        }
    }
}

// Every LCD pixel must appear, as a block of whole destination pixels, at
// the place its coordinates scale to; none may be dropped.
void ExpectStretch(LcdGeometry g, int dw, int dh) {
    std::vector<uint8_t> frame = Pattern(g);
    std::vector<uint8_t> rows(size_t(LcdRowBytes(g) * g.height));
    LcdColumnsToRows(frame.data(), g, rows.data());
    // Six different values, so swapped channels or ink taken for paper cannot pass.
    const LcdColours colours{{1, 2, 3}, {200, 201, 202}};
    static LcdPalette palette;
    LcdPreparePalette(colours, &palette);
    LcdScaler scaler;
    // ASSERT leaves only this helper, which is why it returns void; the caller goes on with its
    // next size.
    ASSERT_TRUE(LcdPrepareScaler(g, dw, dh, &scaler));
    std::vector<uint8_t> rgb(size_t(dw * dh * 3));
    LcdStretchRows(rows.data(), scaler, palette, rgb.data());
    std::set<std::pair<int, int>> shown;
    for (int y = 0; y < dh; ++y) {
        for (int x = 0; x < dw; ++x) {
            // Integer division picks the source pixel. At 133 wide for 132 columns, x 0 and 1 both
            // give column 0, x 2 gives column 1 and x 132 gives column 131.
            int sx = x * g.width / dw, sy = y * g.height / dh;
            const uint8_t* p = &rgb[size_t((y * dw + x) * 3)];
            Rgb want = FrameBit(frame, g, sx, sy) ? colours.ink : colours.paper;
            ASSERT_EQ((Rgb{p[0], p[1], p[2]}), want) << dw << "x" << dh << " at " << x << "," << y;
            shown.insert({sx, sy});
        }
    }
    // A set counts each LCD pixel once however large its block is, so a smaller count means a
    // skipped row or column.
    EXPECT_EQ(shown.size(), size_t(g.width * g.height)) << dw << "x" << dh;
}

TEST(LcdStretch, ActualAndLargeSizeOfBothModels) {
    ExpectStretch(kHandheldLcd, 160, 160);
    ExpectStretch(kHandheldLcd, 320, 320);
    ExpectStretch(kPagerLcd, 200, 66);
    ExpectStretch(kPagerLcd, 400, 132);
    // Widths that are no multiple of 8, and the largest scale.
    ExpectStretch(kPagerLcd, 133, 65);
    // Six times each side is accepted here, while the next test has seven times refused.
    ExpectStretch(kPagerLcd, 6 * 132, 6 * 65);
}

TEST(LcdStretch, SizesOutsideTheScalerRangeAreRefused) {
    LcdScaler scaler;
    // One pixel below the LCD's own width is already too small, since a column would have to be
    // dropped.
    EXPECT_FALSE(LcdPrepareScaler(kHandheldLcd, 159, 160, &scaler));
    EXPECT_FALSE(LcdPrepareScaler(kHandheldLcd, 160, 0, &scaler));
    EXPECT_FALSE(LcdPrepareScaler(kHandheldLcd, 7 * 160, 160, &scaler));
    EXPECT_EQ(scaler.dest_w, 0);
}

TEST(LcdStretch, DoubleSizeShowsEachPixelAsATwoByTwoBlock) {
    const LcdGeometry g = kHandheldLcd;
    std::vector<uint8_t> frame = Frame(g, {{0, 0}, {159, 0}, {5, 9}, {159, 159}});
    std::vector<uint8_t> rows(size_t(LcdRowBytes(g) * g.height));
    LcdColumnsToRows(frame.data(), g, rows.data());
    std::vector<uint8_t> rgb(320 * 320 * 3);
    static LcdPalette palette;
    LcdPreparePalette({{0, 0, 0}, {255, 255, 255}}, &palette);
    LcdScaler scaler;
    ASSERT_TRUE(LcdPrepareScaler(g, 320, 320, &scaler));
    LcdStretchRows(rows.data(), scaler, palette, rgb.data());
    // Red alone tells the two apart, as this palette has ink 0 and paper 255.
    auto ink = [&](int x, int y) { return rgb[size_t((y * 320 + x) * 3)] == 0; };
    for (Pixel p : {Pixel{0, 0}, Pixel{159, 0}, Pixel{5, 9}, Pixel{159, 159}}) {
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) EXPECT_TRUE(ink(2 * p.x + dx, 2 * p.y + dy)) << p.x << "," << p.y;
    }
    // The three points touch blocks from outside: right of {0, 0}, then below and right of {5, 9},
    // whose block covers x 10 to 11 and y 18 to 19.
    EXPECT_FALSE(ink(2, 0));
    EXPECT_FALSE(ink(10, 20));
    EXPECT_FALSE(ink(12, 18));
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian. Each byte is widened before its shift, because a byte promoted to int could
    // overflow when shifted by 24.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(Snapshot, FileIsByteExactForBothModels) {
    // The sizes are 54 header bytes, 1024 for the colour table and one byte per pixel: 1078 + 160
    // * 160 = 26678 and 1078 + 132 * 65 = 9658. Both widths are multiples of 4, so the BMP rows
    // need no padding.
    struct Case {
        LcdGeometry g;
        uint32_t size;
    } const cases[] = {{kHandheldLcd, 26678}, {kPagerLcd, 9658}};
    for (const Case& c : cases) {
        const LcdGeometry g = c.g;
        const int w = g.width, h = g.height;
        // Top-left, top-right, bottom-left and one inner pixel set.
        std::vector<uint8_t> frame = Frame(g, {{0, 0}, {w - 1, 0}, {0, h - 1}, {3, 10}});
        std::vector<uint8_t> file = SnapshotFile(SnapshotPixels(frame.data(), g), g);
        ASSERT_EQ(file.size(), c.size);
        ASSERT_EQ(SnapshotFileBytes(g), c.size);

        std::vector<uint8_t> want(c.size, 0);
        const uint8_t header[54] = {
            'B', 'M', uint8_t(c.size), uint8_t(c.size >> 8), 0, 0, 0, 0, 0, 0, 0x36, 0x04, 0, 0,  // file header
            40, 0, 0, 0, uint8_t(w), 0, 0, 0, uint8_t(h), 0, 0, 0, 1, 0, 8, 0,                   // size, w, h, planes, bpp
            0, 0, 0, 0, 0, 0, 0, 0,                                                                // compression, image size
            0xE9, 0x08, 0, 0, 0xB0, 0x0C, 0, 0,                                                    // 2281 and 3248 per metre
            0, 0, 0, 0, 0, 0, 0, 0,                                                                // colours used, important
        };
        memcpy(want.data(), header, sizeof header);
        // Table entries are stored blue, green, red and a fourth byte. Entry 1 is the paper; entry
        // 0 stays zero, which makes the ink black.
        const uint8_t paper_entry[4] = {214, 211, 214, 214};
        memcpy(&want[54 + 4], paper_entry, 4);
        for (size_t i = 1078; i < want.size(); ++i) want[i] = 1;
        // Rows are stored bottom up: on the handheld, pixel (3, 10) is at 1078 + 149 * 160 + 3 =
        // 24921.
        auto at = [&](int x, int y) { return size_t(1078 + (h - 1 - y) * w + x); };
        want[at(0, 0)] = 0;        // the top row is the last row of the file
        want[at(w - 1, 0)] = 0;
        want[at(0, h - 1)] = 0;    // the bottom row is its first
        want[at(3, 10)] = 0;
        // The first file byte is the bottom-left pixel, the last the top-right.
        EXPECT_EQ(want[1078], 0);
        // These checks look at the expected bytes themselves, so a slip in the formula above is
        // not blamed on the file.
        EXPECT_EQ(want[1079], 1);
        EXPECT_EQ(want[c.size - 1], 0);
        EXPECT_EQ(want[c.size - size_t(w)], 0);
        ASSERT_EQ(file, want) << w << " wide";
        EXPECT_EQ(U32(file, 2), c.size);
        EXPECT_EQ(U16(file, 28), 8);
    }
}

TEST(Snapshot, AllClearScreenGivesOnlyPaperBytes) {
    std::vector<uint8_t> frame(LcdFrameBytes(kHandheldLcd), 0);
    std::vector<uint8_t> file = SnapshotFile(SnapshotPixels(frame.data(), kHandheldLcd), kHandheldLcd);
    ASSERT_EQ(file.size(), 26678u);
    for (size_t i = 1078; i < file.size(); ++i) ASSERT_EQ(file[i], 1) << i;
}

// A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SnapshotWrite, WritesTheWholeFileAndReplacesAnOldOne) {
    TempDir dir;
    std::string name = dir.File("lcd.bmp");
    // The unnamed stream closes at the end of the statement, so the old text is on disk before the
    // snapshot replaces it.
    std::ofstream(name) << "an older file";
    std::vector<uint8_t> pixels = SnapshotPixels(Pattern(kPagerLcd).data(), kPagerLcd);
    ASSERT_TRUE(SimWriteSnapshotFile(name.c_str(), pixels, kPagerLcd));
    EXPECT_EQ(ReadBytes(name), SnapshotFile(pixels, kPagerLcd));
    // The full listing also shows that no temporary file stays behind.
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"lcd.bmp"});
}

TEST(SnapshotWrite, FailureLeavesNoHalfWrittenFile) {
    TempDir dir;
    std::vector<uint8_t> pixels = SnapshotPixels(Pattern(kHandheldLcd).data(), kHandheldLcd);
    // No such directory, and a directory that is a file.
    EXPECT_FALSE(SimWriteSnapshotFile(dir.File("missing/lcd.bmp").c_str(), pixels, kHandheldLcd));
    std::ofstream(dir.File("plain")) << "x";
    EXPECT_FALSE(SimWriteSnapshotFile(dir.File("plain/lcd.bmp").c_str(), pixels, kHandheldLcd));
    EXPECT_FALSE(SimWriteSnapshotFile("", pixels, kHandheldLcd));
    EXPECT_EQ(Entries(dir.path), std::vector<std::string>{"plain"});

    // A write that stops part way (the file size limit): the old file stays
    // as it was and the partial temporary file is gone.
    std::string name = dir.File("lcd.bmp");
    std::ofstream(name) << "the previous snapshot";
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
    // function can report.
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit drops, so it can be raised again afterwards. 4096 bytes is well short of
    // the 26678 needed.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool ok = SimWriteSnapshotFile(name.c_str(), pixels, kHandheldLcd);
    // Limit and handler are restored before the checks, so a failed check cannot leave them in
    // force for later tests.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    std::vector<uint8_t> kept = ReadBytes(name);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the previous snapshot");
    EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"lcd.bmp", "plain"}));
}

}  // namespace
