// The device side of the serial ports: attaching a host COM port, line
// settings, flow control, the rings, the modem lines and the port resets of
// close, task end, power off and the debug link.
#include <cstring>

#include "os/kernel/boot.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/kernel.h"
#include "os/serial/serial_port.h"
#include "os/serial/trace_ids.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_SERIAL_DRIVER;

constexpr int kNoticeComPortNotOpened = 10;
constexpr int kNoticeSetUpFailed = 11;
constexpr int kSetUpStepThread = 5;              // the set-up steps of notice 11: the port thread is the fifth
constexpr uint32_t kLastBytePerBaudMs = 320000;  // with kLastByteMarginMs: the last byte leaves the wire
constexpr uint32_t kLastByteMarginMs = 50;
constexpr uint32_t kQueuePollMs = 10;
constexpr uint32_t kBitsPerByte = 10;
constexpr uint32_t kDrainMarginMs = 1000;
constexpr uint64_t kDrainLongestMs = 10000;

HostComPort& Host(SerialPortState* p) { return g_serial.host[p->number]; }

// The longest a drain waits: the time the bytes take on the wire at baud
// and a second, at most kDrainLongestMs, so that a peer holding flow control
// off cannot keep the device thread for good.
uint64_t DrainBoundMs(uint32_t bytes, uint32_t baud) {
    if (baud == 0) baud = kSerialDefaultBaud;
    uint64_t ms = uint64_t(bytes) * kBitsPerByte * 1000 / baud + kDrainMarginMs;
    return ms < kDrainLongestMs ? ms : kDrainLongestMs;
}

// Waits until everything queued for the port has been sent; false when the
// bound ran out first.
bool WaitTransmitterEmpty(SerialPortState* p) {
    uint32_t pending = SerialTxPending(p);
    if (pending == 0) return true;
    uint64_t deadline = HostNowMs() + DrainBoundMs(pending, Host(p).baud);
    while (SerialTxPending(p) != 0) {
        if (HostNowMs() >= deadline) return false;
        HostSleepMs(1);
    }
    return true;
}

uint8_t HostParity(uint32_t parity) { return parity == 1 ? kHwParityEven : parity == 2 ? kHwParityOdd : kHwParityNone; }

uint8_t HostFlow(uint32_t mode) {
    return mode == kSerialFlowXonXoff ? kHwFlowXonXoff : mode == kSerialFlowRtsCts ? kHwFlowRtsCts : kHwFlowNone;
}

void DriveLine(HostComPort& h, uint32_t line, bool on) {
    if (!HwSerialDrive(h.line, on ? line : 0, on ? 0 : line)) TRACE2(line, on);
}

// Lets the host's output queue drain, waits for the last byte to leave at
// the old rate, then gives the host the port's settings and lines.
int WriteHostSettings(SerialPortState* p) {
    HostComPort& h = Host(p);
    uint32_t queued = HwSerialOutputQueued(h.line);
    if (queued) {
        uint64_t deadline = HostNowMs() + DrainBoundMs(queued, h.previous_baud);
        while (HwSerialOutputQueued(h.line) != 0 && HostNowMs() < deadline) HostSleepMs(kQueuePollMs);
        if (uint32_t left = HwSerialOutputQueued(h.line)) TRACE1(left);
    }
    if (h.previous_baud) HostSleepMs(kLastBytePerBaudMs / h.previous_baud + kLastByteMarginMs);
    HwSerialSettings s{};
    s.baud = h.baud;
    s.data_bits = uint8_t(h.data_bits <= 8 ? h.data_bits : 0);  // what a host cannot take it refuses
    s.parity = HostParity(h.parity);
    s.stop_bits = h.stop_bits == 1 ? 1 : 2;
    s.flow = HostFlow(p->flow_mode);
    int ok = HwSerialConfigure(h.line, &s);
    DriveLine(h, kHwLineDtr, h.dtr);
    DriveLine(h, kHwLineRts, h.rts);
    if (!ok) TRACE4(h.baud, h.data_bits, h.parity, h.stop_bits);
    return ok;
}

uint32_t RoundUpToPowerOfTwo(uint32_t bytes) {
    uint32_t size = 2;
    while (size < bytes) size <<= 1;
    return size;
}

