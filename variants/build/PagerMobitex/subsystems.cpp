// The subsystems of the pager Mobitex build: every owner of a subsystem hook
// (os/kernel/hook_list.h) is named here, built with the function of its own
// folder that fills its hooks, or not built yet with its stub from
// os/kernel/not_built.cpp. OsHooksInstall checks this list at start-up.
#include <iterator>

#include "os/kernel/hooks.h"

namespace {
const OsSubsystem kSubsystems[] = {
    // Built (one line each), then not built yet (a blank line between, so
    // that each can turn into built without touching its neighbours).
    ORO_BUILT(kernel, KernelRegisterHooks),
    ORO_BUILT(display, DisplayRegisterHooks),
    ORO_BUILT(keypad, KeypadRegisterHooks),
    ORO_BUILT(storage, StorageRegisterHooks),
    ORO_BUILT(serial, SerialRegisterHooks),
    ORO_BUILT(allocator, AllocatorRegisterHooks),
    ORO_BUILT(debug_link, DebugLinkRegisterHooks),
    ORO_BUILT(crash_dump, CrashDumpRegisterHooks),
    ORO_NOT_BUILT(led, LedNotBuilt),  // the pager has no LED

    ORO_BUILT(alerts, AlertsRegisterHooks),

    ORO_BUILT(clock, ClockRegisterHooks),

    ORO_BUILT(power, PowerRegisterHooks),

    ORO_BUILT(radio, MobitexRegisterHooks),

    ORO_BUILT(task_switcher, TaskSwitcherRegisterHooks),

    ORO_BUILT(status_screens, StatusScreensRegisterHooks),

    ORO_NOT_BUILT(modem, ModemNotBuilt),
};
}  // namespace

const OsComposition g_os_composition = {"PagerMobitex", kSubsystems, std::size(kSubsystems)};
