// The formatter as one table: each row formats into a buffer of its own size
// and names the text and the result it must give.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "os/kernel/format.h"

namespace {

// Format() runs OsSprintf with a claimed size on a larger local buffer and returns the text
// together with the result. The rows of the table call it while the array is being built, so all
// formatting is done before the loop compares anything. Format() itself also checks the
// terminating NUL and the size limit, which covers each row that writes. The argument-list entry
// point has a test of its own.
struct Formatted {
    std::string text;  // what the buffer holds up to its NUL; "<untouched>" if nothing was written
    int result;
};

// size is only what the formatter is told; the buffer has 300 bytes, so a row must not claim more.
// Arguments go through C varargs unconverted, so their types must match the conversions, as in 1ul
// for %lb.
template <class... Args>
Formatted Format(int size, const char* format, Args... args) {
    char buffer[300];
    memset(buffer, '#', sizeof buffer);
    const int result = OsSprintf(buffer, size, format, args...);
    // The '#' fill tells "nothing written" from "empty text written", where the first byte is NUL.
    // A row whose output begins with '#' would be mistaken for untouched.
    if (buffer[0] == '#') return {"<untouched>", result};
    // A result counts the characters, which may include a NUL from %c.
    const size_t length = result >= 0 ? size_t(result) : strnlen(buffer, sizeof buffer);
    // For a result of 0 or more this ties the count to the text: the NUL must stand exactly at
    // that index. After a cut (-1) the length comes from the first NUL instead.
    EXPECT_EQ(buffer[length], '\0') << format;
    // A negative size cast to size_t would become a huge limit and make the comparison
    // meaningless.
    if (size > 0) {
        EXPECT_LT(length, size_t(size)) << format;
    }
    return {std::string(buffer, length), result};
}

// text is a std::string, so a NUL inside the output takes part in the comparison.
struct Case {
    const char* what;
    Formatted got;
    std::string text;
    int result;
};

// Width counts the sign and precision does not: -42 gives "-0042" with %05d but "-00042" with
// %.5d. Output that does not fit keeps size - 1 characters and returns -1. The INT_MIN star width,
// whose magnitude no int can hold, thus leaves "7" and 30 blanks in 32 bytes, and %2147483648d is
// one more than INT_MAX.
TEST(Formatter, Conversions) {
    // The length is given because a string built from the literal alone would end at the inner
    // NUL.
    const std::string nul_between("a\0b", 3);
    const Case cases[] = {
        {"fits exactly with its NUL", Format(5, "1234"), "1234", 4},
        {"one too many: cut and terminated", Format(5, "12345"), "1234", -1},
        {"empty into one byte", Format(1, ""), "", 0},
        {"one character into one byte", Format(1, "a"), "", -1},
        {"size 0 writes nothing", Format(0, "abc"), "<untouched>", -1},
        {"negative size writes nothing", Format(-5, "abc"), "<untouched>", -1},
        {"number cut at the end", Format(4, "%d", 12345), "123", -1},
        {"zero padding after the sign", Format(32, "%05d", -42), "-0042", 5},
        {"precision zeros after the sign", Format(32, "%.5d", -42), "-00042", 6},
        {"left-justified", Format(32, "%-5d|", 7), "7    |", 6},
        {"left-justified ignores zero fill", Format(32, "%-08d|", -3), "-3      |", 9},
        {"blank padding before the sign", Format(32, "%5d", -42), "  -42", 5},
        {"zero padding", Format(32, "%05d", 42), "00042", 5},
        {"zero fill and precision", Format(32, "%08.3d", 42), "00000042", 8},
        {"precision below the digits", Format(32, "%.3d", 12345), "12345", 5},
        {"zero still has a digit", Format(32, "%.0d", 0), "0", 1},
        {"binary", Format(32, "%b", 5), "101", 3},
        {"hex lower", Format(32, "%x", 255), "ff", 2},
        {"hex upper", Format(32, "%X", 0xBEEFu), "BEEF", 4},
        {"octal", Format(32, "%o", 8), "10", 2},
        {"unsigned", Format(32, "%u", 4294967295u), "4294967295", 10},
        {"i is d", Format(32, "%i", -1), "-1", 2},
        {"most negative int", Format(32, "%d", INT_MIN), "-2147483648", 11},
        {"long", Format(32, "%ld", LONG_MIN), "-9223372036854775808", 20},
        {"unsigned long hex", Format(32, "%lx", ~0ul), "ffffffffffffffff", 16},
        {"long binary", Format(80, "%lb", 1ul << 40), "1" + std::string(40, '0'), 41},
        {"without l only 32 bits", Format(32, "%x", 0xFFFFFFFFu), "ffffffff", 8},
        {"per cent", Format(32, "100%%"), "100%", 4},
        {"per cent takes no padding", Format(32, "%5%"), "%", 1},
        {"unknown letter prints itself", Format(32, "%y"), "y", 1},
        {"p is no conversion", Format(32, "%p", 1), "p", 1},
        {"character", Format(32, "[%c]", 'A'), "[A]", 3},
        {"character 0 is written", Format(32, "a%cb", 0), nul_between, 3},
        {"character padded", Format(32, "%3c", 'x'), "  x", 3},
        {"text", Format(32, "%s!", "abc"), "abc!", 4},
        {"text precision", Format(32, "%.3s", "abcdef"), "abc", 3},
        {"text width", Format(32, "%5s|%-5s|", "ab", "cd"), "   ab|cd   |", 12},
        {"text with zero fill", Format(32, "%05s", "ab"), "000ab", 5},
        {"NULL text", Format(32, "%s", static_cast<const char*>(nullptr)), "(null)", 6},
        {"star width", Format(32, "%*d", 4, 7), "   7", 4},
        {"negative star width left-justifies", Format(32, "%*d|", -4, 7), "7   |", 5},
        {"most negative star width", Format(32, "%*d", INT_MIN, 7), "7" + std::string(30, ' '), -1},
        {"star precision", Format(32, "%.*s", 2, "abc"), "ab", 2},
        {"negative star precision is none", Format(32, "%.*s", -1, "abc"), "abc", 3},
        {"huge width stops at the end", Format(16, "%2147483648d", 1), std::string(15, ' '), -1},
        {"huge precision stops at the end", Format(16, "%.999999999d", 1), std::string(15, '0'), -1},
        {"arguments in order", Format(32, "%d-%s-%c-%u", 1, "x", 'z', 2u), "1-x-z-2", 7},
        {"format ends after per cent", Format(32, "abc%"), "abc", 3},
        {"format ends inside a conversion", Format(32, "ab%-05l"), "ab", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.text, c.text) << c.what;
        EXPECT_EQ(c.got.result, c.result) << c.what;
    }
}

TEST(Formatter, VsprintfTakesAnArgumentList) {
    char buffer[40];
    // A variadic lambda supplies a real va_list. It captures buffer by reference, so sizeof buffer
    // is still 40 and not the size of a pointer.
    auto call = [&](const char* format, ...) {
        va_list args;
        va_start(args, format);
        int n = OsVsprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        return n;
    };
    EXPECT_EQ(call("%s=%04X", "id", 0x2BE3u), 7);
    EXPECT_STREQ(buffer, "id=2BE3");
}

}  // namespace
