// The error screen's stop sign: 23 x 19 pixels, an octagon with an
// exclamation mark, stored by column (kind 1), as drawn below.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// Draws the sign as text and packs it at compile time into a column-ordered bitmap, three bytes
// per column and 69 in all. The size constants tie the drawing, the array and the packing loops
// together.
constexpr int kStopSignWidth = 23;
constexpr int kStopSignHeight = 19;
constexpr int kStopSignColumnBytes = (kStopSignHeight + 7) / 8;

constexpr std::string_view kStopSignArt =
    "......###########......"
    ".....#############....."
    "....###############...."
    "...#################..."
    "..########...########.."
    ".#########...#########."
    "##########...##########"
    "##########...##########"
    "##########...##########"
    "##########...##########"
    "###########.###########"
    "###########.###########"
    "#######################"
    ".#####################."
    "..########...########.."
    "...#######...#######..."
    "....###############...."
    ".....#############....."
    "......###########......";
// One missing or extra character would shift every later row, since pixels are found by y * width
// + x.
static_assert(kStopSignArt.size() == kStopSignWidth * kStopSignHeight);

// Bit 0 of a column's first byte is the top pixel. Column 0 is set in rows 6 to 12, giving 0xC0,
// 0x1F, 0x00.
constexpr std::array<uint8_t, kStopSignWidth * kStopSignColumnBytes> StopSignBits() {
    std::array<uint8_t, kStopSignWidth * kStopSignColumnBytes> bits{};
    for (int y = 0; y < kStopSignHeight; ++y)
        for (int x = 0; x < kStopSignWidth; ++x)
            if (kStopSignArt[size_t(y * kStopSignWidth + x)] == '#')
                bits[size_t(x * kStopSignColumnBytes + y / 8)] |= uint8_t(1u << (y & 7));
    return bits;
}
