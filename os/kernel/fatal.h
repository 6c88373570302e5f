// Fatal errors of the device OS. A fatal error never returns to its caller
// on the device: the failing context hands its text and saved registers to
// kernel level 0, which shows the device error screen. Unit tests may
// install a hook that records the error and returns, so code after a fatal
// call must leave the OS consistent.
#pragma once
#include <cstdint>

#include "port/registers.h"

extern "C" {
// Fatal error with a built-in text that a language module may replace by its
// text of text_id. Enters through its (unexported) call gate.
void OsFatalError(const char* text, int text_id, uint16_t device_error);
// Fatal error with its text as given.
void OsFatalErrorWithCode(const char* text, uint16_t device_error);
}

// The failure of OroCatastrophicFailure: the text as given, the device
// error number left as it stands (100 unless an OS error set another). The
// registers are those of the failing context (nullptr: the caller's own).
void OsCatastrophicFailure(const char* text, RegisterBlock* registers = nullptr);
// The device error number the error screen shows.
uint16_t OsDeviceErrorNumber();
void OsSetDeviceErrorNumber(uint16_t number);
// Whether a fatal error is being handled (the error screen is up).
bool OsFatalInProgress();
// Back to the state of a fresh boot (number 100, nothing in progress).
void OsFatalReset();
// Lets faults of the device thread reach the error screen (port/device_fault.h).
void OsFaultHandlingInit();

struct FatalErrorRecord {
    const char* text;
    int text_id;  // -1 for OsFatalErrorWithCode
    uint16_t device_error;
};

// Test hook: called instead of halting the device; it may return.
using OsFatalHook = void (*)(const FatalErrorRecord& error);
void OsSetFatalHook(OsFatalHook hook);
// The last fatal error raised (text nullptr when none since the last clear).
FatalErrorRecord OsLastFatalError();
void OsClearLastFatalError();

// The kernel messages of level 0: debugger input waiting; a fatal error
// (word 1 the text, word 2 the register block, word 3 the failing level |
// task << 16); a halt request (word 0 kind << 16 | level, word 1 the text,
// word 2 the register block, word 3 the task).
constexpr uint16_t kKmDebugInput = 0x5010;
constexpr uint16_t kKmFatalError = 0x5011;
constexpr uint16_t kKmHaltRequest = 0x5012;
