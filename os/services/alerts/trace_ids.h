// Trace module ids of the alert task (from TRACE_RANGE_SERVICES; the device's own
// services take 0x20 and up).
#pragma once
#include "port/trace_modules.h"

enum AlertsTraceModule : unsigned {
    TRACE_MODULE_ALERTS = TRACE_RANGE_SERVICES + 0x21,
};
