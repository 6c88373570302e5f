// The radio's power, network and mode changes, one at a time; RadioSetup;
// the battery gate; the manager's start; the start of the modem service.
#include <strings.h>

#include <cstring>

#include "oro_model.h"
#include "os/kernel/app_start.h"
#include "os/kernel/heap.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/system_task.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/radio/datatac/radio_manager.h"
#include "os/radio/trace_ids.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
constexpr uint32_t kTraceModule = TRACE_MODULE_RADIO_STATE;

// Requested-mode word.
constexpr uint16_t kModeNetwork = 0x000F;
constexpr uint16_t kModePowerSave = 0x00F0;
// Both bits are set or cleared together, and on is tested as both present. The change kinds reuse
// the same two positions for another purpose: there each bit names a requester.
constexpr uint16_t kModeOn = 0x0300;
constexpr uint16_t kMode400 = 0x0400;
constexpr uint16_t kMode800 = 0x0800;
constexpr uint16_t kMode1000 = 0x1000;

// Kinds of change (change-in-flight and deferred words).
constexpr uint16_t kKindNetwork = 0x000F;
constexpr uint16_t kKindPowerSave = 0x00F0;
constexpr uint16_t kKindOnOffPower = 0x0100;  // the power module or the export
// Kept apart from the power-module bit so that the acknowledgement knows whether the privileged
// owner must be told of the result. Both bits can be pending at once, giving 0x0300.
constexpr uint16_t kKindOnOffSetup = 0x0200;  // RadioSetup
constexpr uint16_t kKindOnOff = kKindOnOffPower | kKindOnOffSetup;
constexpr uint16_t kKind400 = 0x0400;
constexpr uint16_t kKind800 = 0x0800;
constexpr uint16_t kKind1000 = 0x1000;

constexpr uint32_t kRawBufferBytes = 14000;
constexpr uint8_t kRawAllocateValue = 9;
constexpr uint32_t kModemServiceStack = 4096;

// The change machine. A caller writes the wanted value into requested, then one kind runs at a
// time: in_flight names the change waiting for its acknowledgement, and deferred collects the
// kinds asked for meanwhile. Deferred holds kinds and no values, so repeated requests of one kind
// merge and the latest value in requested is what gets sent.
struct StateChanges {
    uint32_t state;
    uint16_t requested;
    uint16_t in_flight;
    uint16_t deferred;
    // Set by RadioUpdateBatteryGate. In this file it does not hold back a change; it selects
    // between results 1 and 2 of RadioSetPower.
    bool radio_allowed;
    void* raw_buffer;
};

// Kept across device resets: the modem service's protocol code.
struct RadioPreserve {
    uint32_t modem_protocol;
};

StateChanges g_s;
RadioPreserve g_preserve;
struct ModemServiceRecord {
    int task;  // -1 when none
    int port;
} g_modem{-1, 0};

void PostPrimitive(uint16_t code, uintptr_t d0 = 0, uintptr_t d1 = 0, uintptr_t d2 = 0) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = d0;
    k.data[1] = d1;
    k.data[2] = d2;
    OsPostKernelMessage(kRadioProtocolLevel, &k);
}

// A radio on its way up counts as on, while one on its way down already counts as off.
bool IsOnState(uint32_t s) { return s == kRadioOn || s == kRadioMode400 || s == kRadioMode800 || s == kRadioTurningOn; }

void ApplyNext();

// Kind carries the requester bits, one or both. When the radio is already in or heading for the
// wanted state, no primitive is sent and so no acknowledgement will come; the owner is answered
// here with value 0 and the queue is moved on by hand.
void ApplyOnOff(uint16_t kind) {
    bool on = (g_s.requested & kModeOn) == kModeOn;
    if (on) {
        if (g_s.state == kRadioOn || g_s.state == kRadioTurningOn) {
            if (kind & kKindOnOffSetup) RadioNotifyOwner(RADIO_EV_OWNER_POWER, 0, 0, 0);
            ApplyNext();
            return;
        }
        g_s.state = kRadioTurningOn;
        g_s.in_flight |= kind;
        PostPrimitive(kPrimOnOff, 1);
        return;
    }
    if (g_s.state == kRadioOff || g_s.state == kRadioTurningOff) {
        RadioBroadcastEvent(RADIO_EV_RADIO_OFF);
        if (kind & kKindOnOffSetup) RadioNotifyOwner(RADIO_EV_OWNER_POWER, 0, 0, 0);
        ApplyNext();
        return;
    }
    // The state changes before the queue is cancelled and the primitive goes out, because
    // RadioOnOnOffDone uses it to tell an off acknowledgement from an on one.
    g_s.state = kRadioTurningOff;
    g_s.in_flight |= kind;
    RadioCancelAllQueued();
    PostPrimitive(kPrimOnOff, 0);
}

