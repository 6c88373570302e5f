/*
 * Draws the status screens and runs their lists and confirmation. RadioListScreen paints the
 * visible rows and hands control to RadioListScreenStep, which moves the highlight, reads messages
 * and returns when the caller has something to do; a scrolled result makes the list repaint and
 * step again. Selection and top belong to the caller, so they survive between steps. The host
 * registered by RadioScreenSetHost sees typed characters and the messages that the step does not
 * handle itself.
 */
#include "os/radio/status_frame.h"

#include <cstdarg>
#include <cstring>

#include "oro_lcd.h"
#include "oro_model.h"
#include "oro_sys.h"
#include "os/kernel/format.h"

namespace {
constexpr int kRowHeight = 8;
constexpr int kFirstRowY = 10;
constexpr uint32_t kLeftFlags = LCD_WRAP;
constexpr uint32_t kRightFlags = LCD_RIGHT | LCD_WRAP;
constexpr int kHandheldListRows = 18;
constexpr int kPagerListRows = 7;
constexpr int kTextBytes = 64;

struct ScreenFrame {
    const RadioScreenHost* host = nullptr;
};
ScreenFrame g_frame;

// The buffer must hold kTextBytes. On a negative result the last byte is forced to zero, so the
// text handed to the display is terminated.
void Format(char* out, const char* format, va_list ap) {
    if (OsVsprintf(out, kTextBytes, format, ap) < 0) out[kTextBytes - 1] = '\0';
}

// The selected row drawn inverted, or restored.
void ToggleSelection(int selection, int top) { RadioScreenInvertRow(selection - top); }
}  // namespace

// Only the pointer is kept, so the host must outlive the screens; null turns both handlers off.
void RadioScreenSetHost(const RadioScreenHost* host) { g_frame.host = host; }

int RadioScreenWidth() { return kLcdWidth; }
int RadioScreenListRows() { return kLcdWidth >= 160 ? kHandheldListRows : kPagerListRows; }
int RadioScreenRowY(int row) { return row * kRowHeight + kFirstRowY; }

void RadioScreenClear() {
    LcdSetCurrentFont(LCD_FONT_8HIGH);
    LcdSetTextWindow(0, 0, kLcdWidth, kLcdHeight);
    LcdClearDisplay();
}

void RadioScreenTitle(const char* title) {
    LcdPutStringXY(0, 0, title, -1, kLeftFlags);
    LcdDrawLine(LCD_MODE_SET, 0, 8, kLcdWidth, 8);
}

void RadioScreenText(int row, int x, const char* text) {
    LcdPutStringXY(x, RadioScreenRowY(row), text, -1, kLeftFlags);
}

void RadioScreenRight(int row, int offset, const char* text) {
    LcdPutStringXY(kLcdWidth - 1 - offset, RadioScreenRowY(row), text, -1, kRightFlags);
}

void RadioScreenTextf(int row, int x, const char* format, ...) {
    char text[kTextBytes];
    va_list ap;
    va_start(ap, format);
    Format(text, format, ap);
    va_end(ap);
    RadioScreenText(row, x, text);
}

void RadioScreenRightf(int row, int offset, const char* format, ...) {
    char text[kTextBytes];
    va_list ap;
    va_start(ap, format);
    Format(text, format, ap);
    va_end(ap);
    RadioScreenRight(row, offset, text);
}

// Inverting twice restores the row, which is how the step both sets and removes the highlight.
void RadioScreenInvertRow(int row) {
    LcdRasterOp(LCD_ROP_INVERT, kLcdWidth, kRowHeight, nullptr, 0, RadioScreenRowY(row), nullptr, 0,
                RadioScreenRowY(row));
}

void RadioScreenRefresh() { LcdForceRefresh(); }

