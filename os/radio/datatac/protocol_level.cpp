// Level 3: the manager's primitives become KUP command frames for the
// modem, the modem's frames become radio events for the manager; the
// start-up requests and the poll; the radio information query.
#include "os/radio/datatac/protocol_level.h"

#include <cstring>

#include "hw/kup_frame.h"
#include "hw/radio_slots.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/level_stubs.h"
#include "os/radio/datatac/radio_manager.h"
#include "os/radio/trace_ids.h"
#include "port/trace.h"

namespace {
// Keeps the modem's last known state in g_p and turns a kernel message into a change of it, a
// frame for level 1 or an event for the manager. RadioProtocolHandle sends link frames to OnFrame,
// timer expiries to OnPoll and primitives to OnPrimitive. Start-up is a ladder: status, identity,
// network list and current network are asked for in turn, and an answer moves g_p.step on only
// when that step was waiting for it. RadioProtocolStart has to run first, since it sets the state
// that the handlers test. The manager reads the stored values back through RadioQueryInfo.
constexpr uint32_t kTraceModule = TRACE_MODULE_RADIO_PROTOCOL;
constexpr int kMaxNetworks = 10;
constexpr int kNetworkNameBytes = 8;
constexpr int kNetworkEntryBytes = 12;  // as the modem sends them
constexpr int kCountersBytes = 20;
constexpr int kMissedPollsDead = 2;
constexpr uint32_t kActivityTicks = 4;

// Minimum payloads for the fields read from each frame type.
constexpr size_t kStatusFrameBytes = 10;
constexpr size_t kIdentityFrameBytes = 58;
constexpr size_t kSduHeaderBytes = 2;

// Status flags of the 0xA0 frame.
constexpr uint8_t kFlagCoverage = 0x80;
constexpr uint8_t kFlagReceiver = 0x20;
constexpr uint8_t kFlagPowerSave = 0x10;
constexpr uint8_t kFlagTransmitter = 0x08;

const char kBanner[] = "ORO DataTAC radio\r\nTarn 2.5.5\r\n";

struct NetworkEntry {
    uint8_t name[kNetworkNameBytes];
    uint8_t three[3];
    uint8_t one;
};

struct ProtocolState {
    int step;
    bool alive;
    int missed_polls;
    bool in_flight;
    uintptr_t in_flight_descriptor;
    // Zero after a reset, which matches neither SDU type, so the first SDU is taken as new.
    uint8_t last_sdu_type;
    bool network_change_pending;
    // From the last status frame.
    uint8_t signal;
    uint32_t lli;
    bool coverage;
    bool power_save;
    bool transmitter;
    bool receiver;
    // From the last identity frame.
    uint32_t esn;
    uint16_t coded[2];
    uint16_t channel_designator;
    uint8_t channel_attribute;
    uint8_t channel_protocol;
    uint8_t bytes24_27[4];
    uint8_t counters[kCountersBytes];
    // The network table.
    uint32_t current_network;
    // -1 until the first list arrives; code that converts it to unsigned has to test the sign
    // first.
    int32_t network_count;
    NetworkEntry networks[kMaxNetworks];
};

ProtocolState g_p;

void PostEvent(uint16_t code, uintptr_t value = 0, uintptr_t pointer = 0) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = value;
    k.data[1] = pointer;
    OsPostKernelMessage(kRadioManagerLevel, &k);
}

// Builds a frame in a buffer of this level and hands it to level 1, which
// runs first and has written it before this returns.
void SendFrame(uint8_t type, const uint8_t* payload = nullptr, size_t n = 0, const uint8_t* more = nullptr,
               size_t more_n = 0) {
    uint8_t frame[kKupMaxFrame];
    // A payload over the limit is dropped without a word to the caller, before it can overrun the
    // buffer.
    if (n + more_n > kKupMaxPayload) return;
    if (n) memcpy(KupPayload(frame), payload, n);
    if (more_n) memcpy(KupPayload(frame) + n, more, more_n);
    size_t length = KupBuildFrame(frame, type, n + more_n);
    KernelMessage k{};
    k.code = kLinkFrameOut;
    k.data[0] = length;
    k.data[2] = reinterpret_cast<uintptr_t>(frame);
    OsPostKernelMessage(kRadioLinkLevel, &k);
}

void RestartPollTimer() {
    OsCancelKernelTimer(kRadioPollTimer);
    OsStartKernelTimer(kRadioPollTimer, kLinkPoll, g_tick_counter + kRadioPollTicks);
}

