/* The device's C support: character classes and case mapping over the
 * device's Windows-1252 table, a case-insensitive compare, number parsing
 * and memmove. Applications have no other C library on the device.
 *
 * A module includes this header (oro.h does) instead of the host's
 * <ctype.h>, and for these calls instead of <stdlib.h> and <string.h>. The
 * names are the C library's, with its signatures; DEVAPI.EXE defines them
 * under its own symbol version, so that a module linked against it calls
 * the device's functions and never the host C library's (isalpha (0xE9) is
 * a letter on the device, whatever the host's locale says).
 *
 * The host's <ctype.h> would turn the class tests and the case mapping into
 * macros and inline functions that read the host's own table. This header
 * switches them off (__NO_CTYPE, which the SDK's build files also define),
 * so it must come before any header that includes <ctype.h>; when it comes
 * too late to undo them it stops the compile and says so. */
#ifndef ORO_CLIB_H
#define ORO_CLIB_H

#include <stddef.h>

#if defined(_CTYPE_H) && !defined(__NO_CTYPE)
#if defined(__USE_EXTERN_INLINES)
/* The host's inline class tests would read the host's table. */
#error "oro_clib.h (or oro.h) must come before <ctype.h>, or build with -D__NO_CTYPE"
#endif
#undef isalnum
#undef isalpha
#undef iscntrl
#undef isdigit
#undef isgraph
#undef islower
#undef isprint
#undef ispunct
#undef isspace
#undef isupper
#undef isxdigit
#undef tolower
#undef toupper
#endif
#ifndef __NO_CTYPE
#define __NO_CTYPE 1
#endif

#ifdef __cplusplus
#define ORO_CLIB_NOTHROW noexcept
extern "C" {
#else
#define ORO_CLIB_NOTHROW
#endif

/* Class bits of the table. */
enum {
    CT_UPPER = 0x01,
    CT_LOWER = 0x02,
    CT_DIGIT = 0x04,
    CT_SPACE = 0x08, /* white space: 0x09-0x0D, blank and no-break space */
    CT_PUNCT = 0x10,
    CT_CONTROL = 0x20,
    CT_BLANK = 0x40, /* blank and no-break space */
    CT_HEX_DIGIT = 0x80,
};

/* 257 entries: the class of -1 (end of file), then of each code 0-255. */
extern const unsigned short _ctype[];
/* Point at the class of code 0 in _ctype: _pctype[c] for c from -1 to 255. */
extern const unsigned short* _pctype;
extern const unsigned short* _pwctype;

/* Each returns the class bits of ch that it tests, or 0. ch is -1 or a code
 * 0-255; a plain char above 0x7F (-128 to -2) is taken as its code. */
int _isctype(int ch, int mask) ORO_CLIB_NOTHROW;
int isalnum(int ch) ORO_CLIB_NOTHROW;
int isalpha(int ch) ORO_CLIB_NOTHROW;
int iscntrl(int ch) ORO_CLIB_NOTHROW;
int isdigit(int ch) ORO_CLIB_NOTHROW;
int isgraph(int ch) ORO_CLIB_NOTHROW;
int islower(int ch) ORO_CLIB_NOTHROW;
int isprint(int ch) ORO_CLIB_NOTHROW;
int ispunct(int ch) ORO_CLIB_NOTHROW;
int isspace(int ch) ORO_CLIB_NOTHROW;
int isupper(int ch) ORO_CLIB_NOTHROW;
int isxdigit(int ch) ORO_CLIB_NOTHROW;
/* The Windows-1252 case pair of ch, or ch itself (0xDF has none). */
int tolower(int ch) ORO_CLIB_NOTHROW;
int toupper(int ch) ORO_CLIB_NOTHROW;

/* Compares folding case through tolower: the difference of the first
 * folded bytes that differ, 0 when equal. */
int _stricmp(const char* a, const char* b) ORO_CLIB_NOTHROW;

/* As the C library's: leading white space, a sign, base 0 (a 0x or 0 prefix
 * chooses 16 or 8) or 2-36; an overflow gives the type's limit. */
long strtol(const char* text, char** end, int base) ORO_CLIB_NOTHROW;
unsigned long strtoul(const char* text, char** end, int base) ORO_CLIB_NOTHROW;

/* Copies count bytes between areas that may overlap. */
void* memmove(void* destination, const void* source, size_t count) ORO_CLIB_NOTHROW;

#ifdef __cplusplus
}
#endif

#endif
