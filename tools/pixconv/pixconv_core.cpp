// Pixconv core: checks a monochrome Windows bitmap field by field, in file
// order, and writes its picture as bitmap-definition text.
//
// Every field is read through ByteReader, which never reads past the end of
// the buffer; a file that ends early is rejected with its own message.
#include "pixconv_core.h"

#include <cstdarg>
#include <cstdio>

namespace pixconv {
namespace {

// Sequential little-endian reader over one read-only view of the file.
struct ByteReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;

  bool U8(std::uint8_t& v) {
    if (size - pos < 1) return false;
    v = data[pos++];
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (size - pos < 2) return false;
    v = static_cast<std::uint16_t>(data[pos] | data[pos + 1] << 8);
    pos += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    if (size - pos < 4) return false;
    v = static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
        static_cast<std::uint32_t>(data[pos + 2]) << 16 | static_cast<std::uint32_t>(data[pos + 3]) << 24;
    pos += 4;
    return true;
  }
  bool Skip(std::size_t n) {
    if (size - pos < n) return false;
    pos += n;
    return true;
  }
};

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* format, ...) {
  char buf[160];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

// Format errors, word for word; two of them have no line end.
constexpr const char kNotBitmap[] = "File is not a correctly formatted bitmap - first two bytes of file must be BM";
constexpr const char kOs2Bitmap[] =
    "File is an unsupported format, possibly a OS/2 Presentation Manager bitmap";
constexpr const char kWidthTooLarge[] = "Bitmap width is too large\n";
constexpr const char kHeightTooLarge[] = "Bitmap height is too large\n";
constexpr const char kBadPlanes[] = "Incorrectly formated bitmap - number of target planes must be set to 1\n";
constexpr const char kNotMonochrome[] = "This is not a monochrome bitmap\n";
constexpr const char kCompressed[] = "This is a compressed bitmap (not supported)\n";
constexpr const char kInconsistent[] =
    "Bitmap file is inconsistent (file size is different from image size + header)\n";
// Files that end early or point outside themselves.
constexpr const char kTruncatedHeaders[] = "Bitmap file is truncated (file ends inside the bitmap headers)\n";
constexpr const char kTruncatedPixels[] = "Bitmap file is truncated (file ends before the last pixel row)\n";
constexpr const char kOffsetInHeaders[] =
    "Bitmap file is inconsistent (pixel data offset is inside the bitmap headers)\n";

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

Conversion Reject(Conversion& c, const char* message) {
  c.report += message;
  c.status = kExitFormat;
  c.text.clear();
  return c;
}

}  // namespace

const char* Banner() {
  return "\n"
         "Pixconv monochrome bitmap converter, version 0.2\n"
         "\n"
         "Copyright (C) Halvard. All rights reserved.\n"
         "\n";
}

const char* UsageText() {
  return "Usage: pixconv inputbmpfile outputdeffile [ /invert ]\n\n"
         "This utility converts monochrome Win .BMP format bitmap images to the\n"
         "Bitmap .DEF files used by the Lumora Pager SDK BITMAP.EXE utility.\n"
         "\n"
         "Restrictions:\n"
         "  1. Will not work with greyscale, colour, etc.- bitmaps must be monochrome.\n"
         "  2. Bitmaps larger than 132x65 will be truncated to 132x65.\n"
         "     Bitmaps taller than 65 pixels will be missing lines from the top.\n"
         "     Bitmaps wider than 132 pixels will be missing columns from the right.\n"
         "  3. Bitmaps larger than 256x256 are not accepted at all.\n"
         "  4. Compressed bitmaps are not supported.\n"
         "  5. .BMP files created by OS/2 are not supported.\n"
         "  6. Some simple checking of the bitmap's internal file structure is provided,\n"
         "     but this is definitely not foolproof.\n"
         "\n";
}

bool IsInvertOption(const char* arg) {
  static const char kOption[] = "/invert";
  for (std::size_t i = 0; i < sizeof kOption; ++i) {
    char ch = arg[i];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != kOption[i]) return false;  // also stops at the end of a shorter arg
  }
  return true;
}

