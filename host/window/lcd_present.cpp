/*
 * Converts a column-ordered LCD frame into a picture for the screen or into a bitmap file. For the
 * screen, LcdColumnsToRows packs the frame into rows, and LcdStretchRows enlarges them using
 * tables that LcdPrepareScaler and LcdPreparePalette must have filled before. The scaler depends
 * only on the sizes and the palette only on the colours, so each can be rebuilt alone. For the
 * file, SnapshotPixels reads the frame directly, SnapshotFile adds the headers, and
 * SimWriteSnapshotFile stores the result.
 */
#include "host/window/lcd_present.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Clamps before the cast, which would otherwise turn 256 into 0.
uint8_t Level(int value) { return uint8_t(std::clamp(value, 0, 255)); }

void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v & 0xFFFF);
    PutU16(p + 2, v >> 16);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

LcdColours LcdComputeColours(int contrast, bool backlight) {
    int d = 35 - contrast;
    int ink_level, paper_level;
    // The branches meet at contrast 16, where 2 * d is 38, ink 0 and paper 240. Lower contrast
    // lightens the ink (contrast 10 gives 75), higher contrast darkens the paper (contrast 35
    // gives 16).
    if (2 * d > 38) {
        ink_level = (2 * d - 38) * 240 / 38;
        paper_level = 240;
    } else {
        ink_level = 0;
        paper_level = 2 * d * 224 / 38 + 16;
    }
    // Above contrast 35 the paper level would go negative and wrap round to
    // a bright colour: it stays at 0 instead (both levels stay in 0-240).
    ink_level = std::clamp(ink_level, 0, 240);
    paper_level = std::clamp(paper_level, 0, 240);
    LcdColours c;
    if (backlight) {
        c.ink = {0, Level(ink_level * 210 / 240), Level(ink_level)};
        c.paper = {0, Level(paper_level * 180 / 240 + 30), Level(paper_level * 180 / 240 + 60)};
    } else {
        uint8_t ink = Level(ink_level * 210 / 240);
        uint8_t paper = Level(210 * paper_level / 240);
        c.ink = {ink, ink, ink};
        c.paper = {paper, paper, paper};
    }
    return c;
}

void LcdColumnsToRows(const uint8_t* frame, LcdGeometry g, uint8_t* rows) {
    const int row_bytes = LcdRowBytes(g);
    // The loops skip padding bytes: at width 132 a row has 18 bytes but only 17 are written.
    memset(rows, 0, size_t(row_bytes) * size_t(g.height));
    // Blocks of 8 columns by 8 rows: the column bytes are gathered into one
    // word (column k in byte k), and each row's bits are collected from it
    // with one multiplication that moves bit 0 of byte k to bit 63 - k.
    const size_t stride = size_t(g.bytes_per_column);
    for (int x0 = 0; x0 < g.width; x0 += 8) {
        const int columns = std::min(8, g.width - x0);
        uint8_t* out = rows + x0 / 8;
        for (int j = 0; j < g.bytes_per_column; ++j) {
            const uint8_t* in = frame + size_t(x0) * stride + size_t(j);
            uint64_t block = 0;
            for (int k = 0; k < columns; ++k) block |= uint64_t(in[size_t(k) * stride]) << (8 * k);
            // With 65 rows the ninth byte of a column holds one row; going on to 8 would write
            // past the end of rows.
            const int rows_here = std::min(8, g.height - 8 * j);
            for (int b = 0; b < rows_here; ++b) {
                const uint64_t bits = (block >> b) & 0x0101010101010101ull;
                // The products land on separate bits, so no carry spoils the top byte: columns 0
                // and 2 set give 0xA0.
                out[size_t(8 * j + b) * size_t(row_bytes)] = uint8_t((bits * 0x8040201008040201ull) >> 56);
            }
        }
    }
}

void LcdPreparePalette(const LcdColours& colours, LcdPalette* palette) {
    palette->colours = colours;
    const Rgb both[2] = {colours.paper, colours.ink};
    for (int v = 0; v < 256; ++v) {
        for (int k = 0; k < 8; ++k) {
            const Rgb& c = both[(v >> (7 - k)) & 1];
            uint8_t* px = &palette->pixels[v][3 * k];
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
        }
    }
}

bool LcdPrepareScaler(LcdGeometry g, int dest_w, int dest_h, LcdScaler* scaler) {
    *scaler = LcdScaler{};
    // The scaler is already cleared here, so a refused size leaves dest_w at 0, which
    // LcdStretchRows takes as nothing to draw.
    if (dest_w < g.width || dest_h < 1 || dest_w > kLcdMaxScale * g.width) return false;
    scaler->g = g;
    scaler->dest_w = dest_w;
    scaler->dest_h = dest_h;
    // The extra word lets LcdStretchRows write two words for every row byte, even when the first
    // is the last in use.
    scaler->words = (dest_w + 63) / 64 + 1;
    const int source_bytes = (g.width + 7) / 8;
    scaler->spread.assign(size_t(source_bytes) * 256 * 2, 0);
    scaler->first_word.assign(size_t(source_bytes), 0);
    // Destination column x shows source column x * width / dest_w; source
    // column s therefore covers columns [Start(s), Start(s + 1)).
    auto start = [&](int s) { return int((int64_t(s) * dest_w + g.width - 1) / g.width); };
    for (int i = 0; i < source_bytes; ++i) {
        // Rounded down to a word boundary: eight columns at scale 6 need 48 bits, which from
        // offset 63 at most end below 128, so two words suffice.
        const int base = start(8 * i) / 64 * 64;
        scaler->first_word[size_t(i)] = uint16_t(base / 64);
        for (int v = 0; v < 256; ++v) {
            uint64_t* out = &scaler->spread[(size_t(i) * 256 + size_t(v)) * 2];
            for (int k = 0; k < 8 && 8 * i + k < g.width; ++k) {
                if (!((v >> (7 - k)) & 1)) continue;
                // Rounding start up matches the rounding down on display: 132 columns on 200 give
                // column 0 the pixels 0 and 1, and column 1 begins at 2.
                for (int x = start(8 * i + k); x < start(8 * i + k + 1); ++x) {
                    const int bit = x - base;  // below 128 while the scale is at most kLcdMaxScale
                    out[bit / 64] |= uint64_t(1) << (63 - bit % 64);
                }
            }
        }
    }
    return true;
}

