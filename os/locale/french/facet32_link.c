/* Facet32 for linking only: it gives the locale module's link the symbols
 * that stand for Facet32's ordinals, under the library's SONAME
 * "Facet32.so". At run time the loader finds the real Facet32; this stub is
 * built outside build/bin and named in no run path, and stops the process
 * should it ever be loaded and called. */
#include <stdio.h>
#include <stdlib.h>

#include "facet32.h"

static void NotFacet32(void) {
    fputs("Facet32.so: the link-time stub was loaded in place of Facet32\n", stderr);
    abort();
}

void Facet32Ordinal1060(Facet32Locale* locale, const char* name, int32_t first_flag, int32_t second_flag) {
    (void)locale, (void)name, (void)first_flag, (void)second_flag;
    NotFacet32();
}
void Facet32Ordinal1061(Facet32Locale* locale) {
    (void)locale;
    NotFacet32();
}
int32_t Facet32Ordinal1075(Facet32Locale* locale) {
    (void)locale;
    NotFacet32();
    return 0;
}
void Facet32Ordinal1077(void* tables, Facet32ListTable list_table) {
    (void)tables, (void)list_table;
    NotFacet32();
}
void Facet32Ordinal1078(void* tables, Facet32StringTable string_table) {
    (void)tables, (void)string_table;
    NotFacet32();
}
