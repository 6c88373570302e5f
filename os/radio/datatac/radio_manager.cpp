// The radio manager: SDU pool, transmit queue, radio events and the
// device-6 messages of the tasks.
#include "os/radio/datatac/radio_manager.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/fatal.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/radio/trace_ids.h"
#include "port/trace.h"

// Moves SDUs between the tasks and the protocol level through one fixed pool of entries. A sent
// SDU is queued by RadioSendSduService, handed over one at a time by StartNextTransmission and
// closed by the result event; a received one is filled by the protocol level and announced to the
// registered tasks. The holders mask of an entry says who still needs it: RadioOnMessageTaken and
// the release calls clear bits, and the last one starts the entry's way back to the pool. Signal
// and base news come from comparing two status records. All of this state lives in g_m.
static_assert(sizeof(RadioDetailedInfo) == 48, "the 48-byte record of RadioGetDetailedInfo");

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_RADIO_MANAGER;
constexpr uint32_t kRadioUserFlag = 0x200;  // the task receives device 6
constexpr int kSignalOutOfCoverage = -256;
constexpr int kSignalOffset = 113;
constexpr size_t kStatusBytes = RADIO_INFO_STATUS_BYTES;

struct ManagerState {
    SduBuffer sdu[kSduEntries] = {};
    // Keeps the address of sdu in this same object, so a ManagerState must not be copied or moved,
    // and sdu has to stand before it.
    RadioEntryTable table = RadioEntryTableMake(sdu, sizeof(SduBuffer), kSduEntries);
    SduBuffer* in_flight = nullptr;
    bool releasing[kSduEntries] = {};  // release barrier: the holders are tasks yet to take 0x6FF
    uint8_t status[kStatusBytes] = {};
    uint8_t previous[kStatusBytes] = {};
    uint32_t signal_pending = 0;
    uint32_t base_pending = 0;
    uint32_t stop_reception = 0;
    int owner = -1;
};

ManagerState g_m;

uint32_t Bit(int task) { return task >= 0 && task < 32 ? 1u << task : 0; }

int IndexOf(const SduBuffer* e) { return int(e - g_m.sdu); }

// Works only while head is the first member of SduBuffer.
SduBuffer* EntryOf(const RadioEntryHead* head) {
    return reinterpret_cast<SduBuffer*>(const_cast<RadioEntryHead*>(head));
}

// The entry whose descriptor a radio event names, or nullptr.
SduBuffer* EntryOfDescriptor(uintptr_t pointer) {
    auto* p = reinterpret_cast<const uint8_t*>(pointer);
    const auto* first = reinterpret_cast<const uint8_t*>(&g_m.sdu[0].descriptor);
    if (p < first) return nullptr;
    // Measured from the first descriptor, so only an exact descriptor address passes: two entries'
    // distance gives index 2, one byte more gives nullptr.
    size_t offset = size_t(p - first);
    if (offset % sizeof(SduBuffer) != 0 || offset / sizeof(SduBuffer) >= size_t(kSduEntries)) return nullptr;
    return &g_m.sdu[offset / sizeof(SduBuffer)];
}

// Returns the entry at once, without the release barrier. No holders is what marks an entry as
// free to the readers below.
void Free(SduBuffer* e) {
    e->head.holders = 0;
    e->head.state = kEntryFree;
    e->head.link = nullptr;
    g_m.releasing[IndexOf(e)] = false;
}

AppMessage RadioMessage(uint32_t event, uint32_t sub) {
    AppMessage m{};
    m.device = DEVICE_RADIO;
    m.event = event;
    m.sub = sub;
    return m;
}

bool Post(int task, const AppMessage& m) { return OsPostAppMessageFrom(task, &m, 0) != 0; }

// The release barrier: every registered task takes a 0x6FF that names the
// entry before it is reused, so that no message naming it still waits in a
// queue.
void StartRelease(SduBuffer* e) {
    int i = IndexOf(e);
    // With tasks 2 and 5 registered, holders becomes 0x24 and the entry is freed when both have
    // taken the message. The flag goes up before the broadcast so that a bit cleared early is
    // already read as part of the barrier.
    g_m.releasing[i] = true;
    e->head.holders = 0;
    AppMessage m = RadioMessage(RADIO_EV_RELEASED, uint32_t(i));
    RadioBroadcast(m, 0, &e->head.holders);
    if (e->head.holders == 0) Free(e);
}