// Sends the request of the current step without changing the step, so that OnPoll can call it
// again when an answer is lost. Steps 0 and 4 both ask for the status: it starts the ladder and is
// the steady poll afterwards.
void StepRoutine() {
    RestartPollTimer();
    switch (g_p.step) {
        case 1:
            SendFrame(kKupIdentityRequest);
            break;
        case 2:
            SendFrame(kKupNetworkListRequest);
            break;
        case 3:
            SendFrame(kKupNetworkRequest);
            break;
        default:
            SendFrame(kKupStatusRequest);
            break;
    }
}

void EndTransmission(uintptr_t code) {
    g_p.in_flight = false;
    PostEvent(kEvTransmitResult, code, g_p.in_flight_descriptor);
}

// Zero makes the manager report the SDU as sent, anything else as failed. Result 1 does not get
// here: OnStatus keeps the SDU in flight for it.
uintptr_t TransmitCode(uint8_t result) {
    switch (result) {
        case 2:
            return 0;
        case 128:
            return RADIO_TX_NETWORK_128;
        case 144:
            return RADIO_TX_NETWORK_144;
        case 145:
            return RADIO_TX_NETWORK_145;
        default:
            return uintptr_t(intptr_t(RADIO_TX_OTHER));
    }
}

void OnStatus(const uint8_t* p, size_t n) {
    OsCancelKernelTimer(kRadioPollTimer);
    // Too short to read: no field changes and the step stays, so the restarted timer repeats the
    // request.
    if (n < kStatusFrameBytes) {
        TRACE1(n);
        RestartPollTimer();
        return;
    }
    // A first byte of 2 ends the SDU as sent and 128 as failed, while 1 leaves it in flight for a
    // later status frame.
    if (g_p.in_flight && p[0] != 1) EndTransmission(TransmitCode(p[0]));
    g_p.lli = KupGet32(p + 6);
    g_p.signal = p[3];
    g_p.coverage = p[1] & kFlagCoverage;
    g_p.power_save = p[1] & kFlagPowerSave;
    g_p.transmitter = p[1] & kFlagTransmitter;
    g_p.receiver = p[1] & kFlagReceiver;
    // Posted after the fields are stored, since the manager answers by reading them back as a
    // class 1 record.
    PostEvent(kEvStatus);
    if (g_p.step == 0) {
        g_p.step = 1;
        StepRoutine();
    } else {
        // The poll period counts from the last frame, so that a lost answer
        // in the start-up steps is asked for again.
        RestartPollTimer();
    }
}

void OnIdentity(const uint8_t* frame, size_t n) {
    OsCancelKernelTimer(kRadioPollTimer);
    // A shorter identity (the device's own modem service sends two bytes)
    // gives zeros for what it lacks, and the start-up goes on all the same.
    uint8_t p[kIdentityFrameBytes] = {};
    if (n < kIdentityFrameBytes) TRACE1(n);
    // Copying the shorter of the two lengths keeps the read inside the payload: 30 bytes fill
    // everything up to bytes24_27 and leave the counters zero.
    memcpy(p, frame, n < kIdentityFrameBytes ? n : kIdentityFrameBytes);
    g_p.esn = KupGet32(p + 8);
    g_p.coded[0] = RadioHexValue(reinterpret_cast<const char*>(p + 12));
    g_p.coded[1] = RadioHexValue(reinterpret_cast<const char*>(p + 16));
    g_p.channel_designator = KupGet16(p + 20);
    g_p.channel_attribute = p[22];
    g_p.channel_protocol = p[23];
    memcpy(g_p.bytes24_27, p + 24, 4);
    memcpy(g_p.counters, p + 38, kCountersBytes);
    if (g_p.step == 1) {
        g_p.step = 2;
        StepRoutine();
    } else {
        RestartPollTimer();
    }
}

void OnNetworkList(const uint8_t* p, size_t n) {
    OsCancelKernelTimer(kRadioPollTimer);
    if (n < 1) {
        RestartPollTimer();
        return;
    }
    // The table holds ten entries; a count beyond what the frame carries
    // is cut to the entries present.
    int count = p[0];
    // Whole entries only: with n = 40 there is room for (40 - 1) / 12 = 3, so a count byte of 5 is
    // cut to 3.
    int present = int((n - 1) / kNetworkEntryBytes);
    if (count > present || count > kMaxNetworks) TRACE2(count, present);
    if (count > present) count = present;
    if (count > kMaxNetworks) count = kMaxNetworks;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = p + 1 + i * kNetworkEntryBytes;
        memcpy(g_p.networks[i].name, e, kNetworkNameBytes);
        memcpy(g_p.networks[i].three, e + 8, 3);
        g_p.networks[i].one = e[11];
    }
    g_p.network_count = count;
    // Keeps the index inside a shorter list: 4 falls back to 0 when three entries arrive.
    if (g_p.current_network >= uint32_t(count)) g_p.current_network = 0;
    if (g_p.step == 2) {
        g_p.step = 3;
        StepRoutine();
    } else {
        RestartPollTimer();
    }
}

