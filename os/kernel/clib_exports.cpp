// The C-library names an OS build exports to applications, bound to the
// OS's own bodies. This file goes into the shared OS builds only, never
// into the static libraries of the tests, and includes no C library header,
// so these are the only definitions of these names in the build.
#include <cstddef>
#include <cstdint>

#include "oro_clib.h"
#include "os/kernel/ctype.h"
#include "os/kernel/heap.h"

#define OS_C_EXPORT extern "C" __attribute__((visibility("default")))

OS_C_EXPORT int _isctype(int ch, int mask) noexcept { return OsIsCtype(ch, mask); }
OS_C_EXPORT int isalnum(int ch) noexcept { return OsIsAlnum(ch); }
OS_C_EXPORT int isalpha(int ch) noexcept { return OsIsAlpha(ch); }
OS_C_EXPORT int iscntrl(int ch) noexcept { return OsIsCntrl(ch); }
OS_C_EXPORT int isdigit(int ch) noexcept { return OsIsDigit(ch); }
OS_C_EXPORT int isgraph(int ch) noexcept { return OsIsGraph(ch); }
OS_C_EXPORT int islower(int ch) noexcept { return OsIsLower(ch); }
OS_C_EXPORT int isprint(int ch) noexcept { return OsIsPrint(ch); }
OS_C_EXPORT int ispunct(int ch) noexcept { return OsIsPunct(ch); }
OS_C_EXPORT int isspace(int ch) noexcept { return OsIsSpace(ch); }
OS_C_EXPORT int isupper(int ch) noexcept { return OsIsUpper(ch); }
OS_C_EXPORT int isxdigit(int ch) noexcept { return OsIsXdigit(ch); }
OS_C_EXPORT int tolower(int ch) noexcept { return OsToLower(ch); }
OS_C_EXPORT int toupper(int ch) noexcept { return OsToUpper(ch); }
OS_C_EXPORT int _stricmp(const char* a, const char* b) noexcept { return OsStricmp(a, b); }
OS_C_EXPORT long strtol(const char* text, char** end, int base) noexcept { return OsStrtol(text, end, base); }
OS_C_EXPORT unsigned long strtoul(const char* text, char** end, int base) noexcept {
    return OsStrtoul(text, end, base);
}
OS_C_EXPORT void _purecall() { OsPureCall(); }
