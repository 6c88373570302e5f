// Character classes and case mapping of the device's C support, over one
// table for the Windows-1252 character set, and the few string helpers that
// applications get from the OS. The functions keep no state.
//
// A class test takes -1 (end of file) or a character code 0-255; a plain
// char above 0x7F (a negative value -128..-2) is taken as its code 0x80-0xFF.
// Other values are in no class and case mapping leaves them unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

enum CharClass : uint16_t {
    kCharUpper = 0x01,
    kCharLower = 0x02,
    kCharDigit = 0x04,
    kCharSpace = 0x08,
    kCharPunct = 0x10,
    kCharControl = 0x20,
    kCharBlank = 0x40,
    kCharHexDigit = 0x80,
};

extern "C" {
// 257 entries: the class of -1, then of each code 0-255.
extern const uint16_t g_os_ctype[257];
// The class of code c is g_os_pctype[c] (c from -1 to 255).
extern const uint16_t* const g_os_pctype;
// The wide-character table: the same classes for codes 0-255.
extern const uint16_t* const g_os_pwctype;

int OsIsCtype(int ch, int mask);
int OsIsUpper(int ch);
int OsIsLower(int ch);
int OsIsAlpha(int ch);
int OsIsDigit(int ch);
int OsIsAlnum(int ch);
int OsIsSpace(int ch);
int OsIsPunct(int ch);
int OsIsCntrl(int ch);
int OsIsGraph(int ch);
int OsIsPrint(int ch);
int OsIsXdigit(int ch);
int OsToLower(int ch);
int OsToUpper(int ch);

// Case-insensitive compares, folding through OsToLower: the difference of
// the first folded bytes that differ, 0 when equal.
int OsStricmp(const char* a, const char* b);
int OsStrnicmp(const char* a, const char* b, size_t count);

// Number parsing as in the C library: leading white space, a sign, base 0
// (prefix 0x or 0 chooses 16 or 8) or 2-36. An overflow gives the limit of
// the type and sets errno to ERANGE; no digits give 0 with *end = text.
long OsStrtol(const char* text, char** end, int base);
unsigned long OsStrtoul(const char* text, char** end, int base);

// Copies count bytes between areas that may overlap. It never calls the C
// library's memmove, so that name can be bound to it.
void* OsMemmove(void* destination, const void* source, size_t count);
}
