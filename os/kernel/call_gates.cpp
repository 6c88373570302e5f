#include "os/kernel/call_gates.h"

#include "os/kernel/fatal.h"
#include "os/kernel/tasks.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_CALL_GATES;

struct BlockingCall {
    void (*invoke)(void*);
    void* call;
};
ExecContext g_service_context;
ExecContext g_service_abandoned;

// The service of a blocking gate, on the system stack; it ends by resuming
// the task that is current now.
[[noreturn]] void BlockingService(void* p) {
    OsContextEntered();
    auto* c = static_cast<BlockingCall*>(p);
    c->invoke(c->call);
    g_in_callgate = 0;
    OsContextSwitch(&g_service_abandoned, &g_task_side.context[g_current_task]);
    __builtin_unreachable();
}
}  // namespace

uint32_t g_in_callgate = 1;
SystemStack g_system_stack;
intptr_t gate_detail::g_blocking_result = 0;

void gate_detail::RunBlocking(void (*invoke)(void*), void* call) {
    BlockingCall c{invoke, call};
    int me = g_current_task;
    OsContextPrepare(&g_service_context, g_system_stack.top, g_system_stack.bounds,
                     reinterpret_cast<ContextEntry>(&BlockingService), &c);
    OsContextSwitch(&g_task_side.context[me], &g_service_context);
    // Resumed by the end of some blocking service, with this task current.
}

void OsCallgateError() {
    TRACE2(g_kernel.current_level, g_in_callgate);
    OsFatalError("Callgate error", 30, 51);
}

void OsLeaveBootContext(void (*next)()) {
    g_in_callgate = 0;
    next();
    for (;;) OsSchedule();
}
