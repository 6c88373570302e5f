// The exported entries of the Lcd family. LcdForceRefresh enters through a
// plain call gate; the others run on the caller's stack.
#include "os/display/display.h"
#include "os/kernel/call_gates.h"

// Gives the display functions their exported names: each wrapper passes its arguments on unchanged
// to the function with the Os prefix and returns what that returns. The wrappers keep no state and
// test nothing, so range checks, null handling and traces belong in the Os functions, and a change
// of signature must be made on both sides.
ORO_PLAIN_GATE(void, LcdForceRefresh, (), OsLcdForceRefresh())

extern "C" {
// Display contexts.
ORO_EXPORT int LcdCreateDisplayContext(int handle) { return OsLcdCreateDisplayContext(handle); }
ORO_EXPORT int LcdDestroyDisplayContext(int handle) { return OsLcdDestroyDisplayContext(handle); }
ORO_EXPORT int LcdSetDisplayContext(int handle) { return OsLcdSetDisplayContext(handle); }
ORO_EXPORT int LcdGetDisplayContext() { return OsLcdGetDisplayContext(); }
ORO_EXPORT int LcdCopyDisplay(int source, int destination) { return OsLcdCopyDisplay(source, destination); }
ORO_EXPORT void LcdIconsEnable(int on) { OsLcdIconsEnable(on); }
ORO_EXPORT void LcdGetConfig(LcdConfig* config) { OsLcdGetConfig(config); }

// Text and fonts.
ORO_EXPORT int LcdPutStringXY(int x, int y, const char* text, int length, uint32_t flags) {
    return OsLcdPutStringXY(x, y, text, length, flags);
}
ORO_EXPORT void LcdClearDisplay() { OsLcdClearDisplay(); }
ORO_EXPORT void LcdClearToEndOfLine() { OsLcdClearToEndOfLine(); }
ORO_EXPORT void LcdScroll(int rows) { OsLcdScroll(rows); }
ORO_EXPORT void LcdGetCursorPoint(int* x, int* y) { OsLcdGetCursorPoint(x, y); }
ORO_EXPORT void LcdSetTextWindow(int x, int y, int width, int height) { OsLcdSetTextWindow(x, y, width, height); }
// A null font puts a built-in one back: kFont10High in slot 1, kFont8High in the others. The slot
// keeps the pointer, so the header must stay valid while it is there.
ORO_EXPORT int LcdReplaceFont(int slot, const FontHeader* font) { return OsLcdReplaceFont(slot, font); }
ORO_EXPORT int LcdSetCurrentFont(int font) { return OsLcdSetCurrentFont(font); }
ORO_EXPORT int LcdGetCurrentFont() { return OsLcdGetCurrentFont(); }
ORO_EXPORT int LcdGetCharacterWidth(int character, int font) { return OsLcdGetCharacterWidth(character, font); }
ORO_EXPORT int LcdGetFontHeight(int font) { return OsLcdGetFontHeight(font); }
// A negative count measures up to the terminating zero; otherwise exactly count bytes are read,
// zeros included.
ORO_EXPORT int LcdGetStringWidth(const char* text, int font, int count) {
    return OsLcdGetStringWidth(text, font, count);
}
ORO_EXPORT int LcdGetNumberOfFonts() { return OsLcdGetNumberOfFonts(); }
ORO_EXPORT int LcdGetFontName(int font, const char** name) { return OsLcdGetFontName(font, name); }

// Graphics and the hourglass.
ORO_EXPORT void LcdDrawLine(int mode, int x1, int y1, int x2, int y2) { OsLcdDrawLine(mode, x1, y1, x2, y2); }
ORO_EXPORT void LcdDrawBox(int mode, int x1, int y1, int x2, int y2) { OsLcdDrawBox(mode, x1, y1, x2, y2); }
// A null source or destination means the bitmap of the calling task's context. Bit 2 * S + D of
// the code is the new pixel, so 12 copies the source and 6 is exclusive or.
ORO_EXPORT void LcdRasterOp(int code, int width, int height, const BitmapDescriptor* source, int source_x,
                            int source_y, const BitmapDescriptor* destination, int destination_x, int destination_y) {
    OsLcdRasterOp(code, width, height, source, source_x, source_y, destination, destination_x, destination_y);
}
ORO_EXPORT void LcdCopyBitmapToDisplay(const BitmapDescriptor* bitmap, int x, int y) {
    OsLcdCopyBitmapToDisplay(bitmap, x, y);
}
ORO_EXPORT void LcdSetRegion(int x, int y, int width, int height, const uint8_t* bits) {
    OsLcdSetRegion(x, y, width, height, bits);
}
// The buffer is filled column by column and needs width * ((height + 7) / 8) bytes: 10 by 12
// pixels take 20. Pixels outside the context's bitmap are left as they were.
ORO_EXPORT void LcdGetRegion(int x, int y, int width, int height, uint8_t* bits) {
    OsLcdGetRegion(x, y, width, height, bits);
}
ORO_EXPORT void LcdSetPixel(int x, int y, int on) { OsLcdSetPixel(x, y, on); }
ORO_EXPORT int LcdGetPixel(int x, int y) { return OsLcdGetPixel(x, y); }
// Calls nest: the hourglass goes only when every nonzero call has been matched by a zero one.
ORO_EXPORT void LcdDisplayHourglass(int on) { OsLcdDisplayHourglass(on); }
}
