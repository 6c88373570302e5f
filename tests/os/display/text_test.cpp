// Text layout in the text window, scrolling, text windows and fonts. Most
// cases use a small fixed test font whose every glyph is 4 columns wide:
// three inked columns (rows 0-5) and one empty, so pixel positions follow
// from the character positions.
#include <cstring>
#include <string>
#include <vector>

#include "display_fixture.h"
#include "os/kernel/app_start.h"

namespace {
constexpr int kCell = 4;

// A fixed font of characters 0x1F-0x7E (or 0x00-0x7E); the ellipsis (0x1F)
// is a single dot in column 1 of row 6, the blank has no ink.
struct TestFont {
    FontHeader header;
    std::vector<uint8_t> glyphs;
    TestFont(int height, int first = 0x1F, uint8_t flags = 0) {
        int cb = (height + 7) / 8;
        int count = 0x7E - first + 1;
        glyphs.assign(size_t(count) * kCell * cb, 0);
        for (int c = first; c <= 0x7E; ++c) {
            uint8_t* g = glyphs.data() + size_t(c - first) * kCell * cb;
            if (c == ' ') continue;
            if (c == 0x1F) {
                g[1 * cb] = 0x40;
                continue;
            }
            for (int col = 0; col < 3; ++col)
                for (int y = 0; y < height - 2; ++y) g[col * cb + y / 8] |= uint8_t(1u << (y % 8));
        }
        header = {flags, uint8_t(first), 0x7E, uint8_t(height), uint8_t(height - 1), kCell, glyphs.data(), nullptr};
    }
};

struct Text : DisplayFixture {
    TestFont mono{8, 0};
    void SetUp() override {
        DisplayFixture::SetUp();
        AsTask(0);
        ASSERT_EQ(LcdReplaceFont(LCD_USER_FONT1, &mono.header), 0);
        ASSERT_EQ(LcdSetCurrentFont(LCD_USER_FONT1), 0);
    }
    uint8_t* frame() { return TaskFrame(); }
    // The characters drawn at (x, y) as '#' per inked cell: column 0 of the
    // cell, row 0.
    std::string Cells(int x, int y, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += Pixel(frame(), x + i * kCell, y) ? '#' : '.';
        return s;
    }
    std::pair<int, int> Cursor() {
        int x = -1, y = -1;
        LcdGetCursorPoint(&x, &y);
        return {x, y};
    }
};
}  // namespace

TEST_F(Text, CharactersFollowEachOtherAndMoveTheCursor) {
    EXPECT_EQ(LcdPutStringXY(0, 0, "AB C", -1, 0), 4);
    EXPECT_EQ(Cells(0, 0, 5), "##.#.");
    EXPECT_EQ(InkIn(frame(), 0, 0, 3, 8), 3 * 6);
    EXPECT_EQ(InkIn(frame(), 3, 0, 4, 8), 0);
    EXPECT_EQ(Cursor(), std::make_pair(16, 0));
    // A negative x or y keeps the cursor; a length counts characters.
    EXPECT_EQ(LcdPutStringXY(-1, -1, "DEFG", 2, 0), 2);
    EXPECT_EQ(Cursor(), std::make_pair(24, 0));
    EXPECT_EQ(Cells(16, 0, 2), "##");
}

// The last rows of the last column sit at the very end of the frame: the
// glyphs there are drawn in full and nothing is written past the frame.
TEST_F(Text, GlyphsAtTheEndOfTheFrame) {
    std::string row(kLcdWidth / kCell, 'A');
    for (int y : {kLcdHeight - 8, kLcdHeight - 11}) {
        memset(frame(), 0, kScreenBufferBytes);
        EXPECT_EQ(LcdPutStringXY(0, y, row.c_str(), -1, LCD_UNDERLINE), int(row.size()));
        for (int x = 0; x < kLcdWidth; ++x) {
            for (int r = 0; r < 8; ++r) {
                bool ink = r == 7 || (r < 6 && x % kCell != 3);
                ASSERT_EQ(Pixel(frame(), x, y + r), ink) << x << "," << y + r;
            }
        }
        EXPECT_EQ(Ink(frame()), int(row.size()) * (3 * 6 + kCell));
        for (uint8_t b : LcdTaskContext()->spare) EXPECT_EQ(b, 0);
    }
    // An ellipsis after a centred line at the right edge is cut at the screen.
    LcdSetTextWindow(kLcdWidth - 4 * kCell, 0, 4 * kCell, 8);
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(kLcdWidth, 0, "AAAAAA", -1, LCD_CENTRE | LCD_ELLIPSIS), 3);
    EXPECT_EQ(InkIn(frame(), kLcdWidth - 4 * kCell, 0, kLcdWidth, 8), 3 * 3 * 6);
}

