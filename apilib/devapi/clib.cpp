// DEVAPI.EXE's own small C support, not bound to the OS build: character
// classes over the device's table, case mapping and compares, number
// parsing and memmove (objects.cpp has the allocation operators and the
// pure-virtual trap). This file includes no C library header, so that the
// names below are this library's own definitions.
#include <cstddef>
#include <cstdint>

#include "oro_clib.h"
#include "os/kernel/ctype.h"

#define DEVAPI_EXPORT extern "C" __attribute__((visibility("default")))

DEVAPI_EXPORT int _isctype(int ch, int mask) noexcept { return OsIsCtype(ch, mask); }
DEVAPI_EXPORT int isalnum(int ch) noexcept { return OsIsAlnum(ch); }
DEVAPI_EXPORT int isalpha(int ch) noexcept { return OsIsAlpha(ch); }
DEVAPI_EXPORT int iscntrl(int ch) noexcept { return OsIsCntrl(ch); }
DEVAPI_EXPORT int isdigit(int ch) noexcept { return OsIsDigit(ch); }
DEVAPI_EXPORT int isgraph(int ch) noexcept { return OsIsGraph(ch); }
DEVAPI_EXPORT int islower(int ch) noexcept { return OsIsLower(ch); }
DEVAPI_EXPORT int isprint(int ch) noexcept { return OsIsPrint(ch); }
DEVAPI_EXPORT int ispunct(int ch) noexcept { return OsIsPunct(ch); }
DEVAPI_EXPORT int isspace(int ch) noexcept { return OsIsSpace(ch); }
DEVAPI_EXPORT int isupper(int ch) noexcept { return OsIsUpper(ch); }
DEVAPI_EXPORT int isxdigit(int ch) noexcept { return OsIsXdigit(ch); }
DEVAPI_EXPORT int tolower(int ch) noexcept { return OsToLower(ch); }
DEVAPI_EXPORT int toupper(int ch) noexcept { return OsToUpper(ch); }
DEVAPI_EXPORT int _stricmp(const char* a, const char* b) noexcept { return OsStricmp(a, b); }
DEVAPI_EXPORT long strtol(const char* text, char** end, int base) noexcept { return OsStrtol(text, end, base); }
DEVAPI_EXPORT unsigned long strtoul(const char* text, char** end, int base) noexcept {
    return OsStrtoul(text, end, base);
}
DEVAPI_EXPORT void* memmove(void* d, const void* s, size_t n) noexcept { return OsMemmove(d, s, n); }

// _ctype is the class table itself (os/kernel/ctype.cpp, compiled into this
// library with ORO_EXPORT_CTYPE_TABLE); _pctype and _pwctype point into it.
extern "C" {
__attribute__((visibility("default"))) const uint16_t* _pctype = g_os_ctype + 1;
__attribute__((visibility("default"))) const uint16_t* _pwctype = g_os_ctype + 1;
}
