// The radio task with the built-in network simulator: the simulated radio's
// status and networks, and the kernel messages between the radio task and
// the simulator's host threads (hw/netsim_mobitex.h).
#include <cstring>

#include "hw/netsim_mobitex.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/radio_links.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/mobitex/rf_profile.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_SIM_TASK;
constexpr uint32_t kSimStatusBits = 0x1 | kStatusRegistered | kStatusCoverage | kStatusAlive | kStatusGroupList;
constexpr uint8_t kSimRssiByte = 30;  // -83 dBm
constexpr uint16_t kSimNetworkId = 0xB433;

struct SimNetwork {
    const char* name;
    uint16_t id;
};
constexpr SimNetwork kSimNetworks[] = {{"RMDUS", 0xB433}, {"CANTEL", 0xC4D7}, {"DUMMY", 0xFFFF}};

struct SimTaskState {
    // The simulator's number of the transmission of the MPAK in flight (0
    // none): a cancelled MPAK's transmission goes on in the simulator, and
    // its outcome must not be taken for the next MPAK's.
    uint32_t transmission = 0;
};
SimTaskState g_sim_task;

MobitexSim* Sim() { return MobitexSimDefault(); }
MobitexRadioSide& R() { return MobitexRadio(); }

// The index is not checked, so it must name a filled table entry. The terminator is added here
// because an eight-character name fills its table field completely.
void SetNetwork(int index) {
    MobitexRadioSide& r = R();
    r.current_network = index;
    memcpy(r.network_name, r.networks[index].name, kNetworkNameBytes);
    r.network_name[kNetworkNameBytes] = '\0';
}

// Moves one MPAK from the simulator into a receive slot and reports it to level 5. Both ways out
// call MobitexSimReceivedHandled, with false when nothing was taken or no slot was free.
void OnReceived() {
    if (R().task_state != kRadioTaskOn) TRACE1(R().task_state);
    uint8_t record[kSimMpakBytes];
    size_t n = MobitexSimTakeReceived(Sim(), record, sizeof record);
    // A slot is asked for only when bytes arrived, so an empty take does not use one up.
    int slot = n ? MobitexTakeReceiveSlot() : -1;
    if (slot < 0) {
        TRACE1(uint32_t(n));
        MobitexSimReceivedHandled(Sim(), false);
        return;
    }
    MpakSlot* s = MobitexSlot(slot);
    // The slot is filled before the report is posted, so its reader finds the MPAK and its length
    // complete.
    memcpy(s->mpak, record, n);
    s->length = uint16_t(n);
    RfProfileEvent(RfCode("Rm"));
    MobitexReport(kRepReceived, 0, uintptr_t(slot), 0, 0);
    g_hooks.OsHoldRadioIndicator(uint32_t(n / 5));
    g_hooks.OsBeginRadioActivity(4);
    MobitexSimReceivedHandled(Sim(), true);
}

void OnTransmit(const KernelMessage& k) {
    int slot = MobitexTransmitSlot(k);
    if (slot < 0) return;
    MobitexRadioSide& r = R();
    // Set before the checks below, because MobitexReportResult names the slot in flight; with none
    // set, a refusal would leave only a trace record and the sender would get no report.
    r.in_flight = slot;
    if (r.task_state == kRadioTaskOff) {
        MobitexReportResult(kRepFailedOther);
        return;
    }
    if (!MobitexPreSendCheck()) return;
    MpakSlot* s = MobitexSlot(slot);
    g_sim_task.transmission = MobitexSimTransmit(Sim(), s->mpak, s->length);
    g_hooks.OsBeginRadioActivity(uint32_t(s->length / 5));
}

// The outcome of a transmission: reported when it is the MPAK in flight's.
void OnOutcome(const KernelMessage& k, uint16_t report, uint16_t event) {
    // An example: MPAK number 7 is cancelled and the next one goes out as number 8. A late outcome
    // for 7 is dropped, either because nothing is in flight or because 7 is not 8.
    if (R().in_flight < 0 || g_sim_task.transmission == 0 || uint32_t(k.data[0]) != g_sim_task.transmission) {
        TRACE2(uint32_t(k.data[0]), g_sim_task.transmission);
        return;
    }
    // Cleared with the first outcome, so a second message with the same number is dropped by the
    // test above.
    g_sim_task.transmission = 0;
    MobitexReportResult(report);
    RfProfileEvent(event);
}
}  // namespace

