// Text output: glyphs, the string layout in the text window, clearing,
// scrolling and the cursor.
#include <algorithm>
#include <cstring>

#include "os/display/display.h"
#include "os/display/trace_ids.h"
#include "port/trace.h"

namespace {
// Strings are laid out line by line in the task context's text window and drawn into its frame as
// vertical glyph columns, one bit per pixel row. OsLcdPutStringXY stores style and cursor in the
// context, measures each line through a GlyphCache and hands it to DrawLine, which uses an
// unchecked path when the whole line fits on the screen and clips glyph by glyph otherwise.
// Clearing and scrolling go through OsLcdRasterOp instead. Cursor, window and style stay in the
// context between calls.
static constexpr uint32_t kTraceModule = TRACE_MODULE_LCD_TEXT;
constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kEllipsis = 0x1F;

// 0x1F is left out because it is the ellipsis glyph, which is drawn like any other character.
bool IsControl(uint8_t c) { return c < 0x1F; }
bool IsBreakPoint(uint8_t c) { return c == ' ' || IsControl(c) || c == ':' || c == ',' || c == '-'; }
bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }

// Shifting a 32-bit value by 32 is undefined, so heights from 32 up take the full mask. Height 10
// gives 0x3FF.
uint32_t RowsOf(int height) { return height >= 32 ? ~0u : (1u << height) - 1; }

// One glyph column of height rows (row 0 in bit 0) at (x, y) of the frame,
// cut to the screen; only the bytes that hold those rows are touched.
void WriteColumn(uint8_t* frame, int64_t x, int64_t y, int height, uint32_t bits, bool transparent) {
    if (x < 0 || x >= kLcdWidth) return;
    if (y < 0) {
        if (-y >= height) return;
        // Drops the rows above the screen: y = -3 with height 10 discards the low three bits and
        // leaves 7 rows starting at y = 0.
        bits >>= -y;
        height += int(y);
        y = 0;
    }
    if (y + height > kLcdHeight) height = int(kLcdHeight - y);
    if (height <= 0) return;
    // For y = 13 and height 10 the shift is 5, the column starts at byte 1 and (5 + 10 + 7) >> 3 =
    // 2 bytes are touched.
    int shift = int(y & 7);
    uint64_t mask = uint64_t(RowsOf(height)) << shift;
    uint64_t value = (uint64_t(bits) << shift) & mask;
    uint8_t* at = frame + x * kLcdBytesPerColumn + (y >> 3);
    size_t bytes = size_t((shift + height + 7) >> 3);
    uint64_t old = 0;
    // Loading only the low bytes of the word relies on little-endian order, which keeps the top
    // row in the lowest bit.
    memcpy(&old, at, bytes);
    uint64_t next = transparent ? old | value : (old & ~mask) | value;
    memcpy(at, &next, bytes);
}

// Reads exactly column_bytes bytes, so the last column of a glyph is not read past its end.
uint32_t ReadGlyphColumn(const uint8_t* column, int column_bytes) {
    uint32_t v = column[0];
    if (column_bytes > 1) v |= uint32_t(column[1]) << 8;
    if (column_bytes > 2) v |= uint32_t(column[2]) << 16;
    return v;
}

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A glyph as the drawing needs it: its columns and where they start, and
// its advance (the columns and the blank column); advance -1 for a code
// outside the font.
struct GlyphRef {
    const uint8_t* bits;
    int16_t columns;
    int16_t advance;
};

GlyphRef LookUp(const FontHeader* font, int code) {
    GlyphRef g;
    int columns = LcdGlyphColumns(font, code, &g.bits);
    g.columns = int16_t(columns < 0 ? 0 : columns);
    // A glyph of 5 columns advances 6 in a font with FONT_BLANK_COLUMN. The -1 keeps an unknown
    // code apart from a glyph that is merely empty.
    g.advance = int16_t(columns < 0 ? -1 : columns + ((font->flags & FONT_BLANK_COLUMN) ? 1 : 0));
    return g;
}

// The glyphs of one font, looked up once per character code of a call.
struct GlyphCache {
    const FontHeader* font;
    GlyphRef glyph[256];
    bool known[256];
    // Clearing known is enough: an entry of glyph is filled before its first read.
    explicit GlyphCache(const FontHeader* f) : font(f) { memset(known, 0, sizeof known); }
    const GlyphRef& operator[](uint8_t c) {
        if (!known[c]) {
            glyph[c] = LookUp(font, c);
            known[c] = true;
        }
        return glyph[c];
    }
    // Unknown codes measure 0, the same as DrawGlyphAt returns for them, so measured and drawn
    // widths agree.
    int Width(uint8_t c) { return std::max<int>((*this)[c].advance, 0); }
};

