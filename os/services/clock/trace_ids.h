// Trace module ids of the clock (from TRACE_RANGE_SERVICES; the device's own
// services take 0x20 and up).
#pragma once
#include "port/trace_modules.h"

enum ClockTraceModule : unsigned {
    TRACE_MODULE_CLOCK = TRACE_RANGE_SERVICES + 0x20,
};
