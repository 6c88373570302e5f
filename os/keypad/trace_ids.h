// Trace module ids of the key processing, from the display range.
#pragma once
#include "port/trace_modules.h"

enum KeypadTraceModule : unsigned {
    TRACE_MODULE_KEYPAD = TRACE_RANGE_DISPLAY + 0x18,
    TRACE_MODULE_KEY_REGISTRATIONS = TRACE_RANGE_DISPLAY + 0x19,
    TRACE_MODULE_KEYPAD_SERVICES = TRACE_RANGE_DISPLAY + 0x1A,
    TRACE_MODULE_KEYPAD_LCD = TRACE_RANGE_DISPLAY + 0x1B,
};
