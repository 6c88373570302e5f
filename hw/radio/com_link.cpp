// The radio modem's COM link: a host serial line, a reader thread that
// fills the receive ring and a line watcher, and the device side's
// operations.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hw/radio_com.h"
#include "hw/serial_line.h"
#include "port/clock.h"
#include "port/device_thread.h"

namespace {
enum LinkState : int { kClosed = 0, kOpening = 1, kOpen = 2, kClosing = 3 };
constexpr int kPortNotice = 1;
constexpr int kLinkDeadNotice = 2;  // "Couldn't get a KUP connection going on COM%li..."
constexpr uint32_t kBaud = 9600;
constexpr size_t kReadChunk = 1024;
constexpr int kReaderWaitMs = 1000;
constexpr int kLineWatchMs = 250;
constexpr int kWriteTimeoutMs = 2000;
constexpr uint32_t kWatchedLines = kHwLineCts | kHwLineDsr;

struct ComLinkState {
    std::mutex lock;  // the state word, writes, line changes and ring appends
    int state = kClosed;
    HwSerialLine* line = nullptr;
    int port = 0;
    std::thread reader;
    std::thread watcher;
    std::atomic<bool> stopping{false};
    std::mutex stop_mutex;
    std::condition_variable stop_cv;
    // The receive ring: the reader moves write, the device thread moves read.
    uint8_t ring[kRadioRingBytes];
    std::atomic<size_t> read{0};
    std::atomic<size_t> write{0};
    // Set when a wake-up is posted, cleared by the device side before it
    // drains the ring: bytes that arrive after that post a new one.
    std::atomic<bool> wake_posted{false};
    std::atomic<int> wake_level{1};
    std::atomic<void (*)(int, uint16_t, uintptr_t)> wake_sink{nullptr};
};

ComLinkState& Link() {
    static ComLinkState* state = new ComLinkState;  // host threads may outlast a run's end
    return *state;
}

// Appends bytes (reader thread, under the lock); the rest is dropped when
// the ring is full.
void Append(ComLinkState& s, const uint8_t* p, size_t n) {
    size_t w = s.write.load(std::memory_order_relaxed);
    size_t r = s.read.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i) {
        size_t next = (w + 1) % kRadioRingBytes;
        if (next == r) break;
        s.ring[w] = p[i];
        w = next;
    }
    s.write.store(w, std::memory_order_release);
}

void Wake(ComLinkState& s, uint16_t code, uintptr_t word0 = 0) {
    if (auto sink = s.wake_sink.load()) {
        sink(s.wake_level.load(), code, word0);
        return;
    }
    DeviceEvent e{};
    e.code = code;
    e.data[0] = word0;
    SimPostDeviceEvent(s.wake_level.load(), &e);
}

void ReaderBody(ComLinkState* s) {
    uint8_t buffer[kReadChunk];
    while (!s->stopping.load()) {
        uint32_t seen = HwSerialWait(s->line, kHwWaitReadable, kReaderWaitMs);
        if (s->stopping.load()) break;
        if (!(seen & kHwWaitReadable)) continue;
        long n = HwSerialRead(s->line, buffer, sizeof buffer);
        if (n < 0) {
            // The port failed: the link can no longer receive; say so once.
            SimPostDeviceNotice(kLinkDeadNotice, s->port);
            return;
        }
        if (n == 0) continue;
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->state != kOpen) continue;
        Append(*s, buffer, size_t(n));
        if (!s->wake_posted.exchange(true)) Wake(*s, kRadioBytesArrived);
    }
}

// The lines as the port opened are the first value compared.
void WatcherBody(ComLinkState* s, uint32_t last) {
    std::unique_lock<std::mutex> stop(s->stop_mutex);
    while (!s->stop_cv.wait_for(stop, std::chrono::milliseconds(kLineWatchMs), [&] { return s->stopping.load(); })) {
        uint32_t lines = HwSerialLines(s->line) & kWatchedLines;
        if (lines == last) continue;
        last = lines;
        std::lock_guard<std::mutex> guard(s->lock);
        // The Mobitex modem link polls the modem at once when it raises DSR.
        if (s->state == kOpen) Wake(*s, kRadioLinesChanged, lines);
    }
}