TEST_F(Text, PositionsAreRelativeToTheTextWindowAndClampedToIt) {
    LcdSetTextWindow(20, 30, 40, 24);
    EXPECT_EQ(Cursor(), std::make_pair(0, 0));
    LcdPutStringXY(4, 8, "A", -1, 0);
    EXPECT_TRUE(Pixel(frame(), 24, 38));
    EXPECT_EQ(Cursor(), std::make_pair(8, 8));
    // x beyond the window is clamped to its right edge: nothing fits.
    EXPECT_EQ(LcdPutStringXY(500, 0, "A", -1, 0), 0);
    // A first line that does not fit vertically draws nothing and gives 0.
    int before = Ink(frame());
    EXPECT_EQ(LcdPutStringXY(0, 17, "AAAA", -1, 0), 0);
    EXPECT_EQ(Ink(frame()), before);
    EXPECT_EQ(LcdPutStringXY(0, 16, "A", -1, 0), 1);
}

// Underline, inverse, blank and transparent, one glyph each.
TEST_F(Text, GlyphFlags) {
    const struct {
        uint32_t flags;
        uint8_t existing;                 // byte already in every column
        uint8_t glyph_column, blank_column;  // expected bytes of columns 0 and 3
    } kCases[] = {
        {0, 0x00, 0x3F, 0x00},
        {LCD_UNDERLINE, 0x00, 0xBF, 0x80},
        {LCD_INVERSE, 0x00, 0xC0, 0xFF},
        {LCD_UNDERLINE | LCD_INVERSE, 0x00, 0x40, 0x7F},
        {LCD_BLANK, 0xFF, 0x00, 0x00},
        {LCD_BLANK | LCD_UNDERLINE, 0x00, 0x80, 0x80},
        {0, 0xC0, 0x3F, 0x00},             // replaced
        {LCD_TRANSPARENT, 0xC0, 0xFF, 0xC0},  // added
        {LCD_TRANSPARENT | LCD_BLANK | LCD_UNDERLINE, 0x01, 0x81, 0x81},
    };
    for (const auto& c : kCases) {
        for (int x = 0; x < 8; ++x) frame()[x * kLcdBytesPerColumn] = c.existing;
        LcdPutStringXY(0, 0, "A", -1, c.flags);
        EXPECT_EQ(frame()[0], c.glyph_column) << std::hex << c.flags;
        EXPECT_EQ(frame()[3 * kLcdBytesPerColumn], c.blank_column) << std::hex << c.flags;
        EXPECT_EQ(frame()[4 * kLcdBytesPerColumn], c.existing) << std::hex << c.flags;  // outside the glyph
    }
}

TEST_F(Text, GlyphsAtRowsThatAreNotByteAligned) {
    LcdPutStringXY(0, 5, "A", -1, LCD_UNDERLINE);
    for (int y = 0; y < kLcdHeight; ++y) EXPECT_EQ(Pixel(frame(), 0, y), y >= 5 && y <= 12 && y != 11) << y;
    EXPECT_EQ(frame()[1], 0x17);  // the second byte holds rows 8-10 of the glyph and the underline in row 12
}

// The inverse covers every row of a font higher than 8.
TEST_F(Text, InverseCoversEveryRowOfATallFont) {
    TestFont tall(10);
    ASSERT_EQ(LcdReplaceFont(LCD_USER_FONT2, &tall.header), 0);
    LcdSetCurrentFont(LCD_USER_FONT2);
    LcdPutStringXY(0, 0, " ", -1, LCD_INVERSE);
    for (int y = 0; y < 12; ++y) EXPECT_EQ(Pixel(frame(), 0, y), y < 10) << y;
    EXPECT_EQ(InkIn(frame(), 0, 0, 8, 16), kCell * 10);
}

