// The class table against the code page's classes as data, the class tests
// and case mapping over every code, and the small C support beside them.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "os/kernel/ctype.h"

namespace {

// Spreads a short list of code ranges into a 256-entry table of class masks and holds the
// library's tables and class functions to it. The case mapping round trip then relies on those
// class functions rather than on the list, so a wrong class can show up there too. Comparison and
// number parsing run from rows of inputs and expected results, and the overlapping move is checked
// against a copy made through a separate string.
struct ClassRanges {
    uint16_t cls;
    std::vector<std::pair<int, int>> ranges;
};

// Windows-1252 classes: control, space, punctuation, blank, digits, letters.
const ClassRanges kExpectedClasses[] = {
    {0x20, {{0x00, 0x08}, {0x0E, 0x1E}, {0x7F, 0x81}, {0x89, 0x89}, {0x8D, 0x90}, {0x9D, 0x9E}}},
    {0x28, {{0x09, 0x0D}}},
    {0x10, {{0x1F, 0x1F}, {0x21, 0x2F}, {0x3A, 0x40}, {0x5B, 0x60}, {0x7B, 0x7E}, {0x82, 0x88}, {0x8B, 0x8B},
            {0x91, 0x99}, {0x9B, 0x9B}, {0xA1, 0xBF}, {0xD7, 0xD7}, {0xF7, 0xF7}}},
    {0x48, {{0x20, 0x20}, {0xA0, 0xA0}}},
    {0x84, {{0x30, 0x39}}},
    {0x81, {{0x41, 0x46}}},
    {0x01, {{0x47, 0x5A}, {0x8A, 0x8A}, {0x8C, 0x8C}, {0x9F, 0x9F}, {0xC0, 0xD6}, {0xD8, 0xDE}}},
    {0x82, {{0x61, 0x66}}},
    {0x02, {{0x67, 0x7A}, {0x9A, 0x9A}, {0x9C, 0x9C}, {0xE0, 0xF6}, {0xF8, 0xFF}}},
    {0x03, {{0xDF, 0xDF}}},
};

// Entries start at -1, which no class mask equals. A code in two ranges is therefore reported
// here, and a code in none stays -1 for the table test to find. The EXPECT inside counts against
// whichever test calls this.
std::vector<int> ExpectedTable() {
    std::vector<int> t(256, -1);
    for (const ClassRanges& c : kExpectedClasses)
        for (auto [first, last] : c.ranges)
            for (int ch = first; ch <= last; ++ch) {
                EXPECT_EQ(t[ch], -1) << "code " << ch << " listed twice";
                t[ch] = c.cls;
            }
    return t;
}

TEST(CharacterClasses, TableMatchesTheCodePageForAll256Codes) {
    const std::vector<int> expected = ExpectedTable();
    // g_os_ctype has an entry for end of file in front, so code ch sits at ch + 1, while
    // g_os_pctype is indexed by the code itself and reaches back to -1. 'A' (0x41) is
    // g_os_ctype[66] and g_os_pctype[65], both 0x81.
    EXPECT_EQ(g_os_ctype[0], 0) << "end of file";
    EXPECT_EQ(g_os_pctype[-1], 0);
    for (int ch = 0; ch < 256; ++ch) {
        ASSERT_NE(expected[ch], -1) << "code " << ch << " in no class";
        EXPECT_EQ(g_os_ctype[ch + 1], expected[ch]) << "code 0x" << std::hex << ch;
        EXPECT_EQ(g_os_pctype[ch], expected[ch]);
        EXPECT_EQ(g_os_pwctype[ch], expected[ch]);
    }
}

// The functions must return the masked bits themselves, not just something nonzero: 'A' has 0x81,
// so isalnum gives 0x01 and isxdigit gives 0x80.
TEST(CharacterClasses, TestsReturnTheirBitsForEveryCode) {
    struct Test {
        const char* name;
        int (*fn)(int);
        // Bits of the table entry the function looks at. Some are unions: isalnum is 0x01 + 0x02 +
        // 0x04, and isprint is isgraph plus 0x40, which a space (0x48) has and a tab (0x28) lacks.
        int mask;
    } const tests[] = {
        {"isupper", OsIsUpper, 0x01}, {"islower", OsIsLower, 0x02}, {"isalpha", OsIsAlpha, 0x03},
        {"isdigit", OsIsDigit, 0x04}, {"isalnum", OsIsAlnum, 0x07}, {"isspace", OsIsSpace, 0x08},
        {"ispunct", OsIsPunct, 0x10}, {"iscntrl", OsIsCntrl, 0x20}, {"isgraph", OsIsGraph, 0x17},
        {"isprint", OsIsPrint, 0x57}, {"isxdigit", OsIsXdigit, 0x80},
    };
    const std::vector<int> expected = ExpectedTable();
    for (const Test& t : tests) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(t.fn(-1), 0);
        for (int ch = 0; ch < 256; ++ch) {
            ASSERT_EQ(t.fn(ch), expected[ch] & t.mask) << ch;
            ASSERT_EQ(OsIsCtype(ch, t.mask), expected[ch] & t.mask) << ch;
            // A plain char above 0x7F arrives negative; 0xFF then reads as end of file.
            if (ch >= 0x80 && ch != 0xFF) {
                ASSERT_EQ(t.fn(static_cast<signed char>(ch)), t.fn(ch)) << ch;
            }
        }
        // 256 and -129 lie just outside the accepted range, since a signed char goes down to -128.
        for (int outside : {256, 1000, -129, INT_MIN, INT_MAX}) EXPECT_EQ(t.fn(outside), 0) << outside;
    }
}

