// The debugger output of the device OS and the host: standard error.
#pragma once

// Writes a text as it is (the debugger output of the device).
void OsDebugOutput(const char* text);
// printf-style line to the debugger output.
void OsDebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, only when ORO_DEBUG is set in the environment: the kernel's and
// the host's own progress lines.
void OsDebugVerbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool OsDebugVerboseOn();
