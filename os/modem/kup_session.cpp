// The KUP session: its message loop and the handling of every frame type a
// computer sends to a DataTAC radio modem.
#include "os/modem/kup_session.h"

#include <cstring>

#include "hw/kup_frame.h"
#include "oro_power.h"
#include "oro_radio.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
// Serves a computer that speaks KUP on the serial port, with the radio behind it. Run starts the
// session and passes each task message to Handle; on serial data Handle takes frames from the
// framer until none is complete, and HostFrame acts on each by its type. In the other direction
// Received puts SDUs into a ring, SendCurrentSdu sends the oldest and repeats it by timer, and
// Acknowledged frees it and sends the next. KupHandler holds the state these functions share. When
// the session ends, out tells the caller whether NCL follows and with which bytes.
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_KUP_SESSION;

// The repeat still goes on, because SendCurrentSdu sets the timer again with every send.
constexpr uint32_t kOneShot = 0;
constexpr uint32_t kSystemBatteryOk = 0x107;
constexpr int kSignalOffset = 113;
// These bits live from one status frame to the next; SendStatus builds the others anew from the
// radio's answer.
constexpr uint8_t kKeptFlags = 0x46;  // bits 1, 2 and 6
constexpr uint8_t kFlagPoweredOff = 0x02;
constexpr uint8_t kFlagBatteryLow = 0x04;
constexpr uint32_t kSduHeaderBytes = 2;
constexpr uint32_t kIdentityClass = 26;
constexpr uint32_t kIdentityBuffer = 300;
constexpr uint16_t kIdentityPrefix = 19;
constexpr uint32_t kRawRequestKind = 9;

// The message comes back through the session's own loop, where event 1 makes Handle look for
// frames just as serial data does.
void PostOwn(uint32_t event) {
    AppMessage m{kModemDeviceKup, event, 0, {0, 0, 0, 0}};
    OroPostMessage(OroGetCurrentTaskID(), &m);
}

void SendStatus(KupHandler& h) {
    RadioDetailedInfo d;
    RadioGetDetailedInfo(&d);
    uint8_t flags = uint8_t(h.status_flags & kKeptFlags);
    if (d.coverage) flags |= 0x80;
    if (d.receiver_enabled) flags |= 0x20;
    if (d.power_save_mode) flags |= 0x10;
    if (d.transmitter_enabled) flags |= 0x08;
    h.status_flags = flags;
    // Byte 0 is the result, 1 the flags, 2 the battery and 3 the signal, which is 0 without
    // coverage. The status word, the address and 0x13 follow; byte 11 stays 0.
    uint8_t p[12] = {h.reported_result, flags, uint8_t(OroGetBatteryLevel()),
                     uint8_t(d.coverage ? d.signal + kSignalOffset : 0)};
    KupPut16(p + 4, uint16_t(d.status_word));
    KupPut32(p + 6, d.radio_address);
    p[10] = 0x13;
    h.framer.SendFrame(0xA0, p, sizeof p);
}

void Networks(uint8_t* table) {
    // Cleared first, so that whatever the radio does not fill in reads as index 0 and count 0.
    memset(table, 0, RADIO_INFO_NETWORKS_BYTES);
    RadioGetAvailableNetworks(table);
}

// The index is the table's first word. Anything outside 0 to 9 falls back to entry 0, which keeps
// callers inside the ten entries; a negative value is a large unsigned one and falls back too.
uint32_t CurrentNetwork(const uint8_t* table) {
    uint32_t index;
    memcpy(&index, table, 4);
    return index < 10 ? index : 0;
}

void SendCurrentNetwork(KupHandler& h) {
    uint8_t table[RADIO_INFO_NETWORKS_BYTES];
    Networks(table);
    // Entries start at byte 12 and take 16 bytes each: index 2 lies at 12 + 32 = 44. Its first
    // eight bytes are the payload.
    h.framer.SendFrame(0x91, table + 12 + 16 * CurrentNetwork(table), 8);
}

