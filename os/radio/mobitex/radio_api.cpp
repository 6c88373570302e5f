/*
 * Stands between applications and the radio tasks, sharing one table of MPAK slots in g_api. A
 * send encodes into a slot and queues it; one MPAK at a time goes to the relay level, and its
 * result comes back through MobitexOnRadioResult, which tells the owner and starts the next. A
 * received MPAK is announced to the registered tasks, each becoming a holder of its slot.
 * MobitexOnMessageTaken ends a hold when the message is taken, and the last hold sends the slot
 * through a release step before reuse. Tasks must register before they send, fetch or cancel.
 */
#include "os/radio/mobitex/radio_api.h"

#include <cstring>

#include "oro_codes.h"
#include "oro_model.h"
#include "os/display/display.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/heap.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/keypad/keypad.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/test_command.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MOBITEX_API;
constexpr uint8_t kGateOpen = 0;
constexpr uint8_t kGateClosed = 3;  // also ApiState's start value
constexpr int kSendReserve = 4;           // a send needs more than three free slots
constexpr int kResumeFreeSlots = 2;
// Compared with the free count before a receive slot is taken: with two free, the take leaves one
// and reception stops. One slot given back makes two free again, which meets kResumeFreeSlots.
constexpr int kStopWhenFreeAtMost = 2;
constexpr uint32_t kIdleForAccelerate = 10;  // seconds
constexpr uint16_t kBatteryLowEvent = 0x2010;
constexpr int kRadioStateOff = 0, kRadioStateOn = 1, kRadioStateTurningOff = 2;
constexpr bool kHandheldBuild = kDeviceType == 3;

struct ApiState {
    MpakSlot slots[kMpakSlotCount] = {};
    RadioEntryTable table = RadioEntryTableMake(slots, sizeof(MpakSlot), kMpakSlotCount);
    uint32_t pending[kMpakSlotCount] = {};  // tasks that get the slot's message again on resume
    uint32_t result[kMpakSlotCount] = {};   // the result code of the slot's 0x603
    // Tag of the one slot handed to the relay, or -1. While it is set StartNextTransmission does
    // nothing; OnTransmitResult clears it, and a cancel request does not.
    int in_flight = -1;
    // The task that claimed ownership through MobitexRadioSetup, or -1. It receives the forwarded
    // radio reports and the parameter replies.
    int owner = -1;
    bool rx_stopped = false;
    int radio_state = 0;
    // Zero means no MAN is known, and MobitexSendMpak refuses to send.
    uint32_t own_man = 0;
    uint8_t battery_gate = 3;
    int skip_index = 0;
    MobitexStatus status = {};
    // The status as of the last Announce, against which the next one looks for changes.
    MobitexStatus announced = {};
    uint32_t signal_unfetched = 0;  // tasks with an untaken 0x604
    uint32_t base_unfetched = 0;    // tasks with an untaken 0x606
    uint8_t traffic_number = 0;
    bool statistics_started = false;  // the debug statistics' first use zeroed the counters
};

ApiState g_api;

// The task must be 0 to 31: a shift outside that range is undefined, so callers check the number
// first.
uint32_t Bit(int task) { return 1u << task; }
int Caller() { return g_current_task; }
bool Registered(int task) { return task >= 0 && task < kTaskSlots && (g_tasks[task].flags & kRadioUserFlag); }
bool LiveRegistered(int task) { return OsTaskLive(task) && (g_tasks[task].flags & kRadioUserFlag); }
int Tag(const MpakSlot* s) { return int(s - g_api.slots); }
// The cast holds only while the entry head sits at the very start of MpakSlot.
MpakSlot* SlotOf(RadioEntryHead* h) { return reinterpret_cast<MpakSlot*>(h); }

// The whole range must be accepted: a check that passes fewer than n bytes counts as a refusal,
// and so does a null pointer.
bool AppOut(const void* p, uint32_t n) { return OsCheckAppOutBuffer(p, n) == n && p; }
bool AppIn(const void* p, uint32_t n) { return OsCheckAppInBuffer(p, n) == n && p; }

// The first optional word goes to data[1], not data[0], because SlotFromReport looks for the tag
// there.
void PostTo(int level, uint16_t code, uintptr_t w1 = 0, uintptr_t w0 = 0) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = w0;
    k.data[1] = w1;
    OsPostKernelMessage(level, &k);
}

AppMessage Radio(uint32_t event, uint32_t sub, uintptr_t d2 = 0, uintptr_t d3 = 0) {
    return AppMessage{DEVICE_RADIO, event, sub, {0, 0, d2, d3}};
}

// Under the OS critical section: slot counting and the slot search.
struct Critical {
    Critical() { OsEnterCritical(); }
    ~Critical() { OsLeaveCritical(); }
};

int TakeSlot() {
    Critical c;
    int tag = RadioEntryAllocate(g_api.table, g_tick_counter);
    // Resume marks left by the slot's previous use must not carry over, or a later resume would
    // post a message about the new contents.
    if (tag >= 0) g_api.pending[tag] = 0;
    return tag;
}

// Clearing the flag before posting gives one resume request for one stop, however many slots are
// freed afterwards.
void ResumeCheck() {
    if (g_api.rx_stopped && MobitexFreeSlots() >= kResumeFreeSlots) {
        g_api.rx_stopped = false;
        TRACE0();
        PostTo(kRadioLevel, kReqResumeReception);
    }
}

