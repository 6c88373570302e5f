// The LCD as the window shows it and as the snapshot stores it: the colour
// of ink and paper from contrast and backlight, the column-major frame turned
// into word-aligned 1-bit rows, the rows stretched into RGB pixels, and the
// snapshot bitmap file. Plain functions over a frame and its geometry, so
// both models (and the tests) use the same code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LcdGeometry {
    int width;
    int height;
    int bytes_per_column;  // (height + 7) / 8
};
constexpr LcdGeometry kHandheldLcd{160, 160, 20};
constexpr LcdGeometry kPagerLcd{132, 65, 9};

constexpr size_t LcdFrameBytes(LcdGeometry g) { return size_t(g.width) * size_t(g.bytes_per_column); }
// Bytes per row of the 1-bit row-major bitmap: whole 16-bit words.
constexpr int LcdRowBytes(LcdGeometry g) { return (g.width + 15) / 16 * 2; }

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
struct LcdColours {
    Rgb ink;    // a set LCD bit
    Rgb paper;  // a clear bit
};

// Ink and paper for contrast c and the backlight state. Levels are clamped
// at 0, so no contrast can wrap a colour round.
LcdColours LcdComputeColours(int contrast, bool backlight);

// Pixel (x, y) is set when bit y & 7 of byte x * bytes-per-column + y / 8
// of frame is set; it is stored as bit 7 - (x & 7) of byte x / 8 of row y.
// rows holds height * LcdRowBytes(g) bytes.
void LcdColumnsToRows(const uint8_t* frame, LcdGeometry g, uint8_t* rows);

// The colours made ready for painting: the RGB pixels of every byte of a
// row (bit 7 first, set bits ink). The window prepares it again only when
// contrast or backlight change.
struct LcdPalette {
    LcdColours colours;
    uint8_t pixels[256][24];
};
void LcdPreparePalette(const LcdColours& colours, LcdPalette* palette);

// How rows are stretched to one destination size, worked out when the
// window is laid out: for every byte of a row, the destination pixels each
// of its 256 values covers. Destination column x shows source column
// x * width / dest_w, destination row y source row y * height / dest_h.
constexpr int kLcdMaxScale = 6;
struct LcdScaler {
    LcdGeometry g{};
    int dest_w = 0;
    int dest_h = 0;
    int words = 0;                     // 64-bit words of one destination row, plus one
    std::vector<uint16_t> first_word;  // per row byte: the first word its pixels touch
    std::vector<uint64_t> spread;      // per row byte and value: two words of destination bits
};
// False (and an empty scaler) for a size smaller than the LCD or more than
// kLcdMaxScale times its width.
bool LcdPrepareScaler(LcdGeometry g, int dest_w, int dest_h, LcdScaler* scaler);

// Stretches the rows into the scaler's dest_w x dest_h RGB image (3 bytes a
// pixel, no padding).
void LcdStretchRows(const uint8_t* rows, const LcdScaler& scaler, const LcdPalette& palette, uint8_t* rgb);

// Snapshot bitmap: an 8-bit Windows bitmap of the LCD, bottom-up rows.
constexpr size_t kSnapshotHeaderBytes = 14 + 40 + 1024;
constexpr size_t SnapshotFileBytes(LcdGeometry g) {
    return kSnapshotHeaderBytes + size_t(g.width) * size_t(g.height);
}
// The pixel bytes in file order: 1 paper, 0 ink; the first row is the
// bottom LCD row. (Both widths are multiples of 4, so rows need no padding.)
std::vector<uint8_t> SnapshotPixels(const uint8_t* frame, LcdGeometry g);
// The whole file: headers, colour table and the pixels above.
std::vector<uint8_t> SnapshotFile(const std::vector<uint8_t>& pixels, LcdGeometry g);
// Writes the file through a temporary file in the same directory that is
// renamed over the name only when complete; true on success. A failed write
// leaves no file behind (and an existing file as it was).
bool SimWriteSnapshotFile(const char* file_name, const std::vector<uint8_t>& pixels, LcdGeometry g);
