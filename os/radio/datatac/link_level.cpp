// Level 1 of the DataTAC builds: whole KUP frames between level 3 and a
// radio modem on a host COM port, or, without one, the network simulator
// in the modem's place. Level 2 only receives and traces.
#include "os/radio/datatac/link_level.h"

#include <cstring>

#include "hw/kup_frame.h"
#include "hw/netsim_datatac.h"
#include "hw/radio_com.h"
#include "hw/radio_slots.h"
#include "os/kernel/kernel.h"
#include "os/kernel/level_stubs.h"
#include "os/radio/datatac/protocol_level.h"
#include "os/radio/datatac/radio_manager.h"
#include "os/radio/trace_ids.h"
#include "port/trace.h"

namespace {
// Passes KUP frames between the protocol level and either a COM port modem or the simulator, a
// choice RadioLinkOpen makes once at start. Incoming frames are put in radio slots and only the
// slot number is posted upward, while outgoing ones arrive as a pointer and a length. Both level
// mains then loop for good on their kernel messages.
constexpr uint32_t kTraceModule = TRACE_MODULE_RADIO_LINK;
constexpr int kRingPollTimer = 0;  // level 1's kernel timer: read again later
constexpr uint32_t kRingPollTicks = 50;

struct LinkState {
    bool modem;  // a radio modem on a COM port (else the simulator)
    KupParser parser;
};

LinkState g_link;

// A negative slot means there is no frame to deliver.
void PostFrameIn(int slot) {
    if (slot < 0) return;
    KernelMessage k{};
    k.code = kLinkFrameIn;
    k.data[0] = uintptr_t(slot);
    OsPostKernelMessage(kRadioProtocolLevel, &k);
}

size_t ReadRing(uint8_t* to, size_t room, void*) { return RadioPortRead(to, room); }

void WriteFrame(const KernelMessage& k) {
    auto* frame = reinterpret_cast<const uint8_t*>(k.data[2]);
    size_t length = k.data[0];
    // The length is tested before the magic bytes are read. A frame that fails is traced and
    // dropped.
    if (!frame || length < kKupOverheadBytes || memcmp(frame, kKupMagic, 3) != 0) {
        TRACE1(length);
        return;
    }
    int ok = RadioPortWrite(frame, length);
    TRACE2(frame[3], ok);
}

}  // namespace

// This clears the modem flag too, so it must come before the port is opened.
void RadioLinkReset() {
    g_link = LinkState{};
    KupParserReset(&g_link.parser);
    RadioSlotsReset();
}

bool RadioLinkUsesModem() { return g_link.modem; }

void RadioLinkBytesArrived() {
    int slot = RadioSlotCurrentIndex();
    if (RadioSlotBusy(slot)) {
        // The slot is still in use, so the bytes wait in the ring and the same event returns 50
        // ticks later. Cancelling first keeps a single timer pending.
        OsCancelKernelTimer(kRingPollTimer);
        OsStartKernelTimer(kRingPollTimer, kLinkBytesArrived, g_tick_counter + kRingPollTicks);
        return;
    }
    RadioPortWakeTaken();
    // The parser's state lives in g_link between calls, so a frame may arrive in pieces; 0 means
    // none is complete yet.
    uint8_t type = KupParserRun(&g_link.parser, RadioSlotFrame(slot), kRadioSlotFrameBytes, ReadRing, nullptr);
    if (!type) return;
    PostFrameIn(RadioSlotClaim());
    // A second frame may already be held, or wait in the ring: look again.
    if (KupParserPending(&g_link.parser) || RadioPortAvailable()) OsPostKernelEvent(kRadioLinkLevel, kLinkBytesArrived);
}

void RadioLinkModemHandle(const KernelMessage& k) {
    switch (k.code) {
        case kLinkFrameOut:
            WriteFrame(k);
            break;
        case kLinkBytesArrived:
            RadioLinkBytesArrived();
            break;
        case kLinkLinesChanged:
            break;
        default:
            TRACE1(k.code);
            break;
    }
}

void RadioLinkSimulatorHandle(const KernelMessage& k) {
    switch (k.code) {
        case kLinkFrameOut:
            // The simulator's answer takes the same route upward as a frame from a modem.
            PostFrameIn(DatatacSimOnFrame(reinterpret_cast<const uint8_t*>(k.data[2]), k.data[0]));
            break;
        case kLinkOutOfCoverage:
        case kLinkInCoverage:
        case kLinkSuccessMode:
            PostFrameIn(DatatacSimOnPanel(k.code, intptr_t(k.data[0])));
            break;
        default:
            TRACE1(k.code);
            break;
    }
}

bool RadioLinkOpen() {
    RadioLinkReset();
    int port = DatatacRadioComPort();
    if (port >= 0) {
        // Set before opening, so that the first bytes already wake this level.
        RadioPortSetWakeLevel(kRadioLinkLevel);
        if (RadioPortOpen(port)) {
            RadioPortSetLines(true);
            g_link.modem = true;
        }
    }
    // False both when no port is configured and when it fails to open; the simulator takes over in
    // either case.
    return g_link.modem;
}

void RadioLinkLevelMain() {
    bool modem = RadioLinkOpen();
    if (!modem) DatatacSimStart();
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        if (modem) RadioLinkModemHandle(k);
        else RadioLinkSimulatorHandle(k);
    }
}

void RadioProtocolLevelMain() {
    // The flag is read once, so the link level must have opened its port before this level starts.
    RadioProtocolStart(g_link.modem);
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        RadioProtocolHandle(k);
    }
}
