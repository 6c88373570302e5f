// Trace module ids of the device status screens (from TRACE_RANGE_SERVICES; the device's own
// services take 0x20 and up).
#pragma once
#include "port/trace_modules.h"

enum StatusScreensTraceModule : unsigned {
    TRACE_MODULE_STATUS_SCREENS = TRACE_RANGE_SERVICES + 0x25,
};