// What drawing a glyph needs of the context and the cursor row: set up once
// per line of a string.
struct Pen {
    // Row and style are copied at construction, so a new Pen is needed once the cursor has moved
    // to another row.
    uint8_t* frame;
    int64_t y;
    int height;
    int column_bytes;
    uint32_t rows;       // the glyph's rows, row 0 in bit 0
    uint32_t underline;
    uint32_t inverse;    // covers every row of the glyph, however high the font
    // Glyph bits are ignored but the cell keeps its width, so only background, underline and
    // inverse show.
    bool blank;
    bool transparent;
    explicit Pen(const DisplayContext* ctx)
        : frame(const_cast<uint8_t*>(ctx->frame)),
          y(ctx->cursor_y),
          height(ctx->font->height),
          column_bytes(LcdFontColumnBytes(ctx->font)),
          rows(RowsOf(ctx->font->height)),
          underline(ctx->underline & RowsOf(ctx->font->height)),
          inverse(ctx->inverse ? RowsOf(ctx->font->height) : 0),
          blank(ctx->text_flags & LCD_BLANK),
          transparent(ctx->text_flags & LCD_TRANSPARENT) {}
};

// count columns into the frame at `at` (the byte of the top row of the
// first column), the first `inked` of them from bits and the others blank,
// one read-modify-write of a word per column. bits is read only for the
// inked columns (a glyph without columns has none).
template <int ColumnBytes, bool Transparent>
void WriteGlyphColumns(uint8_t* at, const uint8_t* bits, int inked, int count, const Pen& pen, int shift) {
    // 32 bits are enough: a three-byte column holds at most 24 rows and the shift is at most 7.
    const uint32_t mask = pen.rows << shift;
    for (int i = 0; i < count; ++i, at += kLcdBytesPerColumn) {
        uint32_t glyph = 0;
        if (i < inked) {
            const uint8_t* column = bits + size_t(i) * ColumnBytes;
            glyph = column[0];
            if constexpr (ColumnBytes > 1) glyph |= uint32_t(column[1]) << 8;
            if constexpr (ColumnBytes > 2) glyph |= uint32_t(column[2]) << 16;
        }
        // The underline joins the glyph before the inversion, so it shows as a clear row in
        // inverse text. Glyph 0101 with underline 1000 and inverse 1111 gives 0010.
        uint32_t value = (((glyph | pen.underline) ^ pen.inverse) & pen.rows) << shift;
        uint32_t old;
        // The address need not be aligned, hence memcpy. The four bytes can reach beyond the
        // glyph's rows, even into the next column; bits outside the mask are written back as they
        // were.
        memcpy(&old, at, 4);
        // Transparent text only adds ink, while opaque text replaces each row of the cell and so
        // erases what was there.
        uint32_t next = Transparent ? old | value : (old & ~mask) | value;
        memcpy(at, &next, 4);
    }
}

// Draws a glyph with its left column at x and returns its advance.
int DrawGlyphAt(const Pen& pen, const GlyphRef& g, int64_t x0) {
    if (g.advance < 0) return 0;
    const int total = g.advance;
    const int columns = pen.blank ? 0 : g.columns;
    // Cuts the glyph to the screen's width: x0 = -2 with an advance of 6 draws columns 2 to 5.
    const int c_from = int(std::max<int64_t>(0, -x0));
    const int c_to = int(std::min<int64_t>(total, kLcdWidth - x0));
    int c = c_from;
    if (pen.y >= 0 && pen.y + pen.height <= kLcdHeight && c < c_to) {
        // Columns whose word lies inside the frame; the rest, at the end of
        // the frame, go through WriteColumn below.
        const int shift = int(pen.y & 7);
        uint8_t* at = pen.frame + (x0 + c) * kLcdBytesPerColumn + (pen.y >> 3);
        // The highest address at which a four-byte word still ends inside the frame.
        const uint8_t* word_end = pen.frame + kScreenBufferBytes - 4;
        int count = c_to - c;
        if (at > word_end) count = 0;
        else count = int(std::min<int64_t>(count, (word_end - at) / kLcdBytesPerColumn + 1));
        const int inked = std::max(columns - c, 0);
        // Past the last inked column there are no glyph bytes to point at, so bits stays null and
        // WriteGlyphColumns writes blanks.
        const uint8_t* bits = inked > 0 ? g.bits + size_t(c) * pen.column_bytes : nullptr;
        // The key packs both template arguments: column_bytes 1 to 3 give 2 to 7, with the odd
        // keys transparent.
        switch (pen.column_bytes * 2 + pen.transparent) {
            case 2: WriteGlyphColumns<1, false>(at, bits, inked, count, pen, shift); break;
            case 3: WriteGlyphColumns<1, true>(at, bits, inked, count, pen, shift); break;
            case 4: WriteGlyphColumns<2, false>(at, bits, inked, count, pen, shift); break;
            case 5: WriteGlyphColumns<2, true>(at, bits, inked, count, pen, shift); break;
            case 6: WriteGlyphColumns<3, false>(at, bits, inked, count, pen, shift); break;
            default: WriteGlyphColumns<3, true>(at, bits, inked, count, pen, shift); break;
        }
        c += count;
    }
    // Handles the columns left over at the end of the frame, or the whole glyph when its rows
    // cross the top or bottom edge.
    for (; c < c_to; ++c) {
        uint32_t glyph = c < columns ? ReadGlyphColumn(g.bits + size_t(c) * pen.column_bytes, pen.column_bytes) : 0;
        WriteColumn(pen.frame, x0 + c, pen.y, pen.height, ((glyph | pen.underline) ^ pen.inverse) & pen.rows,
                    pen.transparent);
    }
    // The full advance is returned even for a clipped glyph, so the following ones keep their
    // places.
    return total;
}

