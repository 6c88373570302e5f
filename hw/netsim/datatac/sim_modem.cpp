// The simulated DataTAC radio modem: answers the protocol level's command
// frames on radio level 1, decides whether a transmission succeeds and
// hands received SDUs to the protocol level through the receive slots.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "hw/kup_frame.h"
#include "hw/netsim/datatac/sim_state.h"
#include "hw/netsim_datatac.h"
#include "hw/radio/datatac/sim_settings.h"
#include "hw/radio_slots.h"
#include "port/clock.h"
#include "port/device_thread.h"

namespace {
constexpr uint8_t kFlagsStart = 0xF8;
constexpr uint8_t kFlagCoverage = 0x80;
constexpr uint8_t kFlagReceiver = 0x20;
constexpr uint8_t kFlagPowerSave = 0x10;
constexpr uint8_t kFlagTransmitter = 0x08;
constexpr uint8_t kSignalStart = 13;  // -100 dBm
constexpr size_t kIdentityBytes = 67;
constexpr size_t kStatusBytes = 12;
constexpr char kNetworkName[8] = {'F', 'I', 'L', 'E', 'S', 'I', 'M', 0};
constexpr int kSlotWaitMs = 1000;
constexpr int kHandledWaitMs = 5000;

// Frame types.
constexpr uint8_t kStatusFrame = 0xA0;
constexpr uint8_t kCurrentNetworkFrame = 0x91;
constexpr uint8_t kNetworkListFrame = 0xD0;
constexpr uint8_t kIdentityFrame = 0xD1;
constexpr uint8_t kType92 = 0x92;

// The modem seen from level 1 (device thread only).
struct SimModem {
    uint8_t flags = kFlagsStart;
    uint8_t signal = kSignalStart;
    uint8_t identity[kIdentityBytes] = {};
    uint8_t network[12] = {};
    uint32_t random = 1;
};

SimModem g_modem;
SimShared* g_shared = new SimShared;  // lives for the process: host threads may outlast a run's end

// Builds a KUP frame in a slot's frame area.
void BuildFrame(uint8_t* frame, uint8_t type, const uint8_t* payload, size_t n) {
    if (n) memmove(KupPayload(frame), payload, n);
    KupBuildFrame(frame, type, n);
}

// An answer of level 1 into the slot at the current index, dropped when
// that slot is busy.
int AnswerHere(uint8_t type, const uint8_t* payload, size_t n) {
    int slot = RadioSlotClaim();
    if (slot < 0) return -1;
    BuildFrame(RadioSlotFrame(slot), type, payload, n);
    return slot;
}

void StatusPayload(uint8_t* p, uint8_t result) {
    memset(p, 0, kStatusBytes);
    p[0] = result;
    p[1] = g_modem.flags;
    p[3] = g_modem.signal;
    KupPut32(p + 6, g_datatac_sim.lli);
    p[10] = 0x12;
}

// The result byte of a status answer: while a transmission is under way
// every status frame says so, so that the protocol level does not end it.
uint8_t CurrentResult() {
    return SimState().last_result.load() == kSimResultInProgress ? kSimResultInProgress : kSimResultNone;
}

int Status(uint8_t result) {
    uint8_t p[kStatusBytes];
    StatusPayload(p, result);
    return AnswerHere(kStatusFrame, p, sizeof p);
}

uint32_t NextRandom() {
    g_modem.random = g_modem.random * 214013u + 2531011u;
    return (g_modem.random >> 16) & 0x7FFF;
}

int Transmit(const uint8_t* payload, size_t n) {
    SimShared& s = SimState();
    if (!s.in_coverage.load()) return Status(kSimResultRefused);
    int mode = s.success_mode.load();
    if (mode == -1) {
        // The user is asked on a host thread; the device thread goes on.
        if (!SimQueueTransmission(payload, n, true)) return Status(kSimResultBusy);
        s.last_result.store(kSimResultInProgress);
        return -1;
    }
    if (mode != 100) {
        uint32_t r = NextRandom() * 100 / 32767;
        if (uint32_t(mode < 0 ? 0 : mode) < r) return Status(kSimResultRefused);
    }
    switch (s.mode.load()) {
        case kExchangeSockets: {
            bool full = false;
            uint8_t result = SimSendDatagram(payload, n, 0, &full);
            if (!full) return Status(result);
            // The peer has not taken what it holds yet: the worker waits for
            // room, off the device thread, and answers when it is sent.
            if (!SimQueueTransmission(payload, n, false)) return Status(kSimResultBusy);
            s.last_result.store(kSimResultInProgress);
            return -1;
        }
        case kExchangeFiles:
            if (!SimQueueTransmission(payload, n, false)) return Status(kSimResultBusy);
            s.last_result.store(kSimResultInProgress);
            return -1;
        default:
            return Status(kSimResultNoExchange);
    }
}

}  // namespace

SimShared& SimState() { return *g_shared; }

void SimNotifyPanel() {
    if (auto notify = SimState().panel_notify.load()) notify();
}

bool SimPostFrameFromThread(uint8_t type, const uint8_t* payload, size_t n) {
    int slot = RadioSlotClaim();
    if (slot < 0) return false;
    BuildFrame(RadioSlotFrame(slot), type, payload, n);
    DeviceEvent e{};
    e.code = 504;
    e.data[0] = uintptr_t(slot);
    SimPostDeviceEvent(3, &e);
    return true;
}

