// The display inside the device OS: display contexts, the screen refresh,
// text and fonts, graphics and the hourglass. Everything here runs on the
// device thread; the window thread only takes copies of the screen buffer
// and acknowledges repaints, through the LCD controller (hw/lcd.h).
//
// Each exported Lcd function has its body here under the name OsLcd...;
// os/display/exports_lcd.cpp holds the exports themselves.
#pragma once
#include <cstdint>

#include "oro_lcd.h"
#include "oro_model.h"
#include "os/display/lcd_host.h"
#include "os/display/screen_buffer.h"

constexpr int kDisplaySlots = 64;     // slot 0 the system context, slot 1 the overlay
constexpr int kDisplayTaskSlots = 31;
constexpr int kFontSlots = 5;
constexpr int kHandleMask = 0x3FFF;   // handles carry a 14-bit serial number
constexpr uint32_t kContextMagic = 0x4F524F4Cu;  // 'OROL' read big-endian
constexpr int kSystemHandle = 0;
constexpr int kOverlayHandle = 1;

// An off-screen drawing context. The frame is column-major: byte
// x * kLcdBytesPerColumn + y / 8, bit y & 7, a set bit is ink.
struct DisplayContext {
    uint32_t magic;
    int32_t handle;
    int32_t owner;               // task index 0-30
    DisplayContext* previous;    // what the owner falls back to
    const FontHeader* font;      // current font
    const FontHeader* font_slot[kFontSlots];
    int32_t cursor_x, cursor_y;  // screen pixels
    int32_t window_left, window_top, window_right, window_bottom;  // right and bottom exclusive
    uint8_t text_flags;          // transparent and blank bits of the running string call
    uint8_t inverse;             // 0 or 0xFF for the running string call
    uint8_t column_bytes;        // of the current font
    uint8_t icons;               // the lock indicator is drawn at refresh
    uint32_t underline;          // underline bit mask of the running string call
    BitmapDescriptor descriptor; // kind 1, the screen size, the frame below
    uint8_t frame[kScreenBufferBytes];
    uint8_t spare[4];
};

struct DisplayState {
    DisplayContext* slot[kDisplaySlots];
    DisplayContext* current[kDisplayTaskSlots];  // each task's current context
    DisplayContext* visible;
    int32_t visible_task;
    uint8_t overlay_depth;
    DisplayContext* overlay_saved;  // the task context the overlay replaced
    int32_t overlay_saved_task;
    uint16_t handle_counter;
    // The status box of the power code.
    bool status_shown;
    char status_text[60];
    // The hourglass.
    int32_t hourglass_count;
    bool hourglass_skipped;
};
extern DisplayState g_display;
extern DisplayContext g_system_context;
extern DisplayContext g_overlay_context;  // its frame is the screen buffer

// The Mobitex builds count raster operations and string calls for the debug
// statistics; the last display operation is 1 raster, 2 text.
struct DisplayCounters {
    uint32_t raster_ops;
    uint32_t text_draws;
    uint32_t last_operation;
};
extern DisplayCounters g_display_counters;
void LcdCountOperation(int operation);

// The built-in fonts.
extern const FontHeader kFont8High;
extern const FontHeader kFont10High;

// Contexts (contexts.cpp).
DisplayContext* LcdContextOfHandle(int handle);  // valid handle with its magic intact, else null
DisplayContext* LcdTaskContext();  // the calling task's current context, created when it has none
void LcdDefaultContext(DisplayContext* ctx);
void LcdReleaseTaskContexts(int task);
void LcdOverlayEnter();
void LcdOverlayFinish();
void LcdOverlayLeave();
int OsLcdCreateDisplayContext(int handle);
int OsLcdDestroyDisplayContext(int handle);
int OsLcdSetDisplayContext(int handle);
int OsLcdGetDisplayContext();
int OsLcdCopyDisplay(int source, int destination);
void OsLcdIconsEnable(int on);
void OsLcdGetConfig(LcdConfig* config);

// Refresh (refresh.cpp).
bool LcdRefreshIsPending();
void LcdMarkIfShown(const DisplayContext* ctx);
void OsLcdForceRefresh();

// Raster operations and pixels (raster.cpp).
void OsLcdRasterOp(int code, int width, int height, const BitmapDescriptor* source, int sx, int sy,
                   const BitmapDescriptor* destination, int dx, int dy);
void OsLcdCopyBitmapToDisplay(const BitmapDescriptor* bitmap, int x, int y);
void OsLcdSetRegion(int x, int y, int width, int height, const uint8_t* bits);
void OsLcdGetRegion(int x, int y, int width, int height, uint8_t* bits);
void OsLcdSetPixel(int x, int y, int on);
int OsLcdGetPixel(int x, int y);

// Lines, boxes and the hourglass (graphics.cpp).
void OsLcdDrawLine(int mode, int x1, int y1, int x2, int y2);
void OsLcdDrawBox(int mode, int x1, int y1, int x2, int y2);
void LcdHourglassShow();
void LcdHourglassHide();
void OsLcdDisplayHourglass(int on);

// Fonts (fonts.cpp).
bool LcdFontUsable(const FontHeader* font);
int LcdFontColumnBytes(const FontHeader* font);
int LcdCharWidth(int character, const FontHeader* font);
// 0-255 for a character argument (a negative one taken as a signed char), else -1.
int LcdCharacterCode(int character);
// The columns of a glyph and where they start; -1 for a code outside the font.
int LcdGlyphColumns(const FontHeader* font, int code, const uint8_t** bits);
const FontHeader* LcdFontOfNumber(const DisplayContext* ctx, int number);  // null: bad number
int OsLcdReplaceFont(int slot, const FontHeader* font);
int OsLcdSetCurrentFont(int number);
int OsLcdGetCurrentFont();
int OsLcdGetCharacterWidth(int character, int number);
int OsLcdGetFontHeight(int number);
int OsLcdGetStringWidth(const char* text, int number, int count);
int OsLcdGetNumberOfFonts();
int OsLcdGetFontName(int number, const char** name);

// Text (text.cpp).
void LcdDrawGlyph(int character, DisplayContext* ctx);
int OsLcdPutStringXY(int x, int y, const char* text, int length, uint32_t flags);
void OsLcdClearDisplay();
void OsLcdClearToEndOfLine();
void OsLcdScroll(int rows);
void OsLcdGetCursorPoint(int* x, int* y);
void OsLcdSetTextWindow(int x, int y, int width, int height);

// The system message box and the status box (message_box.cpp).
void LcdDrawMessageBox(const char* text);
void LcdShowStatusBox(const char* text);
void LcdHideStatusBox();

extern "C" {
// The subsystem hooks the display provides (display_hooks.cpp).
void LcdInit();
void LcdRefreshScreen();
void LcdDisplayChangedCheck();
void LcdSelectTaskContext(int task);
void LcdReleaseTask(int task);
void SysShowInitializing();
// The hourglass around erases and compaction (os/storage/hourglass.h).
void OsLcdHourglassShow();
void OsLcdHourglassHide();
}