TEST_F(Text, RightAlignedLinesEndAtTheCursor) {
    LcdSetTextWindow(10, 0, 100, 40);
    EXPECT_EQ(LcdPutStringXY(40, 0, "AB", -1, LCD_RIGHT), 2);
    EXPECT_EQ(Cells(10 + 32, 0, 2), "##");
    EXPECT_EQ(InkIn(frame(), 0, 0, 42, 8), 0);
    EXPECT_EQ(Cursor().first, 40);
    // Wrapped right-aligned lines all end there.
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(20, 0, "ABCDEFG", -1, LCD_RIGHT | LCD_WRAP), 7);
    EXPECT_EQ(Cells(10, 0, 5), "#####");
    EXPECT_EQ(Cells(10, 8, 3), "...");
    EXPECT_EQ(Cells(30 - 8, 8, 2), "##");
}

TEST_F(Text, CentredLines) {
    LcdSetTextWindow(4, 20, 113, 20);
    // x = -1: the centre of the window; 3 characters are 12 pixels wide.
    LcdPutStringXY(-1, 0, "ABC", -1, LCD_CENTRE);
    EXPECT_EQ(Cells(4 + 56 - 6, 20, 3), "###");
    EXPECT_EQ(InkIn(frame(), 0, 20, 4 + 50, 28), 0);
    // Centred on a given x, kept inside the window.
    memset(frame(), 0, kScreenBufferBytes);
    LcdPutStringXY(2, 0, "ABC", -1, LCD_CENTRE);
    EXPECT_EQ(Cells(4, 20, 3), "###");
    memset(frame(), 0, kScreenBufferBytes);
    LcdPutStringXY(110, 0, "ABC", -1, LCD_CENTRE);
    EXPECT_EQ(Cells(117 - 12, 20, 3), "###");
    EXPECT_EQ(InkIn(frame(), 117, 0, kLcdWidth, kLcdHeight), 0);
}

TEST_F(Text, LongerThanTheWindow) {
    LcdSetTextWindow(0, 0, 5 * kCell, 3 * 8);
    const char* text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    EXPECT_EQ(LcdPutStringXY(0, 0, text, -1, 0), 5);  // one line
    EXPECT_EQ(Cells(0, 8, 5), ".....");
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(0, 0, text, -1, LCD_WRAP), 15);  // while a further full line fits
    EXPECT_EQ(Cells(0, 16, 5), "#####");
    EXPECT_EQ(Cursor(), std::make_pair(20, 16));
    // The ellipsis takes its room on the last line.
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(0, 0, text, -1, LCD_WRAP | LCD_ELLIPSIS), 14);
    EXPECT_EQ(Cells(0, 16, 5), "####.");
    EXPECT_TRUE(Pixel(frame(), 4 * kCell + 1, 16 + 6));  // the ellipsis dot
}

TEST_F(Text, TheLastCharactersMayUseTheEllipsisRoom) {
    LcdSetTextWindow(0, 0, 5 * kCell, 8);
    const struct {
        const char* text;
        int consumed;
        bool ellipsis;
    } kCases[] = {
        {"ABCDE", 5, false},   // the final character
        {"ABCD E", 5, true},   // the blank that does not fit is consumed
        {"ABCDEF", 4, true},
        {"ABCD", 4, false},
    };
    for (const auto& c : kCases) {
        memset(frame(), 0, kScreenBufferBytes);
        EXPECT_EQ(LcdPutStringXY(0, 0, c.text, -1, LCD_ELLIPSIS), c.consumed) << c.text;
        EXPECT_EQ(Pixel(frame(), 4 * kCell + 1, 6), c.ellipsis) << c.text;
    }
    // Two characters that together take the room.
    LcdSetTextWindow(0, 0, 5 * kCell + 2, 8);
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(0, 0, "ABCDEF", -1, LCD_ELLIPSIS), 4);
    LcdSetTextWindow(0, 0, 6 * kCell, 8);
    EXPECT_EQ(LcdPutStringXY(0, 0, "ABCDEF", -1, LCD_ELLIPSIS), 6);
}