TEST(CaseMapping, KnownPairs) {
    struct Pair {
        int ch, lower, upper;
    } const pairs[] = {
        {'A', 'a', 'A'}, {'z', 'z', 'Z'}, {'5', '5', '5'}, {0x8A, 0x9A, 0x8A}, {0x9A, 0x9A, 0x8A},
        {0x8C, 0x9C, 0x8C}, {0x9F, 0xFF, 0x9F}, {0xFF, 0xFF, 0x9F}, {0xDF, 0xDF, 0xDF}, {0x9E, 0x9E, 0x9E},
        {0xC0, 0xE0, 0xC0}, {0xD7, 0xD7, 0xD7}, {0xF7, 0xF7, 0xF7}, {-1, -1, -1},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(OsToLower(p.ch), p.lower) << std::hex << p.ch;
        EXPECT_EQ(OsToUpper(p.ch), p.upper) << std::hex << p.ch;
    }
    // The argument arrives as -55, yet the result is the positive code 0xE9.
    EXPECT_EQ(OsToLower(static_cast<signed char>(0xC9)), 0xE9);
    EXPECT_EQ(OsToLower(300), 300);
}

TEST(CaseMapping, EveryLetterRoundTripsAndNothingElseChanges) {
    for (int ch = 0; ch < 256; ++ch) {
        // 0xDF carries both the upper and the lower bit but has no partner. Leaving it out of both
        // flags sends it to the two else branches, which require it to map to itself.
        const bool upper = OsIsUpper(ch) && ch != 0xDF, lower = OsIsLower(ch) && ch != 0xDF;
        if (upper) {
            ASSERT_TRUE(OsIsLower(OsToLower(ch)) && !OsIsUpper(OsToLower(ch))) << ch;
            // The way back must end at the same code, so no two capitals can share one small
            // letter.
            ASSERT_EQ(OsToUpper(OsToLower(ch)), ch) << ch;
        } else {
            ASSERT_EQ(OsToLower(ch), ch) << ch;
        }
        if (lower) {
            ASSERT_TRUE(OsIsUpper(OsToUpper(ch))) << ch;
            ASSERT_EQ(OsToLower(OsToUpper(ch)), ch) << ch;
        } else {
            ASSERT_EQ(OsToUpper(ch), ch) << ch;
        }
    }
}

// Reduces a comparison result to -1, 0 or 1, because the rows fix only the order and not the size
// of the difference.
int Sign(int v) { return (v > 0) - (v < 0); }