void OnCurrentNetwork(const uint8_t* p, size_t n) {
    OsCancelKernelTimer(kRadioPollTimer);
    // A name that is not in the table leaves the index as it was; if a name occurs twice, the
    // later entry wins.
    if (n >= size_t(kNetworkNameBytes)) {
        for (int i = 0; i < g_p.network_count; ++i)
            if (memcmp(g_p.networks[i].name, p, kNetworkNameBytes) == 0) g_p.current_network = uint32_t(i);
    } else {
        TRACE1(n);
    }
    if (g_p.network_change_pending) {
        g_p.network_change_pending = false;
        PostEvent(kEvNetworkDone, 0);
    }
    // The last step sends nothing at once; the restarted timer brings the first steady status
    // request.
    if (g_p.step == 3) g_p.step = 4;
    RestartPollTimer();
}

void OnSdu(uint8_t type, const uint8_t* p, size_t n) {
    // Acknowledged though dropped, because the modem would otherwise send it again.
    if (n < kSduHeaderBytes) {
        TRACE1(n);
        SendFrame(kKupSduAck);
        return;
    }
    // The two SDU types tell new from repeated: 0xB1 after 0xB1 is a repeat and is only
    // acknowledged, 0xB3 after 0xB1 is new.
    if (type == g_p.last_sdu_type) {
        SendFrame(kKupSduAck);
        return;
    }
    // Without a free entry the frame is not acknowledged, so that the modem
    // sends it again.
    SduDescriptor* d = SduAllocateReceived();
    if (!d) {
        TRACE1(type);
        return;
    }
    // Recorded only once an entry is found; earlier, the repeat that follows a full pool would be
    // taken for a duplicate and lost.
    g_p.last_sdu_type = type;
    g_hooks.OsHoldRadioIndicator(uint32_t(n / 10));
    g_hooks.OsBeginRadioActivity(kActivityTicks);
    g_hooks.OsEndRadioActivity();
    SendFrame(kKupSduAck);
    d->flags = 0;
    d->header = p[1];
    d->length = uint16_t(n - kSduHeaderBytes);
    memcpy(d->data, p + kSduHeaderBytes, n - kSduHeaderBytes);
    // The entry passes to the manager here; it accepts the event only with a value of 1.
    PostEvent(kEvSduReceived, 1, reinterpret_cast<uintptr_t>(d));
}

// Owns the slot from here to the release at the end. The handlers get pointers into it, so
// whatever they keep has to be copied.
void OnFrame(int slot) {
    uint8_t* frame = RadioSlotFrame(slot);
    if (!frame) {
        TRACE1(slot);
        return;
    }
    g_p.alive = true;
    g_p.missed_polls = 0;
    uint8_t type = frame[3];
    size_t n = KupPayloadLength(frame);
    // An impossible length is treated as an empty payload, which sends the handlers down their
    // short-frame paths.
    if (n > kKupMaxPayload) n = 0;
    const uint8_t* p = KupPayload(frame);
    switch (type) {
        case kKupSduInA:
        case kKupSduInB:
            OnSdu(type, p, n);
            break;
        case kKupStatus:
            OnStatus(p, n);
            break;
        case kKupIdentity:
            OnIdentity(p, n);
            break;
        case kKupNetworkList:
            OnNetworkList(p, n);
            break;
        case kKupCurrentNetwork:
            OnCurrentNetwork(p, n);
            break;
        default:
            TRACE1(type);
            break;
    }
    RadioSlotRelease(slot);
}