TEST_F(Text, WordBreak) {
    LcdSetTextWindow(0, 0, 8 * kCell, 40);
    EXPECT_EQ(LcdPutStringXY(0, 0, "hello world", -1, LCD_WRAP | LCD_WORD_BREAK), 11);
    EXPECT_EQ(Cells(0, 0, 8), "#####...");
    EXPECT_EQ(Cells(0, 8, 8), "#####...");
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(0, 0, "hello world", -1, LCD_WRAP), 11);
    EXPECT_EQ(Cells(0, 0, 8), "#####.##");
    EXPECT_EQ(Cells(0, 8, 8), "###.....");
    // ':', ',' and '-' are break points as well; the break comes after them.
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(0, 0, "abc-defghij", -1, LCD_WRAP | LCD_WORD_BREAK), 11);
    EXPECT_EQ(Cells(0, 0, 8), "####....");
    // A blank that does not fit ends the line and is skipped.
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(0, 0, "abcdefgh ij", -1, LCD_WRAP), 11);
    EXPECT_EQ(Cells(0, 8, 3), "##.");
    // Word break is dropped on the last line when it ends in an ellipsis.
    LcdSetTextWindow(0, 0, 8 * kCell, 8);
    memset(frame(), 0, kScreenBufferBytes);
    EXPECT_EQ(LcdPutStringXY(0, 0, "ab cdefghij", -1, LCD_WORD_BREAK | LCD_ELLIPSIS), 7);
}

TEST_F(Text, LineEnds) {
    const struct {
        const char* text;
        uint32_t flags;
        int consumed;
        const char* line0;
        const char* line1;
    } kCases[] = {
        {"A\r\nB", LCD_WRAP, 4, "#...", "#..."},
        {"A\n\rB", LCD_WRAP, 4, "#...", "#..."},
        {"A\r\rB", LCD_WRAP, 4, "#...", "...."},  // two line ends
        {"A\r\nB", 0, 3, "#...", "...."},
        {"A\nB", LCD_WRAP | LCD_RAW_CRLF, 3, "###.", "...."},  // drawn as glyphs of the font
    };
    for (const auto& c : kCases) {
        memset(frame(), 0, kScreenBufferBytes);
        LcdSetTextWindow(0, 0, 40, 40);
        EXPECT_EQ(LcdPutStringXY(0, 0, c.text, -1, c.flags), c.consumed) << c.flags;
        EXPECT_EQ(Cells(0, 0, 4), c.line0) << c.flags;
        EXPECT_EQ(Cells(0, 8, 4), c.line1) << c.flags;
    }
}

TEST_F(Text, TextWindows) {
    const struct {
        int x, y, w, h;
        int left, top, right, bottom;
    } kCases[] = {
        {10, 20, 30, 40, 10, 20, 40, 60},
        {-5, -6, 30, 40, 0, 0, 25, 34},  // moved to 0, made smaller by as much
        {0, 0, 1000, 1000, 0, 0, kLcdWidth, kLcdHeight},
        {kLcdWidth, kLcdHeight, 50, 50, kLcdWidth - kCell, kLcdHeight - 8, kLcdWidth, kLcdHeight},
    };
    for (const auto& c : kCases) {
        LcdSetTextWindow(c.x, c.y, c.w, c.h);
        const DisplayContext* ctx = LcdTaskContext();
        EXPECT_EQ(ctx->window_left, c.left) << c.x;
        EXPECT_EQ(ctx->window_top, c.top) << c.y;
        EXPECT_EQ(ctx->window_right, c.right) << c.w;
        EXPECT_EQ(ctx->window_bottom, c.bottom) << c.h;
        EXPECT_EQ(ctx->cursor_x, c.left);
        EXPECT_EQ(ctx->cursor_y, c.top);
    }
    LcdSetTextWindow(10, 10, 50, 50);
    LcdPutStringXY(2, 2, "A", -1, 0);
    const int zero[][4] = {{20, 20, 0, 10}, {20, 20, 10, 0}, {20, 20, -3, 10}, {-50, 0, 40, 10}};
    for (const auto& z : zero) {
        LcdSetTextWindow(z[0], z[1], z[2], z[3]);
        EXPECT_EQ(LcdTaskContext()->window_left, 10);
        EXPECT_EQ(LcdTaskContext()->window_right, 60);
        EXPECT_EQ(Cursor(), std::make_pair(2 + kCell, 2));
    }
}

