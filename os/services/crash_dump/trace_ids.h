// Trace module ids of the crash dump (diag's half of TRACE_RANGE_SERVICES:
// +1 to +15; the LED has +0).
#pragma once
#include "port/trace_modules.h"

enum CrashDumpTraceModule : unsigned {
    TRACE_MODULE_CRASH_DUMP = TRACE_RANGE_SERVICES + 4,
};