// Frees at once, skipping the release step. Its callers use it where no live task has been given a
// message naming the slot.
void FreeSlot(MpakSlot* s) {
    s->head.holders = 0;
    ResumeCheck();
}

// A holder's hold ends: the last one hands the slot to the release at level 5,
// so that no message naming it can meet it reused.
void DropHold(MpakSlot* s, int task) {
    // With tasks 1 and 2 holding, the mask is 6; task 1 leaves 4, and task 2 then matches its own
    // bit alone. The reserved mark keeps the mask nonzero, so the slot still reads as held until
    // OnRelease runs.
    if (s->head.holders == Bit(task)) {
        s->head.holders = kSlotReserved;
        PostTo(kSystemLevel, kRepRelease, uintptr_t(Tag(s)));
    } else {
        s->head.holders &= ~Bit(task);
    }
}

// The delivery rule: a live task below 31 gets the message; when it cannot,
// its hold on the slot ends.
void Deliver(MpakSlot* s, int task, const AppMessage& m) {
    if (task >= 0 && task < kTaskSlots && OsTaskLive(task) && OsPostAppMessageFrom(task, &m, 0)) return;
    TRACE2(Tag(s), task);
    // The range test keeps Bit within 32 bits; a task number outside it has no hold to end.
    if (task >= 0 && task < 32) DropHold(s, task);
}

// Every live registered task not in exclude is marked in *holders, then sent
// the message; a task that refuses it is unmarked again.
void Broadcast(const AppMessage& m, uint32_t* holders, uint32_t exclude) {
    // Two passes, so that the holder mask is complete before the first message is posted. If
    // marking and posting were mixed, a task that took its message early could look like the last
    // holder and release the slot while others were still to be told.
    bool marked[kTaskSlots] = {};
    for (int t = 0; t < kTaskSlots; ++t) {
        if (!LiveRegistered(t) || (exclude & Bit(t))) continue;
        marked[t] = true;
        if (holders) *holders |= Bit(t);
    }
    for (int t = 0; t < kTaskSlots; ++t) {
        if (!marked[t]) continue;
        if (!OsPostAppMessageFrom(t, &m, 0) && holders) *holders &= ~Bit(t);
    }
}

void BroadcastPlain(uint32_t event) { Broadcast(Radio(event, 0), nullptr, 0); }

int RssiDbm() { return MobitexRssiDbm(g_api.status); }

// After each status refresh: 0x604 when coverage or RSSI changed, 0x606
// when the cell changed, each at most once untaken per task.
void Announce() {
    const MobitexStatus& s = g_api.status;
    MobitexStatus& a = g_api.announced;
    // The mask serves both as the exclusion and as the holders: tasks with an untaken message are
    // skipped, and those newly told are added. Skipped tasks miss nothing, as
    // MobitexOnMessageTaken fills in the current value when the message is taken.
    if (MobitexInCoverage(s) != MobitexInCoverage(a) || s.rssi != a.rssi)
        Broadcast(Radio(MOBITEX_EV_SIGNAL, 0), &g_api.signal_unfetched, g_api.signal_unfetched);
    if (s.base != a.base || s.area != a.area)
        Broadcast(Radio(MOBITEX_EV_BASE, 0), &g_api.base_unfetched, g_api.base_unfetched);
    a = s;
}

void ReadStatus() {
    KernelMessage r{};
    r.code = kInfoStatus;
    MobitexRadioInfo(&r, kInfoStatus, nullptr, 0, nullptr);
    // The first word is carried over from the last status instead of the answer, so a refresh
    // keeps the reason.
    uintptr_t words[4] = {g_api.status.reason, r.data[1], r.data[2], r.data[3]};
    g_api.status = MobitexStatusFromWords(words);
}

void ReadIdentity() {
    KernelMessage r{};
    r.code = kInfoIdentity;
    MobitexRadioInfo(&r, kInfoIdentity, nullptr, 0, nullptr);
    g_api.own_man = uint32_t(r.data[1]);
}

uint16_t NetworkId() {
    KernelMessage r{};
    r.code = kInfoNetwork;
    MobitexRadioInfo(&r, kInfoNetwork, nullptr, 0, nullptr);
    // The network number is the upper half of the word: 0x00050002 gives 5.
    return uint16_t(r.data[1] >> 16);
}

// Called by the queue for a removed entry. The result is stored as well as sent, so that
// SlotMessage can build the same failure message from the slot later.
void CancelledWhileQueued(RadioEntryHead* h, void*) {
    MpakSlot* s = SlotOf(h);
    g_api.result[Tag(s)] = MPAK_RESULT_CANCELLED;
    Deliver(s, s->head.owner, Radio(MPAK_EV_FAILED, uint32_t(Tag(s)), MPAK_RESULT_CANCELLED));
}

