// The Mobitex radio modem link: the start-up query sequence, status polls,
// the MPAK in flight, acknowledgements and the "No Radio" fallback, over the
// radio modem's COM link (hw/radio_com.h), which wakes level 3.
#include <cstring>

#include "hw/netsim_mobitex.h"
#include "hw/radio_com.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "hw/kup_frame.h"
#include "os/radio/mobitex/modem_frames.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/radio_links.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/mobitex/rf_profile.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_MODEM;

// Frames written by the device.
enum : uint8_t {
    kFrStatusQuery = 0x85,
    kFrStep1 = 0x8A,
    kFrStep2 = 0x88,
    kFrIdentityQuery = 0x8E,
    kFrAckNetwork = 0x81,
    kFrAckResult = 0x86,
    kFrAckMpak = 0x87,
    kFrTransmit = 0xB0,
    kFrSkip = 0x75,
    kFrIdentityFlag = 0x76,
    kFrChangeNetwork = 0x90,
};
// Frames received.
enum : uint8_t {
    kFrNetwork = 0x91,
    kFrStatus = 0xA0,
    kFrMpakA = 0xB1,
    kFrMpakB = 0xB3,
    kFrNetworkList = 0xD0,
    kFrIdentity = 0xD1,
};
// The first line names the timers and the second the message codes they send. The transmit timer
// has two uses: it paces the start-up steps, and later it limits the wait for a result.
constexpr int kTimerTransmit = 1, kTimerPoll = 5, kTimerActiv = 6;
constexpr uint16_t kEvTimerTransmit = 1, kEvTimerPoll = 5, kEvTimerActiv = 6;
// All times are in ticks of g_tick_counter. With a step repeated every 50 ticks, the deadline of
// 600 leaves room for about twelve tries.
constexpr uint32_t kStartDelay = 25, kStepDelay = 50, kStartDeadline = 600, kDeadlinePerMpak = 100;
constexpr uint32_t kPollSoon = 500, kPollPeriod = 1000, kResultDue = 150, kStatusEventGap = 1000;
constexpr uint16_t kFirstChannelAtStart = 0, kChannelAtStart = 3120;
constexpr int kDeferredMax = 16;
constexpr uint32_t kNoRadioFlags = 0x4080;

// The state of the one modem link, shared by the start-up and the main phase. Requests change the
// fields here and TransmitStep decides from them what to write.
struct ModemLinkState {
    int port = 0;
    // Holds the step number 0 to 3 during the start-up and a kLink value afterwards;
    // MobitexModemMainSetUp makes the switch.
    int state = 0;
    // Taken from the status frames, so it is 0 until the first one arrives. From 3 on, frames get
    // the preamble, leading FF bytes are skipped and the identity is queried.
    uint8_t level = 0;
    // Byte 0 tells MobitexModemMainSetUp whether the modem was busy, and Finish takes the own
    // number from bytes 7 to 9.
    uint8_t last_status[12] = {};
    // MPAK frames come in two types, and the same type twice in a row marks a repeat. -1 matches
    // neither, so the first one is accepted.
    int last_mpak_type = -1;
    int control_waiting = 0;  // 0, 7 "Activ" or 8 "Inact"
    int control_in_flight = 0;
    // The slot of the data MPAK last handed to the modem, -1 none: the
    // modem's result belongs to it, and to no MPAK that came after a cancel.
    int handed = -1;
    bool rx_stopped = false;
    // The modem was already busy when the main phase began, so the next result belongs to nothing
    // this link has handed over.
    bool busy_at_start = false;
    bool alternate = false;
    // Polls written since the last status frame.
    int unanswered_polls = 0;
    uint32_t last_s_tick = 0;
    uint32_t deadline = 0;
    ModemFrameReader reader = {};
    // Requests that came during the start-up, handled once it is over.
    KernelMessage deferred[kDeferredMax] = {};
    int deferred_count = 0;
};
ModemLinkState g_modem;

uint32_t Now() { return g_tick_counter; }
MobitexRadioSide& R() { return MobitexRadio(); }

void Write0(uint8_t type) { MobitexModemWriteFrame(type, nullptr, 0); }

void TakeStatus(const uint8_t* p, size_t n) { ModemTakeStatus(p, n, &R().status, g_modem.last_status, &g_modem.level); }