void LcdStretchRows(const uint8_t* rows, const LcdScaler& scaler, const LcdPalette& palette, uint8_t* rgb) {
    const LcdGeometry g = scaler.g;
    const int dest_w = scaler.dest_w, dest_h = scaler.dest_h;
    if (dest_w <= 0) return;
    const int row_bytes = LcdRowBytes(g);
    const int source_bytes = (g.width + 7) / 8;
    const int groups = dest_w / 8, tail = dest_w % 8;
    const size_t line = size_t(dest_w) * 3;
    // One destination row as bits (pixel x at bit 63 - x % 64 of word x / 64).
    std::vector<uint64_t> words(static_cast<size_t>(scaler.words));
    int previous_row = -1;
    for (int y = 0; y < dest_h; ++y) {
        const int sy = y * g.height / dest_h;
        uint8_t* out = rgb + size_t(y) * line;
        // previous_row starts at -1, so the first row is always built and there is a line above to
        // copy from here.
        if (sy == previous_row) {
            memcpy(out, out - line, line);
            continue;
        }
        previous_row = sy;
        const uint8_t* row = rows + size_t(sy) * size_t(row_bytes);
        std::fill(words.begin(), words.end(), 0);
        for (int i = 0; i < source_bytes; ++i) {
            const uint64_t* spread = &scaler.spread[(size_t(i) * 256 + row[i]) * 2];
            uint64_t* w = &words[scaler.first_word[size_t(i)]];
            // Neighbouring bytes can share a word, so their bits are merged, not stored over each
            // other.
            w[0] |= spread[0];
            w[1] |= spread[1];
        }
        for (int j = 0; j < groups; ++j) {
            const uint8_t bits = uint8_t(words[size_t(j / 8)] >> (56 - 8 * (j % 8)));
            memcpy(out + 24 * j, palette.pixels[bits], 24);
        }
        // At width 330 there are 41 groups and 2 pixels left; a full 24-byte copy would run beyond
        // the row.
        if (tail) {
            const uint8_t bits = uint8_t(words[size_t(groups / 8)] >> (56 - 8 * (groups % 8)));
            memcpy(out + 24 * groups, palette.pixels[bits], size_t(3 * tail));
        }
    }
}

std::vector<uint8_t> SnapshotPixels(const uint8_t* frame, LcdGeometry g) {
    std::vector<uint8_t> pixels(size_t(g.width) * size_t(g.height), 1);
    for (int x = 0; x < g.width; ++x) {
        const uint8_t* column = frame + size_t(x) * size_t(g.bytes_per_column);
        for (int y = 0; y < g.height; ++y) {
            if (column[y >> 3] & (1 << (y & 7))) pixels[size_t(g.height - 1 - y) * size_t(g.width) + size_t(x)] = 0;
        }
    }
    return pixels;
}

std::vector<uint8_t> SnapshotFile(const std::vector<uint8_t>& pixels, LcdGeometry g) {
    const size_t size = SnapshotFileBytes(g);
    std::vector<uint8_t> file(size, 0);
    uint8_t* p = file.data();
    // File header.
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, uint32_t(size));
    PutU32(p + 10, uint32_t(kSnapshotHeaderBytes));
    // Info header.
    uint8_t* info = p + 14;
    PutU32(info + 0, 40);
    PutU32(info + 4, uint32_t(g.width));
    PutU32(info + 8, uint32_t(g.height));
    PutU16(info + 12, 1);     // planes
    PutU16(info + 14, 8);     // bits per pixel
    PutU32(info + 16, 0);     // no compression
    PutU32(info + 20, 0);     // image size
    PutU32(info + 24, 2281);  // horizontal pixels per metre
    PutU32(info + 28, 3248);  // vertical pixels per metre
    // Colour table: entry 0 black (all zero), entry 1 the paper grey.
    uint8_t* table = p + 54;
    // Entries take 4 bytes each, so entry 1 begins at 4; the later ones stay zero because the
    // pixels use only 0 and 1.
    table[4] = 214;  // blue
    table[5] = 211;  // green
    table[6] = 214;  // red
    table[7] = 214;
    size_t n = std::min(pixels.size(), size - kSnapshotHeaderBytes);
    if (n) memcpy(p + kSnapshotHeaderBytes, pixels.data(), n);
    return file;
}

bool SimWriteSnapshotFile(const char* file_name, const std::vector<uint8_t>& pixels, LcdGeometry g) {
    if (!file_name || !*file_name) return false;
    const std::vector<uint8_t> file = SnapshotFile(pixels, g);
    // Kept beside the target because rename cannot cross file systems.
    std::string temp = std::string(file_name) + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = WriteAll(fd, file.data(), file.size());
    // The snapshot is readable like any other file the user saves.
    mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old one is put back at once.
    umask(mask);
    // mkstemp creates the file for its owner only; a mask of 022 makes it 0644.
    if (fchmod(fd, 0666 & ~mask) != 0) ok = false;
    // Closing can report a late write error, so it must succeed before the rename.
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), file_name) != 0) ok = false;
    if (!ok) unlink(temp.c_str());
    return ok;
}
