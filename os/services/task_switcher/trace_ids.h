// Trace module ids of the task switcher (from TRACE_RANGE_SERVICES; the device's own
// services take 0x20 and up).
#pragma once
#include "port/trace_modules.h"

enum TaskSwitcherTraceModule : unsigned {
    TRACE_MODULE_TASK_SWITCHER = TRACE_RANGE_SERVICES + 0x26,
};
