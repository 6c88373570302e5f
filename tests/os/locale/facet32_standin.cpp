// The Facet32 stand-in (facet32_standin.h). A locale object it constructed
// holds a mark, the name and the tables; a registration succeeds for a
// constructed locale that has a string table, unless it is the one to refuse.
#include "tests/os/locale/facet32_standin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records each Facet32 call in memory and, when FACET32_LOG is set, as a line in that file. The
// ordinal functions first call Configure, then work on the locale's words: construction writes the
// mark and name, the set calls store their tables only under a valid mark, and registration needs
// both the mark and a string table. Tests read the record back through the Facet32StandIn
// functions, which share the one StandIn object with them.
constexpr uintptr_t kConstructed = 0x4C434146;  // "FACL"
// Indexes into the locale's words. kStrings sits where the tables member begins, and kLists and
// kRegistered follow it directly.
enum Word { kMark = 0, kName = 1, kStrings = FACET32_LOCALE_TABLES_WORD, kLists, kRegistered };

struct StandIn {
    bool configured = false;
    int refuse = 0;
    int registrations = 0;
    std::string log_path;
    std::vector<Facet32Call> calls;
};
StandIn& State() {
    static StandIn* s = new StandIn;  // never destroyed: calls may come during exit
    return *s;
}

// Reads the environment once. Facet32StandInReset calls it first too, so that a later call cannot
// replace the refusal a test has chosen.
void Configure() {
    StandIn& s = State();
    if (s.configured) return;
    s.configured = true;
    if (const char* r = getenv("FACET32_REFUSE")) s.refuse = atoi(r);
    if (const char* l = getenv("FACET32_LOG")) s.log_path = l;
}

// Null for a null pointer, an object that was not constructed or one already destroyed. The name
// is kept as a pointer, so its text must outlive the locale.
const char* NameOf(const Facet32Locale* l) {
    return l && l->words[kMark] == kConstructed ? reinterpret_cast<const char*>(l->words[kName]) : nullptr;
}

// Opening, appending and closing for each line lets another process read the log while this one
// still runs.
void Log(const std::string& line) {
    const std::string& path = State().log_path;
    if (path.empty()) return;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string l = line + "\n";
    ssize_t ignored = write(fd, l.data(), l.size());
    (void)ignored;
    close(fd);
}

void Record(Facet32Call call, const std::string& detail) {
    State().calls.push_back(call);
    const char* name = call.name ? call.name : "?";
    Log(std::to_string(call.ordinal) + " " + name + (detail.empty() ? "" : " " + detail));
}

Facet32Locale* FromTables(void* tables) {
    // Holds only for a pointer to the tables member: stepping back by that member's word index
    // reaches the start of the locale.
    return reinterpret_cast<Facet32Locale*>(static_cast<uintptr_t*>(tables) - FACET32_LOCALE_TABLES_WORD);
}

}  // namespace

extern "C" {

void Facet32Ordinal1060(Facet32Locale* locale, const char* name, int32_t first_flag, int32_t second_flag) {
    Configure();
    memset(locale, 0, sizeof *locale);
    locale->words[kMark] = kConstructed;
    locale->words[kName] = reinterpret_cast<uintptr_t>(name);
    Record({1060, locale, name, first_flag, second_flag, nullptr, 0},
           std::to_string(first_flag) + " " + std::to_string(second_flag));
}

void Facet32Ordinal1061(Facet32Locale* locale) {
    Configure();
    // Recorded before the mark is cleared, since NameOf would otherwise return null and the log
    // would show "?".
    Record({1061, locale, NameOf(locale), 0, 0, nullptr, 0}, "");
    locale->words[kMark] = 0;
}

void Facet32Ordinal1078(void* tables, Facet32StringTable strings) {
    Configure();
    Facet32Locale* l = FromTables(tables);
    const char* name = NameOf(l);
    if (name) l->words[kStrings] = reinterpret_cast<uintptr_t>(strings);
    Record({1078, l, name, 0, 0, strings, 0},
           std::string("first=") + (strings && strings[1] ? std::string(strings[1]) : "(none)"));
}

void Facet32Ordinal1077(void* tables, Facet32ListTable lists) {
    Configure();
    Facet32Locale* l = FromTables(tables);
    const char* name = NameOf(l);
    if (name) l->words[kLists] = reinterpret_cast<uintptr_t>(lists);
    // Only entry 0 is sure to exist: a list table may hold nothing more.
    Record({1077, l, name, 0, 0, lists, 0}, std::string("entry0=") + (lists && lists[0] ? "set" : "null"));
}

int32_t Facet32Ordinal1075(Facet32Locale* locale) {
    Configure();
    StandIn& s = State();
    const char* name = NameOf(locale);
    int n = ++s.registrations;
    // The count starts at 1, so a refuse value of 0 matches no registration. Testing name first
    // also keeps a null locale from being read.
    int32_t ok = name && locale->words[kStrings] && n != s.refuse ? 1 : 0;
    if (ok) locale->words[kRegistered] = 1;
    Record({1075, locale, name, 0, 0, nullptr, ok}, std::string("-> ") + std::to_string(ok));
    return ok;
}

size_t Facet32StandInCallCount(void) { return State().calls.size(); }

const Facet32Call* Facet32StandInCall(size_t index) {
    const StandIn& s = State();
    // The pointer leads into the vector and holds until the next recorded call or reset.
    return index < s.calls.size() ? &s.calls[index] : nullptr;
}

size_t Facet32StandInCountOf(int ordinal) {
    size_t n = 0;
    for (const Facet32Call& c : State().calls) n += c.ordinal == ordinal;
    return n;
}

void Facet32StandInReset(int refuse_registration) {
    Configure();
    StandIn& s = State();
    s.calls.clear();
    s.registrations = 0;
    s.refuse = refuse_registration;
}

}  // extern "C"