void OnPrimitive(const KernelMessage& k) {
    switch (k.code) {
        case kPrimSendSdu: {
            auto* d = reinterpret_cast<const SduDescriptor*>(k.data[1]);
            // The result event is posted even when nothing is sent; without it the manager would
            // wait for this SDU and hold back its queue.
            if (!g_p.alive || !d) {
                PostEvent(kEvTransmitResult, RADIO_TX_NO_LINK, k.data[1]);
                return;
            }
            g_p.in_flight = true;
            g_p.in_flight_descriptor = k.data[1];
            uint8_t head[2] = {0x00, d->header};
            SendFrame(kKupSdu, head, 2, d->data, d->length <= kSduMaxLength ? d->length : 0);
            return;
        }
        case kPrimPowerSave:
            // Taken as done at once; the next status frame puts the modem's own value in its
            // place.
            g_p.power_save = k.data[0] != 0;
            SendFrame(k.data[0] ? kKupPowerSaveOn : kKupPowerSaveOff);
            return;
        case kPrimOnOff:
            SendFrame(k.data[0] ? kKupTransmitterOn : kKupTransmitterOff);
            if (k.data[0]) SendFrame(kKupReceiverOn);
            PostEvent(kEvOnOffDone, 0);
            return;
        case kPrimMode400:
            g_p.transmitter = k.data[0] != 0;
            SendFrame(k.data[0] ? kKupTransmitterOn : kKupTransmitterOff);
            PostEvent(kEvMode400Done, 0);
            return;
        case kPrimMode800:
            g_p.receiver = k.data[0] != 0;
            SendFrame(k.data[0] ? kKupReceiverOn : kKupReceiverOff);
            PostEvent(kEvMode800Done, 0);
            return;
        case kPrimNetwork: {
            // The current index is answered without a frame. The sign of the count is tested
            // before the cast, because -1 would turn into a huge number and let every index
            // through.
            uintptr_t index = k.data[0];
            if (index == g_p.current_network) {
                PostEvent(kEvNetworkDone, 0);
            } else if (g_p.network_count < 0 || index >= uintptr_t(g_p.network_count)) {
                // Not an entry of the table: nothing to change to.
                TRACE2(index, g_p.network_count);
                PostEvent(kEvNetworkDone, 1);
            } else {
                // No event yet: OnCurrentNetwork posts it when the modem names its network.
                g_p.network_change_pending = true;
                SendFrame(kKupChangeNetwork, g_p.networks[index].name, kNetworkNameBytes);
            }
            return;
        }
        default:
            return;
    }
}

// OnFrame zeroes the count, so it reaches 2 only after a full period of silence. The requests go
// on with the link dead, and the next frame brings it back to life.
void OnPoll() {
    ++g_p.missed_polls;
    if (g_p.missed_polls >= kMissedPollsDead) {
        g_p.alive = false;
        if (g_p.in_flight) EndTransmission(RADIO_TX_NO_LINK);
    }
    StepRoutine();
}

void Put16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Fills a class record into out (at least its length).
void FillClass(int c, uint8_t* out, int length) {
    // Gaps that a case leaves, such as bytes 11 to 14 of class 1, read as zero.
    memset(out, 0, size_t(length));
    switch (c) {
        case 1: {
            out[0] = g_p.signal;
            out[1] = g_p.bytes24_27[0];
            out[2] = g_p.bytes24_27[1];
            out[3] = g_p.bytes24_27[2];
            out[4] = g_p.bytes24_27[3];
            Put16(out + 5, g_p.channel_designator);
            out[7] = g_p.channel_attribute;
            out[8] = g_p.channel_protocol;
            Put16(out + 9, g_p.coded[1]);
            Put32(out + 15, g_p.power_save ? 1 : 0);
            // Bit 0 is coverage, bits 1 and 2 are set when the transmitter or receiver is off:
            // covered with both on gives 1, no coverage with only the receiver off gives 4.
            Put32(out + 19, (g_p.coverage ? 1u : 0u) | (g_p.transmitter ? 0u : 2u) | (g_p.receiver ? 0u : 4u));
            break;
        }
        case 2:
            Put32(out, g_p.current_network);
            Put32(out + 4, g_p.current_network);
            Put32(out + 8, uint32_t(g_p.network_count));
            for (int i = 0; i < g_p.network_count && i < kMaxNetworks; ++i) {
                // The modem's 12 bytes are spread over 16: name at 0, three at 10, one at 14,
                // zeros between.
                uint8_t* e = out + 12 + 16 * i;
                memcpy(e, g_p.networks[i].name, kNetworkNameBytes);
                memcpy(e + 10, g_p.networks[i].three, 3);
                e[14] = g_p.networks[i].one;
            }
            break;
        case 3:
            Put32(out, g_p.lli);
            Put32(out + 4, g_p.esn);
            memcpy(out + 8, "9876543210", 10);
            break;
        case 4:
            out[0] = g_p.bytes24_27[0];
            out[1] = g_p.bytes24_27[1];
            out[2] = g_p.bytes24_27[2];
            out[3] = g_p.bytes24_27[3];
            out[4] = g_p.signal;
            break;
        case 6: {
            // Eight counters of two bytes and one of four, at offset 10. Each is read low byte
            // first and widened to 32 bits: 0x34 0x12 becomes 0x1234.
            static constexpr int kOffsets[9] = {0, 2, 4, 6, 8, 10, 14, 16, 18};
            for (int i = 0; i < 9; ++i) {
                int size = kOffsets[i] == 10 ? 4 : 2;
                uint32_t v = 0;
                for (int b = 0; b < size; ++b) v |= uint32_t(g_p.counters[kOffsets[i] + b]) << (8 * b);
                Put32(out + 4 * i, v);
            }
            break;
        }
        case 12: {
            static const uint8_t kBases[20] = {0xC2, 0x01, 0x01, 0x6F, 0x00, 0x0A, 0, 0, 0, 0,
                                               0xC2, 0x01, 0x01, 0x6E, 0x00, 0x01, 0, 0, 0, 0};
            memcpy(out, kBases, sizeof kBases);
            Put32(out + 6, 700);
            Put32(out + 16, 350);
            break;
        }
        case 13: {
            static const uint8_t kRoams[22] = {0xC2, 0x01, 0x01, 0x6F, 0x01, 0x01, 0x05, 0, 0, 0, 0,
                                               0xC2, 0x01, 0x01, 0x6E, 0x02, 0x02, 0x0F, 0, 0, 0, 0};
            memcpy(out, kRoams, sizeof kRoams);
            Put32(out + 7, 200);
            Put32(out + 18, 400);
            break;
        }
        case 14:
            Put16(out, 0x22A9);
            out[2] = 0x0C;
            out[3] = 2;
            Put16(out + 4, 0x2183);
            out[6] = 0x0C;
            out[7] = 1;
            break;
        case 18:
        case 19:
            memset(out, 0xFF, 64);
            out[0] = 0x21;
            out[1] = 0x83;
            break;
        case 20:
            KupPut32(out, 0x80000001u);
            KupPut32(out + 4, 0x80000002u);
            KupPut32(out + 8, 0x80000003u);
            break;
        case 21: {
            // The same nine counters stay packed, with the bytes of each turned round: 0x34 0x12
            // goes out as 0x12 0x34.
            static constexpr int kOffsets[9] = {0, 2, 4, 6, 8, 10, 14, 16, 18};
            for (int i = 0; i < 9; ++i) {
                int size = kOffsets[i] == 10 ? 4 : 2;
                for (int b = 0; b < size; ++b) out[kOffsets[i] + b] = g_p.counters[kOffsets[i] + size - 1 - b];
            }
            break;
        }
        case 28:
            memcpy(out, kBanner, sizeof kBanner);
            break;
        // Classes with a length but no case here, such as 5 and 7, come back as zeros.
        default:
            break;
    }
}
}  // namespace

