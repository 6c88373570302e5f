// Call gates: how an exported API call enters the OS. A plain gate runs its
// service on the system stack and returns to the caller; a blocking gate
// saves the calling task and resumes whichever task is current when the
// service ends (the task switch). OS code already inside a service, and
// every kernel level other than 5, call services directly.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "port/context.h"

extern uint32_t g_in_callgate;  // 1 while a service runs, and from load until the System task's loop

struct SystemStack {
    StackBounds bounds;
    uintptr_t top;
};
extern SystemStack g_system_stack;

// The wrong-context stop of a blocking API: fatal "Callgate error".
void OsCallgateError();
// Clears the in-callgate flag and continues as task 0 in next (never returns).
[[noreturn]] void OsLeaveBootContext(void (*next)());

namespace gate_detail {
template <typename F>
void Thunk(void* p) {
    (*static_cast<F*>(p))();
}
// The service of a blocking gate, on the system stack: the task that is
// current when it ends is the one resumed.
template <typename F>
ExecContext* BlockingService(void* p) {
    (*static_cast<F*>(p))();
    g_in_callgate = 0;
    return &g_task_side.context[g_current_task];
}
extern intptr_t g_blocking_result;
}  // namespace gate_detail

// Runs f as a plain gate and returns its result.
template <typename F>
auto OsPlainGate(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (g_in_callgate || g_kernel.current_level != 5) return f();
    g_in_callgate = 1;
    if constexpr (std::is_void_v<R>) {
        auto run = [&] { f(); };
        OsContextCallOn(g_system_stack.bounds, g_system_stack.top, gate_detail::Thunk<decltype(run)>, &run);
        g_in_callgate = 0;
    } else {
        R result{};
        auto run = [&] { result = f(); };
        OsContextCallOn(g_system_stack.bounds, g_system_stack.top, gate_detail::Thunk<decltype(run)>, &run);
        g_in_callgate = 0;
        return result;
    }
}

// Runs f (returning intptr_t) as a blocking gate: the value returned is the
// result of the service as seen by the task that is resumed. The calling
// task is saved, the service runs at the system stack's top, and whichever
// task it leaves current is resumed: a call that does not block costs one
// save and one resume of the caller, a switch no more than that.
template <typename F>
intptr_t OsBlockingGate(F&& f) {
    if (g_in_callgate || g_kernel.current_level != 5) {
        OsCallgateError();
        return 0;
    }
    g_in_callgate = 1;
    auto run = [&] { gate_detail::g_blocking_result = f(); };
    OsContextCallAndResume(&g_task_side.context[g_current_task], g_system_stack.bounds, g_system_stack.top,
                           gate_detail::BlockingService<decltype(run)>, &run);
    // Resumed by the end of some blocking service, with this task current.
    return gate_detail::g_blocking_result;
}

// Gates without an export: entries that OS code calls for its own services,
// so that a call made on a task's stack runs its service on the system
// stack. They are plain gates (OS code already inside a service, and every
// level other than 5, runs the service directly on its own stack):
//     ORO_INTERNAL_GATE(void, OsSetBacklight, (int on), HwBacklightSet(on))
// defines OsSetBacklight(int) so. Declare the entry in the owner's header
// (its linkage comes from that declaration); it stays inside the OS build.
// OsReschedule (kernel_levels.cpp) and OsSaveConfigFlags
// (os/storage/exports_db.cpp) are built so.
#define ORO_INTERNAL_GATE(R, name, params, service_call)         \
    R name params {                                              \
        return OsPlainGate([&]() -> R { return service_call; }); \
    }

// Exported entries, one line each: return type, export name, parameter
// list, argument list, service call.
#define ORO_PLAIN_GATE(R, name, params, service_call) \
    extern "C" ORO_EXPORT R name params { return OsPlainGate([&]() -> R { return service_call; }); }
#define ORO_BLOCKING_GATE(R, name, params, service_call) \
    extern "C" ORO_EXPORT R name params { return (R)OsBlockingGate([&]() -> intptr_t { return service_call; }); }
