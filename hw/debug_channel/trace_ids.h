// Trace module id of the debug channel (diag's half of TRACE_RANGE_SERVICES).
#pragma once
#include "port/trace_modules.h"

enum DebugChannelTraceModule : unsigned { TRACE_MODULE_DEBUG_CHANNEL = TRACE_RANGE_SERVICES + 15 };
