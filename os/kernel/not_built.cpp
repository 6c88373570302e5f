// What a device does without the subsystems that are not part of the OS
// builds yet: each stub fills its subsystem's hooks with that behaviour, and
// each build's composition names the stub of every subsystem it lacks. A
// subsystem that lands replaces its stub here by its own Register function.
#include "oro_sys.h"
#include "os/kernel/hooks.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_NOT_BUILT;

void Nothing() {}
}  // namespace

// Without the modem service nothing starts it.
void ModemNotBuilt(OsHooks& h) {
    h.ModemServiceTaskEntry = []() -> OsTaskEntry { return nullptr; };
    h.ModemServiceTakeOver = [](int, uint32_t) {};
}

void LedNotBuilt(OsHooks& h) {
    h.SysInitLeds = Nothing;
    h.OsSetLed = [](int led, int state) { TRACE2(led, state); };
}