// Cancels the queued MPAKs of owner (any when -1), of one tag or all (-1);
// the one in flight, when it matches, is abandoned with 401. The count.
int Cancel(int owner, int tag) {
    int n = RadioQueueCancel(g_api.table, owner, tag, CancelledWhileQueued, nullptr);
    if (g_api.in_flight >= 0) {
        MpakSlot* s = &g_api.slots[g_api.in_flight];
        if ((owner < 0 || s->head.owner == owner) && (tag < 0 || tag == g_api.in_flight)) {
            // This is a request only. The slot and in_flight stay as they are until the relay's
            // result reaches OnTransmitResult, yet the MPAK is counted now: two queued and one in
            // flight return 3.
            PostTo(kRelayLevel, kReqCancel);
            ++n;
        }
    }
    return n;
}

// Called after a send and after a result, so the queue moves on without a timer. It does nothing
// while an MPAK is in flight or when the queue is empty.
void StartNextTransmission() {
    if (g_api.in_flight >= 0) return;
    RadioEntryHead* h = RadioQueueTake(g_api.table);
    if (!h) return;
    MpakSlot* s = SlotOf(h);
    s->head.state = kSlotInFlight;
    // Set before the request is posted, since OnTransmitResult treats a result for another tag as
    // a fatal failure.
    g_api.in_flight = Tag(s);
    PostTo(kRelayLevel, kReqTransmit, uintptr_t(Tag(s)));
}

// The message of a slot as its state says (resume, and the result handler).
bool SlotMessage(MpakSlot* s, AppMessage* m) {
    int tag = Tag(s);
    switch (s->head.state) {
        case kSlotReceived: {
            MpakHeader h;
            // Decoded without a data buffer, for the type and id alone. This is the one case that
            // can return false.
            if (MpakDecode(s->mpak, s->length, &h, nullptr) < 0) return false;
            *m = Radio(MPAK_EV_RECEIVED, uint32_t(tag), h.type, h.hp_id);
            return true;
        }
        case kSlotSent: *m = Radio(MPAK_EV_SENT, uint32_t(tag)); return true;
        // The two -1 words set a parameter reply apart from a received MPAK, which carries its
        // type and id there.
        case kSlotParamReply: *m = Radio(MPAK_EV_RECEIVED, uint32_t(tag), uintptr_t(-1), uintptr_t(-1)); return true;
        default: *m = Radio(MPAK_EV_FAILED, uint32_t(tag), g_api.result[tag]); return true;
    }
}

int SlotFromReport(const KernelMessage* m) {
    // The unsigned comparison also turns away a negative tag, which would appear as a huge number.
    uintptr_t tag = m->data[1];
    return tag < uintptr_t(kMpakSlotCount) ? int(tag) : -1;
}

// A macro rather than a function, so that __LINE__ is the line of the failing check and the places
// that use it give different codes.
#define RADIO_FAILURE() MobitexFatalRadioFailure(TraceCode(kTraceModule, __LINE__, 5))

// A transmit result: 451 sent, 452-466 and 479 failed.
void OnTransmitResult(uint16_t code, int tag) {
    // Indexed by distance from the first failure code: 452 gives 265, 457 gives 245 and 466 gives
    // 263. The table needs one entry for every code in the range that MobitexOnRadioResult lets
    // through.
    static constexpr uint16_t kResults[] = {265, 266, 251, 252, 253, 245, 255, 256, 257, 258, 259, 260, 261, 262, 263};
    uint32_t result = code == kRepSent       ? 0
                      : code == kRepModem131 ? uint32_t(MPAK_RESULT_FAILED)
                                             : kResults[code - kRepFirstFailure];
    if (tag < 0 || tag != g_api.in_flight) {
        TRACE2(code, tag);
        RADIO_FAILURE();
        return;
    }
    MpakSlot* s = &g_api.slots[tag];
    g_api.result[tag] = result;
    int owner = s->head.owner;
    // A slot being sent has its owner as sole holder. MobitexSendMpak sets it so, and
    // MobitexStopReception refuses to add a hold to a slot that was not received.
    if (owner >= kTaskSlots || s->head.holders != Bit(owner)) {
        TRACE3(tag, owner, s->head.holders);
        RADIO_FAILURE();
        return;
    }
    g_api.in_flight = -1;
    // Nobody is left to take the message, so the slot is freed here instead of waiting for a hold
    // to end.
    if (!OsTaskLive(owner)) {
        FreeSlot(s);
    } else if (code == kRepSent) {
        // The state is set before delivery, so that it already agrees with the message when the
        // owner acts on it.
        s->head.state = kSlotSent;
        Deliver(s, owner, Radio(MPAK_EV_SENT, uint32_t(tag)));
    } else {
        s->head.state = kSlotFailed;
        Deliver(s, owner, Radio(MPAK_EV_FAILED, uint32_t(tag), result));
    }
    // Reached after success, failure and a dead owner alike; without it the MPAKs still queued
    // would wait for the next send.
    StartNextTransmission();
}

void OnReceived(int tag) {
    if (tag < 0) return;
    MpakSlot* s = &g_api.slots[tag];
    MpakHeader h;
    if (MpakDecode(s->mpak, s->length, &h, nullptr) < 0) {
        TRACE2(tag, s->length);
        FreeSlot(s);
        return;
    }
    s->head.owner = kSlotOwnerNetwork;
    s->head.state = kSlotReceived;
    // The count of holders starts from nothing, so a zero after Broadcast means that no task
    // accepted the message and the slot can be freed at once.
    s->head.holders = 0;
    Broadcast(Radio(MPAK_EV_RECEIVED, uint32_t(tag), h.type, h.hp_id), &s->head.holders, 0);
    if (s->head.holders == 0) FreeSlot(s);
}

