// Trace module ids of the debug link (diag's half of TRACE_RANGE_SERVICES:
// +1 to +15; the LED has +0).
#pragma once
#include "port/trace_modules.h"

enum DebugLinkTraceModule : unsigned {
    TRACE_MODULE_DEBUG_LINK = TRACE_RANGE_SERVICES + 1,
    TRACE_MODULE_DEBUG_COMMANDS = TRACE_RANGE_SERVICES + 2,
};
