// The table of subsystem hooks and its filling from a composition.
#include "os/kernel/hooks.h"

#include <cstring>

OsHooks g_hooks;

namespace {
// Hooks have different signatures, so each row reaches its member through two captureless lambdas;
// the loops below can then test and copy any hook without knowing its type.
struct HookSlot {
    const char* name;
    const char* owner;
    bool (*filled)(const OsHooks& hooks);
    void (*copy)(OsHooks& to, const OsHooks& from);
};

// Expanded from the same list that declares the members of OsHooks, so a hook added there gains
// its member and its row together.
const HookSlot kSlots[] = {
#define ORO_HOOK(owner, ret, name, params)                              \
    {#name, #owner, [](const OsHooks& h) { return h.name != nullptr; }, \
     [](OsHooks& to, const OsHooks& from) { to.name = from.name; }},
#include "os/kernel/hook_list.h"
#undef ORO_HOOK
};

void Add(std::string* error, const OsComposition& c, const std::string& text) {
    if (!error->empty()) *error += '\n';
    *error += std::string("OS build ") + c.build + ": " + text;
}

bool Named(const OsComposition& c, const char* owner) {
    for (size_t i = 0; i < c.count; ++i)
        if (strcmp(c.subsystems[i].name, owner) == 0) return true;
    return false;
}
}  // namespace

// Gathers every problem into error, one per line, instead of stopping at the first. The hooks are
// collected in a local table and reach *hooks only on success, so a failed fill leaves the
// caller's table as it was.
bool OsHooksFill(const OsComposition& c, OsHooks* hooks, std::string* error) {
    error->clear();
    OsHooks result{};
    for (size_t i = 0; i < c.count; ++i) {
        const OsSubsystem& s = c.subsystems[i];
        for (size_t j = 0; j < i; ++j)
            if (strcmp(c.subsystems[j].name, s.name) == 0)
                Add(error, c, std::string("subsystem ") + s.name + " is named twice");
        // A fresh table for each subsystem shows exactly which slots that subsystem set.
        OsHooks own{};
        if (s.fill) s.fill(own);
        for (const HookSlot& slot : kSlots) {
            if (!slot.filled(own)) continue;
            if (strcmp(slot.owner, s.name) != 0) {
                Add(error, c,
                    std::string("subsystem ") + s.name + " fills hook " + slot.name + " of subsystem " + slot.owner);
                continue;
            }
            slot.copy(result, own);
        }
    }
    for (const HookSlot& slot : kSlots) {
        // Tested first, so an unnamed owner is not also reported for a missing hook.
        if (!Named(c, slot.owner))
            Add(error, c,
                std::string("subsystem ") + slot.owner + " (hook " + slot.name +
                    ") is not named in the composition, as built or not built");
        else if (!slot.filled(result))
            Add(error, c, std::string("hook ") + slot.name + " of subsystem " + slot.owner + " is missing");
    }
    if (!error->empty()) return false;
    *hooks = result;
    return true;
}
