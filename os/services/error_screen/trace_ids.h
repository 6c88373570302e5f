// Trace module ids of the error screen (diag's half of TRACE_RANGE_SERVICES:
// +1 to +15; the LED has +0).
#pragma once
#include "port/trace_modules.h"

enum ErrorScreenTraceModule : unsigned {
    TRACE_MODULE_ERROR_SCREEN = TRACE_RANGE_SERVICES + 3,
};