// Task's hold ends. A queued or in-flight entry stays with the manager
// until its transmission has ended.
void DropHold(SduBuffer* e, int task) {
    uint32_t bit = Bit(task);
    // A task without a hold changes nothing, so a second drop cannot start a second release.
    if (!(e->head.holders & bit)) return;
    e->head.holders &= ~bit;
    if (e->head.holders != 0) return;
    int i = IndexOf(e);
    if (g_m.releasing[i]) {
        Free(e);
    } else if (e->head.state == kEntryQueued || e->head.state == kEntryInFlight) {
        // The queue or the protocol level still uses the entry; EndTransmission later finds no
        // owner bit and frees it.
        e->head.holders = kEntryManagerHold;
    } else {
        StartRelease(e);
    }
}

// Only the coverage bit and the signal byte count; a change of power save, for example, is no
// reason for a signal message.
bool SignalChanged() { return (g_m.status[19] & 1) != (g_m.previous[19] & 1) || g_m.status[0] != g_m.previous[0]; }

bool BaseChanged() { return memcmp(g_m.status + 1, g_m.previous + 1, 4) != 0; }

// Ends the transmission of an entry with 0x602 (result 0) or 0x603.
void EndTransmission(SduBuffer* e, intptr_t result) {
    int owner = e->head.owner;
    // The new state also lets the owner's later DropHold start the release instead of falling back
    // to the manager's hold.
    e->head.state = result == 0 ? kEntrySent : kEntryFailed;
    bool posted = false;
    // The owner hears of the result only if it still lives and holds the entry. If not, or if the
    // post fails, no one would drop the hold later, so the entry is freed here.
    if (owner < kTaskSlots && OsTaskLive(owner) && (e->head.holders & Bit(owner))) {
        AppMessage m = RadioMessage(result == 0 ? RADIO_EV_SDU_SENT : RADIO_EV_SDU_FAILED, uint32_t(IndexOf(e)));
        m.data[2] = uintptr_t(result);
        posted = Post(owner, m);
    }
    if (!posted) Free(e);
}

void Cancelled(RadioEntryHead* head, void*) { EndTransmission(EntryOf(head), RADIO_TX_CANCELLED); }

// Called after each append and each accepted result; it does nothing while an SDU is out, so the
// protocol level has one at most.
void StartNextTransmission() {
    if (g_m.in_flight) return;
    RadioEntryHead* head = RadioQueueTake(g_m.table);
    if (!head) return;
    SduBuffer* e = EntryOf(head);
    e->head.state = kEntryInFlight;
    g_m.in_flight = e;
    KernelMessage k{};
    k.code = kPrimSendSdu;
    k.data[1] = reinterpret_cast<uintptr_t>(&e->descriptor);
    OsPostKernelMessage(kRadioProtocolLevel, &k);
}

void OnTransmitResult(const KernelMessage* k) {
    SduBuffer* e = EntryOfDescriptor(k->data[1]);
    if (!e || e != g_m.in_flight) {
        RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
        return;
    }
    // The owner's bit, or the manager's hold when the owner ended or let go
    // while the SDU was in flight; anything else breaks the pool.
    uint32_t holders = e->head.holders;
    if (holders != Bit(e->head.owner) && holders != kEntryManagerHold) {
        RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
        return;
    }
    // Cleared first, or StartNextTransmission would return at once and the queue would stop.
    g_m.in_flight = nullptr;
    EndTransmission(e, intptr_t(k->data[0]));
    StartNextTransmission();
}