void ForwardToOwner(const KernelMessage* m) {
    if (g_api.owner < 0) return;
    // The report code moves into the upper half of the event range, so 0x10 arrives as 0x80000010,
    // and data[0] travels in the sub field.
    AppMessage a{DEVICE_RADIO, 0x80000000u + m->code, uint32_t(m->data[0]), {m->data[1], m->data[2], m->data[3], 0}};
    OsPostAppMessageFrom(g_api.owner, &a, 0);
}

void OnParameterReply(int tag) {
    if (tag < 0) return;
    MpakSlot* s = &g_api.slots[tag];
    // A reply is expected for a slot that no task holds yet. Any other mask is traced and the slot
    // left alone.
    if (s->head.holders != kSlotReserved) {
        TRACE2(tag, s->head.holders);
        return;
    }
    s->head.state = kSlotParamReply;
    if (g_api.owner < 0) {
        FreeSlot(s);
        return;
    }
    s->head.holders = Bit(g_api.owner);
    Deliver(s, g_api.owner, Radio(MPAK_EV_RECEIVED, uint32_t(tag), uintptr_t(-1), uintptr_t(-1)));
}

void OnRelease(int tag) {
    if (tag < 0) return;
    MpakSlot* s = &g_api.slots[tag];
    // The last step of a hold that DropHold ended. A hold that MobitexStopReception added after
    // the release was posted survives it, and the slot then stays in use.
    s->head.holders &= ~kSlotReserved;
    if (s->head.holders == 0) ResumeCheck();
}

// Gives 0 when the radio is off or turning off, 1 when it may run and 2 when it is on but the
// battery gate is closed.
int PowerState() {
    if (g_api.radio_state != kRadioStateOn) return 0;
    return g_api.battery_gate == kGateOpen ? 1 : 2;
}
}  // namespace

MpakSlot* MobitexSlot(int tag) { return tag >= 0 && tag < kMpakSlotCount ? &g_api.slots[tag] : nullptr; }

int MobitexFreeSlots() {
    Critical c;
    return RadioEntriesFree(g_api.table);
}

int MobitexLastTakenSlot() { return g_api.table.last_allocated; }

// Counting, taking and setting rx_stopped share one critical section, so a run of arriving MPAKs
// posts a single stop request. With no slot free it returns -1; the traces and the post come after
// the section is left.
int MobitexTakeReceiveSlot() {
    int tag;
    {
        Critical c;
        int free = RadioEntriesFree(g_api.table);
        if (free == 0) return -1;
        tag = RadioEntryAllocate(g_api.table, g_tick_counter);
        g_api.pending[tag] = 0;
        if (free > kStopWhenFreeAtMost || g_api.rx_stopped) return tag;
        g_api.rx_stopped = true;
    }
    for (int i = 0; i < kMpakSlotCount; ++i) TRACE3(i, g_api.slots[i].head.state, g_api.slots[i].head.holders);
    PostTo(kRadioLevel, kReqStopReception);
    return tag;
}

MobitexApiView MobitexApi() {
    return MobitexApiView{g_api.radio_state, g_api.battery_gate, g_api.rx_stopped,    g_api.in_flight,
                          g_api.owner,       g_api.own_man,      g_api.traffic_number, g_api.status};
}

bool MobitexBatteryGateOpen() { return g_api.battery_gate == kGateOpen; }

void MobitexApiReset() {
    g_api = ApiState{};
    // The table points at this state's own slots.
    g_api.table = RadioEntryTableMake(g_api.slots, sizeof(MpakSlot), kMpakSlotCount);
}

int MobitexRegister() {
    int me = Caller();
    // The answer sent below tells the new user at once whether the radio is on, so it need not
    // wait for the next change.
    g_tasks[me].flags |= kRadioUserFlag;
    const bool signal = g_api.radio_state != kRadioStateOff;
    AppMessage m = signal ? Radio(MOBITEX_EV_SIGNAL, uint32_t(RssiDbm())) : Radio(MOBITEX_EV_RADIO_OFF, 0);
    int posted = OsPostAppMessageFrom(me, &m, 0);
    // The answer is the task's one untaken 0x604: an announcement before it
    // is taken adds no second one.
    if (signal && posted && me >= 0 && me < kTaskSlots) g_api.signal_unfetched |= Bit(me);
    return posted;
}

int MobitexDeregister() {
    int me = Caller();
    if (g_api.owner == me) g_api.owner = -1;
    // Slots this task kept with MobitexStopReception would otherwise stay held. Resuming turns
    // each such hold back into a message, and the hold ends when that is taken or cannot be
    // posted.
    MobitexResumeReception();
    g_tasks[me].flags &= ~kRadioUserFlag;
    return Cancel(me, -1);
}

void MobitexDeregisterTask(int task) {
    if (task < 0 || task >= kTaskSlots || !(g_tasks[task].flags & kRadioUserFlag)) return;
    int saved = g_current_task;
    // MobitexDeregister and what it calls act on the current task, so the number is swapped for
    // the call and then put back.
    g_current_task = task;
    MobitexDeregister();
    g_current_task = saved;
}

