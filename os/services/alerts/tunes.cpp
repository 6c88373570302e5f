// The six built-in tunes, and the tunes of a loaded resource module of
// type 2 numbered after them.
#include <iterator>

#include "os/kernel/app_start.h"
#include "os/services/alerts/alerts.h"

namespace {
constexpr TuneNote kTune1[] = {{2000, 100}, {3000, 200}, {4000, 200}, {5000, 100}};
constexpr TuneNote kTune2[] = {{2000, 100}, {1000, 100}, {2000, 100}, {1000, 100},
                               {2000, 100}, {1000, 100}, {2000, 100}, {1000, 100}};
constexpr TuneNote kTune3[] = {{1000, 100}, {1250, 100}, {1500, 100}, {1250, 100}, {2000, 100},
                               {1250, 100}, {1500, 100}, {1250, 100}, {1000, 100}};
constexpr TuneNote kTune4[] = {{1500, 100}, {1335, 100}, {1250, 100}, {1125, 100}, {1000, 100},
                               {1125, 100}, {1250, 100}, {1335, 100}, {1500, 100}};
constexpr TuneNote kTune5[] = {{2500, 100}, {0, 500}, {2500, 100}};
constexpr TuneNote kTune6[] = {{1500, 500}, {0, 1000}, {1500, 500}, {0, 1000}, {1500, 500}};

// The position here is the tune's index in AlertTune, so reordering the entries renumbers the
// built-in tunes.
constexpr TuneView kBuiltIn[kBuiltInTunes] = {
    {"Tune1", kTune1, std::size(kTune1)}, {"Tune2", kTune2, std::size(kTune2)}, {"Tune3", kTune3, std::size(kTune3)},
    {"Tune4", kTune4, std::size(kTune4)}, {"Tune5", kTune5, std::size(kTune5)}, {"Tune6", kTune6, std::size(kTune6)},
};
}  // namespace

// The module's count matters only when its items are there; otherwise the total is the six
// built-in tunes.
uint32_t AlertTuneCount() { return kBuiltInTunes + (g_resource_tunes.items ? g_resource_tunes.count : 0); }

bool AlertTune(uint32_t index, TuneView* out) {
    if (index < kBuiltInTunes) {
        *out = kBuiltIn[index];
        return true;
    }
    if (index >= AlertTuneCount()) return false;
    // Loaded tunes follow the built-in ones, so index 6 is items[0]. The range check above also
    // guarantees that items is not null here.
    const auto* entry = static_cast<const TuneEntry*>(g_resource_tunes.items[index - kBuiltInTunes]);
    // A loaded tune without notes plays as a tune of no notes.
    out->name = entry ? entry->name : nullptr;
    out->notes = entry ? entry->notes : nullptr;
    // Without notes the count is forced to 0, whatever the entry says, so a loop over the count
    // does not touch the null pointer.
    out->count = entry && entry->notes ? entry->note_count : 0;
    return true;
}

int OsGetTuneName(int n, const char** name) {
    TuneView tune;
    // Tune numbers start at 1 here and indexes at 0: n = 1 names kBuiltIn[0]. Zero and negative
    // numbers are refused before the cast could turn them into large indexes.
    if (n < 1 || !AlertTune(uint32_t(n - 1), &tune)) return -1;
    *name = tune.name;
    // Success does not promise a name: an empty slot in the loaded module leaves *name null.
    return 0;
}
