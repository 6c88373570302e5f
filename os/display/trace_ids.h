// Trace module ids of the display subsystem (from TRACE_RANGE_DISPLAY).
#pragma once
#include "port/trace_modules.h"

enum DisplayTraceModule : unsigned {
    TRACE_MODULE_LCD_CONTEXTS = TRACE_RANGE_DISPLAY + 0,
    TRACE_MODULE_LCD_REFRESH = TRACE_RANGE_DISPLAY + 1,
    TRACE_MODULE_LCD_RASTER = TRACE_RANGE_DISPLAY + 2,
    TRACE_MODULE_LCD_GRAPHICS = TRACE_RANGE_DISPLAY + 3,
    TRACE_MODULE_LCD_TEXT = TRACE_RANGE_DISPLAY + 4,
    TRACE_MODULE_LCD_FONTS = TRACE_RANGE_DISPLAY + 5,
    TRACE_MODULE_LCD_MESSAGE_BOX = TRACE_RANGE_DISPLAY + 6,
    // display/keypad/trace_ids.h has the key processing's ids (from + 0x18)
};
