// Trace module ids of power and the battery (from TRACE_RANGE_SERVICES;
// the device's own services take 0x20 and up).
#pragma once
#include "port/trace_modules.h"

enum PowerTraceModule : unsigned {
    TRACE_MODULE_POWER = TRACE_RANGE_SERVICES + 0x22,
    TRACE_MODULE_BATTERY_EVENTS = TRACE_RANGE_SERVICES + 0x23,
    TRACE_MODULE_BATTERY = TRACE_RANGE_SERVICES + 0x24,
    TRACE_MODULE_BATTERY_COMMON = TRACE_RANGE_SERVICES + 0x27,
    TRACE_MODULE_BATTERY_PAGER = TRACE_RANGE_SERVICES + 0x28,
};