void EmptyRing(ComLinkState& s) {
    s.read.store(0);
    s.write.store(0);
    s.wake_posted.store(false);
}
}  // namespace

void RadioPortSetWakeLevel(int level) { Link().wake_level.store(level); }

int RadioPortOpen(int port) {
    if (port <= 0) return 0;
    ComLinkState& s = Link();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.state != kClosed) return 0;
        s.state = kOpening;
    }
    EmptyRing(s);
    int error = 0;
    HwSerialLine* line = HwSerialOpenCom(port, &error);
    const HwSerialSettings settings{kBaud, 8, kHwParityNone, 1, kHwFlowNone};
    if (line && (!HwSerialConfigure(line, &settings) || !HwSerialDrive(line, kHwLineDtr | kHwLineRts, 0))) {
        HwSerialClose(line);
        line = nullptr;
    }
    if (!line) {
        std::lock_guard<std::mutex> guard(s.lock);
        s.state = kClosed;
        SimPostDeviceNotice(kPortNotice, port);
        return 0;
    }
    HwSerialPurge(line, 1, 1);
    HwSerialTakeErrors(line);
    s.line = line;
    s.port = port;
    s.stopping.store(false);
    s.reader = std::thread(ReaderBody, &s);
    s.watcher = std::thread(WatcherBody, &s, HwSerialLines(line) & kWatchedLines);
    std::lock_guard<std::mutex> guard(s.lock);
    s.state = kOpen;
    return 1;
}

void RadioPortClose() {
    ComLinkState& s = Link();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.state != kOpen) return;
        s.state = kClosing;
    }
    {
        std::lock_guard<std::mutex> guard(s.stop_mutex);
        s.stopping.store(true);
    }
    s.stop_cv.notify_all();
    HwSerialWake(s.line);
    if (s.reader.joinable()) s.reader.join();
    if (s.watcher.joinable()) s.watcher.join();
    HwSerialDrive(s.line, 0, kHwLineDtr | kHwLineRts);
    HwSerialClose(s.line);
    std::lock_guard<std::mutex> guard(s.lock);
    s.line = nullptr;
    s.state = kClosed;
    EmptyRing(s);
}

int RadioPortWrite(const uint8_t* data, size_t length) {
    if (!data || length == 0) return 0;
    ComLinkState& s = Link();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.state != kOpen) return 0;
    HwSerialTakeErrors(s.line);
    // The write has a bound: a port that takes nothing for that long fails it.
    uint64_t deadline = HostNowMs() + kWriteTimeoutMs;
    while (length) {
        long w = HwSerialWrite(s.line, data, length);
        if (w < 0) return 0;
        if (w > 0) {
            data += w;
            length -= size_t(w);
            continue;
        }
        if (HostNowMs() >= deadline) return 0;
        HostSleepMs(1);
    }
    return 1;
}

size_t RadioPortRead(uint8_t* buffer, size_t count) {
    ComLinkState& s = Link();
    size_t r = s.read.load(std::memory_order_relaxed);
    size_t w = s.write.load(std::memory_order_acquire);
    size_t n = 0;
    while (n < count && r != w) {
        buffer[n++] = s.ring[r];
        r = (r + 1) % kRadioRingBytes;
    }
    s.read.store(r, std::memory_order_release);
    return n;
}

size_t RadioPortAvailable() {
    ComLinkState& s = Link();
    size_t r = s.read.load(std::memory_order_acquire);
    size_t w = s.write.load(std::memory_order_acquire);
    return (w + kRadioRingBytes - r) % kRadioRingBytes;
}

void RadioPortWakeTaken() { Link().wake_posted.store(false); }

int RadioPortSetLines(bool on) {
    ComLinkState& s = Link();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.state != kOpen) return 0;
    // DTR first, then RTS.
    const uint32_t dtr_bit = kHwLineDtr, rts_bit = kHwLineRts;
    int dtr = on ? HwSerialDrive(s.line, dtr_bit, 0) : HwSerialDrive(s.line, 0, dtr_bit);
    int rts = on ? HwSerialDrive(s.line, rts_bit, 0) : HwSerialDrive(s.line, 0, rts_bit);
    return dtr && rts;
}

void RadioPortSetWakeSink(void (*sink)(int level, uint16_t code, uintptr_t word0)) { Link().wake_sink.store(sink); }
