/*
 * Carries requests from the application side down to the radio task and brings results and status
 * back up to the System task, around one radio-side record that MobitexRadio hands out by
 * reference. The relay level answers parameter requests itself and passes other messages on, while
 * the radio level starts either the modem link or the simulator. A transmit request is checked
 * against its slot, its MPAK is checked before sending, and MobitexReportResult ends it by freeing
 * side.in_flight. Status changes go up through MobitexStatusRefresh, which compares the present
 * status with the copy kept at its previous call. The remaining functions fill information
 * records, look up networks and serve debugging.
 */
#include "os/radio/mobitex/radio_task.h"

#include <cstring>

#include "hw/netsim_mobitex.h"
#include "os/kernel/fatal.h"
#include "os/kernel/kernel.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/radio_links.h"
#include "os/radio/mobitex/rf_profile.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_LEVELS;
constexpr int kMaxSkipIndex = 4;
constexpr size_t kListEntryAt = 13;
constexpr size_t kListEntryBytes = 24;

struct RadioTaskState {
    MobitexRadioSide side;
    // The battery gate as it stood at the last refresh. It belongs with side.last_reported: both
    // are needed to tell whether coverage was usable before.
    bool last_usable = false;
};
RadioTaskState g_radio;

// Copied bytewise because the record offsets are often odd (m + 7, entry 0 at 13), where a direct
// 16- or 32-bit store could be misaligned. The byte order is the host's.
void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// An 8-character name with everything after its end zeroed.
void Name8(const char* in, char out[kNetworkNameBytes]) {
    memset(out, 0, kNetworkNameBytes);
    for (size_t i = 0; i < kNetworkNameBytes && in[i]; ++i) out[i] = in[i];
}

// The parameter reply the relay makes itself, in the slot's bytes.
void LocalParameterReply(MpakSlot* s) {
    uint8_t* m = s->mpak;
    const MobitexRadioSide& r = g_radio.side;
    // Type 1 goes on to the full reply below. Type 2 is cut to the three header bytes with m[2]
    // left as the request had it.
    if (m[1] == 1) {
        TRACE0();
    } else if (m[1] == 2) {
        s->length = 3;
        return;
    }
    // A non-zero first byte gets a three-byte reply with 48 in m[2]; the full reply carries 32
    // there.
    if (m[0] != 0) {
        TRACE1(m[0]);
        m[2] = 48;
        s->length = 3;
        return;
    }
    // The fields run without gaps: 7-10, 11-14, 15, 16, then the three-byte MAN at 17-19, hence
    // the length of 20. Bytes 3-6 keep what the request held.
    Put32(m + 7, 0x12345678u);
    Put32(m + 11, r.identity);
    m[15] = 4;
    m[16] = 30;
    MpakPut24(m + 17, r.own_man);
    s->length = 20;
    m[2] = 32;
}

// Fills a buffer with a fixed pattern chosen by the code, not with radio data. Code 474 repeats
// 0x12, 0x34, 0x56; a code without its own case counts up from code - 470, so 475 gives 5, 6, 7.
void Placeholders(uint16_t code, uint8_t* b, size_t size) {
    memset(b, 0, size);
    switch (code) {
        case 473: {
            static constexpr uint8_t kFirst[5] = {1, 2, 4, 5, 3};
            memcpy(b, kFirst, sizeof kFirst);
            for (size_t i = 5; i < size; ++i) b[i] = uint8_t(i - 5);
            break;
        }
        case 474:
            for (size_t i = 0; i < size; ++i) b[i] = uint8_t(0x12 + 0x22 * (i % 3));
            break;
        case 477:
        case 478: {
            static constexpr uint16_t kWords[6] = {0x1234, 0x4321, 0x5678, 0x8765, 0x9ABC, 0xCBA9};
            // The bound i + 1 < size keeps the two-byte store inside the buffer; with an odd size
            // the last byte stays 0.
            for (size_t i = 0; i + 1 < size; i += 2) Put16(b + i, kWords[(i / 2) % 6]);
            break;
        }
        default:
            for (size_t i = 0; i < size; ++i) b[i] = uint8_t(code - 470 + i);
            break;
    }
}

