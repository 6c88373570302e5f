// The bodies of the Serial family, ownership of the ports by task, and the
// lazy serial events: the driver posts its owner a bare notice, and the
// event is made from the port's pending news when the owner takes it.
#include "os/serial/serial_api.h"

#include <cstddef>
#include <cstring>

#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/serial/serial_port.h"
#include "os/serial/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_SERIAL_API;

// Keeps a send below 32768 bytes: 0x7FFF passes, 0x8000 is refused with -1 instead of being cut
// down to the ring's room.
constexpr uint32_t kSendLimit = 0x8000;  // a send of this many bytes or more is refused
// The level at which a read must come from the port's owner; at other levels SerialApiRead skips
// that check.
constexpr int kTaskLevel = 5;

// The number is unsigned, so a negative one converted by the caller becomes huge and fails the
// same single comparison. Every later index into g_serial relies on this test.
bool ValidPort(unsigned port) {
    if (port < unsigned(kSerialPorts)) return true;
    TRACE1(port);
    return false;
}

SerialPortState* Port(unsigned port) { return &g_serial.port[port]; }

// A free port has owner -1; the sign test keeps it from counting as owned whatever g_current_task
// holds.
bool CallerOwns(const SerialPortState* p) {
    if (p->owner >= 0 && p->owner == g_current_task) return true;
    TRACE3(p->number, uint32_t(p->owner), uint32_t(g_current_task));
    return false;
}

// A field of the settings record counts when the size covers its offset.
bool Covers(uint32_t size, size_t offset) { return size > offset; }

// A request can enlarge a ring but not shrink it below kSerialRingBytes: smaller, zero or
// uncovered values all give the default. ResizeRing then rounds the result up to a power of two.
uint32_t RingSizeWanted(uint32_t size, size_t offset, uint32_t value) {
    return Covers(size, offset) && value > kSerialRingBytes ? value : kSerialRingBytes;
}

// The modem and error bits are read under rx_lock because the port thread ORs new bits in under
// it; data and tx_empty are atomics and need no lock.
bool AnyPending(SerialPortState* p) {
    {
        std::lock_guard<std::mutex> lock(g_serial.host[p->number].rx_lock);
        if (p->modem_changes || p->line_errors) return true;
    }
    return p->data || p->tx_empty;
}

// The next pending condition of a port as an event; 0 when none is left.
uint32_t TakeNextEvent(SerialPortState* p, uint32_t* value) {
    {
        // One condition is taken per call, in fixed order: DTR, RTS, line errors, data,
        // transmitter empty. The lock keeps a change bit and the level in modem_status consistent.
        // Changes that pile up before the take merge: a DTR that drops and rises again gives one
        // event with value 1.
        std::lock_guard<std::mutex> lock(g_serial.host[p->number].rx_lock);
        if (p->modem_changes & kSerialPeerDtrChanged) {
            p->modem_changes &= uint8_t(~kSerialPeerDtrChanged);
            *value = (p->modem_status & kSerialPeerDtrOn) ? 1 : 0;
            return SERIAL_EV_DTR;
        }
        if (p->modem_changes & kSerialPeerRtsChanged) {
            p->modem_changes &= uint8_t(~kSerialPeerRtsChanged);
            *value = (p->modem_status & kSerialPeerRtsOn) ? 1 : 0;
            return SERIAL_EV_RTS;
        }
        struct ErrorCode {
            uint8_t bits;
            uint32_t code;
        };
        // The row order is the order of reporting. With break and parity both set, the first take
        // returns the break and leaves the parity bit for the next. The overrun row clears two
        // bits with one event.
        static constexpr ErrorCode kErrors[] = {
            {kHwErrorBreak, SERIAL_ERR_BREAK},
            {kHwErrorFraming, SERIAL_ERR_FRAMING},
            {kHwErrorOverrun | kHwErrorRxOverflow, SERIAL_ERR_OVERRUN},
            {kHwErrorParity, SERIAL_ERR_PARITY},
        };
        for (const ErrorCode& e : kErrors) {
            if (!(p->line_errors & e.bits)) continue;
            p->line_errors &= uint8_t(~e.bits);
            *value = e.code;
            return SERIAL_EV_ERROR;
        }
    }
    // The exchange takes and clears the flag in one step, so a byte arriving just after it sets
    // the flag anew and is reported later.
    if (p->data.exchange(0)) return SERIAL_EV_DATA;
    if (p->tx_empty.exchange(0)) return SERIAL_EV_TX_EMPTY;
    return 0;
}
}  // namespace

