// Raster operations: a source bitmap combined with a destination bitmap
// under any of the 16 two-input Boolean functions, and single pixels.
//
// Bitmaps of kind 1 are read and written column by column in chunks of up
// to 56 rows, touching only the bytes that hold the rectangle's rows: the
// bits of an application's bitmap are never read or written past its last
// column.
#include <algorithm>
#include <bit>
#include <cstring>

#include "os/display/display.h"
#include "os/display/trace_ids.h"
#include "os/kernel/heap.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_LCD_RASTER;
static_assert(std::endian::native == std::endian::little, "column chunks are loaded as little-endian words");

constexpr int kChunkRows = 56;  // with a shift of up to 7 bits a chunk stays within 64 bits

struct Bitmap {
    uint8_t* bits;
    int64_t width;
    int64_t height;
    int64_t column_bytes;
    size_t size;
};

Bitmap ViewOf(const BitmapDescriptor* d) {
    Bitmap b;
    b.bits = const_cast<uint8_t*>(d->bits);
    b.width = d->width;
    b.height = d->height;
    b.column_bytes = (b.height + 7) / 8;
    b.size = size_t(b.width * b.column_bytes);
    return b;
}

uint64_t RowMask(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// Rows y .. y + n - 1 of column x, row y in bit 0.
uint64_t LoadRows(const Bitmap& b, int64_t x, int64_t y, int n) {
    size_t at = size_t(x * b.column_bytes + (y >> 3));
    uint64_t v = 0;
    if (at + 8 <= b.size) memcpy(&v, b.bits + at, 8);
    else memcpy(&v, b.bits + at, size_t(((y & 7) + n + 7) >> 3));
    return (v >> (y & 7)) & RowMask(n);
}

// Rows y .. y + n - 1 of column x become f(code, source rows, those rows).
// A whole word is read and written back where the bitmap goes on for 8
// more bytes (the bytes beyond the rows are written back as they were
// read), else just the bytes that hold the rows.
template <typename F>
void UpdateRows(const Bitmap& b, int64_t x, int64_t y, int n, F f) {
    size_t at = size_t(x * b.column_bytes + (y >> 3));
    int shift = int(y & 7);
    size_t bytes = at + 8 <= b.size ? 8 : size_t((shift + n + 7) >> 3);
    uint64_t rows = RowMask(n);
    uint64_t word = 0;
    if (bytes == 8) memcpy(&word, b.bits + at, 8);
    else memcpy(&word, b.bits + at, bytes);
    uint64_t value = f((word >> shift) & rows) & rows;
    word = (word & ~(rows << shift)) | (value << shift);
    if (bytes == 8) memcpy(b.bits + at, &word, 8);
    else memcpy(b.bits + at, &word, bytes);
}

// Bit (2 * S + D) of the code, 64 pixels at a time.
uint64_t Combine(int code, uint64_t s, uint64_t d) {
    switch (code) {
        case 12: return s;
        case 14: return s | d;
        case 8: return s & d;
        case 6: return s ^ d;
        default: {
            uint64_t r = 0;
            if (code & 1) r |= ~s & ~d;
            if (code & 2) r |= ~s & d;
            if (code & 4) r |= s & ~d;
            if (code & 8) r |= s & d;
            return r;
        }
    }
}

bool ReadsSource(int code) { return code != 0 && code != 5 && code != 10 && code != 15; }

// The rectangle, already clipped to both bitmaps.
void CombineRectangle(int code, int64_t w, int64_t h, const Bitmap& src, int64_t sx, int64_t sy, const Bitmap& dst,
                      int64_t dx, int64_t dy) {
    bool same = src.bits == dst.bits;
    bool columns_backwards = same && dx > sx;
    bool rows_backwards = same && dy > sy;

    if (code == 12 && (sy & 7) == 0 && (dy & 7) == 0 && ((h & 7) == 0 || dy + h == dst.height)) {
        size_t bytes = size_t((h + 7) >> 3);
        for (int64_t i = 0; i < w; ++i) {
            int64_t c = columns_backwards ? w - 1 - i : i;
            memmove(dst.bits + (dx + c) * dst.column_bytes + (dy >> 3), src.bits + (sx + c) * src.column_bytes + (sy >> 3),
                    bytes);
        }
        return;
    }
    if (code == 0 && dx == 0 && dy == 0 && w == dst.width && h == dst.height) {
        memset(dst.bits, 0, dst.size);
        return;
    }
    bool reads_source = ReadsSource(code);
    for (int64_t i = 0; i < w; ++i) {
        int64_t c = columns_backwards ? w - 1 - i : i;
        for (int64_t done = 0; done < h;) {
            int n = int(std::min<int64_t>(kChunkRows, h - done));
            int64_t r = rows_backwards ? h - done - n : done;
            uint64_t s = reads_source ? LoadRows(src, sx + c, sy + r, n) : 0;
            UpdateRows(dst, dx + c, dy + r, n, [&](uint64_t d) { return Combine(code, s, d); });
            done += n;
        }
    }
}
}  // namespace

