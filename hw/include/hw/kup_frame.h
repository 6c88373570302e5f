// The KUP frame of the radio modems: magic 9D AE BF, a type byte, a
// big-endian payload length, the payload, a 16-bit sum and the trailer
// FB EA D9. The radio side writes 0 in the sum field and no receiver checks
// it. Shared by the DataTAC link and protocol levels, the Mobitex modem link
// and the modem service; the network simulator builds its answers with it.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t kKupMagic[3] = {0x9D, 0xAE, 0xBF};
constexpr uint8_t kKupTrailer[3] = {0xFB, 0xEA, 0xD9};
constexpr size_t kKupHeaderBytes = 6;     // magic, type, length
constexpr size_t kKupOverheadBytes = 11;  // header, sum and trailer
constexpr size_t kKupMaxPayload = 2050;   // the most a receiver accepts
constexpr size_t kKupMaxFrame = kKupMaxPayload + kKupOverheadBytes;
constexpr uint8_t kKupTypeBit = 0x80;  // set in every frame type in use

extern "C" {
// Exchange the bytes of a big-endian 16-bit or 32-bit protocol field.
uint16_t RadioSwap16(uint16_t value);
uint32_t RadioSwap32(uint32_t value);
}

uint16_t KupGet16(const uint8_t* p);
uint32_t KupGet32(const uint8_t* p);
void KupPut16(uint8_t* p, uint16_t value);
void KupPut32(uint8_t* p, uint32_t value);

// Writes the magic, the type, the big-endian length, a zero sum and the
// trailer around a payload of n bytes already at frame + 6 (or written
// there later); returns the frame's length, n + 11.
size_t KupBuildFrame(uint8_t* frame, uint8_t type, size_t n);
inline uint8_t* KupPayload(uint8_t* frame) { return frame + kKupHeaderBytes; }
inline const uint8_t* KupPayload(const uint8_t* frame) { return frame + kKupHeaderBytes; }
inline size_t KupPayloadLength(const uint8_t* frame) { return KupGet16(frame + 4); }

// Four characters as a hexadecimal 16-bit value: a character above '9'
// counts c - 0x37, any other c - 0x30 (nothing is validated).
uint16_t RadioHexValue(const char* text);

// The frame parser of a byte stream. It works in the frame areas of the
// receive slots: a complete frame is returned at the start of the area it
// was given, and the bytes that followed it move to the front of the next
// area handed in.
struct KupParser {
    uint8_t* bytes_at;  // the area that holds the bytes
    size_t held;        // bytes held there
    size_t used;        // of those, bytes already consumed
};

// Reads up to room bytes into to; returns the number read.
using KupReadFn = size_t (*)(uint8_t* to, size_t room, void* context);

void KupParserReset(KupParser* parser);
// Runs the parser once on area (area_bytes, at least kKupMaxFrame):
// returns the type of a complete frame now at area[0], or 0 when more
// bytes are needed. Garbage, a type byte without bit 7, a length above
// 2050 and a wrong trailer are skipped.
uint8_t KupParserRun(KupParser* parser, uint8_t* area, size_t area_bytes, KupReadFn read, void* context);
// Bytes held after the last frame returned (the start of the next one).
inline size_t KupParserPending(const KupParser* parser) { return parser->held - parser->used; }
