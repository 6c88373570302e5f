// The kernel's own hooks.
#include "os/kernel/hooks.h"
#include "os/kernel/time_base.h"

void KernelRegisterHooks(OsHooks& h) {
    h.SchedulerYield = OsPollHostEvents;
    h.SchedulerIdle = OsSchedulerIdleSleep;
}
