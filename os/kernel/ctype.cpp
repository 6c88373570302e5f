// The class table and the C support built on it.
#include "os/kernel/ctype.h"

#include <cerrno>
#include <climits>

extern "C" const uint16_t g_os_ctype[257] = {
    0x0000,  // -1 (end of file)
    0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020,  // 0x00
    0x0020, 0x0028, 0x0028, 0x0028, 0x0028, 0x0028, 0x0020, 0x0020,  // 0x08
    0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020,  // 0x10
    0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0020, 0x0010,  // 0x18
    0x0048, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0x20
    0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0x28
    0x0084, 0x0084, 0x0084, 0x0084, 0x0084, 0x0084, 0x0084, 0x0084,  // 0x30
    0x0084, 0x0084, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0x38
    0x0010, 0x0081, 0x0081, 0x0081, 0x0081, 0x0081, 0x0081, 0x0001,  // 0x40
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001,  // 0x48
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001,  // 0x50
    0x0001, 0x0001, 0x0001, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0x58
    0x0010, 0x0082, 0x0082, 0x0082, 0x0082, 0x0082, 0x0082, 0x0002,  // 0x60
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002,  // 0x68
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002,  // 0x70
    0x0002, 0x0002, 0x0002, 0x0010, 0x0010, 0x0010, 0x0010, 0x0020,  // 0x78
    0x0020, 0x0020, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0x80
    0x0010, 0x0020, 0x0001, 0x0010, 0x0001, 0x0020, 0x0020, 0x0020,  // 0x88
    0x0020, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0x90
    0x0010, 0x0010, 0x0002, 0x0010, 0x0002, 0x0020, 0x0020, 0x0001,  // 0x98
    0x0048, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0xA0
    0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0xA8
    0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0xB0
    0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010, 0x0010,  // 0xB8
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001,  // 0xC0
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001,  // 0xC8
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0010,  // 0xD0
    0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0001, 0x0003,  // 0xD8
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002,  // 0xE0
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002,  // 0xE8
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0010,  // 0xF0
    0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002, 0x0002,  // 0xF8
};
#if defined(ORO_EXPORT_CTYPE_TABLE)
// DEVAPI.EXE exports the table itself under the C support's name, so that
// code written as `extern const unsigned short _ctype[]` reads the classes.
extern "C" __attribute__((visibility("default"))) const uint16_t _ctype[257] __attribute__((alias("g_os_ctype")));
#endif
extern "C" const uint16_t* const g_os_pctype = g_os_ctype + 1;
extern "C" const uint16_t* const g_os_pwctype = g_os_ctype + 1;

namespace {

// The class bits of ch; see the header for the values that are accepted.
inline unsigned ClassOf(int ch) {
    if (ch >= -1 && ch <= 255) return g_os_ctype[ch + 1];
    if (ch >= -128 && ch < -1) return g_os_ctype[ch + 257];
    return 0;
}

// The code 0-255 that case mapping works on, or -1 when ch is no character.
inline int CodeOf(int ch) {
    if (ch >= 0 && ch <= 255) return ch;
    if (ch >= -128 && ch < -1) return ch + 256;
    return -1;
}

int DigitValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// The common part of strtol and strtoul: the magnitude, saturated at
// ULONG_MAX, and whether a '-' came before it.
struct ParsedNumber {
    unsigned long magnitude;
    bool negative;
    bool overflow;
};

ParsedNumber ParseNumber(const char* text, char** end, int base) {
    ParsedNumber r{0, false, false};
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    if (end) *end = const_cast<char*>(text);
    if (base < 0 || base == 1 || base > 36) return r;
    while (OsIsSpace(*p)) ++p;
    if (*p == '-' || *p == '+') r.negative = *p++ == '-';
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    const unsigned char* digits = p;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        unsigned long next = r.magnitude * unsigned(base) + unsigned(d);
        if (r.magnitude > (ULONG_MAX - unsigned(d)) / unsigned(base)) r.overflow = true;
        if (!r.overflow) r.magnitude = next;
    }
    if (p != digits && end) *end = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
    return r;
}

}  // namespace

