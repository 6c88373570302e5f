// Text output: glyphs, the string layout in the text window, clearing,
// scrolling and the cursor.
#include <algorithm>
#include <cstring>

#include "display/display.h"
#include "display/trace_ids.h"
#include "kernel/trace.h"

namespace {
// Draws text into the frame of the context that LcdTaskContext returns. OsLcdPutStringXY stores
// the style in the context, splits the string into lines and passes each character to
// LcdDrawGlyph, which applies the style and writes the glyph column by column at the cursor.
// Callers give positions relative to the text window, while the context keeps screen coordinates
// with exclusive right and bottom edges. Clearing and scrolling go through OsLcdRasterOp instead.
// LcdDrawGlyph does not call LcdMarkIfShown, so whoever calls it must do so after the last glyph.
static constexpr uint32_t kTraceModule = TRACE_MODULE_LCD_TEXT;
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kEllipsis = 0x1F;

// 0x1F is left out because it is the ellipsis glyph.
bool IsControl(uint8_t c) { return c < 0x1F; }
bool IsBreakPoint(uint8_t c) { return c == ' ' || IsControl(c) || c == ':' || c == ',' || c == '-'; }
bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }

// A height of 8 gives 0xFF. 32 is a case of its own because shifting a 32-bit value by 32 is
// undefined.
uint32_t RowsOf(int height) { return height >= 32 ? ~0u : (1u << height) - 1; }

// One glyph column of height rows (row 0 in bit 0) at (x, y) of the frame,
// cut to the screen; only the bytes that hold those rows are touched.
void WriteColumn(uint8_t* frame, int64_t x, int64_t y, int height, uint32_t bits, bool transparent) {
    if (x < 0 || x >= kLcdWidth) return;
    if (y < 0) {
        if (-y >= height) return;
        // Rows above the screen are dropped: y = -3 with height 8 leaves the upper five bits,
        // drawn from row 0.
        bits >>= -y;
        height += int(y);
        y = 0;
    }
    if (y + height > kLcdHeight) height = int(kLcdHeight - y);
    if (height <= 0) return;
    int shift = int(y & 7);
    uint64_t mask = uint64_t(RowsOf(height)) << shift;
    uint64_t value = (uint64_t(bits) << shift) & mask;
    uint8_t* at = frame + x * kLcdBytesPerColumn + (y >> 3);
    // With y = 13 and height 8 the shift is 5 and two bytes are touched, from byte 1 of the
    // column. A 32-row glyph with shift 7 needs five bytes, hence the 64-bit values. Copying only
    // part of them relies on a little-endian host.
    size_t bytes = size_t((shift + height + 7) >> 3);
    uint64_t old = 0;
    memcpy(&old, at, bytes);
    uint64_t next = transparent ? old | value : (old & ~mask) | value;
    memcpy(at, &next, bytes);
}