// The notice carries only the port number, in data[2], where SerialTakeEvent looks for it. Callers
// mark notice_outstanding themselves, so that one notice at a time is on its way per port.
void SerialPostNotice(SerialPortState* p) {
    AppMessage m{DEVICE_SERIAL, SERIAL_EV_NOTICE, 0, {0, 0, p->number, 0}};
    OsPostAppMessage(p->owner, &m);
}

// Rings and line settings come first and ownership last, so a refused setting leaves the port
// free. A port already open is refused even to the task that owns it.
int SerialApiOpen(unsigned port, const SerialSettingsRecord* record, uint32_t size) {
    if (!ValidPort(port)) return 0;
    SerialPortState* p = Port(port);
    if (!SerialAttached(p) || p->owner != -1) {
        TRACE2(port, uint32_t(p->owner));
        return 0;
    }
    SerialSettingsRecord r{};
    // A longer record than this one is cut to the known fields; a shorter one leaves the rest of r
    // zero, and Covers picks the defaults for them. With size 0 the record may be null.
    if (size > sizeof r) size = sizeof r;
    if (size) {
        if (!record) {
            TRACE2(port, size);
            return 0;
        }
        OsCheckAppInBuffer(record, size);
        memcpy(&r, record, size);
    }
    // A failed resize does not stop the open: ResizeRing changes nothing on failure, so the port
    // goes on with the ring it had.
    if (!SerialSetTxRingSize(p, RingSizeWanted(size, offsetof(SerialSettingsRecord, tx_size), r.tx_size)))
        TRACE1(r.tx_size);
    if (!SerialSetRxRingSize(p, RingSizeWanted(size, offsetof(SerialSettingsRecord, rx_size), r.rx_size)))
        TRACE1(r.rx_size);
    uint32_t baud = Covers(size, offsetof(SerialSettingsRecord, baud)) ? r.baud : kSerialDefaultBaud;
    uint32_t bits = Covers(size, offsetof(SerialSettingsRecord, data_bits)) ? r.data_bits : kSerialDefaultDataBits;
    uint32_t parity = Covers(size, offsetof(SerialSettingsRecord, parity)) ? r.parity : kSerialDefaultParity;
    uint32_t stop = Covers(size, offsetof(SerialSettingsRecord, stop_bits)) ? r.stop_bits : kSerialDefaultStopBits;
    // The host refused the settings, so the rings go back to their default size for the next
    // opener; the owner is still -1.
    if (!SerialApplySettings(p, baud, bits, parity, stop)) {
        SerialSetTxRingSize(p, kSerialRingBytes);
        SerialSetRxRingSize(p, kSerialRingBytes);
        return 0;
    }
    p->owner = g_current_task;
    SerialSetDsrLine(p, 1);
    if (Covers(size, offsetof(SerialSettingsRecord, flow_mode))) SerialSetFlowMode(p, r.flow_mode);
    g_serial.active_ports |= 1u << port;
    return 1;
}

// Can block the caller while queued bytes drain. At 9600 baud 960 pending bytes allow 1000 ms on
// the wire plus 1000 ms margin, and the bound stops at 10 s.
int SerialApiSettings(unsigned port, uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits) {
    if (!ValidPort(port) || !CallerOwns(Port(port))) return 0;
    return SerialApplySettings(Port(port), baud, data_bits, parity, stop_bits);
}

void SerialApiSetFlowControl(unsigned port, uint32_t mode) {
    if (ValidPort(port) && CallerOwns(Port(port))) SerialSetFlowMode(Port(port), mode);
}

// The reset lets queued bytes go out within the drain bound before it empties the rings and frees
// the port.
void SerialApiClose(unsigned port) {
    if (ValidPort(port) && CallerOwns(Port(port))) SerialResetPort(Port(port));
}

