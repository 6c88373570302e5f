/*
 * Writes and finds frames in a byte stream, with numbers stored high byte first. A frame is the
 * magic, a type byte, a 16-bit payload length, the payload, two zero bytes and the trailer.
 * KupParser carries the unread bytes between calls, so a frame may arrive in pieces, and a found
 * frame stays at the front of the area until the next run drops it.
 */
#include "hw/kup_frame.h"

#include <cstring>

uint16_t RadioSwap16(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }

uint32_t RadioSwap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t KupGet16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t KupGet32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void KupPut16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

void KupPut32(uint8_t* p, uint32_t value) {
    KupPut16(p, uint16_t(value >> 16));
    KupPut16(p + 2, uint16_t(value));
}

// The payload must already lie at frame + 6; only the bytes around it are written here.
size_t KupBuildFrame(uint8_t* frame, uint8_t type, size_t n) {
    memcpy(frame, kKupMagic, 3);
    frame[3] = type;
    KupPut16(frame + 4, uint16_t(n));
    KupPut16(frame + 6 + n, 0);
    memcpy(frame + 8 + n, kKupTrailer, 3);
    return n + kKupOverheadBytes;
}

// Reads exactly four characters, digits or capitals: 'A' is 0x41, less 0x37 gives 10.
uint16_t RadioHexValue(const char* text) {
    uint16_t v = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        v = uint16_t(v * 16 + (c > '9' ? c - 0x37 : c - 0x30));
    }
    return v;
}

void KupParserReset(KupParser* parser) { *parser = KupParser{nullptr, 0, 0}; }

namespace {
// Offset of the first magic in bytes, or -1.
long FindMagic(const uint8_t* bytes, size_t held) {
    for (size_t i = 0; i + 3 <= held; ++i)
        if (bytes[i] == kKupMagic[0] && bytes[i + 1] == kKupMagic[1] && bytes[i + 2] == kKupMagic[2]) return long(i);
    return -1;
}
}  // namespace

uint8_t KupParserRun(KupParser* p, uint8_t* area, size_t area_bytes, KupReadFn read, void* context) {
    if (area_bytes > kKupMaxFrame) area_bytes = kKupMaxFrame;
    if (p->bytes_at != area) {
        // The bytes after the last frame move to the front of the new area.
        size_t rest = p->held - p->used;
        // The old area must still be valid at this call, and it may overlap the new one.
        if (rest && p->bytes_at) memmove(area, p->bytes_at + p->used, rest);
        p->held = rest;
        p->used = 0;
        p->bytes_at = area;
    }
    for (;;) {
        if (p->used) {
            memmove(area, area + p->used, p->held - p->used);
            p->held -= p->used;
            p->used = 0;
        }
        if (p->held < area_bytes) p->held += read(area + p->held, area_bytes - p->held, context);
        if (p->held < kKupOverheadBytes) return 0;
        long at = FindMagic(area, p->held);
        if (at != 0) {
            // Without a magic the last two bytes stay, as they may begin one split between reads:
            // of 20 held, 18 go.
            p->used = at > 0 ? size_t(at) : p->held - 2;
            continue;
        }
        size_t length = KupGet16(area + 4);
        if (!(area[3] & kKupTypeBit) || length > kKupMaxPayload) {
            // Only the magic is skipped, so a real frame starting inside the rejected one is still
            // found.
            p->used = 3;
            continue;
        }
        if (p->held < length + kKupOverheadBytes) return 0;
        if (memcmp(area + 8 + length, kKupTrailer, 3) != 0) {
            p->used = 3;
            continue;
        }
        p->used = length + kKupOverheadBytes;
        return area[3];
    }
}