int OsIsCtype(int ch, int mask) { return int(ClassOf(ch) & unsigned(mask)); }
int OsIsUpper(int ch) { return int(ClassOf(ch) & 0x01); }
int OsIsLower(int ch) { return int(ClassOf(ch) & 0x02); }
int OsIsAlpha(int ch) { return int(ClassOf(ch) & 0x03); }
int OsIsDigit(int ch) { return int(ClassOf(ch) & 0x04); }
int OsIsAlnum(int ch) { return int(ClassOf(ch) & 0x07); }
int OsIsSpace(int ch) { return int(ClassOf(ch) & 0x08); }
int OsIsPunct(int ch) { return int(ClassOf(ch) & 0x10); }
int OsIsCntrl(int ch) { return int(ClassOf(ch) & 0x20); }
int OsIsGraph(int ch) { return int(ClassOf(ch) & 0x17); }
int OsIsPrint(int ch) { return int(ClassOf(ch) & 0x57); }
int OsIsXdigit(int ch) { return int(ClassOf(ch) & 0x80); }

// Upper case letters map by their position in the code page: the Latin-1
// letters and ASCII by bit 5, the three letters of 0x80-0x9F by 0x10, and
// 0x9F (Y diaeresis) to 0xFF. 0xDF (sharp s) has no other case.
int OsToLower(int ch) {
    int c = CodeOf(ch);
    if (c < 0 || c == 0xDF || !(g_os_ctype[c + 1] & kCharUpper)) return ch;
    if (c & 0x40) return c | 0x20;
    if (c == 0x9F) return 0xFF;
    return c + 0x10;
}

int OsToUpper(int ch) {
    int c = CodeOf(ch);
    if (c < 0 || c == 0xDF || !(g_os_ctype[c + 1] & kCharLower)) return ch;
    if (c == 0xFF) return 0x9F;
    if (c & 0x40) return c & ~0x20;
    return c - 0x10;
}

int OsStricmp(const char* a, const char* b) { return OsStrnicmp(a, b, SIZE_MAX); }

int OsStrnicmp(const char* a, const char* b, size_t count) {
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    for (; count; --count, ++p, ++q) {
        int x = OsToLower(*p), y = OsToLower(*q);
        if (x != y) return x - y;
        if (x == 0) break;
    }
    return 0;
}

long OsStrtol(const char* text, char** end, int base) {
    ParsedNumber n = ParseNumber(text, end, base);
    const unsigned long limit = n.negative ? 0ul - (unsigned long)LONG_MIN : (unsigned long)LONG_MAX;
    if (n.overflow || n.magnitude > limit) {
        errno = ERANGE;
        return n.negative ? LONG_MIN : LONG_MAX;
    }
    return n.negative ? long(0ul - n.magnitude) : long(n.magnitude);
}

unsigned long OsStrtoul(const char* text, char** end, int base) {
    ParsedNumber n = ParseNumber(text, end, base);
    if (n.overflow) {
        errno = ERANGE;
        return ULONG_MAX;
    }
    return n.negative ? 0ul - n.magnitude : n.magnitude;
}

// Compilers turn copy loops into library calls; this one must stay a loop.
#if defined(__clang__)
#define ORO_NO_LIBRARY_CALLS __attribute__((no_builtin))
#else
#define ORO_NO_LIBRARY_CALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif

ORO_NO_LIBRARY_CALLS void* OsMemmove(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    if (reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s) >= count) {
        // The destination does not start inside the source: copy forwards.
        for (size_t i = 0; i < count; ++i) d[i] = s[i];
    } else {
        for (size_t i = count; i > 0; --i) d[i - 1] = s[i - 1];
    }
    return destination;
}
