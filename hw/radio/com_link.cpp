// The radio modem's COM link: the port, a reader thread that fills the
// receive ring and a line watcher, and the device side's five operations.
#include "hw/radio/com_link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "hw/radio_com.h"
#include "port/clock.h"
#include "port/device_thread.h"

namespace {
enum LinkState : int { kClosed = 0, kOpening = 1, kOpen = 2, kClosing = 3 };
constexpr int kPortNotice = 1;

struct ComLinkState {
    std::mutex lock;  // the state word, writes, line changes and ring appends
    int state = kClosed;
    int handle = -1;
    int port = 0;
    int stop_fd = -1;
    std::thread reader;
    std::thread watcher;
    std::atomic<bool> reader_alive{false};
    // The receive ring: the reader moves write, the device thread moves read.
    uint8_t ring[kRadioRingBytes];
    std::atomic<size_t> read{0};
    std::atomic<size_t> write{0};
    // Set when a wake-up is posted, cleared by the device side before it
    // drains the ring: bytes that arrive after that post a new one.
    std::atomic<bool> wake_posted{false};
    std::atomic<int> wake_level{1};
    std::atomic<const RadioComPortOps*> ops{nullptr};
};

ComLinkState& Link() {
    static ComLinkState* state = new ComLinkState;  // host threads may outlast a run's end
    return *state;
}

const RadioComPortOps* Ops() {
    const RadioComPortOps* ops = Link().ops.load();
    return ops ? ops : RadioComHostPortOps();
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

void Wake(ComLinkState& s, uint16_t code) { SimPostDeviceEventCode(s.wake_level.load(), code); }

void ReaderBody(ComLinkState* s, int handle) {
    const RadioComPortOps* ops = Ops();
    uint8_t buffer[kRadioReadChunk];
    pollfd p[2] = {{s->stop_fd, POLLIN, 0}, {ops->fd(handle), POLLIN, 0}};
    for (;;) {
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[0].revents & POLLIN) {
            s->reader_alive.store(false);
            return;
        }
        if (!(p[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ops->read(handle, buffer, sizeof buffer);
        if (n == 0 && (p[1].revents & POLLIN)) continue;
        if (n < 0 || (n == 0 && (p[1].revents & (POLLHUP | POLLERR)))) {
            if (n == 0) {
                // A hang-up with nothing to read: the peer may come back.
                HostSleepMs(kRadioLineWatchMs);
                continue;
            }
            break;
        }
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->state != kOpen) continue;
        Append(*s, buffer, size_t(n));
        if (!s->wake_posted.exchange(true)) Wake(*s, kRadioBytesArrived);
    }
    // The port failed: the link can no longer receive; say so once.
    s->reader_alive.store(false);
    SimPostWindowMessage(kWindowMsgNotice, kRadioReaderDiedNotice, s->port);
}

void WatcherBody(ComLinkState* s, int handle) {
    const RadioComPortOps* ops = Ops();
    int last = -1;
    pollfd p{s->stop_fd, POLLIN, 0};
    for (;;) {
        int r = poll(&p, 1, kRadioLineWatchMs);
        if (r > 0) return;
        int status = ops->modem_status(handle);
        if (status < 0) return;
        status &= kRadioLineCts | kRadioLineDsr;
        if (status == last) continue;
        bool first = last < 0;
        last = status;
        if (first) continue;
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->state == kOpen) Wake(*s, kRadioLinesChanged);
    }
}

void EmptyRing(ComLinkState& s) {
    s.read.store(0);
    s.write.store(0);
    s.wake_posted.store(false);
}
}  // namespace

void RadioComSetPortOps(const RadioComPortOps* ops) { Link().ops.store(ops); }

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
    const RadioComPortOps* ops = Ops();
    int handle = ops ? ops->open(port, kRadioBaud) : -1;
    int stop = handle >= 0 ? eventfd(0, EFD_CLOEXEC) : -1;
    if (handle < 0 || stop < 0) {
        if (handle >= 0) ops->close(handle);
        std::lock_guard<std::mutex> guard(s.lock);
        s.state = kClosed;
        SimPostWindowMessage(kWindowMsgNotice, kPortNotice, port);
        return 0;
    }
    s.handle = handle;
    s.port = port;
    s.stop_fd = stop;
    s.reader_alive.store(true);
    s.reader = std::thread(ReaderBody, &s, handle);
    s.watcher = std::thread(WatcherBody, &s, handle);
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
    uint64_t one = 1;
    if (write(s.stop_fd, &one, sizeof one) < 0) {}
    if (s.reader.joinable()) s.reader.join();
    if (s.watcher.joinable()) s.watcher.join();
    const RadioComPortOps* ops = Ops();
    ops->set_dtr(s.handle, false);
    ops->set_rts(s.handle, false);
    ops->close(s.handle);
    close(s.stop_fd);
    std::lock_guard<std::mutex> guard(s.lock);
    s.handle = -1;
    s.stop_fd = -1;
    s.state = kClosed;
    EmptyRing(s);
}

int RadioPortWrite(const uint8_t* data, size_t length) {
    if (!data || length == 0) return 0;
    ComLinkState& s = Link();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.state != kOpen) return 0;
    const RadioComPortOps* ops = Ops();
    // The write has a bound: a port that takes nothing for that long fails it.
    uint64_t deadline = HostNowMs() + kRadioWriteTimeoutMs;
    while (length) {
        ssize_t w = ops->write(s.handle, data, length);
        if (w < 0) return 0;
        if (w > 0) {
            data += w;
            length -= size_t(w);
            continue;
        }
        uint64_t now = HostNowMs();
        if (now >= deadline) return 0;
        pollfd p{ops->fd(s.handle), POLLOUT, 0};
        poll(&p, 1, int(deadline - now));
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
    const RadioComPortOps* ops = Ops();
    bool dtr = ops->set_dtr(s.handle, on);
    bool rts = ops->set_rts(s.handle, on);
    return dtr && rts;
}

bool RadioPortReaderAlive() { return Link().reader_alive.load(); }