// Checks no bounds: DrawLine must have shown that the line, and the four-byte word of its last
// column, lie inside the frame. The write address and x advance together by each glyph's advance.
template <int ColumnBytes, bool Transparent>
int64_t DrawLineInside(const Pen& pen, GlyphCache& glyphs, const uint8_t* s, int64_t from, int64_t to, int64_t x) {
    const int shift = int(pen.y & 7);
    uint8_t* at = pen.frame + x * kLcdBytesPerColumn + (pen.y >> 3);
    for (int64_t j = from; j < to; ++j) {
        const GlyphRef& g = glyphs[s[j]];
        if (g.advance <= 0) continue;
        WriteGlyphColumns<ColumnBytes, Transparent>(at, g.bits, pen.blank ? 0 : g.columns, g.advance, pen, shift);
        at += g.advance * kLcdBytesPerColumn;
        x += g.advance;
    }
    return x;
}

// Draws s[from, to), width pixels wide, from x on and returns the x after
// it. A line that lies inside the screen, with the word of its last column
// inside the frame, is drawn without any per-column checks.
int64_t DrawLine(const Pen& pen, GlyphCache& glyphs, const uint8_t* s, int64_t from, int64_t to, int64_t x,
                 int64_t width) {
    // Testing the word of the last column is enough, since earlier columns start at lower
    // addresses. A line of width 0 has no last column and skips that test.
    bool inside = pen.y >= 0 && pen.y + pen.height <= kLcdHeight && x >= 0 && x + width <= kLcdWidth &&
                  (width == 0 || (x + width - 1) * kLcdBytesPerColumn + (pen.y >> 3) + 4 <= int64_t(kScreenBufferBytes));
    if (!inside) {
        for (int64_t j = from; j < to; ++j) x += DrawGlyphAt(pen, glyphs[s[j]], x);
        return x;
    }
    switch (pen.column_bytes * 2 + pen.transparent) {
        case 2: return DrawLineInside<1, false>(pen, glyphs, s, from, to, x);
        case 3: return DrawLineInside<1, true>(pen, glyphs, s, from, to, x);
        case 4: return DrawLineInside<2, false>(pen, glyphs, s, from, to, x);
        case 5: return DrawLineInside<2, true>(pen, glyphs, s, from, to, x);
        case 6: return DrawLineInside<3, false>(pen, glyphs, s, from, to, x);
        default: return DrawLineInside<3, true>(pen, glyphs, s, from, to, x);
    }
}
}  // namespace

// Uses the style already in the context and moves only cursor_x. It neither wraps nor keeps to the
// text window, and it does not mark the context for refresh.
void LcdDrawGlyph(int character, DisplayContext* ctx) {
    ctx->cursor_x += DrawGlyphAt(Pen(ctx), LookUp(ctx->font, LcdCharacterCode(character)), ctx->cursor_x);
}