// The buffer is request and reply at once: bytes 2 and 3 must hold 2 and 1 on entry, otherwise it
// is left untouched.
void NetworkList(uint8_t* b, size_t size) {
    if (!b || size < kNetworkListBytes || b[2] != 2 || b[3] != 1) return;
    const MobitexRadioSide& r = g_radio.side;
    memset(b + kListEntryAt, 0, kNetworkEntries * kListEntryBytes);
    for (int i = 0; i < r.network_count && i < kNetworkEntries; ++i) {
        // Entry 0 starts at byte 13 and entry 1 at 37. Each holds the name at 0, second_id at 8
        // and id at 10, and the rest stays zero from the memset.
        uint8_t* e = b + kListEntryAt + size_t(i) * kListEntryBytes;
        memcpy(e, r.networks[i].name, kNetworkNameBytes);
        Put16(e + 8, r.networks[i].second_id);
        Put16(e + 10, r.networks[i].id);
    }
}

// Writes a 12-byte head (fixed flag, current index, count) and then 12-byte entries of id, name
// and two zero bytes. The walk ends at the first id of 0, so networks behind such a gap are not
// listed.
void Networks(uint8_t* b, size_t size) {
    if (!b || size < kNetworksRecordBytes) return;
    const MobitexRadioSide& r = g_radio.side;
    memset(b, 0, kNetworksRecordBytes);
    int count = 0;
    for (int i = 0; i < r.network_count && i < kNetworkEntries && r.networks[i].id != 0; ++i) {
        uint8_t* e = b + 12 + size_t(i) * 12;
        Put16(e, r.networks[i].id);
        memcpy(e + 2, r.networks[i].name, kNetworkNameBytes);
        ++count;
    }
    Put32(b, r.fixed_networks ? 1 : 0);
    Put32(b + 4, uint32_t(r.current_network));
    Put32(b + 8, uint32_t(count));
}
}  // namespace

MobitexRadioSide& MobitexRadio() { return g_radio.side; }

// Assigns in place, so references already obtained from MobitexRadio stay valid and see the
// initial values.
void MobitexRadioTaskReset() { g_radio = RadioTaskState{}; }

// Packs the status into the four data words of a kernel message. MobitexStatusFromWords must undo
// exactly this layout, so change both together.
void MobitexStatusToWords(const MobitexStatus& s, uintptr_t w[4]) {
    w[0] = s.reason;
    w[1] = uint32_t(s.first_channel) | uint32_t(s.channel) << 16;
    w[2] = uint32_t(s.rssi) | uint32_t(s.base) << 8 | uint32_t(s.area) << 16 | uint32_t(s.spare) << 24;
    w[3] = s.word;
}

MobitexStatus MobitexStatusFromWords(const uintptr_t w[4]) {
    MobitexStatus s{};
    // The words do not carry the report code, so it is set again here.
    s.report = kRepStatus;
    s.reason = uint32_t(w[0]);
    s.first_channel = uint16_t(w[1]);
    s.channel = uint16_t(w[1] >> 16);
    s.rssi = uint8_t(w[2]);
    s.base = uint8_t(w[2] >> 8);
    s.area = uint8_t(w[2] >> 16);
    s.spare = uint8_t(w[2] >> 24);
    s.word = uint32_t(w[3]);
    return s;
}

bool MobitexInCoverage(const MobitexStatus& s) { return (s.word & kStatusCoverage) != 0; }

// The stored byte is signed and offset by 113: 33 gives -80 dBm, and 0xFB (-5) gives -118. Outside
// coverage the result is -256, which no stored byte can produce.
int MobitexRssiDbm(const MobitexStatus& s) { return MobitexInCoverage(s) ? int(int8_t(s.rssi)) - 113 : -256; }