void SendNetworkTable(KupHandler& h) {
    uint8_t table[RADIO_INFO_NETWORKS_BYTES];
    Networks(table);
    int32_t count;
    memcpy(&count, table + 8, 4);
    // Both limits protect the loop below: p has room for ten entries of 12 bytes after the count
    // byte.
    if (count < 0) count = 0;
    if (count > 10) count = 10;
    uint8_t p[1 + 10 * 12] = {uint8_t(count)};
    for (int i = 0; i < count; ++i) {
        const uint8_t* entry = table + 12 + 16 * i;
        uint8_t* out = p + 1 + 12 * i;
        memcpy(out, entry, 8);
        // Bytes 8, 9, 13 and 15 of an entry are left out, which shrinks it from 16 to 12 bytes;
        // two networks make a payload of 25.
        memcpy(out + 8, entry + 10, 3);
        out[11] = entry[14];
    }
    h.framer.SendFrame(0xD0, p, 1 + 12 * uint32_t(count));
}

// A frame with the radio information of a class, after prefix bytes.
void SendInfo(KupHandler& h, uint8_t type, uint32_t info_class, uint32_t buffer, const uint8_t* prefix,
              uint32_t prefix_length) {
    uint8_t* block = static_cast<uint8_t*>(OroMalloc(prefix_length + buffer));
    if (!block) {
        TRACE1(type);
        return;
    }
    if (prefix_length) memcpy(block, prefix, prefix_length);
    RadioQueryInfoRecord q{info_class, 0, block + prefix_length, buffer};
    RadioSetup(RadioOptQueryInfo, intptr_t(&q));
    // If the query yields nothing, the frame still goes out, with the prefix alone or empty, so
    // the computer gets an answer.
    uint32_t n = q.result > 0 ? uint32_t(q.result) : 0;
    h.framer.SendFrame(type, block, prefix_length + n);
    // Can be freed at once, since SendFrame has copied the payload into its own queue.
    OroFree(block);
}

// Used for the first send and for every repeat: the SDU stays in its slot, and sdu_type stays the
// same, until Acknowledged runs.
void SendCurrentSdu(KupHandler& h) {
    KupSduNode* node = h.slots[h.read];
    if (!node) return;
    h.framer.SendFrame(h.sdu_type, node->block, node->length);
    // SendFrame's result is not needed here: an SDU dropped because the framer's queue was full
    // goes out again when the timer fires.
    h.awaiting = 1;
    OroSetTimer(kKupTimerRepeat, kKupRepeatTicks, kOneShot);
}

void ChangeNetwork(KupHandler& h) {
    uint32_t n = h.framer.Length();
    // Any other length changes nothing, but the computer still gets the current network as its
    // answer.
    if (n == 8 || n == 10) {
        // One byte more than the longest name, all zero, so that a name of 10 characters is still
        // terminated.
        char name[11] = {};
        memcpy(name, h.framer.Payload(), n);
        RadioChangeNetworks(name);
    }
    SendCurrentNetwork(h);
}

void SendSdu(KupHandler& h) {
    uint32_t n = h.framer.Length();
    const uint8_t* p = h.framer.Payload();
    // The length test has to come first, since p[1] exists only from two bytes on.
    if (n < kSduHeaderBytes || n > kKupFramerPayloadLimit || p[1] > n) {
        h.reported_result = kKupResultBadSdu;
    } else if (h.send_result == kKupResultAccepted) {
        // send_result stays as it is, so the SDU under way can still get its own result later.
        h.reported_result = kKupResultBusy;
    } else {
        // With p[0] = 5, bit 0 gives 1 and the next two bits give 2.
        SduHeader header{p[1], 0, uint8_t(p[0] & 1), uint8_t((p[0] >> 1) & 3)};
        int entry = RadioSendSdu(&header, p + kSduHeaderBytes, int(n - kSduHeaderBytes));
        uint8_t result = kKupResultAccepted;  // a sent entry, and the results -5 and -2
        if (entry == RADIO_ERR_NOT_ON)
            result = RadioOnOff(RADIO_POWER_QUERY) == 1 ? kKupResultFailed : kKupResultRadioOff;
        else if (entry == RADIO_ERR_BAD_SDU) result = kKupResultBadSdu;
        else if (entry == RADIO_ERR_NO_BUFFER) result = kKupResultNoBuffer;
        // Here reported_result keeps its old value, so the status below does not show the failure
        // yet; a later 0x86 frame brings it over.
        if (entry == RADIO_ERR_NOT_REGISTERED) {
            h.send_result = kKupResultFailed;
        } else {
            h.send_result = result;
            h.reported_result = result;
        }
    }
    SendStatus(h);
}