// A new buffer for a ring, holding the old ring's bytes in order (as many as
// fit); the caller holds the ring's lock.
bool ResizeRing(SerialRing& ring, uint32_t bytes) {
    if (bytes > kSerialRingLargest) return false;
    uint32_t size = RoundUpToPowerOfTwo(bytes);
    uint8_t* buffer = static_cast<uint8_t*>(OsHeapAlloc(size));
    if (!buffer) return false;
    uint32_t keep = SerialRingFill(ring);
    if (keep > size - 1) keep = size - 1;
    for (uint32_t i = 0, r = ring.read; i < keep; ++i, r = (r + 1) & ring.mask) buffer[i] = ring.buffer[r];
    if (ring.buffer) OsHeapFree(ring.buffer);
    ring.buffer = buffer;
    ring.size = size;
    ring.mask = size - 1;
    ring.read = 0;
    ring.write = keep;
    return true;
}

void ResetPortRecord(SerialPortState* p, int number) {
    p->number = uint16_t(number);
    p->owner = -1;
    p->line_errors = 0;
    p->modem_changes = 0;
    p->tx_empty = 0;
    p->flow_mode = kSerialFlowNone;
    p->throttled = 0;
    p->line_watch = kWatchOff;
}

void* PortThreadBody(void* port) {
    SerialPortThread(int(reinterpret_cast<intptr_t>(port)));
    return nullptr;
}

bool StartPortThread(HostComPort& h, int number) {
    h.stop = false;
    if (pthread_create(&h.thread, nullptr, PortThreadBody, reinterpret_cast<void*>(intptr_t(number))) != 0)
        return false;
    pthread_setname_np(h.thread, number ? "serial1" : "serial0");
    h.thread_started = true;
    return true;
}

void StopPortThread(HostComPort& h) {
    if (!h.thread_started) return;
    h.stop = true;
    HwSerialWake(h.line);
    pthread_join(h.thread, nullptr);
    h.thread_started = false;
}

void Detach(HostComPort& h) {
    h.attached = 0;
    HwSerialClose(h.line);
    h.line = nullptr;
}
}  // namespace

SerialState g_serial;

void SerialReset() {
    for (int n = 0; n < kSerialPorts; ++n) {
        HostComPort& h = g_serial.host[n];
        StopPortThread(h);
        if (h.line) HwSerialClose(h.line);
        h.line = nullptr;
        h.attached = 0;
        h.baud = h.previous_baud = 0;
        h.data_bits = h.parity = h.stop_bits = 0;
        h.dtr = h.rts = 0;
        h.tx_stage_begin = h.tx_stage_end = 0;
        h.sent_since_empty = false;
        h.tx_staged = 0;
        h.rx_held = false;
        h.notice_outstanding = false;
        h.stop = false;
        h.host_failures = 0;
        h.host_failures_traced = 0;
        SerialPortState& p = g_serial.port[n];
        ResetPortRecord(&p, n);
        // The rings' blocks belonged to the heap of the run before.
        for (SerialRing* r : {&p.tx, &p.rx}) {
            r->read = r->write = 0;
            r->size = r->mask = 0;
            r->buffer = nullptr;
        }
        p.tx_in_flight = 0;
        p.data = 0;
        p.high_water = p.low_water = 0;
        p.modem_status = 0;
        g_serial.shift_register[n] = 0;
    }
    g_serial.active_ports = 0;
    SerialClearNotifyTable();
    g_serial.pattern_notice = false;
    g_serial.post_news = nullptr;
    g_serial.manual_rounds = false;
}

bool SerialAttached(const SerialPortState* p) { return g_serial.host[p->number].attached != 0; }

