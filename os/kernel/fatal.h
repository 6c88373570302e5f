// Fatal errors of the device OS. A fatal error never returns to its caller on
// the device: level 0 takes over and shows the device error screen. Unit
// tests may install a hook that records the error and returns, so code after
// a fatal call must leave the OS consistent.
#pragma once
#include <cstdint>

extern "C" {
// Fatal error with a built-in text that a language module may replace by its
// text of text_id.
void OsFatalError(const char* text, int text_id, uint16_t device_error);
// Fatal error with its text as given.
void OsFatalErrorWithCode(const char* text, uint16_t device_error);
}

// The failure of OroCatastrophicFailure: the text as given, the device
// error number left as it stands (100 unless an OS error set another).
void OsCatastrophicFailure(const char* text);
// The device error number the error screen shows.
uint16_t OsDeviceErrorNumber();
void OsSetDeviceErrorNumber(uint16_t number);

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
