// Trace module ids of the setup (diag's half of TRACE_RANGE_SERVICES:
// +1 to +15; the LED has +0).
#pragma once
#include "port/trace_modules.h"

enum SetupTraceModule : unsigned {
    TRACE_MODULE_SETUP = TRACE_RANGE_SERVICES + 5,
};