// Answers with the flag frame only when the payload was long enough and its flag byte was 0.
void TakeIdentity(const uint8_t* p, size_t n) {
    bool flag_zero = false;
    if (ModemTakeIdentity(p, n, &R(), &flag_zero) && flag_zero) Write0(kFrIdentityFlag);
}

// A frame whose payload is shorter than its kind needs is traced and dropped.
bool Enough(uint8_t type, size_t n, size_t need) {
    if (n >= need) return true;
    TRACE2(type, n);
    return false;
}

// Takes a delay and passes the kernel an absolute tick; a delay of 0 is due at once.
void ArmTimer(int id, uint16_t code, uint32_t after) { OsStartKernelTimer(id, code, Now() + after); }

void ReportIfInFlight(uint16_t code) {
    if (R().in_flight >= 0) MobitexReportResult(code);
}

bool InCoverage() { return (R().status.word & kStatusCoverage) != 0; }

// Queries the status and arms itself again, so polling goes on without other traffic. At level 3
// or more, every second poll also asks for the identity.
void Poll() {
    Write0(kFrStatusQuery);
    if (g_modem.level >= 3) {
        g_modem.alternate = !g_modem.alternate;
        if (g_modem.alternate) Write0(kFrIdentityQuery);
    }
    ArmTimer(kTimerPoll, kEvTimerPoll, kPollPeriod);
    // Tested before the count goes up: the first poll after a status finds 0 and is silent, and
    // the second finds 1 and records the "?".
    if (g_modem.unanswered_polls > 0 && R().task_state == kRadioTaskOn) RfProfileEvent(RfCode("?"));
    ++g_modem.unanswered_polls;
}

// The control MPAK in flight is done (sent or refused): a radio that was
// turning off is off now.
void ControlDone() {
    g_modem.control_in_flight = 0;
    if (R().task_state == kRadioTaskTurningOff) {
        MobitexReport(kRepRadioOff, 0, 0, 0, 0);
        // OnFrameMain armed this timer for the same status frame just before, so the cancel has to
        // come after that.
        OsCancelKernelTimer(kTimerPoll);
        R().task_state = kRadioTaskOff;
    }
}

// The modem's result of the data MPAK it was handed: reported when that MPAK
// is still the one in flight (a cancelled one's result is nobody's).
void ReportHandedResult(uint16_t report) {
    // If slot 3 was handed over, then cancelled, and slot 5 is in flight now, the result is
    // dropped. The test for a negative value is needed because both can be -1.
    if (g_modem.handed < 0 || g_modem.handed != R().in_flight) {
        TRACE2(g_modem.handed, R().in_flight);
        return;
    }
    MobitexReportResult(report);
}

// Acts on the first byte of a status: 0 is idle, 1 is busy and anything else is a result, with 2
// meaning sent.
void OnStatusResult(uint8_t result) {
    if (result == 0) {
        if (g_modem.state == kLinkOverdue) TRACE0();
        // After an overdue result the link becomes idle while the MPAK is still in flight, so the
        // next TransmitStep writes it again.
        if (g_modem.state == kLinkResultAcked || g_modem.state == kLinkOverdue) g_modem.state = kLinkIdle;
        // An idle modem while the data MPAK it was handed is no longer in
        // flight (cancelled, which also ends its time-out): nothing is left
        // to wait for.
        if (g_modem.state == kLinkHanded && !g_modem.control_in_flight &&
            (g_modem.handed < 0 || g_modem.handed != R().in_flight)) {
            TRACE1(g_modem.handed);
            g_modem.handed = -1;
            g_modem.state = kLinkIdle;
        }
        return;
    }
    if (result == 1) {
        g_modem.state = kLinkBusy;
        // A busy modem has taken the MPAK, so the wait for a result is no longer limited by time.
        OsCancelKernelTimer(kTimerTransmit);
        return;
    }
    // A transmit result: acknowledged every time, acted on once. A failure
    // is written to the profile even when it ends what the modem was busy
    // with at the start.
    if (g_modem.state != kLinkResultAcked) {
        if (g_modem.busy_at_start) {
            // This first result closes the earlier work and is not reported for any MPAK of ours.
            g_modem.busy_at_start = false;
            if (result != 2) RfProfileEvent(RfCode("Tf"));
        } else if (result == 2) {
            if (g_modem.control_in_flight) {
                RfProfileEvent(RfCode("Ts"));
                ControlDone();
            } else {
                RfProfileEvent(RfCode("Tm"));
                ReportHandedResult(kRepSent);
                // With reception stopped, each data MPAK sent is followed by another "Inact".
                if (g_modem.rx_stopped) g_modem.control_waiting = 8;
            }
            // Something has been sent, so the "Activ" that switching on had planned is no longer
            // needed.
            OsCancelKernelTimer(kTimerActiv);
        } else {
            RfProfileEvent(RfCode("Tf"));
            // A refused control MPAK also counts as done, so turning off completes even when the
            // modem refuses it.
            if (g_modem.control_in_flight) ControlDone();
            else ReportHandedResult(ModemResultReport(result));
        }
        g_modem.handed = -1;
    }
    // Outside the test above, so a result that the modem repeats is acknowledged again without
    // being acted on twice.
    Write0(kFrAckResult);
    g_modem.state = kLinkResultAcked;
}

