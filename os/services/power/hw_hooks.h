// The hardware hooks that the debug link and the fatal error screen call;
// on the simulator they do nothing or only trace.
#pragma once
#include <cstdint>

// Before the debug link halts the device for the debugger.
void SimHwHookBeforeHalt();
// After each kernel message of the debug link, and in its halt loop.
void SimHwHookDebugPoll();
// At the end of each kernel message of the debug link.
void SimHwHookDebugDone();
void SimHwHookFatal(int32_t value);
void SimHwHookHalt();
