// Trace module ids of the device window and the LCD controller.
#pragma once
#include "os/kernel/trace_modules.h"

enum WindowTraceModule : unsigned {
    TRACE_MODULE_WINDOW_LED = TRACE_RANGE_HOST + 0x20,
};