// Takes a received MPAK into a slot and reports the slot number. A repeat is acknowledged, so that
// the modem stops sending it, but not reported again.
void OnMpakFrame(uint8_t type, const uint8_t* p, size_t n) {
    if (type == g_modem.last_mpak_type) {
        TRACE1(type);
        Write0(kFrAckMpak);
        RfProfileEvent(RfCode("Rd"));
        return;
    }
    g_hooks.OsHoldRadioIndicator(uint32_t(n / 10));
    g_hooks.OsBeginRadioActivity(4);
    if (R().task_state == kRadioTaskOff || n < kMpakBaseHeader) {
        TRACE2(R().task_state, n);
        Write0(kFrAckMpak);
        return;
    }
    int slot = MobitexTakeReceiveSlot();
    if (slot < 0) {
        // Not acknowledged: the modem sends it again.
        TRACE0();
        // last_mpak_type is left as it was, so the frame sent again is not mistaken for a repeat.
        return;
    }
    Write0(kFrAckMpak);
    g_modem.last_mpak_type = type;
    MpakSlot* s = MobitexSlot(slot);
    // p points into the reader's buffer and is good only until the next frame is read. The reader
    // limits n to 560.
    memcpy(s->mpak, p, n);
    s->length = uint16_t(n);
    RfProfileEvent(MpakClass(p) == 0 ? RfCode("Rm") : RfCode("Rs"));
    MobitexReport(kRepReceived, 0, uintptr_t(slot), 0, 0);
}

void OnFrameMain(uint8_t type, const uint8_t* p, size_t n) {
    switch (type) {
        case kFrNetwork:
            if (!Enough(type, n, kModemNetworkBytes)) return;
            MobitexSetNetworkName(reinterpret_cast<const char*>(p));
            if (R().task_state == kRadioTaskOn) MobitexReport(kRepRadioOn, 0, 0, 0, 0);
            else g_modem.control_waiting = 8;
            Write0(kFrAckNetwork);
            return;
        case kFrStatus: {
            if (!Enough(type, n, kModemStatusBytes)) return;
            TakeStatus(p, n);
            MobitexStatusRefresh();
            // Limits the "S" event to one in 1000 ticks. The unsigned difference also holds when
            // the tick counter wraps.
            if (Now() - g_modem.last_s_tick >= kStatusEventGap && InCoverage() && R().usable &&
                R().task_state == kRadioTaskOn) {
                RfProfileEvent(RfCode("S"));
                g_modem.last_s_tick = Now();
            }
            // Puts the next poll 500 ticks after this status, in place of the time set by the last
            // poll. This must stay ahead of OnStatusResult, which may cancel the timer.
            ArmTimer(kTimerPoll, kEvTimerPoll, kPollSoon);
            g_modem.unanswered_polls = 0;
            OnStatusResult(p[0]);
            return;
        }
        case kFrMpakA:
        case kFrMpakB: OnMpakFrame(type, p, n); return;
        case kFrIdentity:
            // Needs no call of Enough, since ModemTakeIdentity tests the length itself.
            TakeIdentity(p, n);
            return;
        default: TRACE1(type); return;
    }
}