// Starts one change, reading its value from requested at this moment. Network, on/off, 400 and 800
// set in_flight and wait for the protocol level; power save and 1000 have no acknowledgement, so
// they call ApplyNext themselves.
void Apply(uint16_t kind) {
    switch (kind) {
        case kKindNetwork:
            g_s.in_flight |= kKindNetwork;
            RadioCancelAllQueued();
            PostPrimitive(kPrimNetwork, g_s.requested & kModeNetwork);
            return;
        case kKindPowerSave:
            // The field sits in bits 4-7 and is sent as a plain number: 0x0020 goes out as 2.
            PostPrimitive(kPrimPowerSave, (g_s.requested & kModePowerSave) >> 4);
            ApplyNext();
            return;
        case kKind400: {
            bool bit = g_s.requested & kMode400;
            g_s.in_flight |= kKind400;
            if (bit) {
                g_s.state = kRadioMode400;
            } else {
                RadioCancelAllQueued();
                // Clearing mode 400 takes the radio down, so it shares the turning-off state, and
                // RadioOnMode400Done then ends in RadioOffNow.
                g_s.state = kRadioTurningOff;
            }
            PostPrimitive(kPrimMode400, bit);
            return;
        }
        case kKind800: {
            bool bit = g_s.requested & kMode800;
            g_s.in_flight |= kKind800;
            // Setting the bit aims at mode 800, which the acknowledgement turns into on; clearing
            // it drops back to mode 400. In other states, such as off, the primitive is still sent
            // but the state stays as it was.
            if (g_s.state == kRadioOn || g_s.state == kRadioMode400) g_s.state = bit ? kRadioMode800 : kRadioMode400;
            PostPrimitive(kPrimMode800, bit);
            return;
        }
        case kKind1000:
            PostPrimitive(kPrimMode1000, (g_s.requested & kMode1000) != 0);
            ApplyNext();
            return;
        default:
            if (kind & kKindOnOff) ApplyOnOff(kind & kKindOnOff);
            return;
    }
}

// After an acknowledgement, and after the changes that have none: the
// first deferred change in the fixed order.
void ApplyNext() {
    // Cleared first, so that a following Apply starts with an empty word. If nothing is deferred
    // it stays 0, and the next Request is applied at once.
    g_s.in_flight = 0;
    static constexpr uint16_t kOrder[] = {kKindNetwork, kKindPowerSave, kKindOnOff, kKind400, kKind800, kKind1000};
    for (uint16_t kind : kOrder) {
        uint16_t taken = g_s.deferred & kind;
        if (!taken) continue;
        // The bits are removed before Apply, since Apply can re-enter ApplyNext for kinds without
        // an acknowledgement and would otherwise take the same kind again.
        g_s.deferred &= ~kind;
        // On/off passes just the bits that were deferred, keeping the requester. With deferred
        // 0x0A00, taken is 0x0200: the setup on/off change starts and 0x0800 waits for the next
        // round.
        Apply(kind == kKindOnOff ? taken : kind);
        return;
    }
}

// Requires SetRequested to have run before, because Apply may send the value immediately. For
// example, with in_flight 0x0100 a network request just sets deferred to 0x000F, and the on/off
// acknowledgement starts it.
void Request(uint16_t kind) {
    if (g_s.in_flight == 0) Apply(kind);
    else g_s.deferred |= kind;
}

void SetRequested(uint16_t field, uint16_t value) {
    g_s.requested = uint16_t((g_s.requested & ~field) | (value & field));
}

// The final step to on, reached from the on/off acknowledgement and from the mode 800 one. The
// state is set before the broadcasts, so it is already current when they go out.
void RadioOn() {
    g_s.state = kRadioOn;
    RadioBroadcastSignal();
    RadioBroadcastEvent(RADIO_EV_STATUS);
}