int RadioListScreenStep(uint32_t flags, int count, int* selection, int* top) {
    const int window = RadioScreenListRows();
    for (;;) {
        int t = *top;
        if (*selection < t) t = *selection;
        // With 7 rows, top 0 and selection 7, top becomes 7 - 6 = 1 and the selection sits on the
        // last row.
        if (*selection > t + window - 1) t = *selection - (window - 1);
        if (t != *top) {
            *top = t;
            // Returns before highlighting or reading a message, because the rows on screen no
            // longer match top.
            return kStepScrolled;
        }
        bool highlighted = !(flags & kStepNoHighlight) && count > 0;
        if (highlighted) ToggleSelection(*selection, *top);
        RadioScreenRefresh();
        OroSetTimer(kRadioTimerId, kRadioRefreshTicks, 0);
        for (;;) {
            AppMessage m;
            OroGetMessageRaw(&m);
            if (m.device == DEVICE_KEYPAD && (m.event == KEY_EV_ROLL_UP || m.event == KEY_EV_ROLL_DOWN)) {
                // The highlight comes off while selection still names the old row; the outer loop
                // then checks for scrolling and draws the new one.
                if (highlighted) ToggleSelection(*selection, *top);
                if (m.event == KEY_EV_ROLL_UP && *selection > 0) --*selection;
                if (m.event == KEY_EV_ROLL_DOWN && *selection < count - 1) ++*selection;
                break;
            }
            if (m.device == DEVICE_KEYPAD && m.event == KEY_EV_WHEEL_PRESS) {
                if (!(flags & kStepClickWait)) return kStepClick;
                if (!(flags & kStepKeepWaiting)) return kStepNothing;
                continue;
            }
            if (m.device == DEVICE_KEYPAD && m.event == KEY_EV_DOWN) {
                // Runs ahead of the tests below, so the host sees Backspace and Escape as well.
                if (g_frame.host && g_frame.host->typed) g_frame.host->typed(m.sub);
                if (m.sub == 8 || m.sub == 27) return kStepLeft;
                if (!(flags & kStepKeysWait)) return kStepKey;
                if (!(flags & kStepKeepWaiting)) return kStepNothing;
                continue;
            }
            if (m.device == DEVICE_TIMER && m.event == uint32_t(kRadioTimerId)) {
                if (!(flags & kStepKeepWaiting)) return kStepNothing;
                // Armed again by hand, since the wait goes on without passing through the outer
                // loop.
                OroSetTimer(kRadioTimerId, kRadioRefreshTicks, 0);
                continue;
            }
            if (m.device == DEVICE_KEYPAD) continue;  // key up, held, modifiers
            // Ends the step even with kStepKeepWaiting set.
            if (g_frame.host && g_frame.host->system_message && g_frame.host->system_message(&m)) return kStepConsumed;
            if (!(flags & kStepKeepWaiting)) return kStepNothing;
        }
    }
}

int RadioListScreen(const char* title, RadioRowPainter painter, void* context, int count, int* selection, int* top) {
    for (;;) {
        RadioScreenClear();
        RadioScreenTitle(title);
        const int window = RadioScreenListRows();
        for (int i = 0; i < window && *top + i < count; ++i) painter(*top + i, i, context);
        int r = RadioListScreenStep(0, count, selection, top);
        if (r != kStepScrolled) return r;
    }
}

namespace {
void PaintConfirmRow(int row, int screen_row, void*) { RadioScreenText(screen_row, 0, row == 0 ? "Yes" : "No"); }
}  // namespace

bool RadioConfirm() {
    // Starts on No, so a stray click does not confirm.
    int selection = 1, top = 0;
    for (;;) {
        RadioScreenClear();
        RadioScreenTitle("Are you sure?");
        PaintConfirmRow(0, 0, nullptr);
        PaintConfirmRow(1, 1, nullptr);
        int r = RadioListScreenStep(kStepKeysWait | kStepKeepWaiting, 2, &selection, &top);
        if (r == kStepScrolled) continue;
        // Backspace, Escape and a message consumed by the system all count as No.
        return r == kStepClick && selection == 0;
    }
}

// Takes the sign off part and scales both values until part is at most 131072. For 1000000 of
// 4000000 one division by 8 gives 125000 and 500000, and the result is 2500, or 25.00 percent. A
// whole of 0 gives 10000 for a non-zero part.
int32_t RadioPercentHundredths(int32_t part, int32_t whole) {
    if (part < 0) {
        part = -part;
        whole = -whole;
    }
    while (part > 0x20000) {
        part /= 8;
        whole /= 8;
    }
    // A whole scaled down to 0 counts as 0 too.
    if (whole == 0) return part != 0 ? 10000 : 0;
    // The product can pass 32 bits, hence the 64-bit step; the fraction is cut off.
    return int32_t(int64_t(part) * 10000 / whole);
}

uint32_t RadioTypedPush(uint32_t* reg, uint32_t character) {
    *reg = *reg << 8 | (character & 0xFF);
    return *reg;
}

bool RadioTypedEnds(uint32_t reg, const char* text) {
    int n = int(strlen(text));
    // Four characters fill the register, and shifting a 32-bit value by 32 would be undefined. For
    // two characters the mask is 0xFFFF.
    uint32_t mask = n >= 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
    return (reg & mask) == RadioWord(text, n);
}

void RadioTimeOfDay(uint32_t ticks, char* out, int size) {
    // A tick is 10 ms: 4500000 ticks are 45000 seconds, shown as 12:30:00.
    uint32_t seconds = ticks / 100;
    OsSprintf(out, size, "%02d:%02d:%02d", int(seconds / 3600 % 24), int(seconds / 60 % 60), int(seconds % 60));
}