// The one place in the main phase that starts a transmission. MobitexModemHandle runs it after
// each message, so a handler only has to set the fields. Without coverage nothing is written and a
// waiting data MPAK is refused; otherwise one MPAK goes out at a time, control before data.
void TransmitStep() {
    MobitexRadioSide& r = R();
    if (!r.usable && r.in_flight >= 0) MobitexReportResult(kRepNoCoverage);
    if (!InCoverage()) {
        if (r.in_flight >= 0) MobitexReportResult(kRepNoCoverage);
        return;
    }
    if (g_modem.state != kLinkIdle) return;
    // A waiting control MPAK moves up only when none is in flight. There is one place for it, so a
    // later request replaces one that has not moved up yet.
    if (g_modem.control_waiting && !g_modem.control_in_flight) {
        g_modem.control_in_flight = g_modem.control_waiting;
        g_modem.control_waiting = 0;
    }
    bool written = false;
    if (g_modem.control_in_flight) {
        // control_in_flight stays set until ControlDone, so a control MPAK whose result is overdue
        // is written again on the next idle status.
        MobitexSendControlMpak(g_modem.control_in_flight);
        g_modem.handed = -1;
        written = true;
    } else if (MpakSlot* s = MobitexSlot(r.in_flight)) {
        MobitexModemWriteFrame(kFrTransmit, s->mpak, s->length);
        g_modem.handed = r.in_flight;
        written = true;
    }
    if (!written) return;
    g_modem.state = kLinkHanded;
    // Without a result or a busy status in 150 ticks, the timer message marks the link overdue and
    // asks for the status.
    ArmTimer(kTimerTransmit, kEvTimerTransmit, kResultDue);
    ArmTimer(kTimerPoll, kEvTimerPoll, kPollSoon);
}

// Keeps a request for later, in order of arrival. Once 16 are held, a further one is only traced.
void Defer(const KernelMessage& m) {
    TRACE1(m.code);
    if (g_modem.deferred_count < kDeferredMax) g_modem.deferred[g_modem.deferred_count++] = m;
}

void ReplayDeferred(void (*handle)(const KernelMessage&)) {
    int n = g_modem.deferred_count;
    // The list is emptied and copied before the first handler runs, so the handlers see it as
    // already taken.
    g_modem.deferred_count = 0;
    KernelMessage copy[kDeferredMax];
    memcpy(copy, g_modem.deferred, sizeof(KernelMessage) * size_t(n));
    for (int i = 0; i < n; ++i) handle(copy[i]);
}

// The frame of the start-up step, or finish (true) in step 3 below level 3.
bool WriteStepFrame() {
    // Indexed by the step: 0 writes 0x85, 1 writes 0x8A and 2 writes 0x88.
    static constexpr uint8_t kStepFrames[3] = {kFrStatusQuery, kFrStep1, kFrStep2};
    if (g_modem.state < 3) {
        Write0(kStepFrames[g_modem.state]);
        return false;
    }
    // Below level 3 there is no identity query, so the start-up ends here without an identity
    // frame.
    if (g_modem.level < 3) return true;
    Write0(kFrIdentityQuery);
    return false;
}

// Moves forward only: a status frame that arrives in step 3 does not take the start-up back to
// step 1.
void StepAtLeast(int step) {
    if (g_modem.state < step) g_modem.state = step;
}

// Common end of the start-up. Stopping the step timer matters because the main phase uses the same
// timer and code for overdue results.
void Finish() {
    OsCancelKernelTimer(kTimerTransmit);
    R().own_man = MpakGet24(g_modem.last_status + 7);
}
}  // namespace

// Also empties the frame reader and the list of deferred requests.
void MobitexModemReset() { g_modem = ModemLinkState{}; }

// A step number until the start-up is over and a kLink value after it, so the caller must know the
// phase.
int MobitexModemLinkState() { return g_modem.state; }
uint8_t MobitexModemLevel() { return g_modem.level; }

namespace {
size_t ReadRing(uint8_t* to, size_t room, void*) { return RadioPortRead(to, room); }
}  // namespace

// The payload lies in the shared reader and is valid until the next call, so it must be used or
// copied before then.
uint8_t MobitexModemReadFrame(const uint8_t** payload, size_t* length) {
    return ModemReadFrame(&g_modem.reader, g_modem.level >= 3, ReadRing, nullptr, payload, length);
}

