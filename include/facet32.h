/* Facet32, the user-interface library that locale modules register their
 * texts with. Facet32 is not part of the device OS; it exports its
 * operations by ordinal only. ELF has no ordinals: on this host ordinal N
 * is the symbol Facet32Ordinal<N>, and the library's file name and SONAME
 * are "Facet32.so". The readable names below stand for those symbols. */
#ifndef FACET32_H
#define FACET32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A locale object: opaque to its owner, who provides the storage (static,
 * one object per locale) and never looks inside. Ten words, 40 bytes on the
 * device; word 3 (byte 12 there) is the member that receives the tables. */
typedef struct Facet32Locale {
    uintptr_t words[10];
} Facet32Locale;

#define FACET32_LOCALE_TABLES_WORD 3
#define Facet32LocaleTables(locale) ((void*)&(locale)->words[FACET32_LOCALE_TABLES_WORD])

/* A string table: the texts of one locale by string id, Latin-1. Entry 0 is
 * an empty text; a NULL entry means no text for that id. Lists are runs of
 * entries after the single texts. */
typedef const char* const* Facet32StringTable;
/* A list table: entry k points to the string-table entry where list k
 * begins; entry 0 and lists that do not exist are NULL. */
typedef const char* const* const* Facet32ListTable;

/* 1060: constructs a locale in the caller's storage. Locale modules pass 1, 1. */
void Facet32Ordinal1060(Facet32Locale* locale, const char* name, int32_t first_flag, int32_t second_flag);
/* 1061: destroys a locale. */
void Facet32Ordinal1061(Facet32Locale* locale);
/* 1075: registers a constructed locale; nonzero when registered. */
int32_t Facet32Ordinal1075(Facet32Locale* locale);
/* 1077: hands the list table to the locale's tables member. */
void Facet32Ordinal1077(void* tables, Facet32ListTable list_table);
/* 1078: hands the string table to the locale's tables member. */
void Facet32Ordinal1078(void* tables, Facet32StringTable string_table);

#define Facet32ConstructLocale Facet32Ordinal1060
#define Facet32DestroyLocale Facet32Ordinal1061
#define Facet32RegisterLocale Facet32Ordinal1075
#define Facet32SetListTable Facet32Ordinal1077
#define Facet32SetStringTable Facet32Ordinal1078

#ifdef __cplusplus
}
#endif

#endif
