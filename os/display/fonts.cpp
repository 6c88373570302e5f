// Fonts: the five font slots of a context, the fonts of the loaded resource
// module (numbers 5 and up), character and string widths.
#include <cstring>

#include "os/display/display.h"
#include "os/display/trace_ids.h"
#include "os/kernel/app_start.h"
#include "port/trace.h"

namespace {
// Turns font numbers into font headers, and headers into glyph bits and widths. LcdFontOfNumber
// looks a number up in the task's context or among the loaded fonts and returns only headers that
// pass LcdFontUsable, which is what lets the glyph code index the tables without further tests. A
// context's font and column_bytes describe the same header, so whatever changes one must change
// the other.
static constexpr uint32_t kTraceModule = TRACE_MODULE_LCD_FONTS;

constexpr const char* kSlotNames[kFontSlots] = {"Font8High", "Font10High", "UserFont1", "UserFont2", "UserFont3"};

const LoadedFontEntry* LoadedFont(int index) {
    if (index < 0 || uint32_t(index) >= g_resource_fonts.count || !g_resource_fonts.items) return nullptr;
    return static_cast<const LoadedFontEntry*>(g_resource_fonts.items[index]);
}

// The mask keeps a count with the top bit set from becoming a negative int.
int LoadedFontCount() { return g_resource_fonts.items ? int(g_resource_fonts.count & 0x7FFFFFFF) : 0; }
}  // namespace

// A height of 24 limits a column to 3 bytes. Proportional fonts also need offsets, since
// LcdGlyphColumns finds their glyphs through that table.
bool LcdFontUsable(const FontHeader* font) {
    return font && font->height >= 1 && font->height <= 24 && font->first <= font->last && font->glyphs &&
           (!(font->flags & FONT_PROPORTIONAL) || font->offsets);
}

int LcdFontColumnBytes(const FontHeader* font) { return (font->height + 7) / 8; }

// For example, -28 becomes 228, while 300 gives -1.
int LcdCharacterCode(int character) {
    if (character >= -128 && character < 0) return character + 256;  // a signed char
    return character >= 0 && character <= 255 ? character : -1;
}

// Returns -1 for a code the font lacks and 0 for an empty proportional glyph; bits is null in both
// cases.
int LcdGlyphColumns(const FontHeader* font, int code, const uint8_t** bits) {
    *bits = nullptr;
    if (code < font->first || code > font->last) return -1;
    int index = code - font->first;
    int column_bytes = LcdFontColumnBytes(font);
    if (!(font->flags & FONT_PROPORTIONAL)) {
        *bits = font->glyphs + size_t(index) * font->width * column_bytes;
        return font->width;
    }
    // Offsets count bytes, and the next entry marks the glyph's end, so the table needs one entry
    // more than there are characters. Offsets 12 and 22 with 2-byte columns give 5 columns.
    uint16_t from = font->offsets[index];
    uint16_t to = font->offsets[index + 1];
    if (to <= from) return 0;
    *bits = font->glyphs + from;
    return (to - from) / column_bytes;
}

int LcdCharWidth(int character, const FontHeader* font) {
    const uint8_t* bits;
    int columns = LcdGlyphColumns(font, LcdCharacterCode(character), &bits);
    if (columns < 0) return 0;
    // An empty glyph still gets the blank column and is 1 wide; a missing character has already
    // returned 0.
    return columns + ((font->flags & FONT_BLANK_COLUMN) ? 1 : 0);
}

// With five slots, number 7 is loaded entry 2. Other negative numbers fail the index test in
// LoadedFont and give null.
const FontHeader* LcdFontOfNumber(const DisplayContext* ctx, int number) {
    const FontHeader* font = nullptr;
    if (number == LCD_FONT_CURRENT) font = ctx->font;
    else if (number >= 0 && number < kFontSlots) font = ctx->font_slot[number];
    else if (const LoadedFontEntry* entry = LoadedFont(number - kFontSlots)) font = entry->font;
    return LcdFontUsable(font) ? font : nullptr;
}

int OsLcdReplaceFont(int slot, const FontHeader* font) {
    if (slot < 0 || slot >= kFontSlots) {
        TRACE1(slot);
        return LCD_BAD_FONT;
    }
    const FontHeader* next = font ? font : (slot == 1 ? &kFont10High : &kFont8High);
    if (!LcdFontUsable(next)) {
        TRACE1(slot);
        return LCD_BAD_FONT;
    }
    DisplayContext* ctx = LcdTaskContext();
    const FontHeader* old = ctx->font_slot[slot];
    ctx->font_slot[slot] = next;
    // The test compares headers, not slot numbers: if the replaced header is the current font,
    // text moves to the new one, even when it was selected through another slot.
    if (old == ctx->font) {
        ctx->font = next;
        ctx->column_bytes = uint8_t(LcdFontColumnBytes(next));
    }
    return 0;
}

int OsLcdSetCurrentFont(int number) {
    DisplayContext* ctx = LcdTaskContext();
    const FontHeader* font = LcdFontOfNumber(ctx, number);
    if (!font) {
        TRACE1(number);
        return LCD_BAD_FONT;
    }
    ctx->font = font;
    ctx->column_bytes = uint8_t(LcdFontColumnBytes(font));
    return 0;
}

// The context holds a header and no number, so the number is searched for. Where one header sits
// in several places the lowest number wins: select slot 3 with the header of slot 0 and this
// returns 0.
int OsLcdGetCurrentFont() {
    const DisplayContext* ctx = LcdTaskContext();
    for (int i = 0; i < kFontSlots; ++i)
        if (ctx->font_slot[i] == ctx->font) return i;
    for (int i = 0; i < LoadedFontCount(); ++i) {
        const LoadedFontEntry* entry = LoadedFont(i);
        if (entry && entry->font == ctx->font) return kFontSlots + i;
    }
    TRACE0();
    return 0;
}

int OsLcdGetCharacterWidth(int character, int number) {
    const FontHeader* font = LcdFontOfNumber(LcdTaskContext(), number);
    if (!font) {
        TRACE1(number);
        return LCD_BAD_FONT;
    }
    return LcdCharWidth(character, font);
}

int OsLcdGetFontHeight(int number) {
    const FontHeader* font = LcdFontOfNumber(LcdTaskContext(), number);
    if (!font) {
        TRACE1(number);
        return LCD_BAD_FONT;
    }
    return font->height;
}

int OsLcdGetStringWidth(const char* text, int number, int count) {
    const FontHeader* font = LcdFontOfNumber(LcdTaskContext(), number);
    if (!font) {
        TRACE1(number);
        return LCD_BAD_FONT;
    }
    if (!text) return 0;
    size_t n = count < 0 ? strlen(text) : size_t(count);
    int width = 0;
    for (size_t i = 0; i < n; ++i) width += LcdCharWidth(uint8_t(text[i]), font);
    return width;
}

int OsLcdGetNumberOfFonts() { return kFontSlots + LoadedFontCount(); }

// Hands out a pointer to the stored name, not a copy; a null name just tests whether the number
// exists. The font itself is not checked for use.
int OsLcdGetFontName(int number, const char** name) {
    if (number == LCD_FONT_CURRENT) number = OsLcdGetCurrentFont();
    const char* found = nullptr;
    if (number >= 0 && number < kFontSlots) {
        found = kSlotNames[number];
    } else if (const LoadedFontEntry* entry = LoadedFont(number - kFontSlots)) {
        found = entry->name ? entry->name : "";
    } else {
        TRACE1(number);
        return LCD_BAD_FONT;
    }
    if (name) *name = found;
    return 0;
}
