// The French text tables, generated at build time from french.txt
// (make_french_tables.cpp): one string table per locale and, for most
// locales, a list table that points into it. Every text is Latin-1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "facet32.h"

struct FrenchLocaleTexts {
    const char* name;  // given to Facet32's locale constructor
    Facet32StringTable strings;
    uint32_t string_count;
    Facet32ListTable lists;  // null when the locale has no list table
    uint32_t list_count;
    uint32_t expansions_entry;  // the entry that points to the text-expansion pairs; 0 for none
};

// The locales in the order they are registered.
constexpr size_t kFrenchLocaleCount = 13;
extern const FrenchLocaleTexts kFrenchLocales[kFrenchLocaleCount];