void MobitexTraceLevelMain() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        TRACE1(m.code);
    }
}

// Runs one request through the relay. The message is changed in place when it turns into a
// parameter reply, so the caller must not reuse it as the request.
void MobitexRelayHandle(KernelMessage& m) {
    TRACE1(m.code);
    if (m.code == kReqSkip) {
        int index = int(m.data[1] & 0xFF);
        // Only the stored index is limited to 4; the message goes on to the radio task with its
        // data word unchanged.
        g_radio.side.skip_index = index < kMaxSkipIndex ? index : kMaxSkipIndex;
        OsPostKernelMessage(kRadioLevel, &m);
        return;
    }
    if (m.code == kReqParameter) {
        // The range is tested on the unsigned word before the cast, so a large value cannot turn
        // into a negative or truncated tag.
        MpakSlot* s = m.data[1] < uintptr_t(kMpakSlotCount) ? MobitexSlot(int(m.data[1])) : nullptr;
        if (!s || s->head.state != kSlotParamRequest) {
            TRACE1(uint32_t(m.data[1]));
            return;
        }
        LocalParameterReply(s);
        TRACE2(uint32_t(m.data[1]), s->length);
        m.code = kRepParameterReply;
        OsPostKernelMessage(kSystemLevel, &m);
        return;
    }
    OsPostKernelMessage(kRadioLevel, &m);
}

void MobitexRelayLevelMain() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        MobitexRelayHandle(m);
    }
}

void MobitexRadioTaskMain() {
    // Set to off before the refresh, so this first call records a baseline without sending a
    // status report.
    g_radio.side.task_state = kRadioTaskOff;
    MobitexStatusRefresh();
    RfProfileInit();
    if (MobitexRadioComPort() >= 0) MobitexModemLinkTask();
    else MobitexSimulatorTask();
}

void MobitexReport(uint16_t code, uintptr_t w0, uintptr_t w1, uintptr_t w2, uintptr_t w3) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = w0;
    k.data[1] = w1;
    k.data[2] = w2;
    k.data[3] = w3;
    OsPostKernelMessage(kSystemLevel, &k);
}

// Ends the transmission in flight with the given result code. With nothing in flight it just
// traces, so a second result for the same MPAK is not reported.
void MobitexReportResult(uint16_t code) {
    int slot = g_radio.side.in_flight;
    if (slot < 0) {
        TRACE1(code);
        return;
    }
    // Freed before the report is posted, so the slot is no longer in flight here once the System
    // task learns the result.
    g_radio.side.in_flight = -1;
    MobitexReport(code, 0, uintptr_t(slot), 0, 0);
}

// Sends at most one status report per call, with the strongest reason: usable coverage first, then
// channel, base or area, then signal. A change in other fields alone is not reported.
void MobitexStatusRefresh() {
    MobitexRadioSide& r = g_radio.side;
    r.usable = MobitexBatteryGateOpen();
    if (r.task_state != kRadioTaskOff) {
        MobitexStatus& s = r.status;
        const MobitexStatus& l = r.last_reported;
        // Coverage counts only while the battery gate is open, so closing the gate is reported as
        // a loss of coverage even if the radio still hears the network.
        bool now = MobitexInCoverage(s) && r.usable;
        bool before = MobitexInCoverage(l) && g_radio.last_usable;
        uint32_t reason = 0;
        if (now != before) {
            RfProfileEvent(now ? RfCode("Cg") : RfCode("Cl"));
            reason = kReasonCoverage;
        } else if (s.channel != l.channel || s.base != l.base || s.area != l.area) {
            reason = kReasonCell;
        } else if (s.rssi != l.rssi) {
            reason = kReasonRssi;
        }
        if (reason) {
            s.reason = reason;
            uintptr_t w[4];
            MobitexStatusToWords(s, w);
            MobitexReport(kRepStatus, w[0], w[1], w[2], w[3]);
        }
    }
    // Copied even when the task is off or nothing was reported, so changes made while off are not
    // reported later as new.
    r.last_reported = r.status;
    g_radio.last_usable = r.usable;
}

