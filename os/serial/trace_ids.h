// Trace module ids of the serial ports (from TRACE_RANGE_SERIAL).
#pragma once
#include "port/trace_modules.h"

enum SerialTraceModule : unsigned {
    TRACE_MODULE_SERIAL_DRIVER = TRACE_RANGE_SERIAL + 0,
    TRACE_MODULE_SERIAL_API = TRACE_RANGE_SERIAL + 1,
    TRACE_MODULE_SERIAL_LINE_WATCH = TRACE_RANGE_SERIAL + 2,
    TRACE_MODULE_SERIAL_EXPORTS = TRACE_RANGE_SERIAL + 3,
};