// The payload goes to the radio in a copy of its own: the receive buffer
// moves on with the next frame.
void RawRequest(KupHandler& h) {
    uint32_t n = h.framer.Length();
    // The first word is rewritten below, so at least two bytes must be there.
    if (n < 2) {
        TRACE1(n);
        return;
    }
    uint8_t* copy = static_cast<uint8_t*>(OroMalloc(n));
    if (!copy) {
        TRACE1(n);
        return;
    }
    memcpy(copy, h.framer.Payload(), n);
    uint16_t first = KupGet16(copy);  // the first word in the device's byte order
    memcpy(copy, &first, 2);
    // The radio was given the address of the previous copy, so that copy is kept until the next
    // request or the end of the session.
    if (h.raw_request) OroFree(h.raw_request);
    h.raw_request = copy;
    RadioRawRequest request{kRawRequestKind, uint32_t(uintptr_t(copy)), n};
    RadioSetup(RadioOptRawRequest, intptr_t(&request));
}

void Acknowledged(KupHandler& h) {
    OroKillTimer(kKupTimerRepeat);
    h.awaiting = 0;
    // An acknowledgement with nothing queued only stops the timer; the type and the read position
    // do not move.
    if (h.count == 0) return;
    KupSduNode* node = h.slots[h.read];
    h.slots[h.read] = nullptr;
    if (node) {
        OroFree(node->block);
        OsHeapDelete(node);
    }
    // The type alternates between B1 and B3 with each acknowledged SDU, which sets a new SDU apart
    // from a repeat of the last one.
    h.sdu_type = h.sdu_type == 0xB1 ? 0xB3 : 0xB1;
    --h.count;
    h.read = (h.read + 1) % kKupQueueSlots;
    if (h.count > 0) SendCurrentSdu(h);
}

void HostFrame(KupHandler& h) {
    uint8_t type = h.framer.Type();
    // After the power-off request, only the status request 0x85 is still answered.
    if (h.powered_off && type != 0x85) return;
    switch (type) {
        case 0x76:
            SerialStandby(h.port, 1);
            h.framer.standby = true;
            break;
        case 0x77:
            SerialStandby(h.port, 0);
            h.framer.standby = false;
            break;
        case 0x78:
            if (RadioCancelSendSdu(-1) > 0) {
                // The comparison needs the old send_result, so it must come before the assignment
                // below.
                if (h.send_result == h.reported_result) h.reported_result = kKupResultCancelled;
                h.send_result = kKupResultCancelled;
            }
            break;
        case 0x79: RadioSetup(RadioOptPower, 1); break;
        case 0x7A: RadioSetup(RadioOptPower, 0); break;
        case 0x80:
            // Set before the status goes out, so that the computer sees it; as a kept flag it also
            // shows in later answers to 0x85.
            h.status_flags |= kFlagPoweredOff;
            SendStatus(h);
            h.powered_off = 1;
            OroRequestPowerOff();
            break;
        case 0x81: {
            // An empty payload or a character outside '0' to '3' counts as '1'.
            uint8_t mode = h.framer.Length() ? h.framer.Payload()[0] : '1';
            if (mode < '0' || mode > '3') mode = '1';
            RadioSetup(RadioOptPowerSave, mode - '0');
            SendStatus(h);
            break;
        }
        case 0x82:
            RadioSetup(RadioOptPowerSave, 0);
            SendStatus(h);
            break;
        case 0x83: RadioSetup(RadioOptMode800, 0); break;
        case 0x84: RadioSetup(RadioOptMode800, 1); break;
        case 0x85: SendStatus(h); break;
        case 0x86:
            // The first 0x86 brings a waiting result into the status; the next one, with both
            // equal, clears them. An accepted SDU still under way is not cleared.
            if (h.send_result != h.reported_result) h.reported_result = h.send_result;
            else if (h.send_result != kKupResultAccepted) h.send_result = h.reported_result = kKupResultNone;
            SendStatus(h);
            break;
        case 0x87: Acknowledged(h); break;
        case 0x88: SendCurrentNetwork(h); break;
        case 0x8A: SendNetworkTable(h); break;
        case 0x8B: RadioSetup(RadioOptMode400, 1); break;
        case 0x8C: RadioSetup(RadioOptMode400, 0); break;
        case 0x8D: SendInfo(h, 0x92, 23, 10, nullptr, 0); break;
        case 0x8E: {
            const uint8_t prefix[2] = {0, uint8_t(kIdentityPrefix)};
            SendInfo(h, 0xD1, kIdentityClass, kIdentityBuffer, prefix, sizeof prefix);
            break;
        }
        case 0x8F: SendInfo(h, 0xD2, 27, 200, nullptr, 0); break;
        case 0x90: ChangeNetwork(h); break;
        case 0xB0: SendSdu(h); break;
        case 0xC0: SendStatus(h); break;
        case 0xE0: RawRequest(h); break;
        default: break;
    }
}