void SimAnswerFromThread(uint8_t result) {
    SimShared& s = SimState();
    uint8_t p[kStatusBytes];
    StatusPayload(p, result);
    // The answer waits for a free slot: dropped, it would leave the SDU in
    // flight until the poll ends it as failed.
    for (int tries = 0; tries < 10 && !s.stopping.load(); ++tries) {
        int slot = RadioSlotCurrentIndex();
        uint32_t seen = RadioSlotReleaseCount(slot);
        if (SimPostFrameFromThread(kStatusFrame, p, sizeof p)) return;
        RadioSlotWaitRelease(slot, seen, kSlotWaitMs);
    }
    fprintf(stderr, "DataTAC radio simulator: transmit result %u dropped\n", unsigned(result));
}

bool SimHandOverReceived(const uint8_t* payload, size_t n) {
    SimShared& s = SimState();
    if (n < kSimMinPayload || n > kSimMaxPayload) return false;
    for (;;) {
        if (s.stopping.load()) return false;
        int slot = RadioSlotCurrentIndex();
        uint32_t seen = RadioSlotReleaseCount(slot);
        uint32_t acks = s.acks.load();
        if (!SimPostFrameFromThread(s.next_rx_type, payload, n)) {
            // Busy: wait until level 3 frees it, then try again.
            RadioSlotWaitRelease(slot, seen, kSlotWaitMs);
            continue;
        }
        // Level 3 acknowledges an SDU it took before it frees the slot.
        if (!RadioSlotWaitRelease(slot, seen, kHandledWaitMs)) return false;
        if (s.acks.load() == acks) return false;
        s.next_rx_type = s.next_rx_type == 0xB1 ? 0xB3 : 0xB1;
        s.received.fetch_add(1);
        SimNotifyPanel();
        return true;
    }
}

int DatatacRadioComPort() { return g_datatac_sim.com_port; }

void DatatacSimStart() {
    SimShared& s = SimState();
    g_modem = SimModem{};
    g_modem.random = uint32_t(HostNowMs()) | 1;
    KupPut32(g_modem.identity + 8, g_datatac_sim.esn);
    KupPut16(g_modem.identity + 20, 0x22A9);
    g_modem.identity[22] = 0x0C;
    g_modem.identity[23] = 0x02;
    memcpy(g_modem.network, kNetworkName, sizeof kNetworkName);
    s.in_coverage.store(true);
    s.success_mode.store(100);
    s.last_result.store(kSimResultNone);
    s.next_rx_type = 0xB1;
    s.mode.store(SimExchangeStart());
}

void DatatacSimStop() { SimExchangeStop(); }

int DatatacSimOnFrame(const uint8_t* frame, size_t length) {
    if (!frame || length < kKupOverheadBytes) return -1;
    uint8_t type = frame[3];
    size_t n = KupPayloadLength(frame);
    if (n + kKupOverheadBytes > length) return -1;
    const uint8_t* payload = KupPayload(frame);
    uint8_t& f = g_modem.flags;
    switch (type) {
        case 0x79:
            f |= 0xE8;
            break;
        case 0x80:
            f &= 0x50;
            break;
        case 0x81:
            f |= kFlagPowerSave;
            break;
        case 0x82:
            f &= uint8_t(~kFlagPowerSave);
            break;
        case 0x83:
            f &= uint8_t(~kFlagReceiver);
            break;
        case 0x84:
            if (f & kFlagTransmitter) f |= kFlagReceiver;
            break;
        case 0x85:
            return Status(uint8_t(SimState().last_result.load()));
        case 0x86:
            return -1;
        case 0x87:
            SimState().acks.fetch_add(1);
            return -1;
        case 0x88:
            return AnswerHere(kCurrentNetworkFrame, g_modem.network, 8);
        case 0x8A: {
            uint8_t p[13] = {1};
            memcpy(p + 1, g_modem.network, sizeof g_modem.network);
            return AnswerHere(kNetworkListFrame, p, sizeof p);
        }
        case 0x8B:
            f |= kFlagTransmitter;
            break;
        case 0x8C:
            f &= uint8_t(~(kFlagTransmitter | kFlagReceiver));
            break;
        case 0x8D: {
            uint8_t p[6] = {};
            return AnswerHere(kType92, p, sizeof p);
        }
        case 0x8E:
            return AnswerHere(kIdentityFrame, g_modem.identity, sizeof g_modem.identity);
        case 0xB0:
            return Transmit(payload, n);
        default:
            fprintf(stderr, "DataTAC radio simulator: frame type %02X not handled\n", type);
            return -1;
    }
    return Status(CurrentResult());
}

int DatatacSimOnPanel(uint16_t code, intptr_t value) {
    SimShared& s = SimState();
    switch (code) {
        case 501:
            g_modem.signal = 0;
            s.in_coverage.store(false);
            g_modem.flags &= uint8_t(~kFlagCoverage);
            return Status(CurrentResult());
        case 502:
            g_modem.signal = uint8_t(value);
            s.in_coverage.store(true);
            g_modem.flags |= kFlagCoverage;
            return Status(CurrentResult());
        case 503:
            s.success_mode.store(int(value));
            return -1;
        default:
            return -1;
    }
}

uint32_t DatatacSimLli() { return g_datatac_sim.lli; }
const char* DatatacSimDirectory() { return g_datatac_sim.directory.c_str(); }
int DatatacSimSentCount() { return SimState().sent.load(); }
int DatatacSimReceivedCount() { return SimState().received.load(); }
const char* DatatacSimReceiveActivity() { return SimState().receive_activity.load(); }
const char* DatatacSimTransmitActivity() { return SimState().transmit_activity.load(); }
void DatatacSimSetPanelNotify(void (*changed)()) { SimState().panel_notify.store(changed); }
bool DatatacSimPanelAtStart() { return g_datatac_sim.panel_at_start; }