// Returns how many characters were consumed, including line ends and spaces swallowed at a break,
// so a caller can continue from there. A negative length means NUL-terminated text. A negative y
// keeps the cursor row, and a negative x keeps the cursor column unless LCD_CENTRE is set.
int OsLcdPutStringXY(int x, int y, const char* text, int length, uint32_t flags) {
    LcdCountOperation(2);
    DisplayContext* ctx = LcdTaskContext();
    if (!text) {
        TRACE0();
        return 0;
    }
    const FontHeader* font = ctx->font;
    // The style stays in the context after the call, so a later LcdDrawGlyph draws with it too.
    ctx->inverse = (flags & LCD_INVERSE) ? 0xFF : 0;
    ctx->text_flags = uint8_t(flags & (LCD_TRANSPARENT | LCD_BLANK));
    // An underline row of 32 or more would make the shift undefined and counts as no underline.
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
        // A negative x selects the middle of the window: edges 20 and 140 give 60 + 20 = 80.
        centre = (x < 0 ? (right - left) / 2 : x) + left;
        span_left = left;
        span_right = right;
    } else {
        if (x >= 0) ctx->cursor_x = int32_t(Clamp(left + x, left, right));
        // For right-aligned text the cursor marks the right end, so the room available lies to its
        // left.
        span_left = right_aligned ? left : ctx->cursor_x;
        span_right = right_aligned ? ctx->cursor_x : right;
    }
    if (y >= 0) ctx->cursor_y = int32_t(Clamp(top + y, top, bottom));
    // When not even one line fits below the cursor nothing is drawn, yet style and cursor have
    // already changed.
    if (ctx->cursor_y + height > bottom) return 0;

    GlyphCache glyphs(font);
    const int ellipsis_width = glyphs.Width(kEllipsis);
    int64_t pos = 0;
    for (;;) {
        int64_t available = span_right - span_left;
        // True when no further line can follow. With height 8 and bottom 40, cursor_y 24 still
        // allows one more line because 24 + 16 = 40; cursor_y 25 does not.
        const bool last = !((flags & LCD_WRAP) && ctx->cursor_y + 2 * height <= bottom);
        bool word_break = flags & LCD_WORD_BREAK;
        int64_t reserve = 0;
        if (last && (flags & LCD_ELLIPSIS)) {
            // Text before an ellipsis is cut at any character, so it fills the line as far as
            // possible.
            word_break = false;
            reserve = ellipsis_width;
            available -= reserve;
        }

        // The line: [pos, end), line_width pixels; the next one starts at next.
        int64_t i = pos, used = 0, break_after = -1, width_at_break = 0;
        // line_width stays -1 unless a word break picks a shorter width; otherwise the width used
        // so far is taken.
        int64_t end = n, next = n, line_width = -1;
        while (i < n) {
            uint8_t c = s[i];
            if (!(flags & LCD_RAW_CRLF) && IsLineEnd(c)) {
                end = i;
                // Two equal line ends are not merged, so LF LF still produces an empty line.
                next = i + 1;
                if (next < n && IsLineEnd(s[next]) && s[next] != c) ++next;  // CR LF or LF CR counts once
                break;
            }
            int64_t w = glyphs.Width(c);
            // With 50 available, 10 in reserve and 48 used, a final character 8 wide ends at 56,
            // within 60, so the string is finished without an ellipsis.
            if (used + w > available) {
                // The string's last one or two characters may take the room
                // kept for the ellipsis.
                bool in_reserve = reserve > 0 && ((i == n - 1 && used + w <= available + reserve) ||
                                                  (i == n - 2 && used + w + glyphs.Width(s[i + 1]) <=
                                                                     available + reserve));
                if (!in_reserve) {
                    if (c == ' ' || IsControl(c)) {
                        // The space or control character that did not fit is swallowed, so the
                        // next line does not start with it.
                        end = i;
                        next = i + 1;
                    } else if (word_break && break_after > pos) {
                        // The word that overflowed moves to the next line whole. A word without an
                        // earlier break point on this line is cut in the branch below.
                        end = next = break_after;
                        line_width = width_at_break;
                    } else {
                        end = next = i;
                    }
                    break;
                }
            }
            used += w;
            ++i;
            if (IsBreakPoint(c)) {
                // The break character stays on the line it ends and counts in its width. For "ab
                // cd" with 6-pixel glyphs and 25 pixels of room, d would reach 30, so the line
                // ends after the space at 18.
                break_after = i;
                width_at_break = used;
            }
        }
        if (line_width < 0) line_width = used;
        int64_t start;
        // The line is pushed back inside the window: edges 0 and 120, centre 100 and width 60
        // would start at 70 and overrun, so it starts at 60. The left edge wins if the line is too
        // wide.
        if (centred) start = std::max(left, std::min(centre - line_width / 2, right - line_width));
        else if (right_aligned) start = span_right - line_width;
        else start = ctx->cursor_x;
        ctx->cursor_x = int32_t(DrawLine(Pen(ctx), glyphs, s, pos, end, start, line_width));

        pos = next;
        // Leaves before the cursor moves down, so a line end as the last character does not start
        // a new line.
        if (pos >= n) break;
        if (!last) {
            ctx->cursor_x = int32_t(left);
            ctx->cursor_y += int32_t(height);
            // Continuation lines start from the window's left edge, while span_right keeps its
            // value, so right-aligned lines share one right end.
            span_left = left;
            continue;
        }
        // Text is left over here. A negative available means that the ellipsis itself is wider
        // than the room.
        if ((flags & LCD_ELLIPSIS) && available >= 0)
            ctx->cursor_x += DrawGlyphAt(Pen(ctx), glyphs[kEllipsis], ctx->cursor_x);
        break;
    }
    LcdMarkIfShown(ctx);
    return int(pos);
}

