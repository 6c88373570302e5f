/*
 * Holds the state shared by the call gates, the stop for a wrong context and the step out of boot.
 */
#include "os/kernel/call_gates.h"

#include "os/kernel/fatal.h"
#include "os/kernel/tasks.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_CALL_GATES;
}  // namespace

uint32_t g_in_callgate = 1;
SystemStack g_system_stack;
intptr_t gate_detail::g_blocking_result = 0;

void OsCallgateError() {
    TRACE2(g_kernel.current_level, g_in_callgate);
    OsFatalError("Callgate error", 30, 51);
}

void OsLeaveBootContext(void (*next)()) {
    // Cleared before next runs, because a blocking gate entered with the flag set is a fatal
    // error.
    g_in_callgate = 0;
    next();
    for (;;) OsSchedule();
}
