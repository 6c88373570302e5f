// The frames of the Mobitex radio modem link as bytes: the reader that
// finds complete frames in what the COM link received, the writer's frame
// with its wake-up preamble, and the payloads the device takes from the
// modem, each checked for its length before it is read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "os/radio/mobitex/radio_task.h"

constexpr size_t kModemMaxPayload = 560;
constexpr size_t kModemBufferBytes = 571;  // one largest frame
constexpr size_t kModemPreambleBytes = 4;  // FF FF FF FE
constexpr size_t kModemFrameBytes = kModemPreambleBytes + kModemBufferBytes;
// The payloads the modem sends.
constexpr size_t kModemStatusBytes = 11;  // through the modem level
constexpr size_t kModemIdentityBytes = 16;
constexpr size_t kModemNetworkBytes = 8;
constexpr size_t kModemListEntryBytes = 12;

struct ModemFrameReader {
    uint8_t buffer[kModemBufferBytes];
    size_t fill;
    size_t consumed;
};

// Reads up to room bytes into to (the COM link's receive ring).
using ModemReadFn = size_t (*)(uint8_t* to, size_t room, void* context);

// The next complete frame: its type, with the payload and its length valid
// until the next call; 0 when more bytes are needed. With skip_wakeup (the
// modem level is 3 or more) up to four leading FF bytes are skipped; bytes
// before the magic, a type without bit 7, a length above 560 and a wrong
// trailer are skipped.
uint8_t ModemReadFrame(ModemFrameReader* reader, bool skip_wakeup, ModemReadFn read, void* context,
                       const uint8_t** payload, size_t* length);

// The frame for a payload of n bytes (at most 560) into out
// (kModemFrameBytes), with the preamble when asked: its length, 0 when the
// payload is too long.
size_t ModemBuildFrame(uint8_t* out, uint8_t type, const uint8_t* payload, size_t n, bool preamble);

// A status frame (0xA0) into the status record; its first 12 bytes kept in
// last, the modem level in *level. False when the payload is too short.
bool ModemTakeStatus(const uint8_t* p, size_t n, MobitexStatus* status, uint8_t last[12], uint8_t* level);
// The identity frame (0xD1); *flag_zero when its flag byte asks for 0x76.
bool ModemTakeIdentity(const uint8_t* p, size_t n, MobitexRadioSide* radio, bool* flag_zero);
// The network list (0xD0): at most ten entries, no more than the payload holds.
bool ModemTakeNetworkList(const uint8_t* p, size_t n, MobitexRadioSide* radio);
// The report of a transmit result byte of a status frame.
uint16_t ModemResultReport(uint8_t result);
