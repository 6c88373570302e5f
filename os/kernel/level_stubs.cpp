// Level entries whose subsystems are not in this build yet: each takes its
// kernel messages and traces their codes. Level 2 of the DataTAC builds and
// level 1 of the Mobitex builds do only this for good.
#include "os/kernel/boot.h"
#include "os/kernel/kernel.h"
#include "os/kernel/level_stubs.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_LEVEL_STUBS;
}

void OsReceiveAndTraceLevel() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        TRACE2(g_kernel.current_level, m.code);
    }
}
