// Lines, boxes and the hourglass, in screen coordinates.
#include <algorithm>
#include <cstdlib>

#include "os/display/display.h"
#include "os/display/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_LCD_GRAPHICS;

enum LineMode { kClear = 0, kInvert = 1, kSet = 2, kNothing = 3 };

void Apply(uint8_t& byte, uint8_t mask, int mode) {
    if (mode == kClear) byte = uint8_t(byte & ~mask);
    else if (mode == kInvert) byte = uint8_t(byte ^ mask);
    else byte = uint8_t(byte | mask);
}

void PlotPixel(uint8_t* frame, int64_t x, int64_t y, int mode) {
    Apply(frame[x * kLcdBytesPerColumn + (y >> 3)], uint8_t(1u << (y & 7)), mode);
}

// Rows y0..y1 (on the screen, y0 <= y1) of column x, a byte at a time.
void PlotColumn(uint8_t* frame, int64_t x, int64_t y0, int64_t y1, int mode) {
    uint8_t* column = frame + x * kLcdBytesPerColumn;
    for (int64_t b = y0 >> 3; b <= (y1 >> 3); ++b) {
        int from = b == (y0 >> 3) ? int(y0 & 7) : 0;
        int to = b == (y1 >> 3) ? int(y1 & 7) : 7;
        Apply(column[b], uint8_t((0xFF << from) & (0xFF >> (7 - to))), mode);
    }
}

// Both end points included. Lines are cut to the screen before they are
// walked, so far-away end points cost nothing.
void Line(DisplayContext* ctx, int mode, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    mode &= 3;
    if (mode == kNothing) return;
    uint8_t* frame = ctx->frame;
    if (y1 == y2) {
        if (y1 < 0 || y1 >= kLcdHeight) return;
        int64_t from = std::max<int64_t>(std::min(x1, x2), 0);
        int64_t to = std::min<int64_t>(std::max(x1, x2), kLcdWidth - 1);
        for (int64_t x = from; x <= to; ++x) PlotPixel(frame, x, y1, mode);
        return;
    }
    if (x1 == x2) {
        if (x1 < 0 || x1 >= kLcdWidth) return;
        int64_t from = std::max<int64_t>(std::min(y1, y2), 0);
        int64_t to = std::min<int64_t>(std::max(y1, y2), kLcdHeight - 1);
        if (from <= to) PlotColumn(frame, x1, from, to, mode);
        return;
    }
    // Bresenham: pixel k of the major axis has had floor((2 * minor * k +
    // major) / (2 * major)) minor steps, the count the stepping error term
    // (2 * minor - major at the start, a step whenever it is not negative)
    // arrives at; only the pixels whose major coordinate is on the screen
    // are computed.
    bool x_major = std::abs(x2 - x1) >= std::abs(y2 - y1);
    int64_t a1 = x_major ? x1 : y1, b1 = x_major ? y1 : x1;
    int64_t a2 = x_major ? x2 : y2, b2 = x_major ? y2 : x2;
    int64_t major = std::abs(a2 - a1), minor = std::abs(b2 - b1);
    int64_t step_a = a2 > a1 ? 1 : -1, step_b = b2 > b1 ? 1 : -1;
    int64_t limit_a = x_major ? kLcdWidth : kLcdHeight, limit_b = x_major ? kLcdHeight : kLcdWidth;
    int64_t k_from = step_a > 0 ? -a1 : a1 - (limit_a - 1);
    int64_t k_to = step_a > 0 ? limit_a - 1 - a1 : a1;
    k_from = std::max<int64_t>(k_from, 0);
    k_to = std::min(k_to, major);
    for (int64_t k = k_from; k <= k_to; ++k) {
        __int128 steps = (__int128(2) * minor * k + major) / (__int128(2) * major);
        int64_t a = a1 + step_a * k;
        int64_t b = b1 + step_b * int64_t(steps);
        if (b < 0 || b >= limit_b) continue;
        if (x_major) PlotPixel(frame, a, b, mode);
        else PlotPixel(frame, b, a, mode);
    }
}

constexpr uint8_t kHourglassBits[22] = {0x01, 0x80, 0x3F, 0xF8, 0x43, 0xC4, 0xB3, 0xE3, 0x73, 0xF0, 0xF3,
                                        0xFF, 0x73, 0xF0, 0xB3, 0xE3, 0x43, 0xC4, 0x3F, 0xF8, 0x01, 0x80};
constexpr BitmapDescriptor kHourglass = {1, 11, 16, kHourglassBits};
}  // namespace

void OsLcdDrawLine(int mode, int x1, int y1, int x2, int y2) {
    DisplayContext* ctx = LcdTaskContext();
    Line(ctx, mode, x1, y1, x2, y2);
    LcdMarkIfShown(ctx);
}

void OsLcdDrawBox(int mode, int x1, int y1, int x2, int y2) {
    DisplayContext* ctx = LcdTaskContext();
    int64_t xa = std::min(x1, x2), xb = std::max(x1, x2);
    int64_t ya = std::min(y1, y2), yb = std::max(y1, y2);
    if (x1 == x2 || y1 == y2) {
        Line(ctx, mode, x1, y1, x2, y2);
    } else if (xb - xa == 1) {
        Line(ctx, mode, xa, ya, xa, yb);
        Line(ctx, mode, xb, ya, xb, yb);
    } else if (yb - ya == 1) {
        Line(ctx, mode, xa, ya, xb, ya);
        Line(ctx, mode, xa, yb, xb, yb);
    } else {
        // Every outline pixel once, so that invert mode gives a clean outline.
        Line(ctx, mode, xa, ya, xa, yb - 1);
        Line(ctx, mode, xa + 1, ya, xb - 1, ya);
        Line(ctx, mode, xb, ya, xb, yb - 1);
        Line(ctx, mode, xa, yb, xb, yb);
    }
    LcdMarkIfShown(ctx);
}

void LcdHourglassShow() {
    if (++g_display.hourglass_count > 1) return;
    if (g_display.overlay_depth != 0) {
        TRACE1(g_display.overlay_depth);
        g_display.hourglass_skipped = true;
        return;
    }
    g_display.hourglass_skipped = false;
    LcdOverlayEnter();
    OsLcdRasterOp(12, kHourglass.width, kHourglass.height, &kHourglass, 0, 0, nullptr, (kLcdWidth - 11) / 2,
                  (kLcdHeight - 16) / 2);
    LcdOverlayFinish();
}

void LcdHourglassHide() {
    if (g_display.hourglass_count == 0) {
        TRACE0();
        return;
    }
    if (--g_display.hourglass_count > 0) return;
    // A skipped show entered no overlay level; the flag holds for this
    // nesting only.
    if (!g_display.hourglass_skipped) LcdOverlayLeave();
    g_display.hourglass_skipped = false;
}

void OsLcdDisplayHourglass(int on) {
    if (on) LcdHourglassShow();
    else LcdHourglassHide();
}

void OsLcdHourglassShow() { LcdHourglassShow(); }
void OsLcdHourglassHide() { LcdHourglassHide(); }
