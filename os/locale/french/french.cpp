// French: the locale module. Its task hands the French text tables of the
// handheld's applications and libraries to Facet32, the user-interface
// library, as thirteen locale objects, then ends. The module has no code
// beyond that start-up; its bulk is the text pool (french.txt).
#include <cstddef>

#include "facet32.h"
#include "oro.h"
#include "oro_depends.h"
#include "os/locale/french/french_tables.h"

namespace {

constexpr char kFailurePrefix[] = "Unable to register French ";

// The locale objects: storage only. Facet32 constructs them in the task,
// never at load time, and nothing ever destroys them.
Facet32Locale g_locales[kFrenchLocaleCount];
bool g_started = false;
char g_failure_text[sizeof kFailurePrefix + 64];

// Where a compiler would register a static object's destructor to run at
// exit. It keeps nothing, so the locales' destructors never run.
[[gnu::noipa]] int KeepNoExitAction(void (*)(void*), void*) { return 0; }

void DestroyLocale(void* locale) { Facet32DestroyLocale(static_cast<Facet32Locale*>(locale)); }

// The module's static initializers: one per locale.
void ConstructLocales() {
    for (size_t i = 0; i < kFrenchLocaleCount; ++i) {
        Facet32ConstructLocale(&g_locales[i], kFrenchLocales[i].name, 1, 1);
        KeepNoExitAction(DestroyLocale, &g_locales[i]);
    }
}

[[noreturn]] void RefusedLocale(const char* name) {
    size_t n = 0;
    for (const char* p = kFailurePrefix; *p && n + 1 < sizeof g_failure_text; ++p) g_failure_text[n++] = *p;
    for (const char* p = name; *p && n + 1 < sizeof g_failure_text; ++p) g_failure_text[n++] = *p;
    g_failure_text[n] = '\0';
    OroCatastrophicFailure(g_failure_text);
}

void FrenchStart() {
    ConstructLocales();
    g_started = true;
    // The other start-up tasks run first.
    OroTaskYield();
    for (size_t i = 0; i < kFrenchLocaleCount; ++i) {
        const FrenchLocaleTexts& texts = kFrenchLocales[i];
        void* tables = Facet32LocaleTables(&g_locales[i]);
        Facet32SetStringTable(tables, texts.strings);
        if (texts.lists) Facet32SetListTable(tables, texts.lists);
        if (!Facet32RegisterLocale(&g_locales[i])) RefusedLocale(texts.name);
    }
    OroTerminateThread();
}

// Unloading: once the task has run, the module's termination tables run
// (it has none) and the started mark is cleared.
__attribute__((destructor)) void FrenchDetach() {
    if (g_started) g_started = false;
}

const OroTaskInfo kInfo = {2000};

}  // namespace

// The module header lies in the section the device's tools read the
// module's version information from.
extern "C" {
ORO_EXPORT __attribute__((section(".version"))) struct OroHeader OroHeader = {
    -1, {'O', 'R', 'O', 0}, reinterpret_cast<intptr_t>(FrenchStart), ORO_API_VERSION, "French", &kInfo};
}

// In this order in the section (the module is built without reordering).
ORO_IMPORT_RECORD(Enlister, 2, 0);
ORO_IMPORT_RECORD(Facet32, 2, 0);