void OnSduReceived(const KernelMessage* k) {
    SduBuffer* e = EntryOfDescriptor(k->data[1]);
    if (k->data[0] != 1 || !e || e->head.owner != kEntryOwnerNetwork) {
        TRACE2(k->data[0], k->data[1] != 0);
        // Freed only while the manager still holds it, that is, before any task was told of it.
        if (e && e->head.owner == kEntryOwnerNetwork && e->head.holders == kEntryManagerHold) Free(e);
        return;
    }
    // The manager's hold gives way to one bit for each task the broadcast reaches; with no such
    // task the entry is free again at once.
    e->head.holders = 0;
    e->head.state = kEntryDelivered;
    RadioBroadcast(RadioMessage(RADIO_EV_SDU_RECEIVED, uint32_t(IndexOf(e))), 0, &e->head.holders);
    if (e->head.holders == 0) Free(e);
}

void OnSduStatus(const KernelMessage* k, uint32_t status) {
    SduBuffer* e = EntryOfDescriptor(k->data[1]);
    if (!e || e->head.state == kEntryCancelled) return;
    int owner = e->head.owner;
    if (owner >= kTaskSlots || !OsTaskLive(owner)) return;
    AppMessage m = RadioMessage(RADIO_EV_SDU_STATUS, uint32_t(IndexOf(e)));
    m.data[2] = status;
    Post(owner, m);
}

void OwnerNotice414(const KernelMessage* k, uint32_t event, uint32_t raw) {
    // Without a privileged owner the manager posts the raw request itself: 10 for event 414, 11
    // for 415.
    if (g_m.owner < 0) {
        KernelMessage p{};
        p.code = kPrimRawRequest;
        p.data[0] = raw;
        OsPostKernelMessage(kRadioProtocolLevel, &p);
        return;
    }
    RadioNotifyOwner(event, 0, k->data[0], k->data[1]);
}
}  // namespace

void RadioManagerReset() {
    // Rebuilt in place instead of assigned, because the table points into the object itself.
    g_m.~ManagerState();
    new (&g_m) ManagerState;
}

bool RadioTaskRegistered(int task) {
    return task >= 0 && task < kTaskSlots && OsTaskLive(task) && (g_tasks[task].flags & kRadioUserFlag);
}

void RadioBroadcast(const AppMessage& message, uint32_t exclude, uint32_t* pending) {
    uint32_t reached = 0;
    for (int t = 0; t < kTaskSlots; ++t)
        if (RadioTaskRegistered(t) && !(exclude & Bit(t))) reached |= Bit(t);
    // Written before the first post, so that a task that takes the message while the loop runs
    // clears a bit that is already there. With tasks 1, 3 and 4 registered and exclude 0x08,
    // reached is 0x12; if the post to 4 fails, 0x02 remains.
    if (pending) *pending |= reached;
    for (int t = 0; t < kTaskSlots; ++t) {
        if (!(reached & Bit(t))) continue;
        if (!Post(t, message) && pending) *pending &= ~Bit(t);
    }
}

void RadioBroadcastEvent(uint32_t event) { RadioBroadcast(RadioMessage(event, 0), 0, nullptr); }

void RadioBroadcastSignal() {
    // Tasks with an unread signal message are left out; they lose nothing, since the level is
    // filled in when they take it.
    RadioBroadcast(RadioMessage(RADIO_EV_SIGNAL, 0), g_m.signal_pending, &g_m.signal_pending);
}

void RadioNotifyOwner(uint32_t event, uint32_t sub, uintptr_t data0, uintptr_t data1) {
    int owner = g_m.owner;
    if (owner < 0) return;
    if (!RadioTaskRegistered(owner)) {
        TRACE2(owner, event);
        return;
    }
    AppMessage m = RadioMessage(event, sub);
    m.data[0] = data0;
    m.data[1] = data1;
    Post(owner, m);
}

int RadioPrivilegedOwner() { return g_m.owner; }
void RadioSetPrivilegedOwner(int task) { g_m.owner = task; }

int RadioSignalDbm() {
    if (!(g_m.status[19] & 1)) return kSignalOutOfCoverage;
    // The byte is signed: 53 gives 53 - 113 = -60 dBm and 0xF6, which is -10, gives -123.
    return int(int8_t(g_m.status[0])) - kSignalOffset;
}