void RadioProtocolReset() {
    g_p = ProtocolState{};
    // Zeroing gives step 0 and a dead link, but a count of 0 would mean an empty list, hence the
    // -1.
    g_p.network_count = -1;
}

int RadioProtocolStep() { return g_p.step; }
bool RadioProtocolModemAlive() { return g_p.alive; }

// With a modem the first status request goes out at once. With the simulator nothing is sent, and
// the ladder starts on the first status frame that comes in.
void RadioProtocolStart(bool modem_on_port) {
    RadioProtocolReset();
    if (modem_on_port) StepRoutine();
}

// The poll code is also the upper bound of the primitive range, so it has to be tested before that
// range.
void RadioProtocolHandle(const KernelMessage& k) {
    if (k.code == kLinkFrameIn) {
        OnFrame(int(k.data[0]));
    } else if (k.code == kLinkPoll) {
        OnPoll();
    } else if (k.code >= kPrimSendSdu && k.code <= kLinkPoll) {
        OnPrimitive(k);
    }
}

// Zero marks a class without data or out of range, and class 17 gives -1; RadioQueryInfo passes
// both on unchanged. The banner's length leaves out its terminator.
int RadioInfoClassLength(int c) {
    static constexpr int kLengths[29] = {0, 23, 172, 24, 5,  33, 36, 16, 40, 12, 8, 44, 20, 22, 8,
                                         0, 0,  -1,  64, 64, 12, 20, 0,  0,  0,  0, 0,  0,  0};
    if (c == 28) return int(sizeof kBanner) - 1;
    if (c < 1 || c > 28) return 0;
    return kLengths[c];
}

int RadioQueryInfo(void* buffer, uint32_t size, int c) {
    int length = RadioInfoClassLength(c);
    if (length <= 0) return length;
    // The banner's buffer holds its terminator too.
    uint32_t needed = uint32_t(length) + (c == 28 ? 1 : 0);
    if (!buffer || size < needed) {
        TRACE2(c, size);
        return 0;
    }
    FillClass(c, static_cast<uint8_t*>(buffer), int(needed));
    return length;
}

void RadioProtocolDebugHook(const char*, uint32_t, uint32_t) {}