// Sets the radio record to a registered radio in coverage on the first network. The simulator
// itself is created only when none exists, so a repeated start resets the record but keeps the
// running simulator.
void MobitexSimulatorStart() {
    g_sim_task = SimTaskState{};
    MobitexRadioSide& r = R();
    r.own_man = MobitexSimOwnMan() & 0xFFFFFF;
    r.status.word = kSimStatusBits;
    r.status.rssi = kSimRssiByte;
    r.usable = true;
    r.status.base = 1;
    r.status.area = 2;
    r.status.first_channel = 100;
    r.status.channel = 3220;
    memset(r.networks, 0, sizeof r.networks);
    int i = 0;
    for (const SimNetwork& n : kSimNetworks) {
        // strncpy fills a short name up with zeros and leaves an eight-character one unterminated,
        // the form MobitexNetwork describes.
        strncpy(r.networks[i].name, n.name, kNetworkNameBytes);
        r.networks[i].id = r.networks[i].second_id = n.id;
        ++i;
    }
    r.network_count = i;
    r.fixed_networks = false;
    SetNetwork(0);
    static_assert(kSimNetworks[0].id == kSimNetworkId);
    if (!Sim()) {
        MobitexSimConfig config;
        config.man = MobitexSimOwnMan();
        config.directory = MobitexSimDirectory();
        config.delay_percent = MobitexSimDelayPercent();
        MobitexSimSetDefault(MobitexSimCreate(config));
    }
}

// Handles one message, either an event from the simulator or a request from the relay, and changes
// the task state. Status fields are updated before MobitexStatusRefresh, which compares and
// reports the record as it then stands.
void MobitexSimulatorHandle(const KernelMessage& k) {
    MobitexRadioSide& r = R();
    switch (k.code) {
        // Second half of switching off: kReqOff only moves the task to kRadioTaskTurningOff, and
        // this message completes it.
        case kSimRadioOff:
            MobitexReport(kRepRadioOff, 0, 0, 0, 0);
            r.task_state = kRadioTaskOff;
            break;
        case kSimTransmitDone: OnOutcome(k, kRepSent, RfCode("Tm")); break;
        case kSimReceived: OnReceived(); break;
        case kSimOutOfCoverage:
            r.status.rssi = 0;
            r.status.word &= ~kStatusCoverage;
            MobitexStatusRefresh();
            break;
        case kSimInCoverage:
            r.status.rssi = uint8_t(k.data[0]);
            r.status.word |= kStatusCoverage;
            MobitexStatusRefresh();
            break;
        case kSimTransmitFailed: OnOutcome(k, kRepFailedOther, RfCode("Tf")); break;
        case kReqSkip: break;
        case kReqStop:
        case kReqMayRun: MobitexStatusRefresh(); break;
        case kReqTransmit: OnTransmit(k); break;
        // The transmission number stays as it is. OnOutcome drops the late outcome because no MPAK
        // is in flight, or because the next transmission has replaced the number.
        case kReqCancel:
            // The simulator cannot take back an MPAK it is sending.
            if (r.in_flight >= 0) MobitexReportResult(kRepFailedOther);
            break;
        case kReqTraceOnly: MobitexSimRestartFastPoll(Sim()); break;
        case kReqOn:
            RfProfileEvent(RfCode("On"));
            MobitexReport(kRepRadioOn, 0, 0, 0, 0);
            MobitexStatusRefresh();
            r.task_state = kRadioTaskOn;
            MobitexSimSetRadioState(Sim(), 1);
            MobitexSimSetReceptionStopped(Sim(), false);
            break;
        // Reception is stopped and the transmit side woken, but kRepRadioOff is not sent yet; that
        // waits for kSimRadioOff.
        case kReqOff:
            RfProfileEvent(RfCode("Of"));
            MobitexSimSetRadioState(Sim(), -1);
            MobitexSimSetReceptionStopped(Sim(), true);
            MobitexSimWakeTransmit(Sim());
            r.task_state = kRadioTaskTurningOff;
            break;
        case kReqStopReception: MobitexSimSetReceptionStopped(Sim(), true); break;
        case kReqResumeReception: MobitexSimSetReceptionStopped(Sim(), false); break;
        // An MPAK in flight is reported as failed before the network is looked up, so it is given
        // up even when the requested network is not found. When the radio is on, a successful
        // change is answered with another kRepRadioOn.
        case kReqChangeNetwork: {
            if (r.in_flight >= 0) MobitexReportResult(kRepFailedOther);
            int i = MobitexFindNetwork(k);
            if (i < 0) break;
            SetNetwork(i);
            if (r.task_state == kRadioTaskOn) MobitexReport(kRepRadioOn, 0, 0, 0, 0);
            break;
        }
        case kReqActivity: MobitexStatusRefresh(); break;
        default: TRACE1(k.code); break;
    }
}

void MobitexSimulatorTask() {
    MobitexSimulatorStart();
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        MobitexSimulatorHandle(k);
    }
}