// Gives 1 when the port took the frame and 0 for a payload that is too long or a refused write.
// TransmitStep does not look at the result: a lost transmission shows up when its result timer
// expires.
int MobitexModemWriteFrame(uint8_t type, const uint8_t* payload, size_t length) {
    if (length > kModemMaxPayload) {
        TRACE2(type, uint32_t(length));
        return 0;
    }
    if (type == kFrTransmit && R().task_state != kRadioTaskOff) g_hooks.OsBeginRadioActivity(uint32_t(length / 8 + 1));
    uint8_t frame[kModemFrameBytes];
    // In step 0 no status has told the level yet, so the preamble is sent in case the modem needs
    // it.
    size_t n = ModemBuildFrame(frame, type, payload, length, g_modem.level >= 3 || g_modem.state == 0);
    if (!RadioPortWrite(frame, n)) {
        TRACE1(type);
        return 0;
    }
    return 1;
}

// Builds a control MPAK from the own number to the network. The kind goes into byte 7: 7 gives
// 0xC7 and 8 gives 0xC8. Kind 7 is sent with four more bytes, all zero.
int MobitexSendControlMpak(int kind) {
    uint8_t m[12] = {};
    MpakPut24(m, R().own_man);
    MpakPut24(m + 3, kNetworkMan);
    m[6] = 0;
    m[7] = uint8_t(0xC0 + kind);
    return MobitexModemWriteFrame(kFrTransmit, m, kind == 7 ? 12 : 8);
}

// Prepares the start-up and returns without waiting; the first frame is written when the timer
// message arrives after 25 ticks. False means that the port did not open, and then no timer is
// armed.
bool MobitexModemStartupBegin(int port) {
    MobitexRadioSide& r = R();
    r.status.first_channel = kFirstChannelAtStart;
    r.status.channel = kChannelAtStart;
    r.status.base = 0;
    r.status.area = 0;
    r.identity = 0;
    g_modem.port = port;
    RadioPortSetWakeLevel(kRadioLevel);
    if (!RadioPortOpen(port)) return false;
    RadioPortSetLines(true);
    g_modem.state = 0;
    ArmTimer(kTimerTransmit, kEvTimerTransmit, kStartDelay);
    g_modem.deadline = Now() + kStartDeadline;
    return true;
}

// Handles one message of the start-up: -1 gives up, 0 goes on, 1 is done. The usual path is the
// status query, status, step 1, network list, step 2, network frame, identity query, identity.
// Each answer raises the step and the timer writes the next frame.
int MobitexModemStartupHandle(const KernelMessage& k) {
    switch (k.code) {
        case kEvTimerTransmit:
            // The signed difference keeps the comparison right when the tick counter wraps.
            if (int32_t(Now() - g_modem.deadline) >= 0) {
                SimPostDeviceNotice(2, g_modem.port);
                return -1;
            }
            if (WriteStepFrame()) {
                Finish();
                return 1;
            }
            // Writes the same step again after 50 ticks unless an answer moves the start-up on
            // sooner.
            ArmTimer(kTimerTransmit, kEvTimerTransmit, kStepDelay);
            return 0;
        case kModemBytesArrived: {
            RadioPortWakeTaken();
            const uint8_t* p;
            size_t n;
            while (uint8_t type = MobitexModemReadFrame(&p, &n)) {
                switch (type) {
                    case kFrNetwork:
                        if (!Enough(type, n, kModemNetworkBytes)) break;
                        OsCancelKernelTimer(kTimerTransmit);
                        MobitexSetNetworkName(reinterpret_cast<const char*>(p));
                        StepAtLeast(3);
                        ArmTimer(kTimerTransmit, kEvTimerTransmit, 0);
                        break;
                    case kFrStatus:
                        if (!Enough(type, n, kModemStatusBytes)) break;
                        StepAtLeast(1);
                        TakeStatus(p, n);
                        // Due at once, so the next step follows without the rest of the 50 ticks;
                        // the frame itself is still written by the timer branch.
                        ArmTimer(kTimerTransmit, kEvTimerTransmit, 0);
                        break;
                    case kFrMpakA:
                    case kFrMpakB:
                        TRACE1(type);
                        Write0(kFrAckMpak);
                        // Each MPAK that comes in between gives the start-up 100 ticks more, so a
                        // modem emptying its store is not taken for a missing one.
                        g_modem.deadline += kDeadlinePerMpak;
                        break;
                    case kFrNetworkList:
                        if (!Enough(type, n, 1)) break;
                        StepAtLeast(2);
                        ModemTakeNetworkList(p, n, &R());
                        ArmTimer(kTimerTransmit, kEvTimerTransmit, 0);
                        break;
                    case kFrIdentity:
                        // Tested here as well because TakeIdentity gives no result, and a short
                        // frame must not end the start-up.
                        if (!Enough(type, n, kModemIdentityBytes)) break;
                        TakeIdentity(p, n);
                        Finish();
                        return 1;
                    default: TRACE1(type); break;
                }
            }
            return 0;
        }
        case 1021:
        case kModemLinesChanged: return 0;
        // Requests from other tasks cannot be served yet; they are replayed by whichever set-up
        // follows.
        default: Defer(k); return 0;
    }
}

