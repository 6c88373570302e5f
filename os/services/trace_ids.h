// Trace module ids of the device's own services: the clock, alerts, power,
// the status screens and the task switcher (the second half of the services'
// range; the diagnostics take the first).
#pragma once
#include "port/trace_modules.h"

enum ServicesTraceModule : unsigned {
    TRACE_MODULE_CLOCK = 0x170,
    TRACE_MODULE_ALERTS = 0x171,
    TRACE_MODULE_POWER = 0x172,
    TRACE_MODULE_BATTERY_EVENTS = 0x173,
    TRACE_MODULE_STATUS_SCREENS = 0x174,
    TRACE_MODULE_TASK_SWITCHER = 0x175,
    TRACE_MODULE_BATTERY = 0x176,
};
