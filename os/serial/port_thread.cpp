// The port thread of an attached serial port: a host thread that moves bytes
// between the host line and the port's rings, at most a staging buffer at a
// time, and tells the device thread its news (received data, line errors,
// modem line changes, transmitter empty) as one kernel event while none is
// outstanding. It writes no trace records (they belong to the device
// thread); failed host calls are counted for the device side to trace.
#include <cstring>

#include "os/serial/serial_port.h"
#include "port/device_thread.h"

namespace {

constexpr uint32_t kBitsPerByte = 10;

// Reads the peer's lines; a change of its RTS or DTR is news.
bool TakeLineState(SerialPortState& p, HostComPort& h) {
    uint32_t lines = HwSerialLines(h.line);
    uint8_t status =
        uint8_t(((lines & kHwLineCts) ? kSerialPeerRtsOn : 0) | ((lines & kHwLineDsr) ? kSerialPeerDtrOn : 0));
    std::lock_guard<std::mutex> lock(h.rx_lock);
    uint8_t changed = status ^ p.modem_status;
    if (!changed) return false;
    if (changed & kSerialPeerRtsOn) p.modem_changes |= kSerialPeerRtsChanged;
    if (changed & kSerialPeerDtrOn) p.modem_changes |= kSerialPeerDtrChanged;
    p.modem_status = status;
    return true;
}

bool TakeLineErrors(SerialPortState& p, HostComPort& h) {
    uint32_t errors = HwSerialTakeErrors(h.line) & 0x1F;
    if (!errors) return false;
    std::lock_guard<std::mutex> lock(h.rx_lock);
    p.line_errors |= uint8_t(errors);
    return true;
}

// Hands the rest of the staged bytes to the host; false while it still
// holds some back.
bool FlushStage(HostComPort& h) {
    if (h.tx_stage_begin < h.tx_stage_end) {
        long n = HwSerialWrite(h.line, h.tx_stage + h.tx_stage_begin, h.tx_stage_end - h.tx_stage_begin);
        if (n < 0) {
            ++h.host_failures;
            h.tx_stage_begin = h.tx_stage_end;  // a line that fails loses the bytes, as a wire would
        } else {
            h.tx_stage_begin += uint32_t(n);
        }
        h.tx_staged = h.tx_stage_end - h.tx_stage_begin;
    }
    return h.tx_staged == 0;
}

bool WriteStep(SerialPortState& p, HostComPort& h) {
    bool news = false;
    for (;;) {
        if (!FlushStage(h)) {
            p.tx_in_flight = HwSerialOutputQueued(h.line) + h.tx_staged;
            return news;
        }
        news |= TakeLineErrors(p, h);
        std::unique_lock<std::mutex> lock(h.tx_lock);
        uint32_t fill = SerialRingFill(p.tx);
        if (fill == 0) {
            lock.unlock();
            if (h.sent_since_empty) {
                uint32_t queued = HwSerialOutputQueued(h.line);
                p.tx_in_flight = queued;
                if (queued == 0) {
                    h.sent_since_empty = false;
                    p.tx_empty = 1;
                    news = true;
                }
            }
            return news;
        }
        uint32_t n = fill < kSerialStageBytes ? fill : kSerialStageBytes;
        uint32_t r = p.tx.read;
        for (uint32_t i = 0; i < n; ++i, r = (r + 1) & p.tx.mask) h.tx_stage[i] = p.tx.buffer[r];
        h.tx_stage_begin = 0;
        h.tx_stage_end = n;
        h.tx_staged = n;  // counted before the ring lets them go
        p.tx.read = r;
        lock.unlock();
        h.sent_since_empty = true;
    }
}

bool ReadStep(SerialPortState& p, HostComPort& h) {
    bool news = false;
    for (;;) {
        news |= TakeLineErrors(p, h);
        uint32_t room;
        {
            std::lock_guard<std::mutex> lock(h.rx_lock);
            room = SerialRingRoom(p.rx);
            // What does not fit stays in the host, so that the host's own
            // flow control holds the sender; the device wakes the thread when
            // it has made room.
            h.rx_held = room == 0 && HwSerialInputWaiting(h.line) != 0;
        }
        if (room == 0) return news;
        long n = HwSerialRead(h.line, h.rx_stage, room < kSerialStageBytes ? room : kSerialStageBytes);
        if (n < 0) ++h.host_failures;
        if (n <= 0) return news;
        std::lock_guard<std::mutex> lock(h.rx_lock);
        if (SerialRingFill(p.rx) == 0) news = true;
        uint32_t w = p.rx.write;
        for (long i = 0; i < n; ++i, w = (w + 1) & p.rx.mask) p.rx.buffer[w] = h.rx_stage[i];
        p.rx.write = w;
        p.data = 1;
        if (SerialRingFill(p.rx) >= p.high_water && !p.throttled) {
            uint32_t mode = p.flow_mode;
            if (mode == kSerialFlowXonXoff) {
                if (!HwSerialSendFlowChar(h.line, 0)) ++h.host_failures;
                p.throttled = 1;
            } else if (mode == kSerialFlowRtsCts) {
                h.rts = 0;
                if (!HwSerialDrive(h.line, 0, kHwLineRts)) ++h.host_failures;
                p.throttled = 1;
            }
        }
    }
}

}  // namespace

uint32_t SerialPortWaitWants(int port) {
    const HostComPort& h = g_serial.host[port];
    return (h.rx_held ? 0u : uint32_t(kHwWaitReadable)) | (h.tx_staged ? uint32_t(kHwWaitWritable) : 0u);
}

int SerialPortRound(int port, uint32_t) {
    SerialPortState& p = g_serial.port[port];
    HostComPort& h = g_serial.host[port];
    bool news = TakeLineState(p, h);
    news |= WriteStep(p, h);
    news |= ReadStep(p, h);
    if (news && !h.notice_outstanding.exchange(true)) {
        if (g_serial.post_news) g_serial.post_news(port);
        else SimPostDeviceEventCode(kSerialNewsLevel, uint16_t(kSerialPortEvent + port));
    }
    // While bytes are on their way out, look again when they should be gone.
    uint32_t in_flight = p.tx_in_flight;
    if (h.sent_since_empty && in_flight && !h.tx_staged) {
        uint32_t baud = h.baud ? h.baud.load() : kSerialDefaultBaud;
        uint64_t ms = uint64_t(in_flight) * kBitsPerByte * 1000 / baud + 1;
        return ms < uint64_t(kSerialThreadWakeMs) ? int(ms) : kSerialThreadWakeMs;
    }
    return kSerialThreadWakeMs;
}

void SerialPortThread(int port) {
    HostComPort& h = g_serial.host[port];
    int timeout = 0;
    while (!h.stop) {
        uint32_t seen = HwSerialWait(h.line, SerialPortWaitWants(port), timeout);
        if (h.stop) break;
        timeout = SerialPortRound(port, seen);
    }
}