// Returns 1 when the MPAK in flight may be sent. On failure the check's result doubles as the
// report code, and the transmission is already ended when 0 is returned.
int MobitexPreSendCheck() {
    MpakSlot* s = MobitexSlot(g_radio.side.in_flight);
    if (!s) return 0;
    MpakCheckReport report = MpakPreSendCheck(s->mpak, s->length, g_radio.side.own_man);
    if (report == kMpakCheckPassed) return 1;
    TRACE2(g_radio.side.in_flight, report);
    MobitexReportResult(report);
    return 0;
}

// Returns the slot's tag, or -1 unless the slot is marked in flight and the application side names
// the same one. It does not set side.in_flight; that is left to the caller.
int MobitexTransmitSlot(const KernelMessage& request) {
    uintptr_t tag = request.data[1];
    MpakSlot* s = tag < uintptr_t(kMpakSlotCount) ? MobitexSlot(int(tag)) : nullptr;
    if (!s || s->head.state != kSlotInFlight || MobitexApi().in_flight != int(tag)) {
        TRACE1(uint32_t(tag));
        return -1;
    }
    if (g_radio.side.in_flight >= 0) TRACE1(g_radio.side.in_flight);
    return int(tag);
}

// Returns the index of the network with the id from the upper half of data word 1, or -1. When
// data word 3 is set the name must match too, which tells apart networks sharing an id.
int MobitexFindNetwork(const KernelMessage& request) {
    const MobitexRadioSide& r = g_radio.side;
    uint16_t id = uint16_t(request.data[1] >> 16);
    char want[kNetworkNameBytes];
    bool named = request.data[3] != 0;
    if (named) {
        char bytes[sizeof(uintptr_t) + 1] = {};
        memcpy(bytes, &request.data[2], sizeof(uintptr_t));
        Name8(bytes, want);
    }
    for (int i = 0; i < r.network_count && i < kNetworkEntries; ++i) {
        if (r.networks[i].id != id) continue;
        if (named) {
            char have[kNetworkNameBytes + 1] = {};
            memcpy(have, r.networks[i].name, kNetworkNameBytes);
            char norm[kNetworkNameBytes];
            // Both names are normalised first, so bytes behind a terminating zero cannot spoil the
            // comparison.
            Name8(have, norm);
            if (memcmp(norm, want, kNetworkNameBytes) != 0) continue;
        }
        return i;
    }
    TRACE1(id);
    return -1;
}

// The argument must have eight readable bytes, all of which are compared. The name is stored even
// when no listed network has it; current_network then keeps its old value.
void MobitexSetNetworkName(const char* name8) {
    MobitexRadioSide& r = g_radio.side;
    memcpy(r.network_name, name8, kNetworkNameBytes);
    r.network_name[kNetworkNameBytes] = '\0';
    for (int i = 0; i < r.network_count && i < kNetworkEntries; ++i) {
        if (memcmp(r.networks[i].name, name8, kNetworkNameBytes) == 0) {
            r.current_network = i;
            return;
        }
    }
    TRACE0();
}

// The buffer size a caller must provide for an information code; 0 means the answer needs no
// buffer.
size_t MobitexInfoBufferSize(uint16_t code) {
    if (code == kInfoNetworkList) return kNetworkListBytes;
    if (code == kInfoNetworks) return kNetworksRecordBytes;
    if (code >= kInfoPlaceholderFirst && code <= kInfoPlaceholderLast) return kPlaceholderBytes;
    return 0;
}