void RadioStatusCheck(bool broadcast) {
    RadioQueryInfo(g_m.status, sizeof g_m.status, 1);
    if (broadcast) {
        if (SignalChanged()) RadioBroadcastSignal();
        if (BaseChanged()) RadioBroadcast(RadioMessage(RADIO_EV_BASE, 0), g_m.base_pending, &g_m.base_pending);
    }
    // Also done without a broadcast: a silent check sets the baseline for the next comparison.
    memcpy(g_m.previous, g_m.status, sizeof g_m.status);
}

// -1 stands for any task and any entry. The SDU in flight has left the queue and is not touched.
void RadioCancelAllQueued() { RadioQueueCancel(g_m.table, -1, -1, Cancelled, nullptr); }

SduDescriptor* SduAllocateReceived() {
    // Counting and taking have to be one step, because tasks allocate from the same pool.
    OsEnterCritical();
    int i = RadioEntriesFree(g_m.table) >= 1 ? RadioEntryAllocate(g_m.table, g_tick_counter) : -1;
    OsLeaveCritical();
    if (i < 0) return nullptr;
    SduBuffer* e = &g_m.sdu[i];
    e->head.owner = kEntryOwnerNetwork;
    e->head.state = kEntryFree;
    return &e->descriptor;
}

int RadioOnProtocolEvent(const KernelMessage* k) {
    switch (k->code) {
        case kEvSduStatus400:
            OnSduStatus(k, 2);
            break;
        case kEvSduStatus416:
            OnSduStatus(k, 1);
            break;
        case kEvTransmitResult:
            OnTransmitResult(k);
            break;
        case kEvSduReceived:
            OnSduReceived(k);
            break;
        case kEvNetworkDone:
            RadioOnNetworkDone(k->data[0]);
            break;
        case kEvOnOffDone:
            RadioOnOnOffDone(k->data[0]);
            break;
        case kEvMode400Done:
            RadioOnMode400Done(k->data[0]);
            break;
        case kEvMode800Done:
            RadioOnMode800Done(k->data[0]);
            break;
        case kEvOwner407:
            RadioNotifyOwner(RADIO_EV_OWNER_68A, 0, 0, 0);
            break;
        case kEvOwner408:
            RadioNotifyOwner(RADIO_EV_OWNER_688, 0, k->data[0], 0);
            break;
        case kEvOwner409:
            RadioNotifyOwner(RADIO_EV_OWNER_687, 0, k->data[0], 0);
            break;
        case kEvOwner410:
            RadioNotifyOwner(RADIO_EV_OWNER_686, 0, k->data[0], 0);
            break;
        case kEvOwner411:
            RadioNotifyOwner(RADIO_EV_OWNER_685, 0, k->data[0], 0);
            RadioStatusCheck(true);
            break;
        case kEvStatus:
            RadioStatusCheck(true);
            break;
        case kEvOwner413:
            RadioNotifyOwner(RADIO_EV_OWNER_68B, uint32_t(k->data[0]), k->data[2], 0);
            break;
        case kEvOwner414:
            OwnerNotice414(k, RADIO_EV_OWNER_68C, 10);
            break;
        case kEvOwner415:
            OwnerNotice414(k, RADIO_EV_OWNER_68D, 11);
            break;
        default:
            return 0;
    }
    return 1;
}