uint32_t ReadGlyphColumn(const uint8_t* column, int column_bytes) {
    uint32_t v = 0;
    for (int i = 0; i < column_bytes; ++i) v |= uint32_t(column[i]) << (8 * i);
    return v;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

// Draws at the cursor and moves it right by the glyph's width. A character without a glyph draws
// nothing and leaves the cursor. Only the screen edges clip here, not the text window.
void LcdDrawGlyph(int character, DisplayContext* ctx) {
    const FontHeader* font = ctx->font;
    const uint8_t* bits;
    int columns = LcdGlyphColumns(font, LcdCharacterCode(character), &bits);
    if (columns < 0) return;
    int total = columns + ((font->flags & FONT_BLANK_COLUMN) ? 1 : 0);
    int column_bytes = LcdFontColumnBytes(font);
    uint32_t rows = RowsOf(font->height);
    // The inverse covers every row of the glyph, however high the font.
    uint32_t inverse = ctx->inverse ? rows : 0;
    bool blank = ctx->text_flags & LCD_BLANK;
    bool transparent = ctx->text_flags & LCD_TRANSPARENT;
    for (int c = 0; c < total; ++c) {
        uint32_t glyph = c < columns && !blank ? ReadGlyphColumn(bits + size_t(c) * column_bytes, column_bytes) : 0;
        // The underline is merged before the inversion, so it shows as a cleared row in inverse
        // text. Glyph 0x3C with underline 0x80 over 8 rows gives 0xBC, inverted 0x43. With
        // LCD_BLANK and in the extra blank column the glyph part is 0, but underline and inverse
        // still apply.
        uint32_t v = ((glyph | ctx->underline) ^ inverse) & rows;
        WriteColumn(ctx->frame, int64_t(ctx->cursor_x) + c, ctx->cursor_y, font->height, v, transparent);
    }
    ctx->cursor_x += total;
}

// Returns how many bytes of the text were used up, including line ends and spaces swallowed at a
// break, so a caller can continue from there. A negative x or y keeps that cursor coordinate,
// except that centred text then uses the window's middle; a negative length means a
// zero-terminated string.
int OsLcdPutStringXY(int x, int y, const char* text, int length, uint32_t flags) {
    LcdCountOperation(2);
    DisplayContext* ctx = LcdTaskContext();
    if (!text) {
        TRACE0();
        return 0;
    }
    const FontHeader* font = ctx->font;
    ctx->inverse = (flags & LCD_INVERSE) ? 0xFF : 0;
    ctx->text_flags = uint8_t(flags & (LCD_TRANSPARENT | LCD_BLANK));
    ctx->underline = (flags & LCD_UNDERLINE) && font->underline_row < 32 ? 1u << font->underline_row : 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    const int64_t n = length < 0 ? int64_t(strlen(text)) : length;
    const int64_t height = font->height;
    const int64_t left = ctx->window_left, right = ctx->window_right;
    const int64_t top = ctx->window_top, bottom = ctx->window_bottom;

    const bool centred = flags & LCD_CENTRE;
    const bool right_aligned = !centred && (flags & LCD_RIGHT);
    int64_t centre = 0, span_left, span_right;
    if (centred) {
        centre = (x < 0 ? (right - left) / 2 : x) + left;
        span_left = left;
        span_right = right;
    } else {
        if (x >= 0) ctx->cursor_x = int32_t(Clamp(left + x, left, right));
        span_left = right_aligned ? left : ctx->cursor_x;
        span_right = right_aligned ? ctx->cursor_x : right;
    }
    if (y >= 0) ctx->cursor_y = int32_t(Clamp(top + y, top, bottom));
    // Not even one line fits; the cursor has already moved by now.
    if (ctx->cursor_y + height > bottom) return 0;

    const int ellipsis_width = LcdCharWidth(kEllipsis, font);
    int64_t pos = 0;
    for (;;) {
        int64_t available = span_right - span_left;
        // Last when no further full line fits: with height 8 and bottom 64, a line at 48 can be
        // followed by another, a line at 56 cannot.
        const bool last = !((flags & LCD_WRAP) && ctx->cursor_y + 2 * height <= bottom);
        bool word_break = flags & LCD_WORD_BREAK;
        int64_t reserve = 0;
        if (last && (flags & LCD_ELLIPSIS)) {
            word_break = false;
            reserve = ellipsis_width;
            available -= reserve;
        }

        // The line: [pos, end), the next one starts at next.
        int64_t i = pos, used = 0, break_after = -1;
        int64_t end = n, next = n;
        while (i < n) {
            uint8_t c = s[i];
            if (!(flags & LCD_RAW_CRLF) && IsLineEnd(c)) {
                end = i;
                next = i + 1;
                if (next < n && IsLineEnd(s[next]) && s[next] != c) ++next;  // CR LF or LF CR counts once
                break;
            }
            int64_t w = LcdCharWidth(c, font);
            if (used + w > available) {
                // The string's last one or two characters may take the room
                // kept for the ellipsis.
                bool in_reserve = reserve > 0 && ((i == n - 1 && used + w <= available + reserve) ||
                                                  (i == n - 2 && used + w + LcdCharWidth(s[i + 1], font) <=
                                                                     available + reserve));
                if (!in_reserve) {
                    // The space or control character that does not fit is consumed, so the next
                    // line does not begin with it.
                    if (c == ' ' || IsControl(c)) {
                        end = i;
                        next = i + 1;
                    } else if (word_break && break_after > pos) {
                        end = next = break_after;
                    } else {
                        end = next = i;
                    }
                    break;
                }
            }
            if (IsBreakPoint(c)) break_after = i + 1;
            used += w;
            ++i;
        }

        // Measured again because a word break can end the line before the characters already
        // counted in used.
        int64_t line_width = 0;
        for (int64_t j = pos; j < end; ++j) line_width += LcdCharWidth(s[j], font);
        int64_t start;
        // Keeps a centred line inside the window: centre 120, width 40 and right edge 132 give
        // min(100, 92) = 92. The left edge wins if the line is too wide.
        if (centred) start = std::max(left, std::min(centre - line_width / 2, right - line_width));
        else if (right_aligned) start = span_right - line_width;
        else start = ctx->cursor_x;
        ctx->cursor_x = int32_t(start);
        for (int64_t j = pos; j < end; ++j) LcdDrawGlyph(s[j], ctx);

        // next can equal pos when no character fits beside the cursor; the same character is then
        // tried at the start of the next line. Every wrap moves the cursor down, so the loop still
        // ends.
        pos = next;
        if (pos >= n) break;
        if (!last) {
            ctx->cursor_x = int32_t(left);
            ctx->cursor_y += int32_t(height);
            span_left = left;
            continue;
        }
        // Reached only with text left over; a negative available means that the ellipsis itself
        // has no room.
        if ((flags & LCD_ELLIPSIS) && available >= 0) LcdDrawGlyph(kEllipsis, ctx);
        break;
    }
    LcdMarkIfShown(ctx);
    return int(pos);
}

void OsLcdClearDisplay() {
    DisplayContext* ctx = LcdTaskContext();
    OsLcdRasterOp(0, ctx->window_right - ctx->window_left, ctx->window_bottom - ctx->window_top, nullptr, 0, 0,
                  nullptr, ctx->window_left, ctx->window_top);
    ctx->cursor_x = ctx->window_left;
    ctx->cursor_y = ctx->window_top;
    LcdMarkIfShown(ctx);
}

void OsLcdClearToEndOfLine() {
    DisplayContext* ctx = LcdTaskContext();
    OsLcdRasterOp(0, ctx->window_right - ctx->cursor_x, ctx->font->height, nullptr, 0, 0, nullptr, ctx->cursor_x,
                  ctx->cursor_y);
    LcdMarkIfShown(ctx);
}

void OsLcdScroll(int rows) {
    DisplayContext* ctx = LcdTaskContext();
    int left = ctx->window_left, top = ctx->window_top;
    int w = ctx->window_right - left, h = ctx->window_bottom - top;
    if (rows == 0 || w <= 0 || h <= 0) return;
    // Negated in 64 bits because the lowest int has no positive counterpart. Past the test against
    // h the value fits an int again.
    int64_t by = rows < 0 ? -int64_t(rows) : rows;
    if (by >= h) {
        OsLcdRasterOp(0, w, h, nullptr, 0, 0, nullptr, left, top);
    } else if (rows > 0) {
        // Scrolling 8 rows in a 64-row window copies 56 rows up, then clears the lowest 8. The
        // copy must come first, as its source includes the rows that are cleared. The cursor stays
        // where it is.
        OsLcdRasterOp(12, w, h - rows, nullptr, left, top + rows, nullptr, left, top);
        OsLcdRasterOp(0, w, rows, nullptr, 0, 0, nullptr, left, top + h - rows);
    } else {
        int down = int(by);
        OsLcdRasterOp(12, w, h - down, nullptr, left, top, nullptr, left, top + down);
        OsLcdRasterOp(0, w, down, nullptr, 0, 0, nullptr, left, top);
    }
    LcdMarkIfShown(ctx);
}

void OsLcdGetCursorPoint(int* x, int* y) {
    const DisplayContext* ctx = LcdTaskContext();
    // Window-relative, the form OsLcdPutStringXY takes. Either pointer may be null.
    if (x) *x = ctx->cursor_x - ctx->window_left;
    if (y) *y = ctx->cursor_y - ctx->window_top;
}

void OsLcdSetTextWindow(int x, int y, int width, int height) {
    DisplayContext* ctx = LcdTaskContext();
    const FontHeader* font = ctx->font;
    int64_t wx = x, wy = y, w = width, h = height;
    if (wx < 0) {
        // The part left of the screen is cut off, not shifted: x = -10 with width 50 leaves 40
        // columns from 0.
        w += wx;
        wx = 0;
    }
    if (wy < 0) {
        h += wy;
        wy = 0;
    }
    int blank = (font->flags & FONT_BLANK_COLUMN) ? 1 : 0;
    // Pulls the origin back so that one character cell fits on the screen; the width is not
    // enlarged.
    wx = std::min<int64_t>(wx, std::max<int64_t>(kLcdWidth - font->width - blank, 0));
    wy = std::min<int64_t>(wy, std::max<int64_t>(kLcdHeight - font->height, 0));
    w = std::min<int64_t>(w, kLcdWidth - wx);
    h = std::min<int64_t>(h, kLcdHeight - wy);
    // A window with nothing left is refused before anything is stored, so the old window and
    // cursor stay in force.
    if (w <= 0 || h <= 0) {
        TRACE2(width, height);
        return;
    }
    ctx->window_left = int32_t(wx);
    ctx->window_top = int32_t(wy);
    ctx->window_right = int32_t(wx + w);
    ctx->window_bottom = int32_t(wy + h);
    ctx->cursor_x = int32_t(wx);
    ctx->cursor_y = int32_t(wy);
}
