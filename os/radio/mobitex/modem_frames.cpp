/*
 * Turns the byte stream of the modem link into checked frames and back. The reader collects bytes
 * in its own buffer, resynchronises on the magic and hands out a pointer into that buffer; the
 * take functions then copy a payload into the radio's records. Each of them tests the length
 * before it changes a record and returns false for a payload that is too short. The reader keeps
 * its state in the caller's ModemFrameReader, so a frame may arrive over several calls.
 */
#include "os/radio/mobitex/modem_frames.h"

#include <cstring>

#include "hw/kup_frame.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_MODEM_FRAMES;
constexpr uint8_t kPreamble[kModemPreambleBytes] = {0xFF, 0xFF, 0xFF, 0xFE};
constexpr uint8_t kWakeByte = 0xFF;
constexpr size_t kMaxWakeBytes = 4;

// Multi-byte values on the link have the high byte first, so they are put together by shifts and
// not copied.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

// Each pass drops what was used, reads more and looks at the front of the buffer. Each restart has
// marked bytes as consumed, so the loop comes to an end.
uint8_t ModemReadFrame(ModemFrameReader* m, bool skip_wakeup, ModemReadFn read, void* context, const uint8_t** payload,
                       size_t* length) {
    for (;;) {
        // The last frame is removed only now, since the caller could use its payload until this
        // call.
        if (m->consumed) {
            memmove(m->buffer, m->buffer + m->consumed, m->fill - m->consumed);
            m->fill -= m->consumed;
            m->consumed = 0;
        }
        if (m->fill < sizeof m->buffer) m->fill += read(m->buffer + m->fill, sizeof m->buffer - m->fill, context);
        if (m->fill < kKupOverheadBytes) return 0;
        size_t at = 0;
        // The limit keeps a longer run of FF from passing unnoticed: bytes beyond the fourth are
        // skipped as well, but traced.
        if (skip_wakeup)
            while (at < kMaxWakeBytes && at < m->fill && m->buffer[at] == kWakeByte) ++at;
        size_t magic = at;
        while (magic + 3 <= m->fill && memcmp(m->buffer + magic, kKupMagic, 3) != 0) ++magic;
        if (magic + 3 > m->fill) {
            // Keep what may be the start of a magic.
            size_t keep = m->fill - at < 2 ? m->fill - at : 2;
            if (m->fill - keep > at) TRACE1(uint32_t(m->fill - keep - at));
            m->consumed = m->fill - keep;
            if (m->consumed == 0) return 0;
            continue;
        }
        if (magic > at) TRACE1(uint32_t(magic - at));
        // Moves the magic to the front first, so the fixed offsets below hold and the largest
        // frame has room.
        if (magic > 0) {
            m->consumed = magic;
            continue;
        }
        const uint8_t type = m->buffer[3];
        const size_t n = KupGet16(m->buffer + 4);
        if (!(type & kKupTypeBit) || n > kModemMaxPayload) {
            TRACE2(type, uint32_t(n));
            // Drops just the magic, so a real frame that starts inside the rejected bytes is still
            // found.
            m->consumed = 3;
            continue;
        }
        if (m->fill < n + kKupOverheadBytes) return 0;
        if (memcmp(m->buffer + 8 + n, kKupTrailer, 3) != 0) {
            TRACE1(type);
            m->consumed = 3;
            continue;
        }
        m->consumed = n + kKupOverheadBytes;
        *payload = m->buffer + kKupHeaderBytes;
        *length = n;
        return type;
    }
}

size_t ModemBuildFrame(uint8_t* out, uint8_t type, const uint8_t* payload, size_t n, bool preamble) {
    if (n > kModemMaxPayload) return 0;
    uint8_t* frame = out + (preamble ? kModemPreambleBytes : 0);
    if (preamble) memcpy(out, kPreamble, kModemPreambleBytes);
    // The payload goes in first because KupBuildFrame is given only the frame and the length.
    if (n) memcpy(frame + kKupHeaderBytes, payload, n);
    return KupBuildFrame(frame, type, n) + (preamble ? kModemPreambleBytes : 0);
}

bool ModemTakeStatus(const uint8_t* p, size_t n, MobitexStatus* s, uint8_t last[12], uint8_t* level) {
    if (n < kModemStatusBytes) {
        TRACE1(uint32_t(n));
        return false;
    }
    // The shortest valid payload has 11 bytes; the twelfth kept byte is then 0.
    memset(last, 0, 12);
    memcpy(last, p, n < 12 ? n : 12);
    s->rssi = p[3];
    s->spare = 0;
    // Bits 0-9 cleared; 2 and 4 from the flags; 6, 10 and 11 set.
    uint32_t w = s->word & ~0x3FFu;
    if (p[1] & 0x10) w |= kStatusRegistered;
    if (p[1] & 0x80) w |= kStatusCoverage;
    s->word = w | kStatusAlive | kStatusFromModem | kStatusGroupList;
    *level = p[10];
    return true;
}

bool ModemTakeIdentity(const uint8_t* p, size_t n, MobitexRadioSide* r, bool* flag_zero) {
    if (n < kModemIdentityBytes) {
        TRACE1(uint32_t(n));
        return false;
    }
    r->identity_byte3 = p[3];
    r->identity = Get32(p + 4);
    r->status.first_channel = KupGet16(p + 8);
    r->status.channel = KupGet16(p + 10);
    r->status.base = p[12];
    r->status.area = p[13];
    // Only 1, 2, 4 and 8 match, giving 0 to 3; another value leaves the old index.
    for (int i = 0; i < 4; ++i)
        if (p[14] == 1 << i) r->skip_index = i;
    *flag_zero = p[15] == 0;
    return true;
}

bool ModemTakeNetworkList(const uint8_t* p, size_t n, MobitexRadioSide* r) {
    if (n < 1) return false;
    memset(r->networks, 0, sizeof r->networks);
    size_t count = p[0];
    // With n = 25 two entries of 12 bytes fit, so a stated count of 5 is cut to 2.
    size_t fits = (n - 1) / kModemListEntryBytes;
    if (count > fits) {
        TRACE2(uint32_t(count), uint32_t(n));
        count = fits;
    }
    if (count > size_t(kNetworkEntries)) count = kNetworkEntries;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 1 + i * kModemListEntryBytes;
        memcpy(r->networks[i].name, e, kNetworkNameBytes);
        r->networks[i].second_id = KupGet16(e + 8);
        r->networks[i].id = KupGet16(e + 10);
    }
    r->network_count = int(count);
    return true;
}

// Codes not listed, including those below 128, count as a general failure.
uint16_t ModemResultReport(uint8_t result) {
    switch (result) {
        case 128: return 453;
        case 129: return 465;
        case 130: return 464;
        case 131: return kRepModem131;
        case 132: return 459;
        case 133: return 460;
        case 134: return 461;
        case 135: return 462;
        case 136: return 464;
        case 137: return 463;
        case 144: return kRepNoCoverage;
        case 145: return 457;
        case 146: return 452;
        default: return kRepFailedOther;
    }
}