// Runs as the task takes the message and may change it in place. It returns 0 for 0x6FF, which
// serves the barrier alone, and 1 for everything else.
int RadioOnMessageTaken(AppMessage* m, int task) {
    uint32_t bit = Bit(task);
    switch (m->event) {
        case RADIO_EV_SDU_RECEIVED:
            // The privileged owner and a task that stopped reception keep
            // the entry until they let it go.
            if (m->sub < uint32_t(kSduEntries) && task != g_m.owner && !(g_m.stop_reception & bit))
                DropHold(&g_m.sdu[m->sub], task);
            return 1;
        case RADIO_EV_SDU_SENT:
        case RADIO_EV_SDU_FAILED:
            if (m->sub < uint32_t(kSduEntries)) DropHold(&g_m.sdu[m->sub], task);
            return 1;
        case RADIO_EV_SIGNAL:
            // Filled in now and not when posted, so a message that waited long still carries the
            // present level.
            m->sub = uint32_t(RadioSignalDbm());
            g_m.signal_pending &= ~bit;
            return 1;
        case RADIO_EV_BASE:
            m->sub = uint32_t(g_m.status[3]) << 8 | g_m.status[4];
            g_m.base_pending &= ~bit;
            return 1;
        case RADIO_EV_RELEASED:
            if (m->sub < uint32_t(kSduEntries)) {
                SduBuffer* e = &g_m.sdu[m->sub];
                if (g_m.releasing[m->sub] && (e->head.holders & bit)) {
                    e->head.holders &= ~bit;
                    if (e->head.holders == 0) Free(e);
                }
            }
            return 0;
        default:
            return 1;
    }
}

void RadioFailureText(const char* model, uint32_t code, char* out, size_t out_bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (!out_bytes) return;
    size_t n = strnlen(model ? model : "", 24);
    if (n >= out_bytes) n = out_bytes - 1;
    memcpy(out, model, n);
    out[n] = '\0';
    auto put = [&](size_t at, uint32_t shift) {
        // Places behind the text's end are skipped, so a short template keeps its terminator.
        if (at < n) out[at] = kDigits[(code >> shift) & 0xF];
    };
    // The first two digits are the top byte, the other three are bits 22 to 11: code 0x12345678
    // gives "m=12 l=68A Radio Failure".
    put(2, 28);
    put(3, 24);
    put(7, 19);
    put(8, 15);
    put(9, 11);
}

void RadioFailure(uint32_t code) {
    OsPrintFun(code);
    char text[25];
    RadioFailureText(OsGetSystemText("m=?? l=??? Radio Failure", kRadioFailureTextId), code, text, sizeof text);
    OsFatalErrorWithCode(text, kRadioFailureError);
}

const SduBuffer* RadioSduEntry(int index) { return index >= 0 && index < kSduEntries ? &g_m.sdu[index] : nullptr; }
int RadioSduLastAllocated() { return g_m.table.last_allocated; }

// ---- services of the exports ----

int RadioRegisterService() {
    int task = g_current_task;
    g_tasks[task].flags |= kRadioUserFlag;
    if (RadioStateIsOn()) {
        if (!(g_m.signal_pending & Bit(task))) {
            // The bit goes up before the post and comes down if it fails; a bit left behind would
            // shut the task out of signal messages.
            g_m.signal_pending |= Bit(task);
            if (!Post(task, RadioMessage(RADIO_EV_SIGNAL, 0))) g_m.signal_pending &= ~Bit(task);
        }
    } else {
        Post(task, RadioMessage(RADIO_EV_RADIO_OFF, 0));
    }
    return 1;
}

int RadioDeregisterService(int task) {
    if (g_m.owner == task) g_m.owner = -1;
    if (g_m.stop_reception & Bit(task)) {
        // The resume service works on the current task, so this one is put in its place for the
        // call. It has to run before the flag is cleared, since it ignores unregistered tasks.
        int saved = g_current_task;
        g_current_task = task;
        RadioResumeReceptionService();
        g_current_task = saved;
    }
    // Cancelled before the flag goes, so that each 0x603 still reaches the task.
    int cancelled = RadioQueueCancel(g_m.table, task, -1, Cancelled, nullptr);
    g_tasks[task].flags &= ~kRadioUserFlag;
    return cancelled;
}

// At the task's end: besides the deregistration, every hold the task still
// has ends, so that no entry stays allocated for a task that is gone.
void RadioDeregisterTask(int task) {
    RadioDeregisterService(task);
    RadioModemServiceEnded(task);
    g_m.signal_pending &= ~Bit(task);
    g_m.base_pending &= ~Bit(task);
    g_m.stop_reception &= ~Bit(task);
    // The registration is gone by now, so a barrier started here does not wait for the ending
    // task.
    for (SduBuffer& e : g_m.sdu) DropHold(&e, task);
}