int SerialAttachPort(SerialPortState* p, int number, int com) {
    HostComPort& h = g_serial.host[number];
    ResetPortRecord(p, number);
    h.attached = 0;
    if (com < 1) {
        TRACE2(number, uint32_t(com));
        return 0;
    }
    int error = 0;
    HwSerialLine* line = HwSerialOpenCom(com, &error);
    if (!line) {
        TRACE3(number, com, error);
        SimPostDeviceNotice(kNoticeComPortNotOpened, com);
        return 0;
    }
    h.line = line;
    h.baud = h.previous_baud = kSerialDefaultBaud;
    h.data_bits = kSerialDefaultDataBits;
    h.parity = kSerialDefaultParity;
    h.stop_bits = kSerialDefaultStopBits;
    h.dtr = 0;
    h.rts = 1;
    WriteHostSettings(p);
    h.attached = 1;
    if (!SerialSetTxRingSize(p, kSerialRingBytes) || !SerialSetRxRingSize(p, kSerialRingBytes)) {
        TRACE1(number);
        Detach(h);
        return 0;
    }
    uint32_t lines = HwSerialLines(line);
    p->modem_status =
        uint8_t(((lines & kHwLineCts) ? kSerialPeerRtsOn : 0) | ((lines & kHwLineDsr) ? kSerialPeerDtrOn : 0));
    p->tx_in_flight = 0;
    if (!g_serial.manual_rounds && !StartPortThread(h, number)) {
        TRACE1(number);
        SimPostDeviceNotice(kNoticeSetUpFailed, kSetUpStepThread);
        Detach(h);
        return 0;
    }
    return 1;
}

int SerialApplySettings(SerialPortState* p, uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return 0;
    }
    TRACE4(baud, data_bits, parity, stop_bits);
    if (!WaitTransmitterEmpty(p)) TRACE2(p->number, SerialTxPending(p));
    HostComPort& h = Host(p);
    const uint32_t was[4] = {h.baud, h.data_bits, h.parity, h.stop_bits};
    h.previous_baud = h.baud;
    h.baud = baud;
    h.data_bits = data_bits;
    h.parity = parity;
    h.stop_bits = stop_bits;
    if (WriteHostSettings(p)) return 1;
    // The host refused them: the line still runs as before, and so the next
    // change drains and waits at that rate (a refused rate of 3 baud kept
    // here would hold the device thread for 107 s at the next change).
    h.baud = was[0];
    h.data_bits = was[1];
    h.parity = was[2];
    h.stop_bits = was[3];
    return 0;
}

void SerialSetFlowMode(SerialPortState* p, uint32_t mode) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return;
    }
    uint32_t old = p->flow_mode;
    if (mode == old) return;
    HostComPort& h = Host(p);
    if (old == kSerialFlowXonXoff) {
        TRACE1(p->throttled.load());
        // XON goes ahead of the queued bytes, so that a full transmit ring
        // cannot swallow it.
        if (p->throttled) HwSerialSendFlowChar(h.line, 1);
        HwSerialResumeOutput(h.line);
    }
    p->flow_mode = mode;
    TRACE2(mode, WriteHostSettings(p));
    if (old == kSerialFlowRtsCts) {
        std::lock_guard<std::mutex> lock(h.rx_lock);
        bool full = SerialRingFill(p->rx) >= p->high_water;
        p->throttled = full ? 1 : 0;
        SerialSetCtsLine(p, !full);
    }
}

int SerialSetTxRingSize(SerialPortState* p, uint32_t bytes) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return 0;
    }
    std::lock_guard<std::mutex> lock(Host(p).tx_lock);
    if (!ResizeRing(p->tx, bytes)) {
        TRACE2(p->number, bytes);
        return 0;
    }
    return 1;
}

int SerialSetRxRingSize(SerialPortState* p, uint32_t bytes) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return 0;
    }
    std::lock_guard<std::mutex> lock(Host(p).rx_lock);
    if (!ResizeRing(p->rx, bytes)) {
        TRACE2(p->number, bytes);
        return 0;
    }
    p->low_water = p->rx.size * 3 / 20;
    p->high_water = p->rx.size - p->low_water;
    return 1;
}