TEST_F(Text, ClearingAndScrolling) {
    memset(frame(), 0xFF, kScreenBufferBytes);
    LcdSetTextWindow(8, 16, 40, 24);
    LcdPutStringXY(4, 8, "", -1, 0);
    LcdClearDisplay();
    EXPECT_EQ(InkIn(frame(), 8, 16, 48, 40), 0);
    EXPECT_EQ(Ink(frame()), kLcdWidth * kLcdHeight - 40 * 24);
    EXPECT_EQ(Cursor(), std::make_pair(0, 0));

    LcdPutStringXY(0, 0, "AAAAAAAAAA", -1, 0);
    LcdPutStringXY(0, 8, "BB", -1, 0);
    LcdPutStringXY(0, 16, "CCC", -1, 0);
    LcdPutStringXY(4, 0, "", -1, 0);
    LcdClearToEndOfLine();
    EXPECT_EQ(Cells(8, 16, 10), "#.........");
    EXPECT_EQ(InkIn(frame(), 48, 16, 60, 40), 12 * 24);  // right of the window untouched

    LcdScroll(8);  // up one text line
    EXPECT_EQ(Cells(8, 16, 4), "##..");
    EXPECT_EQ(Cells(8, 24, 4), "###.");
    EXPECT_EQ(InkIn(frame(), 8, 32, 48, 40), 0);
    LcdScroll(-3);  // down 3 rows
    EXPECT_EQ(Cells(8, 19, 4), "##..");
    EXPECT_EQ(InkIn(frame(), 8, 16, 48, 19), 0);
    LcdScroll(100);
    EXPECT_EQ(InkIn(frame(), 8, 16, 48, 40), 0);
    EXPECT_EQ(Ink(frame()), kLcdWidth * kLcdHeight - 40 * 24);
}

TEST_F(Text, FontSlotsAndNumbers) {
    AsTask(3);  // a fresh context with the default fonts
    const char* names[] = {"Font8High", "Font10High", "UserFont1", "UserFont2", "UserFont3"};
    for (int i = 0; i < 5; ++i) {
        const char* name = nullptr;
        EXPECT_EQ(LcdGetFontName(i, &name), 0);
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(LcdGetFontHeight(i), i == 1 ? 10 : 8);
    }
    EXPECT_EQ(LcdGetCurrentFont(), 0);
    EXPECT_EQ(LcdGetNumberOfFonts(), 5);
    const char* name = nullptr;
    EXPECT_EQ(LcdGetFontName(-1, &name), 0);
    EXPECT_STREQ(name, "Font8High");
    for (int bad : {-2, 5, 100}) {
        EXPECT_EQ(LcdGetFontName(bad, &name), LCD_BAD_FONT) << bad;
        EXPECT_EQ(LcdSetCurrentFont(bad), LCD_BAD_FONT) << bad;
        EXPECT_EQ(LcdGetFontHeight(bad), LCD_BAD_FONT) << bad;
        EXPECT_EQ(LcdGetCharacterWidth('A', bad), LCD_BAD_FONT) << bad;
        EXPECT_EQ(LcdGetStringWidth("A", bad, -1), LCD_BAD_FONT) << bad;
    }
    EXPECT_EQ(LcdReplaceFont(5, &mono.header), LCD_BAD_FONT);
    EXPECT_EQ(LcdReplaceFont(-1, &mono.header), LCD_BAD_FONT);

    // Slot 2 holds Font8High as slot 0 does, which is current: replacing
    // slot 2 makes the new font current.
    EXPECT_EQ(LcdReplaceFont(2, &mono.header), 0);
    EXPECT_EQ(LcdTaskContext()->font, &mono.header);
    EXPECT_EQ(LcdGetCurrentFont(), 2);
    EXPECT_EQ(LcdGetCharacterWidth('Q', -1), kCell);
    EXPECT_EQ(LcdGetStringWidth("QQQ", -1, -1), 3 * kCell);
    EXPECT_EQ(LcdGetStringWidth("QQQ", -1, 2), 2 * kCell);
    EXPECT_EQ(LcdGetCharacterWidth(0x7F, -1), 0);  // outside the font
    EXPECT_EQ(LcdSetCurrentFont(1), 0);
    EXPECT_EQ(LcdTaskContext()->column_bytes, 2);
    EXPECT_EQ(LcdReplaceFont(1, &mono.header), 0);  // current again: the new font follows
    EXPECT_EQ(LcdTaskContext()->column_bytes, 1);
    EXPECT_EQ(LcdReplaceFont(1, nullptr), 0);       // back to the built-in font of slot 1
    EXPECT_EQ(LcdTaskContext()->font, &kFont10High);
    EXPECT_EQ(LcdReplaceFont(2, nullptr), 0);
    EXPECT_EQ(LcdTaskContext()->font_slot[2], &kFont8High);
}