int RadioSendSduService(const SduHeader* header, const void* data, int length) {
    int task = g_current_task;
    if (RadioCurrentState() != kRadioOn) return RADIO_ERR_NOT_ON;
    if (!RadioTaskRegistered(task)) return RADIO_ERR_NOT_REGISTERED;
    OsEnterCritical();
    // Sends are refused below kSduSendReserve free entries, while SduAllocateReceived may take the
    // last one.
    int i = RadioEntriesFree(g_m.table) >= kSduSendReserve ? RadioEntryAllocate(g_m.table, g_tick_counter) : -1;
    OsLeaveCritical();
    if (i < 0) return RADIO_ERR_NO_BUFFER;
    SduBuffer* e = &g_m.sdu[i];
    if (!header || !data || length < 0 || length > kSduMaxLength) {
        Free(e);
        return RADIO_ERR_BAD_SDU;
    }
    OsCheckAppInBuffer(header, sizeof *header);
    OsCheckAppInBuffer(data, uint32_t(length));
    SduDescriptor& d = e->descriptor;
    // Bit 0 is the flag, bits 1 and 2 the low two bits of value: value 3 gives 6, value 5 gives
    // only 2.
    d.flags = uint8_t(kSduFlagFromApplication | (header->flag != 0 ? 1 : 0) | ((header->value << 1) & 6));
    d.header = header->header;
    memset(d.reserved, 0, sizeof d.reserved);
    d.length = uint16_t(length);
    memcpy(d.data, data, size_t(length));
    e->head.owner = uint8_t(task);
    e->head.holders = Bit(task);
    e->head.state = kEntryQueued;
    // Owner, holders and state are set before the entry is queued, because StartNextTransmission
    // may pick it up at once.
    RadioQueueAppend(g_m.table, &e->head);
    StartNextTransmission();
    return i;
}

int RadioGetSduService(int entry, SduHeader* header, void* data) {
    if (entry < 0 || entry >= kSduEntries) return RADIO_ERR_BAD_ENTRY;
    if (!RadioTaskRegistered(g_current_task)) return RADIO_ERR_NOT_REGISTERED;
    const SduBuffer& e = g_m.sdu[entry];
    // Barrier bits count as holders too, so a task that has just taken the message can still read
    // the entry while its release is under way.
    if (e.head.holders == 0) return RADIO_ERR_ENTRY_FREE;
    const SduDescriptor& d = e.descriptor;
    if (!header || d.length > kSduMaxLength) return RADIO_ERR_BAD_SDU;
    OsCheckAppOutBuffer(header, sizeof *header);
    // data may be null: the call then gives the header and the length alone.
    if (data) OsCheckAppOutBuffer(data, d.length);
    header->header = d.header;
    header->zero = 0;
    header->flag = d.flags & 1;
    header->value = (d.flags >> 1) & 3;
    if (data) memcpy(data, d.data, d.length);
    return d.length;
}

int RadioCancelSendSduService(int entry) {
    int task = g_current_task;
    if (!RadioTaskRegistered(task)) return RADIO_ERR_NOT_REGISTERED;
    if (entry != -1 && (entry < 0 || entry >= kSduEntries)) return RADIO_ERR_BAD_ENTRY;
    int n = RadioQueueCancel(g_m.table, task, entry, Cancelled, nullptr);
    SduBuffer* f = g_m.in_flight;
    // The SDU in flight is only asked back; its entry stays in use until the transmit result
    // arrives, though it is counted here.
    if (f && f->head.owner == task && (entry == -1 || entry == IndexOf(f))) {
        KernelMessage k{};
        k.code = kPrimCancelSdu;
        OsPostKernelMessage(kRadioProtocolLevel, &k);
        ++n;
    }
    return n;
}

void RadioStopReceptionService(int entry) {
    int task = g_current_task;
    if (!RadioTaskRegistered(task)) return;
    g_m.stop_reception |= Bit(task);
    if (entry < 0 || entry >= kSduEntries) return;
    SduBuffer& e = g_m.sdu[entry];
    // Adds a hold to a delivered entry so that it outlives the message. During a release the bit
    // would stand for an awaited 0x6FF instead and could hold up the barrier.
    if (e.head.owner == kEntryOwnerNetwork && e.head.holders != 0 && !g_m.releasing[entry]) e.head.holders |= Bit(task);
}