void RadioOffNow() {
    g_s.state = kRadioOff;
    RadioBroadcastEvent(RADIO_EV_RADIO_OFF);
}

// The return value reports just whether a record was given; the byte count, 0 or -1 goes into the
// record's result field, which is why the record is checked as an output buffer.
intptr_t QueryInfo(RadioQueryInfoRecord* r) {
    if (!r) return RADIO_ERR_BAD_SDU;
    OsCheckAppOutBuffer(r, sizeof *r);
    int length = RadioInfoClassLength(int(r->info_class));
    // The buffer is checked for the length the class writes, not for the size the caller claims. A
    // buffer that is too small is not checked, as RadioQueryInfo then writes nothing and gives 0.
    if (length > 0 && r->buffer && r->buffer_size >= uint32_t(length)) OsCheckAppOutBuffer(r->buffer, uint32_t(length));
    // A null buffer gives 0 for a class that has data. For lengths of 0 or less the query still
    // runs, so the -1 of class 17 reaches the caller.
    r->result = r->buffer || length <= 0 ? RadioQueryInfo(r->buffer, r->buffer_size, int(r->info_class)) : 0;
    return 0;
}

// A null record asks just for the buffer. A record with the allocate value gets the buffer first
// and is then forwarded like any other, so the protocol level is sent the buffer primitive before
// the request.
intptr_t RawRequest(const RadioRawRequest* r) {
    if (r) OsCheckAppInBuffer(r, sizeof *r);
    if (!r || r->value == kRawAllocateValue) {
        // Allocated and zeroed once; later requests keep the existing buffer and its contents, but
        // the primitive is posted each time.
        if (!g_s.raw_buffer) {
            g_s.raw_buffer = g_hooks.OsMalloc(kRawBufferBytes);
            if (g_s.raw_buffer) memset(g_s.raw_buffer, 0, kRawBufferBytes);
        }
        OsPostKernelEvent(kRadioProtocolLevel, kPrimRawBuffer);
    }
    if (r) PostPrimitive(kPrimRawRequest, r->value, r->first, r->second);
    return 0;
}
}  // namespace

void RadioStateReset() {
    g_s = StateChanges{};
    g_modem = ModemServiceRecord{-1, 0};
}

uint32_t RadioCurrentState() { return g_s.state; }
bool RadioStateIsOn() { return IsOnState(g_s.state); }
bool RadioBatteryGateOpen() { return g_s.radio_allowed; }
uint16_t RadioRequestedMode() { return g_s.requested; }

void RadioOnNetworkDone(uintptr_t value) {
    if (g_s.in_flight != kKindNetwork) TRACE1(g_s.in_flight);
    RadioNotifyOwner(RADIO_EV_OWNER_NETWORK, 0, value, 0);
    RadioBroadcastEvent(RADIO_EV_STATUS);
    ApplyNext();
}

// Accepts either requester bit. The owner hears the raw value before the state moves, and
// ApplyNext comes last because it clears in_flight and may start a change that sets a new state.
void RadioOnOnOffDone(uintptr_t value) {
    if (!(g_s.in_flight & kKindOnOff)) {
        RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
        return;
    }
    if (g_s.in_flight & kKindOnOffSetup) RadioNotifyOwner(RADIO_EV_OWNER_POWER, 0, value, 0);
    if (value != 0) {
        // A non-zero value ends in off whichever direction was under way, without the radio-off
        // broadcast that RadioOffNow makes.
        g_s.state = kRadioOff;
    } else if (g_s.state == kRadioTurningOff) {
        RadioOffNow();
    } else if (g_s.state == kRadioTurningOn) {
        RadioOn();
    } else {
        RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
        return;
    }
    RadioStatusCheck(false);
    ApplyNext();
}

void RadioOnMode400Done(uintptr_t value) {
    if (g_s.in_flight != kKind400) {
        RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
        return;
    }
    RadioNotifyOwner(RADIO_EV_OWNER_MODE400, 0, value, 0);
    if (value != 0) {
        g_s.state = kRadioOff;
    } else if (g_s.state == kRadioTurningOff) {
        // Reached when the bit was cleared. When it was set, the state is already mode 400 and
        // stays there, as mode 800 is the step that leads to on.
        RadioOffNow();
    } else if (g_s.state != kRadioMode400) {
        RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
        return;
    }
    RadioStatusCheck(false);
    ApplyNext();
}