int MobitexSendMpak(MpakHeader* header, const void* data, int length) {
    int me = Caller();
    if (g_api.own_man == 0 || g_api.radio_state != kRadioStateOn) {
        TRACE2(g_api.own_man, g_api.radio_state);
        return MPAK_ERR_NOT_USABLE;
    }
    // Only the handheld refuses a send while its battery keeps the radio
    // from running; the pager hands the MPAK to the radio, which fails it
    // when it cannot send.
    if (kHandheldBuild && g_api.battery_gate != kGateOpen) {
        TRACE1(g_api.battery_gate);
        OsPostKernelEvent(kSystemLevel, kBatteryLowEvent);
        return MPAK_ERR_NOT_USABLE;
    }
    if (!Registered(me)) {
        TRACE1(me);
        return MPAK_ERR_NOT_REGISTERED;
    }
    // Four slots must be free: with three, the send is refused and those are left for reception.
    if (MobitexFreeSlots() < kSendReserve) {
        TRACE0();
        return MPAK_ERR_NO_SLOT;
    }
    // Checked as an output buffer although it is input too, because the sender is written back
    // into it below.
    if (header && !AppOut(header, MPAK_HEADER_RECORD_BYTES)) return MPAK_ERR_BAD_MPAK;
    if (data && length > 0 && !AppIn(data, uint32_t(length))) return MPAK_ERR_BAD_MPAK;
    int tag = TakeSlot();
    MpakSlot* s = &g_api.slots[tag];
    // Encoded straight into the slot, so a failure has to give the slot back. Null data is refused
    // here, even with a length of 0.
    int n = MpakEncode(header, data, length, g_api.own_man, s->mpak, sizeof s->mpak);
    if (n < 0) {
        TRACE2(tag, length);
        FreeSlot(s);
        return MPAK_ERR_BAD_MPAK;
    }
    if (header) header->sender = g_api.own_man;
    s->length = uint16_t(n);
    s->head.owner = uint8_t(me);
    // Owner, hold and state are complete before the slot joins the queue, because
    // StartNextTransmission may hand it to the relay right away.
    s->head.holders = Bit(me);
    s->head.state = kSlotQueued;
    RadioQueueAppend(g_api.table, &s->head);
    StartNextTransmission();
    // A key pressed within the last ten seconds suggests someone is waiting, so retries are
    // hurried.
    if (KeyIdleSeconds() < kIdleForAccelerate) OsPostKernelEvent(kRelayLevel, kReqAccelerate);
    return tag;
}

int MobitexGetMpak(int tag, MpakHeader* header, void* data) {
    if (tag < 0 || tag >= kMpakSlotCount) {
        TRACE1(tag);
        return MPAK_ERR_BAD_TAG;
    }
    if (!Registered(Caller())) {
        TRACE1(Caller());
        return MPAK_ERR_NOT_REGISTERED;
    }
    MpakSlot* s = &g_api.slots[tag];
    if (s->head.holders == 0) {
        TRACE1(tag);
        return MPAK_ERR_SLOT_FREE;
    }
    // With a header the result is the data length, without one the length of the raw MPAK. A plain
    // type 1 MPAK of 20 bytes has 11 header bytes and gives 9 or 20.
    if (header) {
        if (!AppOut(header, MPAK_HEADER_RECORD_BYTES)) return MPAK_ERR_BAD_MPAK;
        MpakHeader h;
        int n = MpakDecode(s->mpak, s->length, &h, nullptr);
        if (n < 0) {
            TRACE2(tag, s->length);
            return MPAK_ERR_BAD_MPAK;
        }
        if (data && n > 0) {
            if (!AppOut(data, uint32_t(n))) return MPAK_ERR_BAD_MPAK;
            memcpy(data, s->mpak + (s->length - n), size_t(n));
        }
        // Copied last, so a refused data buffer leaves the caller's header untouched.
        memcpy(header, &h, sizeof h);
        return n;
    }
    if (data && s->length) {
        if (!AppOut(data, s->length)) return MPAK_ERR_BAD_MPAK;
        memcpy(data, s->mpak, s->length);
    }
    return s->length;
}

int MobitexCancelSendMpak(int tag) {
    int me = Caller();
    if (!Registered(me)) {
        TRACE1(me);
        return MPAK_ERR_NOT_REGISTERED;
    }
    if (tag != -1 && (tag < 0 || tag >= kMpakSlotCount)) {
        TRACE1(tag);
        return MPAK_ERR_BAD_TAG;
    }
    // Passing the caller as owner keeps a task from cancelling the MPAKs of others; a tag of -1
    // covers all of its own.
    return Cancel(me, tag);
}

int MobitexRequestSkipnum(uint8_t* out4, int skip) {
    if (!Registered(Caller())) return MPAK_ERR_NOT_REGISTERED;
    KernelMessage r{};
    r.code = kInfoSkip;
    MobitexRadioInfo(&r, kInfoSkip, nullptr, 0, nullptr);
    int index = int(r.data[1] & 0xFF);
    uint8_t bit2 = uint8_t(r.data[1] >> 16);
    // The radio keeps the skip number as a power of two: index 3 stands for 8. The value returned
    // is the one in force before any change asked for here.
    int current = 1 << index;
    if (out4) {
        if (!AppOut(out4, 4)) return MPAK_ERR_BAD_MPAK;
        out4[0] = uint8_t(current);
        out4[1] = 0;
        out4[2] = 0;
        out4[3] = bit2;
    }
    if (skip == 0) return current;
    // Only 1, 2, 4, 8 and 16 are accepted. The index is what gets posted, so 8 is sent as 3.
    int wanted = -1;
    for (int i = 0; i <= 4; ++i)
        if (skip == 1 << i) wanted = i;
    if (wanted < 0) {
        TRACE1(skip);
        return MPAK_ERR_BAD_SKIP;
    }
    g_api.skip_index = wanted;
    PostTo(kRadioLevel, kReqSkip, uintptr_t(wanted));
    return current;
}

