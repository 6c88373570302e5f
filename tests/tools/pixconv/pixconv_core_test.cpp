// The checks and the conversion over a byte buffer, case by case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmp_builder.h"
#include "pixconv_core.h"

namespace {

using namespace pixconv_test;

// Feeds bitmaps held in memory to pixconv::Convert and compares status, report and text byte for
// byte. Cases builds the table: files from MakeBmp, many then altered by helpers that overwrite a
// field or cut the end, each with the output it should give. Accepted pictures come first, then
// format errors, then files that end early or point outside themselves. Two further tests check
// that inverting swaps ink and blank, and which spellings of the option count.
constexpr char kNotBitmap[] = "File is not a correctly formatted bitmap - first two bytes of file must be BM";
// This message and the one above end without a newline while the truncation messages have one; the
// exact comparison depends on that.
constexpr char kOs2[] = "File is an unsupported format, possibly a OS/2 Presentation Manager bitmap";
constexpr char kTruncatedHeaders[] = "Bitmap file is truncated (file ends inside the bitmap headers)\n";
constexpr char kTruncatedPixels[] = "Bitmap file is truncated (file ends before the last pixel row)\n";
constexpr char kNoteInvert[] = "\nNote: the output will be mostly 'black' - try the '/invert' option.\n";
constexpr char kNoteNoInvert[] = "\nNote: the output will be mostly 'black' - try without the '/invert' option.\n";

struct Case {
  // Also becomes the gtest name of the case, so it must be unique and made of letters, digits and
  // underscores.
  std::string name;
  Bytes file;
  bool invert;
  int status;
  std::string report;
  std::string text;  // empty for a rejected bitmap
};

// Takes the buffer by value, so the caller's file stays as it was and one good file can serve many
// cases.
Bytes With32(Bytes b, std::size_t at, std::uint32_t v) {
  Put32(b, at, v);
  return b;
}
Bytes With16(Bytes b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v);
  return b;
}
Bytes Cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}
// Moves the pixel data offset and keeps image size = file size - offset.
Bytes WithOffset(Bytes b, std::uint32_t offset) {
  Put32(b, 10, offset);
  // The subtraction wraps modulo 2^32 for offsets past the end: 102 - 0xFFFFFFF0 gives 118, and
  // adding the offset again gives 102. The size check therefore passes and a later check has to
  // reject the file.
  Put32(b, 34, static_cast<std::uint32_t>(b.size()) - offset);
  return b;
}

