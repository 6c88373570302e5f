// Key registrations: a task asks for the messages of one key with one set
// of modifiers (ALT, shift), whichever task is in the foreground.
//
// A registration is freed when its task ends, so that the ten entries are
// not used up for good by tasks that have gone; until then the entry keeps
// its place, and a registration of the same value by another task takes it
// over.
#include "os/kernel/tasks.h"
#include "os/keypad/keypad.h"
#include "os/keypad/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_KEY_REGISTRATIONS;
constexpr uint32_t kRegisteredModifiers = KEY_MOD_ALT | KEY_MOD_SHIFT;
}  // namespace

KeyRegistration g_key_registrations[kKeyRegistrations];
int g_key_registration_count = 0;

int KeyRegister(uint32_t value) {
    for (int i = 0; i < g_key_registration_count; ++i) {
        if (g_key_registrations[i].value != value) continue;
        g_key_registrations[i].owner = g_current_task;
        return 1;
    }
    if (g_key_registration_count >= kKeyRegistrations) {
        TRACE2(value, g_current_task);
        return 0;
    }
    g_key_registrations[g_key_registration_count++] = KeyRegistration{value, g_current_task};
    return 1;
}

int32_t KeyRegisteredOwner(uint32_t key, uint32_t modifiers) {
    const uint32_t value = key | (modifiers & kRegisteredModifiers) << 16;
    for (int i = 0; i < g_key_registration_count; ++i)
        if (g_key_registrations[i].value == value) return g_key_registrations[i].owner;
    return kNoKeyTask;
}

void KeyReleaseRegistrations(int task) {
    int kept = 0;
    for (int i = 0; i < g_key_registration_count; ++i)
        if (g_key_registrations[i].owner != task) g_key_registrations[kept++] = g_key_registrations[i];
    for (int i = kept; i < g_key_registration_count; ++i) g_key_registrations[i] = KeyRegistration{0, kNoKeyTask};
    g_key_registration_count = kept;
}