// A received SDU for the computer: its own copy, and the radio's entry
// released at once.
void Received(KupHandler& h, int entry) {
    RadioSduDescription d{};
    d.entry = uint8_t(entry);
    if (RadioSetup(RadioOptDescribeSdu, intptr_t(&d)) != 0) {
        TRACE1(entry);
        return;
    }
    KupSduNode* node = OsHeapNew<KupSduNode>();
    // block stays null if either allocation fails, so the single test below covers both.
    uint8_t* block = node ? static_cast<uint8_t*>(OroMalloc(d.length + kSduHeaderBytes)) : nullptr;
    if (block) {
        block[0] = 0;
        block[1] = d.header;
        if (d.length) memcpy(block + kSduHeaderBytes, d.data, d.length);
        node->length = d.length + kSduHeaderBytes;
        node->block = block;
    }
    // Stands before the exits below, so the radio gets its entry back even when the SDU is lost;
    // d.data is not read after this.
    RadioSetup(RadioOptReleaseSdu, entry);
    if (!block) {
        TRACE2(entry, d.length);
        OsHeapDelete(node);
        return;
    }
    if (h.count == kKupQueueSlots) {
        // Ten SDUs wait for the computer already: this one is dropped.
        TRACE1(entry);
        OroFree(block);
        OsHeapDelete(node);
        return;
    }
    // The first free slot lies behind the waiting ones: with ten slots, read 8 and count 3 give 11
    // % 10 = 1.
    h.slots[(h.read + h.count) % kKupQueueSlots] = node;
    ++h.count;
    // While another SDU awaits its acknowledgement the new one only queues; sending here would
    // repeat the older one early.
    if (!h.awaiting) SendCurrentSdu(h);
}

// A result that the computer has not fetched yet is not overwritten. Suppose a second SDU was
// refused as busy while the first was under way: when the first is sent, the status still says
// busy, one 0x86 then shows sent, and another clears both.
void TransmitResult(KupHandler& h, uint8_t result) {
    if (h.send_result == h.reported_result) h.reported_result = result;
    h.send_result = result;
    SendStatus(h);
}

}  // namespace

// Frees the SDUs that were never acknowledged and the last raw request, after stopping the timer
// that would repeat one.
KupHandler::~KupHandler() {
    OroKillTimer(kKupTimerRepeat);
    for (KupSduNode*& node : slots) {
        if (!node) continue;
        OroFree(node->block);
        OsHeapDelete(node);
        node = nullptr;
    }
    if (raw_request) OroFree(raw_request);
}

KupSession::KupSession(int port) : ModemSession(kModemProtocolKup), handler_(OsHeapNew<KupHandler>(port)) {}

KupSession::~KupSession() { OsHeapDelete(handler_); }