// Returns -1 for a bad port number but 0 for a port that is not owned or not attached. A null
// buffer discards the received bytes instead of reading them.
int SerialApiRead(unsigned port, void* buffer, uint32_t count) {
    if (!ValidPort(port)) return -1;
    SerialPortState* p = Port(port);
    if (g_kernel.current_level == kTaskLevel && !CallerOwns(p)) return 0;
    if (!SerialAttached(p)) {
        TRACE1(port);
        return 0;
    }
    if (!buffer) {
        SerialPurgeRx(p);
        return 0;
    }
    g_serial_read_happened = true;
    OsCheckAppOutBuffer(buffer, count);
    HostComPort& h = g_serial.host[port];
    uint32_t n;
    uint32_t left;
    {
        std::lock_guard<std::mutex> lock(h.rx_lock);
        uint32_t fill = SerialRingFill(p->rx);
        n = count < fill ? count : fill;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uint32_t r = p->rx.read;
        for (uint32_t i = 0; i < n; ++i, r = (r + 1) & p->rx.mask) out[i] = p->rx.buffer[r];
        p->rx.read = r;
        left = fill - n;
        // TakeNextEvent clears this flag without looking at the ring, so a partial read must set
        // it again. Reading 100 of 300 bytes leaves 200 and the flag at 1, which
        // SerialRepostPending can turn into a new notice.
        p->data = left ? 1 : 0;
    }
    SerialRxTaken(p);
    // The sender is released only below low water, well under the high water that stopped it, so
    // the line does not toggle at every byte. A 1024-byte ring throttles at 871 and releases below
    // 153.
    if (p->throttled && left < p->low_water) {
        std::lock_guard<std::mutex> lock(h.rx_lock);
        // XON goes ahead of the queued bytes, so that a full transmit ring
        // cannot swallow it.
        if (p->flow_mode == kSerialFlowXonXoff) HwSerialSendFlowChar(h.line, 1);
        else if (p->flow_mode == kSerialFlowRtsCts) SerialSetCtsLine(p, 1);
        p->throttled = 0;
        TRACE2(port, left);
    }
    return int(n);
}

// Does not wait for room: it queues what fits and returns that count, which may be less than asked
// and is 0 when the ring is full.
int SerialApiSend(unsigned port, const void* data, uint32_t count) {
    if (!ValidPort(port)) return -1;
    SerialPortState* p = Port(port);
    if (!CallerOwns(p)) return -1;
    // The pointer and the count are checked before the buffer test, so that
    // bad ones are refused rather than fatal.
    if (!data || count >= kSendLimit || !p->tx.buffer || !SerialAttached(p)) {
        TRACE2(port, count);
        return -1;
    }
    OsCheckAppInBuffer(data, count);
    uint32_t room = SerialRingRoom(p->tx);
    uint32_t n = count < room ? count : room;
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t w = p->tx.write;
    for (uint32_t i = 0; i < n; ++i, w = (w + 1) & p->tx.mask) p->tx.buffer[w] = in[i];
    // The index is stored after the bytes are in place, since WriteStep works out from it how much
    // it may copy.
    p->tx.write = w;
    // The port thread waits for a writable line only while it has staged bytes, so new ring bytes
    // would otherwise sit until its timeout.
    HwSerialWake(g_serial.host[port].line);
    return int(n);
}

// Only the bit in active_ports changes; the owner, the rings and the port thread stay as they are.
void SerialApiStandby(unsigned port, int on) {
    if (!ValidPort(port)) return;
    if (on) g_serial.active_ports &= ~(1u << port);
    else g_serial.active_ports |= 1u << port;
    TRACE2(port, g_serial.active_ports.load());
}

// The peer's DTR arrives on the host's DSR input and is read live, not from the modem_status the
// events use.
int SerialApiGetDtr(unsigned port) { return ValidPort(port) ? SerialGetPeerDtr(Port(port)) : 0; }

void SerialApiSetDsr(unsigned port, int on) {
    if (ValidPort(port) && CallerOwns(Port(port))) SerialSetDsrLine(Port(port), on);
}

int SerialApiGetRts(unsigned port) { return ValidPort(port) ? SerialGetPeerRts(Port(port)) : 0; }

// In RTS/CTS flow control the driver alone drives CTS.
void SerialApiSetCts(unsigned port, int on) {
    if (!ValidPort(port)) return;
    SerialPortState* p = Port(port);
    TRACE3(port, on, p->flow_mode.load());
    if (p->flow_mode != kSerialFlowRtsCts) SerialSetCtsLine(p, on);
}

