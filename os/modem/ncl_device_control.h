// The Z7 'Q' device control commands of the NCL session (the LCD, tones,
// the LED, the battery, a remote display of the device's screen with its
// key events) and the answer a command handler gives the parser.
#pragma once
#include <cstdint>

#include "oro_types.h"

struct NclContext;
class NclCommand;

// What a command handler leaves the parser to do.
struct NclAnswer {
    enum Kind : uint8_t { kAnswered, kCommand, kCode, kZ7 } kind;
    uint16_t code;          // kCode: the result code
    uint8_t result, detail; // kZ7: ('Z', '7', result, letter, detail)
    NclCommand* command;    // kCommand: to be queued (nullptr: out of memory)

    static NclAnswer Answered() { return {kAnswered, 0, 0, 0, nullptr}; }
    static NclAnswer Code(uint16_t code) { return {kCode, code, 0, 0, nullptr}; }
    static NclAnswer Z7(uint8_t result, uint8_t detail) { return {kZ7, 0, result, detail, nullptr}; }
    static NclAnswer Queue(NclCommand* command) { return {kCommand, 0, 0, 0, command}; }
};

// The remote display session of Z7 'Q' 'A': the device's screen on a
// display context of the modem service, and the key events it records.
constexpr uint32_t kNclRecordedKeys = 100;
struct NclRemoteDisplay {
    int display_context;
    int previous_foreground;
    uint32_t count;
    uint8_t keys[kNclRecordedKeys * 3];  // u16 event (little-endian), low byte of the sub-message
};

// Z7 'Q' (the whole payload).
NclAnswer NclDeviceControl(NclContext* context, uint16_t tag, const uint8_t* payload, uint32_t length);
// A keypad message while a remote display session is open.
void NclRecordKey(NclContext* context, const AppMessage& message);
// Ends the remote display session, if one is open.
void NclEndRemoteDisplay(NclContext* context);
