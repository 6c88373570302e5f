// The device error screen at kernel level 0: what a fatal error or a halt
// shows, and the keys it takes (R or the trackwheel resets, D writes the
// crash dump, typing INFO or DBUG shows more detail).
#pragma once
#include <cstddef>
#include <cstdint>

#include "oro_types.h"
#include "port/registers.h"

// Level 0's handling of kernel message 0x5011 (a fatal error: word 1 the
// text, word 2 the register block, word 3 level | task << 16) and 0x5012
// (a halt: word 0 kind << 16 | level, word 1 the text, word 2 the register
// block, word 3 the task). Only a debugger halt (kinds 1 and 3) returns.
void OsErrorScreenFromMessage(const KernelMessage& message);
// Runs the error screen until the user resets the device.
[[noreturn]] void OsErrorScreenRun(const char* text, RegisterBlock* registers, int level, int task);

// The screens, drawn into the overlay context (for the tests).
void ErrorScreenDrawMain(uint16_t device_error, const char* text);
void ErrorScreenDrawInfo(const char* text, int level, int task);
void ErrorScreenDrawRegisters(const RegisterBlock* registers);
// The main screen's line for a device error number.
void ErrorScreenNumberText(uint16_t device_error, const char* text, char* out, size_t size);

// Keys on the error screen: what one key down does.
enum class ErrorScreenKey { kNone, kReset, kInfo, kRegisters };
struct ErrorScreenKeys {
    uint32_t last_four;  // the last four letters, the newest in the low byte
    bool showing_registers;
};
// Takes a key down (after D has written its dump): the next view to draw.
ErrorScreenKey ErrorScreenTakeKey(ErrorScreenKeys& keys, uint32_t key);