// Takes over in->block in every case: it is freed and set to null on the failure path as well.
// Returns false only when the handler could not be allocated.
bool KupSession::Start(ModemHandOver* out, ModemHandOver* in) {
    *out = ModemHandOver{0, nullptr, 0};
    if (!handler_) {
        TRACE0();
        if (in->block) OroFree(in->block);
        in->block = nullptr;
        return false;
    }
    if (in->block) {
        handler_->framer.TakeOver(in->block, in->length);
        OroFree(in->block);
        in->block = nullptr;
        // These bytes have already left the port, so the session posts itself a message to have
        // them examined.
        PostOwn(1);
    }
    ModemPortState& port = ModemAppliedPortState();
    // With any other code the line keeps the speed and format it has. ModemAppliedPortState
    // records what is set, so it changes together with the port.
    if (in->code == 0) {
        SerialSettings(handler_->port, 9600, 8, SERIAL_PARITY_NONE, 1);
        port.baud_code = 3;
    }
    SerialSetFlowControl(handler_->port, SERIAL_FLOW_NONE);
    port.flow = SERIAL_FLOW_NONE;
    return true;
}

// Returns false to end the session. A case that breaks out of the switch goes on to the frame loop
// below; the others return directly.
bool KupSession::Handle(const AppMessage& m, ModemHandOver* out) {
    KupHandler& h = *handler_;
    switch (m.device) {
        case kModemDeviceKup:
            if (m.event == 1) break;  // receive, below
            return true;
        case DEVICE_SYSTEM:
            if (m.event == SYS_EV_BATTERY_LOW || m.event == kSystemBatteryOk) {
                if (m.event == SYS_EV_BATTERY_LOW) h.status_flags |= kFlagBatteryLow;
                else h.status_flags &= uint8_t(~kFlagBatteryLow);
                SendStatus(h);
            }
            return m.event != SYS_EV_DEVICE_OFF;
        case DEVICE_TIMER:
            if (m.event == uint32_t(kKupTimerRepeat)) SendCurrentSdu(h);
            return true;
        case DEVICE_SERIAL:
            // A dropped DTR line ends the session with out as Start set it, code 0 and no block.
            if (m.event == SERIAL_EV_DTR && m.sub == 0) return false;
            if (m.event == SERIAL_EV_TX_EMPTY) h.framer.OnTransmitEmpty();
            if (m.event == SERIAL_EV_DATA) break;
            return true;
        case DEVICE_RADIO:
            switch (m.event) {
                case RADIO_EV_SDU_RECEIVED: Received(h, int(m.sub)); break;
                case RADIO_EV_SDU_SENT: TransmitResult(h, kKupResultSent); break;
                case RADIO_EV_SDU_FAILED: TransmitResult(h, kKupResultFailed); break;
                case RADIO_EV_OWNER_MODE800:
                case RADIO_EV_OWNER_MODE400:
                case RADIO_EV_OWNER_POWER:
                case RADIO_EV_OWNER_685:
                case RADIO_EV_OWNER_68B: SendStatus(h); break;
                case RADIO_EV_OWNER_NETWORK: SendCurrentNetwork(h); break;
                default: break;
            }
            return true;
        default: return true;
    }
    // One message can stand for several frames, so the loop runs until the framer has no complete
    // one left.
    for (;;) {
        int r = h.framer.NextFrame();
        if (r == int(kModemProtocolNcl)) {
            // What the port does not take now is discarded, so no rest of a KUP frame goes out
            // during the NCL session.
            h.framer.Drain();
            *out = ModemHandOver{kModemProtocolNcl, nullptr, 0};
            // The block now belongs to the caller. It is null with length 0 if the framer could
            // not allocate it.
            h.framer.HandOver(&out->block, &out->length);
            return false;
        }
        if (r != kKupFrameReady) return true;
        HostFrame(h);
    }
}

void KupSession::Run(ModemHandOver* out, ModemHandOver* in) {
    if (!Start(out, in)) return;
    AppMessage m;
    for (;;) {
        OroGetMessage(&m);
        if (!Handle(m, out)) return;
    }
}