void RadioResumeReceptionService() {
    int task = g_current_task;
    if (!RadioTaskRegistered(task)) return;
    // Cleared before the messages go again, so that taking them now ends the hold.
    g_m.stop_reception &= ~Bit(task);
    for (int i = 0; i < kSduEntries; ++i) {
        SduBuffer& e = g_m.sdu[i];
        if (e.head.owner != kEntryOwnerNetwork || g_m.releasing[i] || !(e.head.holders & Bit(task))) continue;
        if (!Post(task, RadioMessage(RADIO_EV_SDU_RECEIVED, uint32_t(i)))) DropHold(&e, task);
    }
}

void RadioGetDetailedInfoService(RadioDetailedInfo* info) {
    OsCheckAppOutBuffer(info, sizeof *info);
    if (!info) return;
    *info = RadioDetailedInfo{};
    uint8_t identity[RADIO_INFO_IDENTITY_BYTES] = {};
    RadioQueryInfo(identity, sizeof identity, 3);
    memcpy(&info->radio_address, identity, 4);
    memcpy(&info->serial_number, identity + 4, 4);
    memcpy(&info->status_word, g_m.status + 11, 4);
    uint16_t mode = RadioRequestedMode() & 0xF0;
    // Only the high digit counts: 0x23 gives 2, 0x30 gives 3, and 0x10 falls to 1.
    info->power_save_mode = mode == 0 ? 0 : mode == 0x20 ? 2 : mode == 0x30 ? 3 : 1;
    info->constant = 841;
    if (!RadioStateIsOn()) {
        info->state = 0;
        info->signal = kSignalOutOfCoverage;
        info->area = 255;
        info->base = 255;
        info->channel_designator = -1;
        info->channel_kind = -1;
        info->coded_value = 0;
        return;
    }
    info->state = RadioBatteryGateOpen() ? 1 : 2;
    info->signal = RadioSignalDbm();
    info->area = g_m.status[3];
    info->base = g_m.status[4];
    memcpy(&info->channel_designator, g_m.status + 5, 2);
    memcpy(&info->channel_kind, g_m.status + 7, 2);
    memcpy(&info->coded_value, g_m.status + 9, 2);
    info->coverage = (g_m.status[19] & 1) ? -1 : 0;
    info->transmitter_enabled = (g_m.status[19] & 2) ? 0 : 1;
    info->receiver_enabled = (g_m.status[19] & 4) ? 0 : 1;
}

int RadioGetAvailableNetworksService(void* buffer) {
    if (!buffer) return 0;
    // The whole table is checked and filled whatever the number of networks, so the buffer has to
    // hold all of it.
    OsCheckAppOutBuffer(buffer, RADIO_INFO_NETWORKS_BYTES);
    return RadioQueryInfo(buffer, RADIO_INFO_NETWORKS_BYTES, 2);
}

void RadioReleaseHold(int entry, int task) {
    if (entry < 0 || entry >= kSduEntries) {
        TRACE1(entry);
        return;
    }
    DropHold(&g_m.sdu[entry], task);
}

int RadioDescribeSdu(RadioSduDescription* r) {
    if (!r) return RADIO_ERR_BAD_SDU;
    OsCheckAppOutBuffer(r, sizeof *r);
    if (r->entry >= kSduEntries) return RADIO_ERR_BAD_ENTRY;
    const SduBuffer& e = g_m.sdu[r->entry];
    if (e.head.holders == 0) return RADIO_ERR_ENTRY_FREE;
    r->flag = e.descriptor.flags & 1;
    r->value = (e.descriptor.flags >> 1) & 3;
    r->header = e.descriptor.header;
    // Points into the pool, not to a copy: it holds only as long as the entry is kept from going
    // back to the pool.
    r->data = e.descriptor.data;
    r->length = e.descriptor.length;
    return 0;
}
