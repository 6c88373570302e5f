// The system message box, the power code's status box over the screen, and
// the System task's "Initializing..." line.
#include <cstring>

#include "os/display/display.h"
#include "os/display/trace_ids.h"
#include "os/kernel/app_start.h"
#include "port/trace.h"

namespace {
// Draws a framed text box and shows it as the status box on an overlay level. LcdShowStatusBox
// enters that level and LcdHideStatusBox leaves it; status_shown pairs the two, so a repeated call
// of either leaves the overlay depth alone.
static constexpr uint32_t kTraceModule = TRACE_MODULE_LCD_MESSAGE_BOX;
constexpr char kEscape = 0x1B;

struct BoxGeometry {
    int window_x, window_y, window_w, window_h;
    int box_x1, box_y1, box_x2, box_y2;
    int initializing_row;
};
// The frame lies one pixel outside the window at the left, right and bottom (24 + 113 = 137), but
// its top is the window's first row.
constexpr BoxGeometry kHandheldBox = {24, 57, 113, 46, 23, 57, 137, 103, 76};
constexpr BoxGeometry kPagerBox = {10, 9, 113, 46, 9, 9, 123, 55, 28};
constexpr BoxGeometry kBox = kLcdWidth == 160 ? kHandheldBox : kPagerBox;
}  // namespace

void LcdDrawMessageBox(const char* text) {
    if (!text) text = "";
    // A leading escape clears under the text window still in force, before the box sets its own,
    // and is not printed.
    if (text[0] == kEscape) {
        OsLcdClearDisplay();
        ++text;
    }
    OsLcdSetTextWindow(kBox.window_x, kBox.window_y, kBox.window_w, kBox.window_h);
    OsLcdClearDisplay();
    OsLcdDrawBox(LCD_MODE_SET, kBox.box_x1, kBox.box_y1, kBox.box_x2, kBox.box_y2);
    OsLcdPutStringXY(-1, 10, text, -1, LCD_CENTRE | LCD_WRAP | LCD_ELLIPSIS);
    OsLcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
}

void LcdShowStatusBox(const char* text) {
    if (g_display.status_shown) {
        TRACE0();
        return;
    }
    g_display.status_shown = true;
    const char* from = text ? text : "";
    size_t n = strnlen(from, sizeof g_display.status_text - 1);
    // The copy is cut to leave room for the zero; the box is drawn from the full text.
    memcpy(g_display.status_text, from, n);
    g_display.status_text[n] = 0;
    LcdOverlayEnter();
    LcdDrawMessageBox(from);
    LcdOverlayFinish();
}

void LcdHideStatusBox() {
    if (!g_display.status_shown) {
        TRACE0();
        return;
    }
    g_display.status_shown = false;
    LcdOverlayLeave();
}

void SysShowInitializing() {
    OsLcdPutStringXY(-1, kBox.initializing_row, OsGetSystemText("Initializing...", 34), -1, LCD_CENTRE);
    OsLcdForceRefresh();
}
