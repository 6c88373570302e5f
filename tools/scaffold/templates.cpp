/*
 * Finds a built-in template by scanning a table defined elsewhere, ignoring the case of ASCII
 * letters; the first match wins. The result points into that table, so callers don't free it.
 */
#include "templates.h"

namespace scaffold {

// Made by embed_templates.cmake.
extern const TemplateResource kTemplateResources[];
extern const std::size_t kTemplateResourceCount;

namespace {

// Bytes other than ASCII letters must match exactly.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

const TemplateResource* FindTemplate(std::string_view name) {
    for (std::size_t i = 0; i < kTemplateResourceCount; ++i)
        if (SameNameIgnoringCase(kTemplateResources[i].name, name)) return &kTemplateResources[i];
    return nullptr;
}

}  // namespace scaffold
