// The string layout with a font built from the input: header fields that
// say anything (heights the OS refuses, widths wider than the screen,
// offsets that go backwards), with glyph data exactly as large as the
// header and offsets name, random text, flags and a random text window.
// Nothing may be read or written outside the font's data and the frame.
#include <cstdint>
#include <cstring>
#include <vector>

#include "os/display/display.h"

namespace {
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int Signed() { return int8_t(Byte()); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    LcdInit();

    FontHeader font{};
    font.flags = in.Byte();
    font.first = in.Byte();
    font.last = in.Byte();
    font.height = in.Byte() % 32;
    font.underline_row = in.Byte();
    font.width = in.Byte();
    uint32_t flags = uint32_t(in.Byte()) | uint32_t(in.Byte() & 0x07) << 8;
    int x = in.Signed(), y = in.Signed();
    int wx = in.Signed(), wy = in.Signed(), ww = in.Byte(), wh = in.Byte();
    int scroll = in.Signed();
    size_t text_length = in.Byte();
    std::vector<char> text(text_length + 1, 0);
    for (size_t i = 0; i < text_length; ++i) text[i] = char(in.Byte());

    int count = font.last >= font.first ? font.last - font.first + 1 : 0;
    int column_bytes = (font.height + 7) / 8;
    std::vector<uint16_t> offsets;
    size_t glyph_bytes;
    if (font.flags & FONT_PROPORTIONAL) {
        offsets.resize(size_t(count) + 1);
        uint16_t largest = 0;
        for (uint16_t& o : offsets) {
            o = uint16_t(in.Byte() | in.Byte() << 8) % 2048;
            if (o > largest) largest = o;
        }
        glyph_bytes = largest;
    } else {
        glyph_bytes = size_t(count) * font.width * column_bytes;
    }
    std::vector<uint8_t> glyphs(glyph_bytes ? glyph_bytes : 1);
    for (size_t i = 0; i < glyph_bytes; ++i) glyphs[i] = in.n ? in.Byte() : uint8_t(i * 37);
    font.glyphs = glyphs.data();
    font.offsets = offsets.empty() ? nullptr : offsets.data();

    if (OsLcdReplaceFont(2, &font) == 0) OsLcdSetCurrentFont(2);
    OsLcdSetTextWindow(wx, wy, ww, wh);
    OsLcdPutStringXY(x, y, text.data(), int(text_length), flags);
    OsLcdGetStringWidth(text.data(), -1, -1);
    OsLcdClearToEndOfLine();
    OsLcdScroll(scroll);
    OsLcdPutStringXY(-1, -1, text.data(), -1, flags ^ LCD_WRAP);
    return 0;
}
