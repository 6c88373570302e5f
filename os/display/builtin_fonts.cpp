// The built-in fonts Font8High and Font10High. Their glyphs are drawn as
// text in display/fonts/*.glyphs and turned into column tables while this
// file compiles; a malformed glyph source stops the build.
#include <array>
#include <cstddef>
#include <string_view>

#include "os/display/display.h"

namespace {

constexpr int kCharacters = 256;

struct GlyphSourceError {};

constexpr bool IsRow(std::string_view line) {
    if (line.empty()) return false;
    for (char c : line)
        if (c != '#' && c != '.') return false;
    return true;
}

// Takes the next line off rest (without its line end).
constexpr std::string_view NextLine(std::string_view& rest) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw GlyphSourceError{};
}

// The code of a "char 0xNN ..." line, or -1 for any other line.
constexpr int GlyphCode(std::string_view line) {
    constexpr std::string_view kPrefix = "char 0x";
    if (line.substr(0, kPrefix.size()) != kPrefix) return -1;
    if (line.size() < kPrefix.size() + 2) throw GlyphSourceError{};
    return HexDigit(line[kPrefix.size()]) * 16 + HexDigit(line[kPrefix.size() + 1]);
}

constexpr bool Skipped(std::string_view line) { return line.empty() || line.substr(0, 2) == "//"; }

// Walks the glyphs of a source in order and calls visit(code, rows, width)
// for each; rows holds the glyph's height lines.
template <typename Visit>
constexpr void ForEachGlyph(std::string_view source, int height, Visit visit) {
    std::string_view rest = source;
    int previous = -1;
    while (!rest.empty()) {
        std::string_view line = NextLine(rest);
        if (Skipped(line)) continue;
        int code = GlyphCode(line);
        if (code <= previous) throw GlyphSourceError{};  // glyphs come in ascending order
        previous = code;
        std::array<std::string_view, 24> rows{};
        for (int y = 0; y < height; ++y) {
            rows[y] = NextLine(rest);
            if (!IsRow(rows[y]) || rows[y].size() != rows[0].size()) throw GlyphSourceError{};
        }
        visit(code, rows, int(rows[0].size()));
    }
}

constexpr size_t GlyphBytes(std::string_view source, int height) {
    size_t bytes = 0;
    ForEachGlyph(source, height, [&](int, const auto&, int width) { bytes += size_t(width) * ((height + 7) / 8); });
    return bytes;
}

template <size_t Bytes>
struct FontTables {
    std::array<uint8_t, Bytes> glyphs{};
    std::array<uint16_t, kCharacters + 1> offsets{};
};

template <size_t Bytes>
constexpr FontTables<Bytes> BuildTables(std::string_view source, int height) {
    static_assert(Bytes <= 0xFFFF, "glyph offsets are 16-bit");
    FontTables<Bytes> t;
    const int column_bytes = (height + 7) / 8;
    size_t at = 0;
    int next = 0;
    ForEachGlyph(source, height, [&](int code, const auto& rows, int width) {
        while (next <= code) t.offsets[next++] = uint16_t(at);
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                if (rows[y][x] == '#') t.glyphs[at + y / 8] |= uint8_t(1u << (y & 7));
            at += column_bytes;
        }
    });
    while (next <= kCharacters) t.offsets[next++] = uint16_t(at);
    return t;
}

constexpr std::string_view kFont8Source =
#include "os/display/fonts/font8high.glyphs"
    ;
constexpr std::string_view kFont10Source =
#include "os/display/fonts/font10high.glyphs"
    ;

constexpr auto kFont8Tables = BuildTables<GlyphBytes(kFont8Source, 8)>(kFont8Source, 8);
constexpr auto kFont10Tables = BuildTables<GlyphBytes(kFont10Source, 10)>(kFont10Source, 10);

}  // namespace

const FontHeader kFont8High = {FONT_PROPORTIONAL | FONT_BLANK_COLUMN, 0, 255, 8, 7, 15,
                               kFont8Tables.glyphs.data(), kFont8Tables.offsets.data()};
const FontHeader kFont10High = {FONT_PROPORTIONAL | FONT_BLANK_COLUMN, 0, 255, 10, 9, 12,
                                kFont10Tables.glyphs.data(), kFont10Tables.offsets.data()};