void OsLcdRasterOp(int code, int width, int height, const BitmapDescriptor* source, int source_x, int source_y,
                   const BitmapDescriptor* destination, int destination_x, int destination_y) {
    LcdCountOperation(1);
    if (code == 10) return;
    if (code < 0 || code > 15) {
        TRACE1(code);
        return;
    }
    DisplayContext* ctx = LcdTaskContext();
    const BitmapDescriptor* to = destination ? destination : &ctx->descriptor;
    if (to->kind != 1 || !to->bits) {
        TRACE2(to->kind, code);
        return;
    }
    Bitmap dst = ViewOf(to);
    int64_t w = width, h = height;
    int64_t dx = destination_x, dy = destination_y;
    int64_t sx = source_x, sy = source_y;
    Bitmap src = dst;
    int source_kind = 1;
    if (ReadsSource(code)) {
        const BitmapDescriptor* from = source ? source : &ctx->descriptor;
        if (!from->bits || from->kind > 1) {
            TRACE2(from->kind, code);
            return;
        }
        src = ViewOf(from);
        source_kind = from->kind;
    } else {
        sx = dx;
        sy = dy;
    }

    // Negative coordinates cut the same leading part off both rectangles.
    if (sx < 0) { w += sx; dx -= sx; sx = 0; }
    if (sy < 0) { h += sy; dy -= sy; sy = 0; }
    if (dx < 0) { w += dx; sx -= dx; dx = 0; }
    if (dy < 0) { h += dy; sy -= dy; dy = 0; }
    w = std::min({w, src.width - sx, dst.width - dx});
    h = std::min({h, src.height - sy, dst.height - dy});
    if (w <= 0 || h <= 0) return;

    // A source in bands of 8 rows higher than one band: its bands become
    // the columns of a kind-1 copy of just the rectangle.
    uint8_t* temporary = nullptr;
    if (source_kind == 0 && src.height > 8) {
        int64_t first_band = sy >> 3;
        int64_t bands = ((sy & 7) + h + 7) >> 3;
        temporary = static_cast<uint8_t*>(OsHeapAlloc(uint32_t(w * bands)));
        if (!temporary) {
            TRACE2(w, h);
            return;
        }
        for (int64_t x = 0; x < w; ++x)
            for (int64_t j = 0; j < bands; ++j)
                temporary[x * bands + j] = src.bits[(first_band + j) * src.width + sx + x];
        src = {temporary, w, bands * 8, bands, size_t(w * bands)};
        sx = 0;
        sy &= 7;
    }
    CombineRectangle(code, w, h, src, sx, sy, dst, dx, dy);
    if (temporary) OsHeapFree(temporary);

    if ((g_display.visible && dst.bits == g_display.visible->frame) || dst.bits == g_overlay_context.frame)
        LcdSetRefreshPending();
}

void OsLcdCopyBitmapToDisplay(const BitmapDescriptor* bitmap, int x, int y) {
    if (!bitmap) return;
    OsLcdRasterOp(12, bitmap->width, bitmap->height, bitmap, 0, 0, nullptr, x, y);
}

namespace {
bool RegionSize(int width, int height) { return width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF; }
}  // namespace

void OsLcdSetRegion(int x, int y, int width, int height, const uint8_t* bits) {
    if (!bits || !RegionSize(width, height)) {
        TRACE2(width, height);
        return;
    }
    BitmapDescriptor from = {1, uint16_t(width), uint16_t(height), bits};
    OsLcdRasterOp(12, width, height, &from, 0, 0, nullptr, x, y);
}

void OsLcdGetRegion(int x, int y, int width, int height, uint8_t* bits) {
    if (!bits || !RegionSize(width, height)) {
        TRACE2(width, height);
        return;
    }
    BitmapDescriptor to = {1, uint16_t(width), uint16_t(height), bits};
    OsLcdRasterOp(12, width, height, nullptr, x, y, &to, 0, 0);
}

namespace {
bool OnScreen(int x, int y) { return x >= 0 && x < kLcdWidth && y >= 0 && y < kLcdHeight; }
}  // namespace

void OsLcdSetPixel(int x, int y, int on) {
    if (!OnScreen(x, y)) {
        TRACE2(x, y);
        return;
    }
    DisplayContext* ctx = LcdTaskContext();
    uint8_t& byte = ctx->frame[x * kLcdBytesPerColumn + y / 8];
    uint8_t bit = uint8_t(1u << (y & 7));
    byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
    LcdMarkIfShown(ctx);
}

int OsLcdGetPixel(int x, int y) {
    if (!OnScreen(x, y)) {
        TRACE2(x, y);
        return 0;
    }
    const DisplayContext* ctx = LcdTaskContext();
    return (ctx->frame[x * kLcdBytesPerColumn + y / 8] >> (y & 7)) & 1;
}