// In the row "ab" against "AB\xFF" with n = 3, the third step compares the NUL with 0xFF. Unsigned
// that is 0 below 255, hence -1; signed codes would turn the order round.
TEST(CaseInsensitiveCompare, FoldsThroughTheTable) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;  // SIZE_MAX: the unbounded compare
        int sign;
    } const cases[] = {
        {"Hello", "hELLO", SIZE_MAX, 0},
        {"\x8A\xC0", "\x9A\xE0", SIZE_MAX, 0},  // S caron, A grave
        {"\xDF", "\xDF", SIZE_MAX, 0},
        {"abc", "abd", SIZE_MAX, -1},
        {"abd", "ABC", SIZE_MAX, 1},
        {"ab", "abc", SIZE_MAX, -1},
        {"abc", "abd", 2, 0},
        {"x", "y", 0, 0},
        {"ab", "AB\xFF", 3, -1},
        {"\xE9", "e", SIZE_MAX, 1},  // compared as unsigned codes
    };
    for (const Case& c : cases) {
        const int r = c.n == SIZE_MAX ? OsStricmp(c.a, c.b) : OsStrnicmp(c.a, c.b, c.n);
        EXPECT_EQ(Sign(r), c.sign) << c.a << " / " << c.b << " / " << c.n;
    }
}

TEST(NumberParsing, StrtolAndStrtoul) {
    struct Case {
        const char* text;
        int base;
        long value;
        // The unsigned parse negates modulo 2^64. For "-9223372036854775809" the magnitude 2^63 +
        // 1 still fits, and its negation is 2^63 - 1, with no range error. The rows assume a
        // 64-bit long.
        unsigned long uvalue;
        // Counted from the start of the text, so leading blanks and the sign are included: "
        // 42xyz" gives 4. Where no number is found it is 0, even after a sign.
        size_t end;  // characters taken
        bool range_error;
    } const cases[] = {
        {"  42xyz", 10, 42, 42, 4, false},
        {"-17", 10, -17, 0ul - 17, 3, false},
        {"+0x1fG", 0, 31, 31, 5, false},
        {"0x", 0, 0, 0, 1, false},  // the 0 alone
        {"0X7f", 16, 127, 127, 4, false},
        {"0755", 0, 493, 493, 4, false},
        {"\xA0\t 9", 10, 9, 9, 4, false},  // no-break space is white space here
        {"zz", 36, 1295, 1295, 2, false},
        {"101", 2, 5, 5, 3, false},
        {"", 10, 0, 0, 0, false},
        {"-", 10, 0, 0, 0, false},
        {"12", 1, 0, 0, 0, false},  // no such base
        {"12", 37, 0, 0, 0, false},
        {"9223372036854775807", 10, LONG_MAX, 9223372036854775807ul, 19, false},
        {"9223372036854775808", 10, LONG_MAX, 9223372036854775808ul, 19, true},
        {"-9223372036854775808", 10, LONG_MIN, 9223372036854775808ul, 20, false},
        {"-9223372036854775809", 10, LONG_MIN, 9223372036854775807ul, 20, true},
        {"18446744073709551616", 10, LONG_MAX, ULONG_MAX, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char* end = nullptr;
        errno = 0;
        EXPECT_EQ(OsStrtol(c.text, &end, c.base), c.value);
        EXPECT_EQ(size_t(end - c.text), c.end);
        EXPECT_EQ(errno == ERANGE, c.range_error);
        // Cleared again, or an ERANGE left by the signed call would be taken for one from the
        // unsigned call.
        errno = 0;
        // range_error describes the signed parse. Of the rows that set it, only 2^64 is also too
        // large for an unsigned long.
        const bool unsigned_overflow = std::string(c.text) == "18446744073709551616";
        EXPECT_EQ(OsStrtoul(c.text, &end, c.base), c.uvalue);
        EXPECT_EQ(size_t(end - c.text), c.end);
        EXPECT_EQ(errno == ERANGE, unsigned_overflow);
    }
    EXPECT_EQ(OsStrtol("7", nullptr, 10), 7);
}

// The starts differ by at most 11 while 17 bytes move, so source and target overlap in each pair,
// and the furthest byte touched is 11 + 17 = 28 of 32. The expected bytes pass through a string,
// which keeps memcpy free of overlap. Comparing all 32 bytes also reveals writes outside the
// target.
TEST(Memmove, OverlapsInBothDirections) {
    for (int from = 0; from < 12; ++from)
        for (int to = 0; to < 12; ++to) {
            char buffer[32], expected[32];
            for (int i = 0; i < 32; ++i) buffer[i] = expected[i] = char('a' + i % 26);
            std::string moved(expected + from, 17);
            memcpy(expected + to, moved.data(), 17);
            EXPECT_EQ(OsMemmove(buffer + to, buffer + from, 17), buffer + to);
            ASSERT_EQ(std::string(buffer, 32), std::string(expected, 32)) << from << "->" << to;
        }
}

}  // namespace