void SerialResetPort(SerialPortState* p) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return;
    }
    SerialSetFlowMode(p, kSerialFlowNone);
    if (!WaitTransmitterEmpty(p)) TRACE2(p->number, SerialTxPending(p));
    SerialApplySettings(p, kSerialDefaultBaud, kSerialDefaultDataBits, kSerialDefaultParity, kSerialDefaultStopBits);
    // Other levels (power off, the debug link) leave the heap alone.
    if (g_kernel.current_level == 5) {
        SerialSetTxRingSize(p, kSerialRingBytes);
        SerialSetRxRingSize(p, kSerialRingBytes);
    }
    SerialSetDsrLine(p, 0);
    {
        std::lock_guard<std::mutex> lock(Host(p).tx_lock);
        p->tx.read = 0;
        p->tx.write = 0;
    }
    // What the owner left unread goes too: kept, it would hide from the line
    // watch the bytes that arrive while nobody owns the port, and the next
    // owner would read them as its own.
    SerialPurgeRx(p);
    p->line_watch = kWatchOff;
    p->owner = -1;
    g_serial.active_ports &= ~(1u << p->number);
    TRACE2(p->number, g_serial.active_ports.load());
}

void SerialResetAllPorts() {
    for (SerialPortState& p : g_serial.port) SerialResetPort(&p);
}

void SerialReleaseTaskPorts(int task) {
    for (SerialPortState& p : g_serial.port) {
        if (p.owner != task) continue;
        TRACE2(p.number, uint32_t(task));
        SerialResetPort(&p);
    }
}

int SerialGetPeerDtr(SerialPortState* p) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return 0;
    }
    return (HwSerialLines(Host(p).line) & kHwLineDsr) ? 1 : 0;
}

int SerialGetPeerRts(SerialPortState* p) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return 0;
    }
    return (HwSerialLines(Host(p).line) & kHwLineCts) ? 1 : 0;
}

void SerialSetDsrLine(SerialPortState* p, int on) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return;
    }
    HostComPort& h = Host(p);
    h.dtr = on ? 1 : 0;
    DriveLine(h, kHwLineDtr, on);
}

void SerialSetCtsLine(SerialPortState* p, int on) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return;
    }
    HostComPort& h = Host(p);
    h.rts = on ? 1 : 0;
    DriveLine(h, kHwLineRts, on);
}

// The host has no ring line.
void SerialRingIndicator(SerialPortState* p, int on) { TRACE2(p->number, on); }

uint32_t SerialRxPending(SerialPortState* p) {
    if (!SerialAttached(p)) return 0;
    std::lock_guard<std::mutex> lock(Host(p).rx_lock);
    return SerialRingFill(p->rx);
}

uint32_t SerialTxPending(SerialPortState* p) {
    if (!SerialAttached(p)) return 0;
    HostComPort& h = Host(p);
    uint32_t ring;
    {
        std::lock_guard<std::mutex> lock(h.tx_lock);
        ring = SerialRingFill(p->tx);
    }
    // The staged bytes are counted before the ring lets them go.
    return ring + h.tx_staged + HwSerialOutputQueued(h.line);
}

void SerialPurgeRx(SerialPortState* p) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return;
    }
    HostComPort& h = Host(p);
    std::lock_guard<std::mutex> lock(h.rx_lock);
    HwSerialPurge(h.line, 1, 0);
    p->rx.read = p->rx.write.load();
    p->data = 0;
    h.rx_held = false;
}

void SerialDropTx(SerialPortState* p) {
    if (!SerialAttached(p)) {
        TRACE1(p->number);
        return;
    }
    std::lock_guard<std::mutex> lock(Host(p).tx_lock);
    p->tx.read = p->tx.write.load();
}

void SerialRxTaken(SerialPortState* p) {
    HostComPort& h = Host(p);
    if (h.rx_held.exchange(false)) HwSerialWake(h.line);
}

void SerialTraceHostFailures(SerialPortState* p) {
    HostComPort& h = Host(p);
    uint32_t failures = h.host_failures;
    if (failures == h.host_failures_traced) return;
    TRACE2(p->number, failures - h.host_failures_traced);
    h.host_failures_traced = failures;
}

void SerialInitPorts() {
    SerialClearNotifyTable();
    // Port 1 is the first /S option's COM port, port 0 the second's.
    for (int n = 0; n < kSerialPorts; ++n) SerialAttachPort(&g_serial.port[n], n, g_boot_config.serial_com[n]);
    for (int n = 0; n < kSerialPorts; ++n)
        if (SerialAttached(&g_serial.port[n]) && SerialGetPeerDtr(&g_serial.port[n])) SerialStartLineWatch(n);
}