int Ones(int, int) { return 1; }
int Zeros(int, int) { return 0; }
// `count` zero bits in a 4 x 4 picture, counted from the top left.
PixelBit ZeroCount(int count) {
  // Counts row by row: for 13, the first three rows and the first cell of the fourth are 0.
  return [count](int x, int y) { return y * 4 + x < count ? 0 : 1; };
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // The empty text of a rejected bitmap; it appears only in the error cases further down.
  const std::string ok = "";

  // 3 x 2, written out by hand: top row 0 1 0, bottom row 1 0 1. The bits
  // past the width and the fill bytes are 0 (ink) and must not show.
  {
    // The bottom row is stored first: 0xA0 begins with bits 1 0 1 and 0x40 with 0 1 0. Each row
    // takes four bytes, which makes the file 62 + 8 = 70 bytes.
    Bytes pixels = {0xA0, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00};
    cases.push_back({"hand_made_3x2", MakeBmp(3, 2, pixels), false, 0, ReportHead(70) + ReportDims(3, 2),
                     "Width=3\r\nHeight=2\r\n=\r\n[x x]\r\n[ x ]\r\nend\r\n"});
    cases.push_back({"hand_made_3x2_inverted", MakeBmp(3, 2, pixels), true, 0, ReportHead(70) + ReportDims(3, 2),
                     "Width=3\r\nHeight=2\r\n=\r\n[ x ]\r\n[x x]\r\nend\r\n"});
  }

  // The largest picture: no truncation remarks.
  {
    Bytes f = MakeBmp(132, 65, Pattern);
    cases.push_back({"full_132x65", f, false, 0, ReportHead(f.size()) + ReportDims(132, 65),
                     ExpectedText(132, 65, Pattern)});
  }
  // Wider: 132 columns, each row read at the full 28-byte stride of 200.
  {
    Bytes f = MakeBmp(200, 40, Pattern);
    cases.push_back({"wide_200x40_truncated_to_132", f, false, 0, ReportHead(f.size()) + ReportDims(200, 40),
                     ExpectedText(132, 40, Pattern)});
  }
  // Taller: the bottom 65 lines (picture rows 35-99) are kept.
  {
    Bytes f = MakeBmp(16, 100, Pattern);
    cases.push_back({"tall_16x100_keeps_bottom_65", f, false, 0, ReportHead(f.size()) + ReportDims(16, 100),
                     ExpectedText(16, 65, Pattern, false, 35)});
    // Rows above the 65th are never read, so a file that ends after them is fine.
    Bytes cut = Cut(f, 62 + 65 * Stride(16));
    // The buffer holds 62 + 65 * 4 = 322 bytes while the header still says 462. The report shows
    // the header's number, so f.size() is expected and not cut.size().
    cases.push_back({"tall_file_ending_after_row_65", cut, false, 0, ReportHead(f.size()) + ReportDims(16, 100),
                     ExpectedText(16, 65, Pattern, false, 35)});
  }
  // Width 255 and height 255 are the largest sizes read.
  {
    Bytes f = MakeBmp(255, 255, Pattern);
    // The first kept row is 255 - 65 = 190. Each row takes 32 bytes, as 255 bits fill 32 bytes and
    // need no padding.
    cases.push_back({"largest_255x255", f, true, 0, ReportHead(f.size()) + ReportDims(255, 255),
                     ExpectedText(132, 65, Pattern, true, 190)});
  }
  // Zero width or height makes an empty picture.
  cases.push_back({"zero_width", MakeBmp(0, 3, Ones), false, 0, ReportHead(62) + ReportDims(0, 3),
                   "Width=0\r\nHeight=3\r\n=\r\n[]\r\n[]\r\n[]\r\nend\r\n"});
  // With an area of 0 there are no 0 bits to exceed the limit, so no ink note is expected.
  cases.push_back({"zero_height", MakeBmp(9, 0, Ones), false, 0, ReportHead(62) + ReportDims(9, 0),
                   "Width=9\r\nHeight=0\r\n=\r\nend\r\n"});
  // Pixel rows start at the pixel data offset, even when it is not 62.
  {
    Bytes f = MakeBmp(10, 4, Pattern);
    f.insert(f.begin() + 62, {0x00, 0x00, 0x00, 0x00});
    Put32(f, 2, static_cast<std::uint32_t>(f.size()));
    // The 16 pixel bytes now start at 66, and 66 + 16 = 82 matches the file size field set above.
    // Without both updates the file would be refused as inconsistent.
    f = WithOffset(f, 66);
    cases.push_back({"pixel_data_after_a_gap", f, false, 0, ReportHead(f.size(), 66) + ReportDims(10, 4),
                     ExpectedText(10, 4, Pattern)});
  }
  // Sizes are printed as signed 32-bit numbers and compared in 32 bits.
  {
    Bytes f = MakeBmp(8, 1, Ones);
    Put32(f, 2, 0xFFFFFFFF);
    // Image size plus 62 gives 0xFFFFFFFF again, so the two fields agree although the buffer has
    // only 66 bytes. The single pixel row lies inside it, so the conversion succeeds.
    Put32(f, 34, 0xFFFFFFFF - 62);
    cases.push_back({"file_size_field_negative", f, false, 0, ReportHead(-1) + ReportDims(8, 1),
                     ExpectedText(8, 1, Ones)});
  }

  // Ink balance: a 4 x 4 picture (area 16). Without /invert the note comes
  // when more than 12 bits are 0; with /invert when fewer than 4 are.
  const std::string head4 = ReportHead(62 + 16) + ReportDims(4, 4);
  cases.push_back({"note_threshold_12_zeros", MakeBmp(4, 4, ZeroCount(12)), false, 0, head4,
                   ExpectedText(4, 4, ZeroCount(12))});
  cases.push_back({"note_13_zeros", MakeBmp(4, 4, ZeroCount(13)), false, 0, head4 + kNoteInvert,
                   ExpectedText(4, 4, ZeroCount(13))});
  cases.push_back({"note_all_zeros", MakeBmp(4, 4, Zeros), false, 0, head4 + kNoteInvert,
                   ExpectedText(4, 4, Zeros)});
  cases.push_back({"inverted_threshold_4_zeros", MakeBmp(4, 4, ZeroCount(4)), true, 0, head4,
                   ExpectedText(4, 4, ZeroCount(4), true)});
  // Three 0 bits leave 16 - 3 = 13 ink cells once inverted, the same count that brings the note
  // without the switch.
  cases.push_back({"inverted_note_3_zeros", MakeBmp(4, 4, ZeroCount(3)), true, 0, head4 + kNoteNoInvert,
                   ExpectedText(4, 4, ZeroCount(3), true)});
  // Only the cells written count: a 200-wide row of 0s past column 132 is not ink.
  {
    auto right_zero = [](int x, int) { return x < 132 ? 1 : 0; };
    Bytes f = MakeBmp(200, 2, right_zero);
    cases.push_back({"zeros_past_column_132_not_counted", f, false, 0, ReportHead(f.size()) + ReportDims(200, 2),
                     ExpectedText(132, 2, right_zero)});
  }

  // Format errors: the report stops at the first one.
  const Bytes good = MakeBmp(20, 10, Pattern);
  // The expected report is split where checks can stop it: verifying alone for a bad signature,
  // head up to the offset line, and dims for the two size lines.
  const std::string head = ReportHead(good.size());
  const std::string dims = ReportDims(20, 10);
  const std::string verifying = "\nVerifying bitmap file structure...\n";
  cases.push_back({"empty_file", {}, false, 4, verifying + kNotBitmap, ok});
  cases.push_back({"one_byte", {'B'}, false, 4, verifying + kNotBitmap, ok});
  // Put16 stores the low byte first, so the file begins with M and then B.
  cases.push_back({"signature_MB", With16(good, 0, 'M' | 'B' << 8), false, 4, verifying + kNotBitmap, ok});
  cases.push_back({"os2_header_size_12", With32(good, 14, 12), false, 4, head + kOs2, ok});
  cases.push_back({"header_size_124", With32(good, 14, 124), false, 4, head + kOs2, ok});
  cases.push_back({"width_256", With32(good, 18, 256), false, 4, head + "Bitmap width is too large\n", ok});
  cases.push_back({"width_300", MakeBmp(300, 4, Pattern), false, 4,
                   ReportHead(62 + 4 * Stride(300)) + "Bitmap width is too large\n", ok});
  // 0xFFFFFFEC is -20 in 32 bits. A negative width gets the same message as one that is too large.
  cases.push_back({"width_negative", With32(good, 18, 0xFFFFFFEC), false, 4, head + "Bitmap width is too large\n", ok});
  cases.push_back({"height_256", With32(good, 22, 256), false, 4,
                   head + "Bitmap width is 20 pixels\nBitmap height is too large\n", ok});
  // In the BMP format a negative height means that rows are stored from the top down. Such a file
  // is refused, not flipped.
  cases.push_back({"height_negative_top_down", With32(good, 22, static_cast<std::uint32_t>(-10)), false, 4,
                   head + "Bitmap width is 20 pixels\nBitmap height is too large\n", ok});
  cases.push_back({"planes_2", With16(good, 26, 2), false, 4,
                   head + dims + "Incorrectly formated bitmap - number of target planes must be set to 1\n", ok});
  cases.push_back({"bits_per_pixel_4", With16(good, 28, 4), false, 4, head + dims + "This is not a monochrome bitmap\n", ok});
  cases.push_back({"bits_per_pixel_0", With16(good, 28, 0), false, 4, head + dims + "This is not a monochrome bitmap\n", ok});
  cases.push_back({"compression_rle", With32(good, 30, 1), false, 4,
                   head + dims + "This is a compressed bitmap (not supported)\n", ok});
  const std::string inconsistent = "Bitmap file is inconsistent (file size is different from image size + header)\n";
  // The BMP format allows 0 here for uncompressed pictures, but this converter requires the real
  // size.
  cases.push_back({"image_size_0", With32(good, 34, 0), false, 4, head + dims + inconsistent, ok});
  cases.push_back({"image_size_one_more", With32(good, 34, good.size() - 62 + 1), false, 4, head + dims + inconsistent, ok});
  // The report prints the size field, 103, and not the 102 bytes in the buffer.
  cases.push_back({"file_size_one_more", With32(good, 2, good.size() + 1), false, 4,
                   ReportHead(good.size() + 1) + dims + inconsistent, ok});

  // Files that end early or point outside themselves.
  cases.push_back({"cut_inside_file_size", Cut(good, 4), false, 4,
                   verifying + "File type recognized as bitmap\n" + kTruncatedHeaders, ok});
  // The width field occupies bytes 18 to 21, so it is cut in half; the header size before it is
  // whole and passes its check.
  cases.push_back({"cut_inside_width", Cut(good, 20), false, 4, head + kTruncatedHeaders, ok});
  // The last palette byte is missing. The dimensions are still reported, so the palette's presence
  // is checked after the header fields.
  cases.push_back({"cut_inside_palette", Cut(good, 61), false, 4, head + dims + kTruncatedHeaders, ok});
  // The headers are complete at 62 bytes, so the message changes from the header one to the pixel
  // one.
  cases.push_back({"cut_before_pixels", Cut(good, 62), false, 4, head + dims + kTruncatedPixels, ok});
  cases.push_back({"cut_one_byte_short", Cut(good, good.size() - 1), false, 4, head + dims + kTruncatedPixels, ok});
  cases.push_back({"offset_past_end", WithOffset(good, 0x7FFFFFF0), false, 4,
                   ReportHead(good.size(), 0x7FFFFFF0) + dims + kTruncatedPixels, ok});
  // In 32 bits this offset plus the 40 pixel bytes wraps to 24, which lies inside the file, so the
  // end check must not wrap. The report prints the offset as signed, hence -16.
  cases.push_back({"offset_near_4g", WithOffset(good, 0xFFFFFFF0), false, 4,
                   ReportHead(good.size(), -16) + dims + kTruncatedPixels, ok});
  // 40 + 62 = 102 satisfies the size check and the 40 pixel bytes would fit in the buffer, so only
  // a check of the offset itself can reject this file.
  cases.push_back({"offset_inside_headers", WithOffset(good, 40), false, 4,
                   ReportHead(good.size(), 40) + dims +
                       "Bitmap file is inconsistent (pixel data offset is inside the bitmap headers)\n",
                   ok});
  return cases;
}

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case. Without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConvertCase : public testing::TestWithParam<Case> {};