void OsLcdClearDisplay() {
    DisplayContext* ctx = LcdTaskContext();
    // Only the text window is cleared, not the whole screen.
    OsLcdRasterOp(0, ctx->window_right - ctx->window_left, ctx->window_bottom - ctx->window_top, nullptr, 0, 0,
                  nullptr, ctx->window_left, ctx->window_top);
    ctx->cursor_x = ctx->window_left;
    ctx->cursor_y = ctx->window_top;
    LcdMarkIfShown(ctx);
}

void OsLcdClearToEndOfLine() {
    DisplayContext* ctx = LcdTaskContext();
    // Clears one font height from the cursor to the window's right edge and leaves the cursor in
    // place.
    OsLcdRasterOp(0, ctx->window_right - ctx->cursor_x, ctx->font->height, nullptr, 0, 0, nullptr, ctx->cursor_x,
                  ctx->cursor_y);
    LcdMarkIfShown(ctx);
}

void OsLcdScroll(int rows) {
    DisplayContext* ctx = LcdTaskContext();
    int left = ctx->window_left, top = ctx->window_top;
    int w = ctx->window_right - left, h = ctx->window_bottom - top;
    if (rows == 0 || w <= 0 || h <= 0) return;
    // Widened before the negation because the negative of the lowest int does not fit in an int.
    int64_t by = rows < 0 ? -int64_t(rows) : rows;
    if (by >= h) {
        OsLcdRasterOp(0, w, h, nullptr, 0, 0, nullptr, left, top);
    } else if (rows > 0) {
        // Positive rows move the text up: in a window 64 high with rows 8, 56 rows are copied from
        // top + 8 to top and the lowest 8 are cleared. The two areas can overlap, so this relies
        // on OsLcdRasterOp coping with that.
        OsLcdRasterOp(12, w, h - rows, nullptr, left, top + rows, nullptr, left, top);
        OsLcdRasterOp(0, w, rows, nullptr, 0, 0, nullptr, left, top + h - rows);
    } else {
        int down = int(by);
        // The copy comes before the clearing, which would otherwise destroy rows still to be
        // moved.
        OsLcdRasterOp(12, w, h - down, nullptr, left, top, nullptr, left, top + down);
        OsLcdRasterOp(0, w, down, nullptr, 0, 0, nullptr, left, top);
    }
    LcdMarkIfShown(ctx);
}

// The result is relative to the text window, like the x and y of OsLcdPutStringXY. Either pointer
// may be null.
void OsLcdGetCursorPoint(int* x, int* y) {
    const DisplayContext* ctx = LcdTaskContext();
    if (x) *x = ctx->cursor_x - ctx->window_left;
    if (y) *y = ctx->cursor_y - ctx->window_top;
}

void OsLcdSetTextWindow(int x, int y, int width, int height) {
    DisplayContext* ctx = LcdTaskContext();
    const FontHeader* font = ctx->font;
    // Worked in 64 bits so that extreme arguments cannot overflow while they are being cut.
    int64_t wx = x, wy = y, w = width, h = height;
    if (wx < 0) {
        // The part off the screen is taken from the size: x = -10 with width 50 becomes 0 with
        // width 40.
        w += wx;
        wx = 0;
    }
    if (wy < 0) {
        h += wy;
        wy = 0;
    }
    int blank = (font->flags & FONT_BLANK_COLUMN) ? 1 : 0;
    // The origin is held back far enough from the right and bottom edges for one glyph cell of the
    // current font.
    wx = std::min<int64_t>(wx, std::max<int64_t>(kLcdWidth - font->width - blank, 0));
    wy = std::min<int64_t>(wy, std::max<int64_t>(kLcdHeight - font->height, 0));
    w = std::min<int64_t>(w, kLcdWidth - wx);
    h = std::min<int64_t>(h, kLcdHeight - wy);
    // Tested before anything is stored, so a rejected window leaves the old window and cursor in
    // force.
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
