// The subsystem hooks: the points where one subsystem of the OS calls into
// another that may or may not be part of a build (the System task's start-up
// steps, the dispatcher's handlers, the scheduler, message delivery, task
// end, ...). Every hook is a slot of g_hooks, listed with its owner in
// hook_list.h.
//
// Which subsystems a build has is said in one place, the build's
// composition (variants/build/<Build>/subsystems.cpp): every owner is named
// there, either built, with the function of its own folder that fills its
// hooks, or not built yet, with its stub from os/kernel/not_built.cpp that
// fills them with what a device without it does. OsHooksInstall runs them
// and checks the result: a hook left empty, an owner the composition does
// not name, or a hook filled by a subsystem that does not own it stops the
// start with a message naming it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "oro_types.h"

struct SerialPortStatus;  // os/serial/serial_status.h

// A task's entry function (the type of a hook that hands one out).
using OsTaskEntry = void (*)();

struct OsHooks {
#define ORO_HOOK(owner, ret, name, params) ret(*name) params;
#include "os/kernel/hook_list.h"
#undef ORO_HOOK
};

extern OsHooks g_hooks;

// One line of a composition: the subsystem, and the function that fills its
// hooks (its Register function when built, its NotBuilt stub otherwise).
struct OsSubsystem {
    const char* name;
    void (*fill)(OsHooks& hooks);
    bool built;
};

struct OsComposition {
    const char* build;  // the OS build's name, for the messages
    const OsSubsystem* subsystems;
    size_t count;
};

#define ORO_BUILT(owner, fill) \
    OsSubsystem { #owner, fill, true }
#define ORO_NOT_BUILT(owner, stub) \
    OsSubsystem { #owner, stub, false }

// The composition of this OS build.
extern const OsComposition g_os_composition;

// Fills hooks from composition; false, with the reason in error, when a
// hook is left empty, an owner is not named, a subsystem is named twice or
// a subsystem fills a hook it does not own.
bool OsHooksFill(const OsComposition& composition, OsHooks* hooks, std::string* error);
// Installs a composition (this build's, normally) into g_hooks. On failure
// writes the reason to standard error and ends the process with
// kExitHooksMissing. Test fixtures call it to reset the hooks they change.
void OsHooksInstall(const OsComposition& composition = g_os_composition);
constexpr int kExitHooksMissing = 70;  // the start-up found the build incomplete

// The Register functions of the built subsystems (each in its own folder).
void KernelRegisterHooks(OsHooks& hooks);
void DisplayRegisterHooks(OsHooks& hooks);
void KeypadRegisterHooks(OsHooks& hooks);
void StorageRegisterHooks(OsHooks& hooks);
void LedRegisterHooks(OsHooks& hooks);
void SerialRegisterHooks(OsHooks& hooks);
void AlertsRegisterHooks(OsHooks& hooks);
void ClockRegisterHooks(OsHooks& hooks);
void PowerRegisterHooks(OsHooks& hooks);
void StatusScreensRegisterHooks(OsHooks& hooks);
void TaskSwitcherRegisterHooks(OsHooks& hooks);
void DatatacRegisterHooks(OsHooks& hooks);
void MobitexRegisterHooks(OsHooks& hooks);
void AllocatorRegisterHooks(OsHooks& hooks);
void DebugLinkRegisterHooks(OsHooks& hooks);
void CrashDumpRegisterHooks(OsHooks& hooks);
void ModemRegisterHooks(OsHooks& hooks);

// The stubs of the subsystems not built yet (os/kernel/not_built.cpp).
void ModemNotBuilt(OsHooks& hooks);
// The pager has no LED.
void LedNotBuilt(OsHooks& hooks);