int MobitexStopReception(int tag) {
    int me = Caller();
    if (!Registered(me) || tag < 0 || tag >= kMpakSlotCount) return 0;
    MpakSlot* s = &g_api.slots[tag];
    // Only a received MPAK can be held back: a hold on a slot being sent
    // would break the transmit result's check.
    if (s->head.holders == 0 || s->head.state != kSlotReceived || (s->head.holders & Bit(me))) {
        TRACE3(tag, s->head.state, s->head.holders);
        return 0;
    }
    // The hold keeps the slot from being reused, and the pending bit records that a message is
    // owed on resume. A task that has yet to take its first message still holds the slot and was
    // turned away above.
    s->head.holders |= Bit(me);
    g_api.pending[tag] |= Bit(me);
    return 0;
}

void MobitexResumeReception() {
    int me = Caller();
    for (int tag = 0; tag < kMpakSlotCount; ++tag) {
        MpakSlot* s = &g_api.slots[tag];
        if (!(s->head.holders & Bit(me)) || !(g_api.pending[tag] & Bit(me))) continue;
        // Cleared before delivery, so a second resume does not post the message again. The hold
        // itself stays until the message is taken or proves undeliverable.
        g_api.pending[tag] &= ~Bit(me);
        AppMessage m;
        if (!SlotMessage(s, &m)) {
            TRACE1(tag);
            return;
        }
        Deliver(s, me, m);
    }
}

int MobitexGetSignalLevel() { return RssiDbm(); }

void MobitexGetDetailedInfo(MobitexDetailedInfo* info) {
    if (!AppOut(info, sizeof *info)) return;
    ReadStatus();
    Announce();
    const MobitexStatus& s = g_api.status;
    const MobitexRadioSide& r = MobitexRadio();
    // Filled in a local record and copied out in one go. While the radio is not on, the RSSI reads
    // -256 and two of the status bits read 0; the other two come from the last status word
    // regardless.
    MobitexDetailedInfo d{};
    bool on = g_api.radio_state == kRadioStateOn;
    d.state = uint32_t(PowerState());
    d.man = g_api.own_man;
    d.identity = r.identity;
    d.base = s.base;
    d.area = s.area;
    d.rssi = on ? RssiDbm() : -256;
    d.network_id = NetworkId();
    d.fault = 0;
    d.status_bit10 = on ? (s.word & kStatusFromModem) != 0 : 0;
    d.status_bit2 = on ? (s.word & kStatusRegistered) != 0 : 0;
    d.status_bit6 = (s.word & kStatusAlive) != 0;
    d.not_status_bit7 = (s.word & kStatusTxKilled) == 0;
    memcpy(info, &d, sizeof d);
}

int MobitexGetAvailableNetworks(MobitexNetworks* networks) {
    if (!AppOut(networks, sizeof *networks)) return 0;
    KernelMessage r{};
    r.code = kInfoNetworks;
    MobitexRadioInfo(&r, kInfoNetworks, reinterpret_cast<uint8_t*>(networks), sizeof *networks, nullptr);
    return int(sizeof *networks);
}

void MobitexChangeNetworks(uint32_t network_id, const char* name) {
    // The name travels in the message itself: the caller's buffer may be
    // gone by the time the radio task reads it.
    uintptr_t packed = 0;
    bool named = false;
    if (name && AppIn(name, 1)) {
        char bytes[sizeof(uintptr_t)] = {};
        // The name ends at a zero byte or at the limit. That limit must not exceed the size of a
        // pointer word, as the array and the packed word have no more room.
        for (size_t i = 0; i < kNetworkNameBytes && name[i]; ++i) bytes[i] = name[i];
        memcpy(&packed, bytes, sizeof packed);
        named = true;
    }
    // MPAKs of every owner are cancelled, since they were queued for the network being left.
    Cancel(-1, -1);
    uint16_t id = uint16_t(network_id);
    KernelMessage k{};
    k.code = kReqChangeNetwork;
    // The number fills both halves of the word: 5 becomes 0x00050005.
    k.data[1] = uintptr_t(uint32_t(id) << 16 | id);
    k.data[2] = packed;
    k.data[3] = named ? 1 : 0;
    OsPostKernelMessage(kRelayLevel, &k);
    ReadIdentity();
}

void MobitexAccelerateRetries() { OsPostKernelEvent(kRelayLevel, kReqAccelerate); }