TEST_F(Text, FontsOfTheLoadedResourceModuleFollowTheSlots) {
    TestFont tall(10);
    LoadedFontEntry entries[] = {{"Mono", &mono.header}, {"Tall", &tall.header}, {"Missing", nullptr}};
    const void* items[] = {&entries[0], &entries[1], &entries[2]};
    g_resource_fonts = {3, items};
    EXPECT_EQ(LcdGetNumberOfFonts(), 8);
    const char* name = nullptr;
    EXPECT_EQ(LcdGetFontName(6, &name), 0);
    EXPECT_STREQ(name, "Tall");
    EXPECT_EQ(LcdGetFontHeight(6), 10);
    EXPECT_EQ(LcdSetCurrentFont(6), 0);
    EXPECT_EQ(LcdGetCurrentFont(), 6);
    EXPECT_EQ(LcdGetFontName(-1, &name), 0);
    EXPECT_STREQ(name, "Tall");
    EXPECT_EQ(LcdSetCurrentFont(7), LCD_BAD_FONT);
    EXPECT_EQ(LcdSetCurrentFont(8), LCD_BAD_FONT);
    // The current font is found in a slot before the loaded fonts.
    EXPECT_EQ(LcdSetCurrentFont(5), 0);
    EXPECT_EQ(LcdGetCurrentFont(), 2);
}

// Headers that lie are refused or drawn within the screen; nothing is read
// outside the glyph data the offsets name.
TEST_F(Text, FontsWithBadHeaders) {
    std::vector<FontHeader> refused;
    FontHeader h = mono.header;
    h.height = 0;
    refused.push_back(h);
    h = mono.header;
    h.height = 25;
    refused.push_back(h);
    h = mono.header;
    h.first = 0x7F;
    h.last = 0x20;
    refused.push_back(h);
    h = mono.header;
    h.glyphs = nullptr;
    refused.push_back(h);
    h = mono.header;
    h.flags = FONT_PROPORTIONAL;  // no offset table
    refused.push_back(h);
    for (const FontHeader& f : refused) EXPECT_EQ(LcdReplaceFont(3, &f), LCD_BAD_FONT);

    // Offsets that go backwards give empty glyphs; a glyph wider than the
    // window is not drawn; an underline row beyond the font draws nothing.
    std::vector<uint8_t> glyphs(8, 0xFF);
    std::vector<uint16_t> offsets = {4, 2, 8};
    FontHeader odd = {FONT_PROPORTIONAL, 'A', 'B', 8, 200, 1, glyphs.data(), offsets.data()};
    ASSERT_EQ(LcdReplaceFont(3, &odd), 0);
    LcdSetCurrentFont(3);
    EXPECT_EQ(LcdGetCharacterWidth('A', -1), 0);
    EXPECT_EQ(LcdGetCharacterWidth('B', -1), 6);
    EXPECT_EQ(LcdPutStringXY(0, 0, "ABAB", -1, LCD_UNDERLINE), 4);
    EXPECT_EQ(Ink(frame()), 2 * 6 * 8);
    // An empty glyph of a font with a blank column after each glyph is that
    // column alone: inverted, it inks one column, inside the screen and in
    // the bottom right corner alike, and its glyph bits are never read.
    FontHeader spaced = odd;
    spaced.flags |= FONT_BLANK_COLUMN;
    spaced.height = 16;
    ASSERT_EQ(LcdReplaceFont(3, &spaced), 0);
    LcdSetCurrentFont(3);
    LcdClearDisplay();
    EXPECT_EQ(LcdPutStringXY(0, 40, "A", -1, LCD_INVERSE), 1);
    EXPECT_EQ(LcdPutStringXY(kLcdWidth - 1, kLcdHeight - 16, "A", -1, LCD_INVERSE), 1);
    EXPECT_EQ(Ink(frame()), 2 * 16);
    LcdClearDisplay();
    std::vector<uint8_t> wide_glyphs(255, 0xFF);
    FontHeader wide = {0, 'A', 'A', 8, 7, 255, wide_glyphs.data(), nullptr};
    ASSERT_EQ(LcdReplaceFont(4, &wide), 0);
    LcdSetCurrentFont(4);
    EXPECT_EQ(LcdPutStringXY(0, 20, "AAA", -1, LCD_WRAP | LCD_ELLIPSIS), 0);
    EXPECT_EQ(InkIn(frame(), 0, 20, kLcdWidth, kLcdHeight), 0);
    EXPECT_EQ(LcdPutStringXY(0, 0, nullptr, -1, 0), 0);
}

