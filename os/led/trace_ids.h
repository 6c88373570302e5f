// Trace module ids of the LED (from TRACE_RANGE_SERVICES).
#pragma once
#include "port/trace_modules.h"

enum LedTraceModule : unsigned {
    TRACE_MODULE_LED = TRACE_RANGE_SERVICES + 0x00,
};
