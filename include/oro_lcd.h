/* The Lcd family of the device API: display contexts, text and fonts,
 * graphics and the hourglass. Every drawing call draws into the calling
 * task's current display context; the screen shows the current context of
 * the foreground task. */
#ifndef ORO_LCD_H
#define ORO_LCD_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A bitmap font stored by column. A column is (height + 7) / 8 bytes, the
 * lowest bit of its first byte the top row. A fixed font's glyph i starts
 * at i * width * column bytes; a proportional font's glyph i starts at
 * offsets[i] and has (offsets[i + 1] - offsets[i]) / column bytes columns. */
typedef struct FontHeader {
    uint8_t flags;         /* FONT_PROPORTIONAL, FONT_BLANK_COLUMN */
    uint8_t first;         /* first character code */
    uint8_t last;          /* last character code */
    uint8_t height;        /* pixels, 1 to 24 */
    uint8_t underline_row; /* 0 = top */
    uint8_t width;         /* glyph width of a fixed font; limits the text window's x */
    const uint8_t* glyphs;
    const uint16_t* offsets; /* proportional fonts: last - first + 2 byte offsets */
} FontHeader;

enum {
    FONT_PROPORTIONAL = 0x01,
    FONT_BLANK_COLUMN = 0x80, /* one blank column after every glyph */
};

/* A font of a resource module: loaded fonts take the numbers from 5 up. */
typedef struct LoadedFontEntry {
    const char* name;
    const FontHeader* font;
} LoadedFontEntry;

/* The record of LcdGetConfig: {0, 31, width, height}. */
typedef struct LcdConfig {
    uint16_t word0;
    uint16_t word1;
    uint16_t width;
    uint16_t height;
} LcdConfig;

/* Results. */
enum {
    LCD_NO_CONTEXT = -1, /* no free slot, or an invalid or stale handle */
    LCD_NO_MEMORY = -2,
    LCD_BAD_FONT = -3,
};

/* Text flags of LcdPutStringXY. */
enum {
    LCD_UNDERLINE = 0x001,
    LCD_INVERSE = 0x002,
    LCD_BLANK = 0x004,
    LCD_TRANSPARENT = 0x010,
    LCD_RIGHT = 0x020,
    LCD_CENTRE = 0x040,
    LCD_WRAP = 0x080,
    LCD_WORD_BREAK = 0x100,
    LCD_ELLIPSIS = 0x200,
    LCD_RAW_CRLF = 0x400, /* CR and LF are drawn as glyphs */
};

/* Font numbers: 0-4 the context's slots, 5 and up the loaded fonts. */
enum {
    LCD_FONT_CURRENT = -1,
    LCD_FONT_8HIGH = 0,
    LCD_FONT_10HIGH = 1,
    LCD_USER_FONT1 = 2,
    LCD_USER_FONT2 = 3,
    LCD_USER_FONT3 = 4,
};

/* Line and box modes. */
enum { LCD_MODE_CLEAR = 0, LCD_MODE_INVERT = 1, LCD_MODE_SET = 2 };

/* Raster codes: the result pixel is bit (2 * source + destination) of the code. */
enum {
    LCD_ROP_CLEAR = 0,
    LCD_ROP_INVERT = 5,
    LCD_ROP_XOR = 6,
    LCD_ROP_AND = 8,
    LCD_ROP_NOP = 10,
    LCD_ROP_COPY = 12,
    LCD_ROP_OR = 14,
    LCD_ROP_SET = 15,
};

/* Display contexts and the refresh. */
int LcdCreateDisplayContext(int handle);
int LcdDestroyDisplayContext(int handle);
int LcdSetDisplayContext(int handle);
int LcdGetDisplayContext(void);
int LcdCopyDisplay(int source, int destination);
void LcdIconsEnable(int on);
void LcdGetConfig(LcdConfig* config);
void LcdForceRefresh(void);

/* Text and fonts. */
int LcdPutStringXY(int x, int y, const char* text, int length, uint32_t flags);
void LcdClearDisplay(void);
void LcdClearToEndOfLine(void);
void LcdScroll(int rows);
void LcdGetCursorPoint(int* x, int* y);
void LcdSetTextWindow(int x, int y, int width, int height);
int LcdReplaceFont(int slot, const FontHeader* font);
int LcdSetCurrentFont(int font);
int LcdGetCurrentFont(void);
int LcdGetCharacterWidth(int character, int font);
int LcdGetFontHeight(int font);
int LcdGetStringWidth(const char* text, int font, int count);
int LcdGetNumberOfFonts(void);
int LcdGetFontName(int font, const char** name);

/* Graphics, in screen coordinates. */
void LcdDrawLine(int mode, int x1, int y1, int x2, int y2);
void LcdDrawBox(int mode, int x1, int y1, int x2, int y2);
void LcdRasterOp(int code, int width, int height, const BitmapDescriptor* source, int source_x, int source_y,
                 const BitmapDescriptor* destination, int destination_x, int destination_y);
void LcdCopyBitmapToDisplay(const BitmapDescriptor* bitmap, int x, int y);
void LcdSetRegion(int x, int y, int width, int height, const uint8_t* bits);
void LcdGetRegion(int x, int y, int width, int height, uint8_t* bits);
void LcdSetPixel(int x, int y, int on);
int LcdGetPixel(int x, int y);
void LcdDisplayHourglass(int on);

/* The LCD itself (the keypad and the LCD controller provide these). */
void LcdOnOff(int on);
void LcdSetContrast(int contrast);
int LcdGetContrast(void);

#ifdef __cplusplus
}
#endif

#endif