// Switches from step numbers to link states. The deferred requests come last, since handling them
// runs TransmitStep, which needs all the fields set here.
void MobitexModemMainSetUp() {
    MobitexRadioSide& r = R();
    r.last_reported = r.status;
    if (g_modem.last_status[0] == 1) {
        g_modem.state = kLinkBusy;
        g_modem.busy_at_start = true;
    } else {
        g_modem.state = kLinkIdle;
    }
    g_modem.control_waiting = g_modem.control_in_flight = 0;
    g_modem.handed = -1;
    ArmTimer(kTimerPoll, kEvTimerPoll, kPollSoon);
    ReplayDeferred(MobitexModemHandle);
}

// The main phase. The branches leave by break and not by return, so each message ends in
// TransmitStep, where a change of state can start the next transmission.
void MobitexModemHandle(const KernelMessage& k) {
    MobitexRadioSide& r = R();
    switch (k.code) {
        case kEvTimerTransmit:
            // Only a hand-over that is still open can be overdue; in another state the message is
            // late and is just traced.
            if (g_modem.state == kLinkHanded) {
                g_modem.state = kLinkOverdue;
                Write0(kFrStatusQuery);
                ArmTimer(kTimerPoll, kEvTimerPoll, kPollSoon);
            } else {
                TRACE1(g_modem.state);
            }
            break;
        case kEvTimerPoll: Poll(); break;
        case kEvTimerActiv:
            // A data MPAK in flight makes "Activ" unnecessary, and stopped reception rules it out.
            if (r.in_flight < 0 && !g_modem.rx_stopped) g_modem.control_waiting = 7;
            break;
        case kReqSkip:
            if (g_modem.level >= 3) {
                int index = int(k.data[1] & 0xFF);
                // One bit for each index: 2 gives 4, and 4 or more gives 16.
                uint8_t skip = uint8_t(1 << (index < 4 ? index : 4));
                MobitexModemWriteFrame(kFrSkip, &skip, 1);
            }
            break;
        case kReqStop:
            g_modem.control_waiting = 8;
            // With usable false, the TransmitStep below refuses an MPAK in flight as being without
            // coverage.
            r.usable = false;
            MobitexStatusRefresh();
            break;
        case kReqMayRun: MobitexStatusRefresh(); break;
        case kReqTransmit: {
            int slot = MobitexTransmitSlot(k);
            if (slot < 0) break;
            // Set before the test for a radio that is off, so that the refusal has an MPAK to
            // belong to. The write itself is left to TransmitStep.
            r.in_flight = slot;
            if (r.task_state == kRadioTaskOff) {
                MobitexReportResult(kRepFailedOther);
                break;
            }
            MobitexPreSendCheck();
            break;
        }
        case kReqCancel:
            // The modem may still hold the cancelled MPAK. The handed slot is kept, so a late
            // result is recognised and dropped, and an idle status frees the link.
            ReportIfInFlight(kRepCancelled);
            OsCancelKernelTimer(kTimerTransmit);
            break;
        case kReqTraceOnly: break;
        case kReqOn:
            RfProfileEvent(RfCode("On"));
            MobitexReport(kRepRadioOn, 0, 0, 0, 0);
            // Plans an "Activ" in 500 ticks, which is dropped if an MPAK is reported sent before
            // then.
            ArmTimer(kTimerActiv, kEvTimerActiv, kPollSoon);
            ArmTimer(kTimerPoll, kEvTimerPoll, kPollSoon);
            if (r.in_flight >= 0) TRACE1(r.in_flight);
            r.task_state = kRadioTaskOn;
            break;
        case kReqOff:
            RfProfileEvent(RfCode("Of"));
            g_modem.control_waiting = 8;
            // The radio is off only when the queued "Inact" has been sent or refused; ControlDone
            // makes that change and reports it.
            r.task_state = kRadioTaskTurningOff;
            break;
        case kReqStopReception:
            g_modem.rx_stopped = true;
            g_modem.control_waiting = 8;
            break;
        case kReqResumeReception:
            g_modem.rx_stopped = false;
            g_modem.control_waiting = 7;
            break;
        case kReqChangeNetwork: {
            // The change of network ends the MPAK in flight, so its sender is told before the
            // frame goes out.
            ReportIfInFlight(kRepFailedOther);
            // Each request looks its own network up.
            int i = MobitexFindNetwork(k);
            if (i >= 0) MobitexModemWriteFrame(kFrChangeNetwork, reinterpret_cast<const uint8_t*>(r.networks[i].name), 8);
            break;
        }
        case kModemBytesArrived: {
            RadioPortWakeTaken();
            const uint8_t* p;
            size_t n;
            while (uint8_t type = MobitexModemReadFrame(&p, &n)) OnFrameMain(type, p, n);
            break;
        }
        case kModemLinesChanged:
            if (k.data[0] & 0x20) {
                // Poll flips this to true first, so at level 3 or more the identity query goes out
                // together with the status query.
                g_modem.alternate = false;
                Poll();
            }
            break;
        case kReqActivity: MobitexStatusRefresh(); break;
        default: TRACE1(k.code); break;
    }
    TransmitStep();
}