// The built-in fonts cover the printable ASCII and the Windows-1252 letters,
// and their ellipsis is three dots on the row above the underline.
TEST_F(Text, BuiltInFonts) {
    for (const FontHeader* f : {&kFont8High, &kFont10High}) {
        SCOPED_TRACE(f->height);
        EXPECT_EQ(f->first, 0);
        EXPECT_EQ(f->last, 255);
        EXPECT_EQ(f->flags & FONT_PROPORTIONAL, FONT_PROPORTIONAL);
        EXPECT_EQ(f->underline_row, f->height - 1);
        for (int c = 0x20; c <= 0xFF; ++c) {
            if (c >= 0x7F && c < 0xA0) continue;
            const uint8_t* bits;
            EXPECT_GT(LcdGlyphColumns(f, c, &bits), 0) << std::hex << c;
        }
        const uint8_t* bits;
        int columns = LcdGlyphColumns(f, 0x1F, &bits);
        int cb = (f->height + 7) / 8;
        int dots = 0;
        for (int x = 0; x < columns; ++x) {
            uint32_t column = bits[x * cb] | (cb > 1 ? bits[x * cb + 1] << 8 : 0);
            EXPECT_TRUE(column == 0 || column == 1u << (f->height - 2)) << x;
            dots += column != 0 && (x == 0 || (bits[(x - 1) * cb] | (cb > 1 ? bits[(x - 1) * cb + 1] << 8 : 0)) == 0);
        }
        EXPECT_EQ(dots, 3);
    }
    EXPECT_EQ(kFont8High.width, 15);
    EXPECT_EQ(kFont10High.width, 12);
    EXPECT_EQ(kFont8High.height, 8);
    EXPECT_EQ(kFont10High.height, 10);
    // A signed char reaches the upper half of the font.
    EXPECT_EQ(LcdCharWidth(int(char(0xE9)), &kFont8High), LcdCharWidth(0xE9, &kFont8High));
    EXPECT_EQ(LcdCharWidth(300, &kFont8High), 0);
}

TEST_F(Text, MessageBoxAndInitializingLine) {
    AsTask(4);  // default fonts
    LcdDrawMessageBox("Low battery");
    const bool handheld = kLcdWidth == 160;
    const int bx1 = handheld ? 23 : 9, by1 = handheld ? 57 : 9, bx2 = handheld ? 137 : 123, by2 = handheld ? 103 : 55;
    uint8_t* f = TaskFrame();
    for (int x = bx1; x <= bx2; ++x) {
        EXPECT_TRUE(Pixel(f, x, by1)) << x;
        EXPECT_TRUE(Pixel(f, x, by2)) << x;
    }
    for (int y = by1; y <= by2; ++y) {
        EXPECT_TRUE(Pixel(f, bx1, y)) << y;
        EXPECT_TRUE(Pixel(f, bx2, y)) << y;
    }
    int text_ink = InkIn(f, bx1 + 1, by1 + 1, bx2, by2);
    EXPECT_GT(text_ink, 20);
    EXPECT_EQ(Ink(f), text_ink + 2 * (bx2 - bx1 + 1) + 2 * (by2 - by1 - 1));
    EXPECT_EQ(LcdTaskContext()->window_right, kLcdWidth);  // the whole screen again
    // A leading escape clears the text window first.
    LcdSetTextWindow(0, 0, 10, 10);
    LcdSetPixel(1, 1, 1);
    LcdDrawMessageBox("\x1b" "Again");
    EXPECT_FALSE(Pixel(f, 1, 1));

    AsTask(0);
    memset(TaskFrame(), 0, kScreenBufferBytes);
    LcdReplaceFont(LCD_USER_FONT1, nullptr);
    LcdSetCurrentFont(0);
    SysShowInitializing();
    const int row = handheld ? 76 : 28;
    int ink = Ink(TaskFrame());
    EXPECT_GT(ink, 30);
    EXPECT_EQ(InkIn(TaskFrame(), 0, row, kLcdWidth, row + 8), ink);
    int width = LcdGetStringWidth("Initializing...", 0, -1);
    EXPECT_EQ(InkIn(TaskFrame(), 0, 0, kLcdWidth / 2 - width / 2, kLcdHeight), 0);
    EXPECT_EQ(InkIn(TaskFrame(), kLcdWidth / 2 - width / 2 + width, 0, kLcdWidth, kLcdHeight), 0);
}