Conversion Convert(const std::uint8_t* data, std::size_t size, bool invert) {
  Conversion c;
  ByteReader in{data, size};
  c.report += "\nVerifying bitmap file structure...\n";

  std::uint8_t b0 = 0, b1 = 0;
  if (!in.U8(b0) || !in.U8(b1) || b0 != 'B' || b1 != 'M') return Reject(c, kNotBitmap);
  c.report += "File type recognized as bitmap\n";

  std::uint32_t file_size = 0, data_offset = 0, info_size = 0;
  if (!in.U32(file_size)) return Reject(c, kTruncatedHeaders);
  Appendf(c.report, "File size is %i bytes\n", static_cast<std::int32_t>(file_size));
  if (!in.Skip(4)) return Reject(c, kTruncatedHeaders);  // reserved
  if (!in.U32(data_offset)) return Reject(c, kTruncatedHeaders);
  Appendf(c.report, "File offset is %i bytes from beginning of file\n", static_cast<std::int32_t>(data_offset));

  if (!in.U32(info_size)) return Reject(c, kTruncatedHeaders);
  if (info_size != kInfoHeaderSize) return Reject(c, kOs2Bitmap);

  // Width and height: the low byte is the size, the upper three must be 0
  // (a negative height of a top-down bitmap fails here too).
  std::uint32_t width_field = 0, height_field = 0;
  if (!in.U32(width_field)) return Reject(c, kTruncatedHeaders);
  if (width_field > 0xFF) return Reject(c, kWidthTooLarge);
  const int width = static_cast<int>(width_field);
  Appendf(c.report, "Bitmap width is %i pixels", width);
  if (width > kMaxColumns) Appendf(c.report, " (truncating to %i pixels)", kMaxColumns);
  c.report += "\n";

  if (!in.U32(height_field)) return Reject(c, kTruncatedHeaders);
  if (height_field > 0xFF) return Reject(c, kHeightTooLarge);
  int rows = static_cast<int>(height_field);
  Appendf(c.report, "Bitmap height is %i pixels", rows);
  if (rows > kMaxRows) {
    Appendf(c.report, " (truncating to %i pixels)", kMaxRows);
    rows = kMaxRows;
  }
  c.report += "\n";

  std::uint16_t planes = 0, bits_per_pixel = 0;
  std::uint32_t compression = 0, image_size = 0;
  if (!in.U16(planes)) return Reject(c, kTruncatedHeaders);
  if (planes != 1) return Reject(c, kBadPlanes);
  if (!in.U16(bits_per_pixel)) return Reject(c, kTruncatedHeaders);
  if (bits_per_pixel != 1) return Reject(c, kNotMonochrome);
  if (!in.U32(compression)) return Reject(c, kTruncatedHeaders);
  if (compression != 0) return Reject(c, kCompressed);
  if (!in.U32(image_size)) return Reject(c, kTruncatedHeaders);
  if (image_size != file_size - data_offset) return Reject(c, kInconsistent);  // 32-bit arithmetic, as stored
  // Resolutions, colour counts and the two palette entries: the palette does
  // not decide which colour is ink.
  if (!in.Skip(24)) return Reject(c, kTruncatedHeaders);

  // The pixel rows start at the pixel data offset, which must lie past the
  // headers; the rows that are read must lie inside the file.
  if (data_offset < kFileHeaderSize + kInfoHeaderSize) return Reject(c, kOffsetInHeaders);
  const std::size_t stride = ((static_cast<std::size_t>(width) + 7) / 8 + 3) / 4 * 4;
  const std::size_t needed = stride * static_cast<std::size_t>(rows);
  if (data_offset > size || size - data_offset < needed) return Reject(c, kTruncatedPixels);

  // Rows are stored bottom-up; only the first `rows` file rows are read, so a
  // tall bitmap loses its top lines. Columns past 132 are dropped.
  const int columns = width < kMaxColumns ? width : kMaxColumns;
  char picture[kMaxRows][kMaxColumns];
  long zeros = 0;
  for (int file_row = 0; file_row < rows; ++file_row) {
    const std::uint8_t* bits = data + data_offset + stride * static_cast<std::size_t>(file_row);
    char* line = picture[rows - 1 - file_row];
    for (int x = 0; x < columns; ++x) {
      const bool one = (bits[x >> 3] >> (7 - (x & 7))) & 1;
      if (!one) ++zeros;
      line[x] = (invert ? one : !one) ? 'x' : ' ';
    }
  }

  const long area = static_cast<long>(columns) * rows;
  if (invert && zeros < area / 4)
    c.report += "\nNote: the output will be mostly 'black' - try without the '/invert' option.\n";
  if (!invert && area * 3 / 4 < zeros)
    c.report += "\nNote: the output will be mostly 'black' - try the '/invert' option.\n";

  // The text as a text-mode file holds it: every line ends in CR LF.
  Appendf(c.text, "Width=%i\r\nHeight=%i\r\n=\r\n", columns, rows);
  for (int y = 0; y < rows; ++y) {
    c.text += '[';
    c.text.append(picture[y], static_cast<std::size_t>(columns));
    c.text += "]\r\n";
  }
  c.text += "end\r\n";
  c.status = kExitOk;
  return c;
}

}  // namespace pixconv