void MobitexRadioInfo(KernelMessage* rec, uint16_t code, uint8_t* buffer, size_t size, char* name) {
    const MobitexRadioSide& r = g_radio.side;
    rec->code = code;
    switch (code) {
        case kInfoStatus: {
            uintptr_t w[4];
            MobitexStatusToWords(r.status, w);
            // Word 0, the reason, is not passed on; the caller's data[0] stays as it was.
            rec->data[1] = w[1];
            rec->data[2] = w[2];
            rec->data[3] = w[3];
            return;
        }
        case kInfoIdentity:
            rec->data[1] = r.own_man & 0xFFFFFF;
            rec->data[2] = r.identity;
            return;
        case kInfoNetwork: {
            const MobitexNetwork* n = r.network_count > 0 && r.current_network >= 0 &&
                                              r.current_network < r.network_count
                                          ? &r.networks[r.current_network]
                                          : nullptr;
            rec->data[1] = n ? uint32_t(n->second_id) | uint32_t(n->id) << 16 : 0;
            if (name) memcpy(name, r.network_name, kNetworkNameBytes);
            return;
        }
        case kInfoSkip:
            // Index in the low half, registration in bit 16: index 3 while registered gives
            // 0x10003.
            rec->data[1] = uint32_t(r.skip_index) | uint32_t((r.status.word & kStatusRegistered) ? 1 : 0) << 16;
            return;
        case kInfoNetworks: Networks(buffer, size); return;
        case kInfoClass17: rec->data[1] = uintptr_t(-1); return;
        case kInfoNetworkList: NetworkList(buffer, size); return;
        default:
            if (code >= kInfoPlaceholderFirst && code <= kInfoPlaceholderLast) {
                if (buffer && size >= kPlaceholderBytes) Placeholders(code, buffer, kPlaceholderBytes);
                return;
            }
            TRACE1(code);
            NetworkList(buffer, size);
            return;
    }
}

void MobitexFatalRadioFailure(uint32_t code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The fatal record keeps the text's address.
    static char text[] = "Radio failure m=?? l=???";
    // The digits are overwritten in place and the "m=" and "l=" marks survive, so a later call
    // finds them again.
    char* m = strstr(text, "m=") + 2;
    m[0] = kHex[(code >> 28) & 0xF];
    m[1] = kHex[(code >> 24) & 0xF];
    char* l = strstr(text, "l=") + 2;
    // Three digits from bits 11-22: 0x12345678 shows as m=12 l=68A, and its error number is 111
    // because the code is divisible by 9.
    l[0] = kHex[(code >> 19) & 0xF];
    l[1] = kHex[(code >> 15) & 0xF];
    l[2] = kHex[(code >> 11) & 0xF];
    OsFatalErrorWithCode(text, uint16_t(code % 9 + 111));
}

// Channels are 12.5 kHz apart from 890 MHz: channel 100 is 891,250,000 Hz. Even channel 65535 fits
// in 32 bits.
uint32_t RadioChannelToHz(uint16_t channel) { return uint32_t(channel) * 12500u + 890000000u; }

void MobitexDebugRadioManager() {
    // Posted straight to the radio task, past the relay level.
    OsPostKernelEvent(kRadioLevel, kReqOn);
    TRACE0();
}

void MobitexDebugRadioProtocol(const char* text, uint32_t number, uint32_t value) {
    uint8_t* r = g_radio.side.test_record;
    if (text && text[0] == 'p') {
        r[0] = 'p';
        r[1] = uint8_t(number);
        r[2] = uint8_t(value);
        // Capped at the room behind the three head bytes; a text that fills it is stored without a
        // terminating zero.
        size_t n = strnlen(text + 1, sizeof g_radio.side.test_record - 3);
        memset(r + 3, 0, sizeof g_radio.side.test_record - 3);
        memcpy(r + 3, text + 1, n);
        TRACE_BYTES(r, sizeof g_radio.side.test_record);
        return;
    }
    if (text) TRACE_TEXT(text);
    TRACE2(number, value);
}