void RadioOnMode800Done(uintptr_t value) {
    if (g_s.in_flight != kKind800) {
        RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
        return;
    }
    RadioNotifyOwner(RADIO_EV_OWNER_MODE800, 0, value, 0);
    if (value == 0) {
        if (g_s.state == kRadioMode800) {
            RadioOn();
        } else if (g_s.state != kRadioMode400 && g_s.state != kRadioOff) {
            RadioFailure(TraceCode(kTraceModule, __LINE__, 4));
            return;
        }
    }
    RadioStatusCheck(false);
    ApplyNext();
}

// Returns 1 once a matching name has been requested, which is before the protocol level has
// acknowledged the change, and 0 for a null name, an unreadable table or no match.
int RadioChangeNetworksService(const char* name) {
    if (!name) return 0;
    OsCheckAppInBuffer(name, 1);
    uint8_t table[RADIO_INFO_NETWORKS_BYTES];
    if (RadioQueryInfo(table, sizeof table, 2) != int(sizeof table)) return 0;
    int32_t count;
    memcpy(&count, table + 8, 4);
    // Table names are eight bytes, zero-padded: the whole name must match.
    size_t length = strnlen(name, 9);
    for (int i = 0; i < count && i < 10; ++i) {
        // Entries are 16 bytes apart after a 12-byte head, so entry 2 starts at offset 44. The
        // index itself becomes the network number; the cap of ten keeps it within the four-bit
        // field.
        const char* entry = reinterpret_cast<const char*>(table + 12 + 16 * i);
        if (strnlen(entry, 8) != length || strncasecmp(entry, name, length) != 0) continue;
        SetRequested(kModeNetwork, uint16_t(i));
        Request(kKindNetwork);
        return 1;
    }
    return 0;
}

int RadioChangePowerSaveService(int mode) {
    if (mode < 1 || mode > 3) return RADIO_ERR_NOT_ON;
    SetRequested(kModePowerSave, uint16_t(mode << 4));
    Request(kKindPowerSave);
    return 0;
}

// Returns the condition before the call: 0 off, 1 on with the battery gate open, 2 on with it
// closed. It is read first because Request can change the state at once. Mode 0 turns off, 1 and 2
// both turn on, and 3 is a pure query.
int RadioSetPower(int mode) {
    int before = RadioStateIsOn() ? (g_s.radio_allowed ? 1 : 2) : 0;
    if (mode < 0 || mode > 3) {
        TRACE1(mode);
        return before;
    }
    if (mode == 3) return before;
    SetRequested(kModeOn, mode == 0 ? 0 : kModeOn);
    Request(kKindOnOffPower);
    return before;
}

// Value is a pointer or a plain number depending on the option. The change options return 0 as
// soon as the request is recorded; the outcome arrives later through the acknowledgement handlers.
intptr_t RadioSetupService(uint32_t option, intptr_t value) {
    switch (option) {
        case RadioOptDescribeSdu:
            return RadioDescribeSdu(reinterpret_cast<RadioSduDescription*>(value));
        case RadioOptReleaseSdu:
            RadioReleaseHold(int(value), g_current_task);
            return 0;
        case RadioOptQueryInfo:
            return QueryInfo(reinterpret_cast<RadioQueryInfoRecord*>(value));
        case RadioOptQueryClass17:
            return RadioQueryInfo(nullptr, 0, 17);
        case RadioOptPowerSave:
            // Takes the low four bits without the 1 to 3 range test of
            // RadioChangePowerSaveService.
            SetRequested(kModePowerSave, uint16_t((value & 0xF) << 4));
            Request(kKindPowerSave);
            return 0;
        case RadioOptPower:
            SetRequested(kModeOn, value ? kModeOn : 0);
            Request(kKindOnOffSetup);
            return 0;
        case RadioOptMode400:
            SetRequested(kMode400, value ? kMode400 : 0);
            Request(kKind400);
            return 0;
        case RadioOptMode800:
            SetRequested(kMode800, value ? kMode800 : 0);
            Request(kKind800);
            return 0;
        case RadioOptMode1000:
            SetRequested(kMode1000, value ? kMode1000 : 0);
            Request(kKind1000);
            return 0;
        case RadioOptClaimOwner:
            RadioSetPrivilegedOwner(g_current_task);
            return 0;
        case RadioOptRawRequest:
            return RawRequest(reinterpret_cast<const RadioRawRequest*>(value));
        case RadioOptRawValue:
            PostPrimitive(kPrimRawRequest, uintptr_t(value), 0);
            return 0;
        case RadioOptNotify363:
            OsPostKernelEvent(kRadioProtocolLevel, kPrimSetup363);
            return 0;
        case RadioOptSetModemProtocol:
            g_preserve.modem_protocol = uint32_t(value);
            return 0;
        case RadioOptGetModemProtocol:
            return intptr_t(g_preserve.modem_protocol);
        default:
            TRACE1(option);
            return RADIO_ERR_UNKNOWN_OPTION;
    }
}