// Fills the radio record with fixed values so that the rest of the system can run without a modem,
// then answers the requests that came during the start-up.
void MobitexNoRadioSetUp() {
    MobitexRadioSide& r = R();
    r.status.word = kNoRadioFlags;
    g_modem.state = kLinkNoRadio;
    memset(r.networks, 0, sizeof r.networks);
    memcpy(r.networks[0].name, "fakenet", 7);
    r.networks[0].id = r.networks[0].second_id = 0x1234;
    // Eight letters fill the whole name as it is sent to the modem, so names are to be read by
    // length and not up to a zero byte.
    memcpy(r.networks[1].name, "lalaland", 8);
    r.networks[1].id = r.networks[1].second_id = 0x4567;
    r.network_count = 2;
    r.current_network = 0;
    r.fixed_networks = true;
    strcpy(r.network_name, "No Radio");
    ReplayDeferred(MobitexNoRadioHandle);
}

// Answers without a modem: a transmission fails at once, and switching on or off is reported as
// done, so no caller is left waiting for a result.
void MobitexNoRadioHandle(const KernelMessage& k) {
    switch (k.code) {
        case kReqStop:
        case kReqActivity: break;
        case kReqTransmit: {
            int slot = MobitexTransmitSlot(k);
            if (slot < 0) break;
            // Set first, as in the main phase, so that the failure is reported for this MPAK.
            R().in_flight = slot;
            MobitexReportResult(kRepFailedOther);
            break;
        }
        case kReqOn:
            RfProfileEvent(RfCode("On"));
            MobitexReport(kRepRadioOn, 0, 0, 0, 0);
            break;
        case kReqOff: MobitexReport(kRepRadioOff, 0, 0, 0, 0); break;
        default: TRACE1(k.code); break;
    }
}

// Does not return, and MobitexModemLinkTask relies on that: its calls have no code to leave the
// start-up afterwards.
void MobitexNoRadioTask() {
    MobitexNoRadioSetUp();
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        MobitexNoRadioHandle(k);
    }
}

// Runs the link in three stages: open the port, step through the start-up, then handle messages
// for good. A port that does not open or a start-up past its deadline ends in the "No Radio" loop
// instead.
void MobitexModemLinkTask() {
    MobitexModemReset();
    if (!MobitexModemStartupBegin(MobitexRadioComPort())) MobitexNoRadioTask();
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        int r = MobitexModemStartupHandle(k);
        if (r < 0) MobitexNoRadioTask();
        if (r > 0) break;
    }
    // Called once, after the start-up has succeeded and before the first message of the main
    // phase, since it sets the link state that MobitexModemHandle depends on.
    MobitexModemMainSetUp();
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        MobitexModemHandle(k);
    }
}
