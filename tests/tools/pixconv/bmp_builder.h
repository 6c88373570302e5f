// Hand-made monochrome bitmaps and the texts they should turn into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pixconv_test {

using Bytes = std::vector<std::uint8_t>;
// bit(x, y) of the picture, y counted from the top row.
using PixelBit = std::function<int(int x, int y)>;

inline void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Bytes of a row: ceil(width / 8) rounded up to a multiple of 4.
inline std::size_t Stride(int width) { return ((width + 7) / 8 + 3) / 4 * 4; }

// Pixel rows bottom-up, most significant bit leftmost. The bits past the
// width and the fill bytes get `pad`, so that reading them shows in the text.
inline Bytes PixelRows(int width, int height, const PixelBit& bit, std::uint8_t pad = 0x5A) {
  const std::size_t stride = Stride(width);
  Bytes rows(stride * height, pad);
  for (int file_row = 0; file_row < height; ++file_row) {
    const int y = height - 1 - file_row;
    std::uint8_t* row = rows.data() + stride * file_row;
    for (std::size_t i = 0; i < stride; ++i) {
      for (int b = 0; b < 8; ++b) {
        const int x = static_cast<int>(i) * 8 + b;
        if (x >= width) continue;
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> b);
        row[i] = bit(x, y) ? (row[i] | mask) : (row[i] & ~mask);
      }
    }
  }
  return rows;
}

// A consistent file: 14-byte file header, 40-byte information header, two
// palette entries (black, white), then `pixels` at offset 62.
inline Bytes MakeBmp(std::uint32_t width_field, std::uint32_t height_field, const Bytes& pixels) {
  Bytes b(62, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<std::uint32_t>(62 + pixels.size()));
  Put32(b, 10, 62);
  Put32(b, 14, 40);
  Put32(b, 18, width_field);
  Put32(b, 22, height_field);
  Put16(b, 26, 1);
  Put16(b, 28, 1);
  Put32(b, 34, static_cast<std::uint32_t>(pixels.size()));
  Put32(b, 38, 2835);
  Put32(b, 42, 2835);
  Put32(b, 46, 2);
  b[58] = b[59] = b[60] = 0xFF;  // second palette entry white
  b.resize(62 + pixels.size());
  std::copy(pixels.begin(), pixels.end(), b.begin() + 62);
  return b;
}

inline Bytes MakeBmp(int width, int height, const PixelBit& bit) {
  return MakeBmp(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                 PixelRows(width, height, bit));
}

// The text for a picture of `columns` x `rows` whose top row is picture row
// `first_row`; a 0 bit is ink unless inverted.
inline std::string ExpectedText(int columns, int rows, const PixelBit& bit, bool invert = false,
                                int first_row = 0) {
  std::string t = "Width=" + std::to_string(columns) + "\r\nHeight=" + std::to_string(rows) + "\r\n=\r\n";
  for (int y = 0; y < rows; ++y) {
    t += '[';
    for (int x = 0; x < columns; ++x) t += ((bit(x, first_row + y) != 0) == invert) ? 'x' : ' ';
    t += "]\r\n";
  }
  return t + "end\r\n";
}

// The report lines up to the dimensions.
inline std::string ReportHead(long file_size, long offset = 62) {
  return "\nVerifying bitmap file structure...\nFile type recognized as bitmap\nFile size is " +
         std::to_string(file_size) + " bytes\nFile offset is " + std::to_string(offset) +
         " bytes from beginning of file\n";
}
inline std::string ReportDims(int width, int height) {
  std::string r = "Bitmap width is " + std::to_string(width) + " pixels";
  if (width > 132) r += " (truncating to 132 pixels)";
  r += "\nBitmap height is " + std::to_string(height) + " pixels";
  if (height > 65) r += " (truncating to 65 pixels)";
  return r + "\n";
}

// A picture with a different pattern in every row and column, so that a
// wrong stride, row order or bit order shows in the text.
inline int Pattern(int x, int y) { return ((x * 7 + y * 3) % 5 == 0) || ((x ^ y) & 8) ? 1 : 0; }

}  // namespace pixconv_test