void RadioStartup() {
    RadioStatusCheck(false);
    SetRequested(kModePowerSave, 1 << 4);
    // Posted directly instead of through Request. Power save has no acknowledgement, so in_flight
    // needs no entry, and the line before keeps the requested word in step.
    PostPrimitive(kPrimPowerSave, 1);
}

// The gate is open when the battery condition is 0 and the system phase is at least 1. The result
// is posted on each call, changed or not, and an open gate is followed by an activity notice.
void RadioUpdateBatteryGate() {
    // The pager's cell state counts in its battery condition word.
    bool open = g_hooks.OsBatteryCondition() == 0 && g_os_phase >= 1;
    g_s.radio_allowed = open;
    if (open) {
        OsPostKernelEvent(kRadioProtocolLevel, kPrimGateOpen);
        OsPostKernelEvent(kRadioProtocolLevel, kPrimActivity);
    } else {
        OsPostKernelEvent(kRadioProtocolLevel, kPrimGateClosed);
    }
}

void RadioNotifyActivity() { OsPostKernelEvent(kRadioProtocolLevel, kPrimActivity); }
void RadioNotifyPowerOffStart() { OsPostKernelEvent(kRadioProtocolLevel, kPrimPowerOffStart); }
void RadioNotifyDeviceOff(uint32_t value) { PostPrimitive(kPrimPowerModule, value); }

// Code 0 means the protocol kept from an earlier start or from RadioSetup. A result of 0 means an
// unsupported code or no service entry. A result of 1 also covers a service already running, whose
// port and protocol stay unchanged, and a refused power-on.
int RadioStartModemService(int port, uint32_t code) {
    if (code == 0) code = g_preserve.modem_protocol;
    code &= ORO_MODEM_PROTOCOL_MASK;
    if (code != ORO_MODEM_PROTOCOL_NCL && code != ORO_MODEM_PROTOCOL_KUP) return 0;
    if (g_modem.task >= 0 && OsTaskLive(g_modem.task)) return 1;
    g_modem.task = -1;
    void (*entry)() = g_hooks.ModemServiceTaskEntry();
    if (!entry) {
        TRACE1(code);
        return 0;
    }
    if (g_hooks.OsDeviceIsOff() && !g_hooks.OsRequestPowerOn()) return 1;
    g_preserve.modem_protocol = code;
    // Port and protocol are stored before the task is created, so the task can read them from its
    // first instruction.
    g_modem.port = port;
    int task = OsCreateTask(entry, kModemServiceStack);
    if (task > 0) g_modem.task = task;
    return 1;
}

int RadioModemServicePort() { return g_modem.port; }

void RadioModemServiceEnded(int task) {
    // The id is compared so that the end of some other task leaves a running service's record
    // alone.
    if (task == g_modem.task) g_modem.task = -1;
}

void RadioDeviceIdentifiers(uint32_t* first, uint32_t* second) {
    // Starts zeroed because the query result is not examined: if nothing is written, both
    // identifiers come out as 0.
    uint8_t identity[RADIO_INFO_IDENTITY_BYTES] = {};
    RadioQueryInfo(identity, sizeof identity, 3);
    memcpy(first, identity, 4);
    memcpy(second, identity + 4, 4);
}