TEST_P(ConvertCase, ReportAndTextByteForByte) {
  const Case& c = GetParam();
  // For empty_file the pointer may be null and the size is 0, so Convert has to look at the size
  // before it reads.
  pixconv::Conversion r = pixconv::Convert(c.file.data(), c.file.size(), c.invert);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.report, c.report);
  EXPECT_EQ(r.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(Pixconv, ConvertCase, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(PixconvConvert, InvertSwapsEveryInkAndBlankCell) {
  for (auto [w, h] : {std::pair{132, 65}, {200, 40}, {16, 100}, {1, 1}}) {
    Bytes f = MakeBmp(w, h, Pattern);
    std::string plain = pixconv::Convert(f.data(), f.size(), false).text;
    std::string inverted = pixconv::Convert(f.data(), f.size(), true).text;
    ASSERT_EQ(plain.size(), inverted.size());
    // A rejected bitmap gives an empty text, and two empty texts would compare equal without
    // testing anything.
    ASSERT_FALSE(plain.empty());
    // The whole text can be swapped at once, because the size lines and the closing line hold
    // neither an x nor a space.
    for (char& ch : plain) ch = ch == 'x' ? ' ' : ch == ' ' ? 'x' : ch;
    EXPECT_EQ(plain, inverted) << w << "x" << h;
  }
}

TEST(PixconvOption, InvertIsMatchedWithoutRegardToCase) {
  for (const char* yes : {"/invert", "/INVERT", "/Invert", "/iNvErT"}) EXPECT_TRUE(pixconv::IsInvertOption(yes)) << yes;
  // The whole string has to match: a missing letter, an extra letter and a trailing space are all
  // refused.
  for (const char* no : {"-invert", "invert", "/inver", "/invertx", "", "/", "/invert "})
    EXPECT_FALSE(pixconv::IsInvertOption(no)) << no;
}

}  // namespace