void SerialApiSetRi(unsigned port, int on) {
    if (!ValidPort(port)) return;
    // The host has no ring line.
    if (port == 0) TRACE1(on);
    else TRACE1(on);
}

int SerialApiRxCount(unsigned port) {
    if (!ValidPort(port) || !CallerOwns(Port(port))) return 0;
    return int(SerialRxPending(Port(port)));
}

// Counts the ring, the staged bytes and the host's output queue, so it can stay above zero after
// SerialApiTxFlush, which empties only the ring.
int SerialApiTxCount(unsigned port) { return ValidPort(port) ? int(SerialTxPending(Port(port))) : 0; }

void SerialApiRxFlush(unsigned port) {
    if (ValidPort(port) && CallerOwns(Port(port))) SerialPurgeRx(Port(port));
}

void SerialApiTxFlush(unsigned port) {
    if (ValidPort(port) && CallerOwns(Port(port))) SerialDropTx(Port(port));
}

int SerialTakeEvent(int task, AppMessage* message) {
    unsigned port = unsigned(message->data[2]);
    SerialPortState* p = Port(port);
    HostComPort& h = g_serial.host[port];
    // The port changed hands after the notice was posted. A new owner gets the notice passed on,
    // with the flag still set; for a free port the flag is cleared, or later news could never be
    // posted.
    if (task != p->owner) {
        TRACE3(port, uint32_t(task), uint32_t(p->owner));
        if (p->owner >= 0) SerialPostNotice(p);
        else h.notice_outstanding = false;
        return 0;
    }
    uint32_t value = 0;
    uint32_t event = TakeNextEvent(p, &value);
    message->event = event;
    message->sub = value;
    // Cleared before looking again, so that news the port thread brings
    // meanwhile is never left without a notice.
    h.notice_outstanding = false;
    // The exchange lets either this call or the port thread post, not both. With DTR and data
    // pending, the first take returns DTR and posts again, and the second returns the data.
    if (AnyPending(p) && !h.notice_outstanding.exchange(true)) SerialPostNotice(p);
    TRACE3(port, event, value);
    // No event is left when, for example, the task had read all the data before it took the
    // notice.
    return event != 0;
}

int SerialOnMessageTaken(int task, AppMessage* message) {
    if (message->event == SERIAL_EV_PATTERN) {
        // Cleared as the message is taken, so that the next pattern match can post again.
        g_serial.pattern_notice = false;
        return 1;
    }
    // Checked here because SerialTakeEvent uses data[2] as an index without a test of its own.
    if (message->data[2] >= uintptr_t(kSerialPorts)) return 1;
    return SerialTakeEvent(task, message);
}

void SerialRepostPending() {
    for (SerialPortState& p : g_serial.port) {
        if (!p.data || p.owner < 0) continue;
        if (!g_serial.host[p.number].notice_outstanding.exchange(true)) SerialPostNotice(&p);
    }
}

void SerialReleaseTask(int task) {
    SerialReleaseTaskPorts(task);
    // A pattern slot of an ended task would post to a task that is gone.
    SerialFreeTaskPatterns(task);
}

// The pending counts take their locks one after the other, so the record is not a single instant.
// The notify slots are shared by all ports and come out the same whichever port is asked for.
int SerialGetPortStatus(int port, SerialPortStatus* status) {
    if (port < 0 || port >= kSerialPorts || !status) return 0;
    SerialPortState* p = Port(unsigned(port));
    const HostComPort& h = g_serial.host[port];
    *status = SerialPortStatus{};
    status->attached = SerialAttached(p) ? 1 : 0;
    status->owner = p->owner;
    status->tx_ring_bytes = p->tx.size;
    status->rx_ring_bytes = p->rx.size;
    status->baud = h.baud;
    status->flow_mode = p->flow_mode;
    status->rx_waiting = SerialRxPending(p);
    status->tx_pending = SerialTxPending(p);
    status->line_watch = p->line_watch;
    for (int i = 0; i < kSerialNotifySlots; ++i) {
        status->notify_pattern[i] = g_serial.notify[i].pattern;
        status->notify_task[i] = g_serial.notify[i].task;
    }
    return 1;
}