int MobitexSetPower(int mode) {
    // Read before anything is changed, because the caller is told the previous state.
    int before = PowerState();
    if (mode == 0) {
        if (g_api.radio_state == kRadioStateOn) {
            Cancel(-1, -1);
            PostTo(kRelayLevel, kReqOff);
            // An intermediate state: sends are refused from now on, and the radio's own report
            // sets it to off. Turning on again in the meantime posts a fresh request.
            g_api.radio_state = kRadioStateTurningOff;
        }
    } else if (mode == 1 || mode == 2) {
        if (g_hooks.OsDeviceIsOff() || g_hooks.OsPowerOffRunning()) {
            TRACE1(mode);
        } else {
            if (g_api.radio_state != kRadioStateOn) {
                PostTo(kRelayLevel, kReqOn);
                g_api.radio_state = kRadioStateOn;
            }
            ReadStatus();
            Announce();
        }
    } else if (mode == -1) {
        OsPostKernelEvent(kTraceLevel, kReqTraceOnly);
    }
    return before;
}

namespace {
intptr_t InfoRequest(KernelMessage* record) {
    if (!AppOut(record, sizeof *record)) return -1;
    uint16_t code = record->code;
    // The request code decides whether a buffer is needed. A size of 0 means none, and data[1] is
    // then not read as a pointer.
    size_t size = MobitexInfoBufferSize(code);
    uint8_t* buffer = nullptr;
    if (size) {
        buffer = reinterpret_cast<uint8_t*>(record->data[1]);
        if (!AppOut(buffer, uint32_t(size))) return -1;
    }
    char* name = nullptr;
    if (code == kInfoNetwork && record->data[2]) {
        name = reinterpret_cast<char*>(record->data[2]);
        if (!AppOut(name, kNetworkNameBytes)) return -1;
    }
    MobitexRadioInfo(record, code, buffer, size, name);
    return 0;
}

intptr_t Forward(int level, const KernelMessage* message) {
    if (!AppIn(message, sizeof *message)) return -1;
    // The kernel is given a copy on this stack, not the application's own record.
    KernelMessage k = *message;
    OsPostKernelMessage(level, &k);
    return 0;
}

intptr_t ParameterRequest(const MobitexParameterRequest* request) {
    if (!AppIn(request, sizeof request->length)) return -1;
    // The length field is checked alone before it is read, and the local copy is then used for the
    // limit, the range check and the memcpy.
    uint32_t length = request->length;
    if (length > kMpakSlotBytes) {
        TRACE1(length);
        return MPAK_ERR_BAD_MPAK;
    }
    if (!AppIn(request->bytes, length ? length : 1)) return -1;
    if (MobitexFreeSlots() < kSendReserve) return -1;
    int tag = TakeSlot();
    MpakSlot* s = &g_api.slots[tag];
    memcpy(s->mpak, request->bytes, length);
    s->length = uint16_t(length);
    s->head.state = kSlotParamRequest;
    // No task is made a holder here. OnParameterReply takes the slot only while it is just
    // reserved, then gives the hold to the task that claimed ownership, which need not be this
    // caller.
    s->head.owner = uint8_t(Caller());
    // The relay answers parameter requests; the radio tasks would only trace one.
    PostTo(kRelayLevel, kReqParameter, uintptr_t(tag));
    return tag;
}
}  // namespace

// What value means depends on the selector: a record pointer for the request and forward
// selectors, unused for the others.
intptr_t MobitexRadioSetup(uint32_t selector, intptr_t value) {
    if (selector == 0xFFFFFFFFu) {
        OsPostKernelEvent(kTraceLevel, kReqTraceOnly);
        return 0;
    }
    switch (selector) {
        case RadioOptClaimOwner:
            // Claiming also registers the caller if need be. A later claim replaces the earlier
            // owner.
            if (!Registered(Caller())) MobitexRegister();
            g_api.owner = Caller();
            return 0;
        case RadioOptQueryClass17: {
            KernelMessage r{};
            r.code = kInfoClass17;
            MobitexRadioInfo(&r, kInfoClass17, nullptr, 0, nullptr);
            return -1;
        }
        case RadioOptInfoRequest: return InfoRequest(reinterpret_cast<KernelMessage*>(value));
        case RadioOptForwardRadio: return Forward(kRadioLevel, reinterpret_cast<const KernelMessage*>(value));
        case RadioOptForwardRelay: return Forward(kRelayLevel, reinterpret_cast<const KernelMessage*>(value));
        case RadioOptParameterRequest: return ParameterRequest(reinterpret_cast<const MobitexParameterRequest*>(value));
        case RadioOptReadTrafNum: return g_api.traffic_number;
        default: TRACE1(selector); return -1;
    }
}

void MobitexOnRadioResult(const KernelMessage* m) {
    uint16_t code = m->code;
    int tag = SlotFromReport(m);
    if (code == kRepReceived) {
        OnReceived(tag);
    } else if (code == kRepSent || (code >= kRepFirstFailure && code <= kRepLastFailure) || code == kRepModem131) {
        OnTransmitResult(code, tag);
    } else if (code == kRepStatus) {
        uintptr_t words[4] = {m->data[0], m->data[1], m->data[2], m->data[3]};
        g_api.status = MobitexStatusFromWords(words);
        Announce();
        ForwardToOwner(m);
    } else if (code == kRepRadioOn) {
        NetworkId();
        ReadIdentity();
        // MPAKs queued before the radio came on are cancelled before the tasks hear of the
        // registration, so anything sent in reply is not swept away with them.
        Cancel(-1, -1);
        BroadcastPlain(MOBITEX_EV_REGISTERED);
        g_api.radio_state = kRadioStateOn;
    } else if (code == kRepRadioOff) {
        BroadcastPlain(MOBITEX_EV_RADIO_OFF);
        g_api.radio_state = kRadioStateOff;
        ForwardToOwner(m);
    } else if (code == kRepParameterReply) {
        OnParameterReply(tag);
    } else if (code == kRepRelease) {
        OnRelease(tag);
    } else {
        TRACE1(code);
    }
}

int MobitexOnMessageTaken(int task, AppMessage* m) {
    switch (m->event) {
        case MPAK_EV_RECEIVED:
        case MPAK_EV_SENT:
        case MPAK_EV_FAILED: {
            MpakSlot* s = MobitexSlot(int(m->sub));
            // A message whose slot the task no longer holds is stale, and the 0 returned says so.
            // A live one ends the hold here; a task that wants the slot for longer calls
            // MobitexStopReception.
            if (!s || task < 0 || task >= kTaskSlots || !(s->head.holders & Bit(task))) {
                TRACE2(m->sub, task);
                return 0;
            }
            DropHold(s, task);
            return 1;
        }
        case MOBITEX_EV_SIGNAL:
            // The level is filled in on taking, not on posting, so a message that waited still
            // shows the current value. Clearing the bit lets the next change post again.
            m->sub = uint32_t(RssiDbm());
            if (task >= 0 && task < kTaskSlots) g_api.signal_unfetched &= ~Bit(task);
            return 1;
        case MOBITEX_EV_BASE:
            // The area sits above the base byte: area 3 with base 5 gives 0x305.
            m->sub = uint32_t(g_api.status.area) << 8 | g_api.status.base;
            if (task >= 0 && task < kTaskSlots) g_api.base_unfetched &= ~Bit(task);
            return 1;
        default: return 1;
    }
}

void MobitexRadioStartup() {
    g_api.owner = -1;
    g_api.rx_stopped = false;
    g_api.battery_gate = kGateClosed;
    g_api.radio_state = kRadioStateOff;
    ReadStatus();
    // The status just read becomes the baseline, so startup itself announces nothing.
    g_api.announced = g_api.status;
    ReadIdentity();
    for (MpakSlot& s : g_api.slots) s.head.state = kSlotNone;
}

// The gate opens only with a battery condition of 0 and the system at phase 1 or later. The radio
// is told on each call, changed or not.
void MobitexUpdateBatteryGate() {
    // The pager's cell state counts in its battery condition word.
    bool allowed = g_hooks.OsBatteryCondition() == 0 && g_os_phase >= 1;
    g_api.battery_gate = allowed ? kGateOpen : kGateClosed;
    OsPostKernelEvent(kRadioLevel, allowed ? kReqMayRun : kReqStop);
}

void MobitexNotifyActivity() { OsPostKernelEvent(kRadioLevel, kReqActivity); }

int MobitexSerialSyncHook(int port, uint32_t reg) {
    // The line watch goes on scanning in every case.
    if (reg != ORO_MOBITEX_SYNC_PATTERN) return 0;
    TRACE2(port, reg);
    // A device that is off must first accept the request to power on; if it refuses, the test
    // command is not started.
    if (g_hooks.OsDeviceIsOff() && !g_hooks.OsRequestPowerOn()) return 0;
    TestCommandStart();
    return 0;
}

// Slots with a holder keep their state, which SlotMessage and the transmit result still depend on.
// The critical section stops a slot from being taken between the test and the write.
void MobitexClearFreeSlotStates() {
    Critical c;
    for (MpakSlot& s : g_api.slots)
        if (s.head.holders == 0) s.head.state = kSlotNone;
}

namespace {
// The instrumentation counters of the statistics dump, by index: 1 raster
// operations and 2 text draws (the display counts them), 3 allocations and
// reallocations that take a new block and 4 frees (the heap counts them);
// 0 is a spare that nothing counts.
constexpr int kStatisticsCounters = 5;
uint32_t* StatisticsCounter(int index) {
    switch (index) {
        case 1: return &g_display_counters.raster_ops;
        case 2: return &g_display_counters.text_draws;
        case 3: return &g_device_heap.allocation_count;
        case 4: return &g_device_heap.free_count;
        default: return nullptr;
    }
}
}  // namespace

void MobitexStatisticsDump() {
    // The first call sets the counters to zero and reports no values. Later calls trace the
    // nonzero ones with their index and zero them, so a dump covers the time since the one before.
    if (!g_api.statistics_started) {
        for (int i = 0; i < kStatisticsCounters; ++i)
            if (uint32_t* c = StatisticsCounter(i)) *c = 0;
        g_api.statistics_started = true;
        TRACE0();
        return;
    }
    TRACE1(kStatisticsCounters);
    for (int i = 0; i < kStatisticsCounters; ++i) {
        uint32_t* c = StatisticsCounter(i);
        if (!c || !*c) continue;
        TRACE2(*c, i);
        *c = 0;
    }
    TRACE0();
}

void MobitexDeviceIdentifiers(uint32_t* first, uint32_t* second) {
    *first = g_api.own_man;
    *second = MobitexRadio().identity;
}
