// Host serial lines on termios: a serial device or a pty, opened exclusive
// and raw. A pty carries no modem lines: there the peer's CTS and DSR read as
// on while the other end is open and off once it hung up, and DTR and RTS
// are remembered without a wire. Line errors come from the driver's error
// counters where it keeps them.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "hw/serial_line.h"
#include "port/clock.h"

namespace {

constexpr int kLinePollMs = 20;  // how often modem lines and error counters are read while waiting
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

struct BaudCode {
    uint32_t baud;
    speed_t code;
};
constexpr BaudCode kBauds[] = {
    {50, B50},     {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},   {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

struct TermiosLine {
    HwSerialLine base;
    int fd = -1;
    int wake_fd = -1;
    bool modem_ioctls = false;  // the driver has modem lines (a pty has none)
    bool error_counts = false;  // the driver counts line errors
    std::atomic<bool> hung_up{false};
    std::mutex mutex;  // guards the fields below
    uint32_t driven = 0;
    uint32_t reported_inputs = 0;     // the input lines the last wait reported
    serial_icounter_struct counts{};  // the counters at the last take
};

TermiosLine* Of(HwSerialLine* line) { return reinterpret_cast<TermiosLine*>(line); }

// A pty whose other end closed reports a hang-up for good.
void CheckHangup(TermiosLine* t) {
    if (t->hung_up.load()) return;
    pollfd p{t->fd, 0, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLHUP)) t->hung_up.store(true);
}

uint32_t InputLines(TermiosLine* t) {
    if (!t->modem_ioctls) {
        CheckHangup(t);
        return t->hung_up.load() ? 0 : kHwLineCts | kHwLineDsr;
    }
    int bits = 0;
    if (ioctl(t->fd, TIOCMGET, &bits) != 0) return 0;
    uint32_t lines = 0;
    if (bits & TIOCM_CTS) lines |= kHwLineCts;
    if (bits & TIOCM_DSR) lines |= kHwLineDsr;
    if (bits & TIOCM_RNG) lines |= kHwLineRi;
    if (bits & TIOCM_CAR) lines |= kHwLineDcd;
    return lines;
}

bool CountsChanged(const serial_icounter_struct& a, const serial_icounter_struct& b) {
    return a.frame != b.frame || a.overrun != b.overrun || a.parity != b.parity || a.brk != b.brk ||
           a.buf_overrun != b.buf_overrun;
}

int Configure(HwSerialLine* line, const HwSerialSettings* s) {
    TermiosLine* t = Of(line);
    speed_t speed = 0;
    bool known = false;
    for (const BaudCode& b : kBauds)
        if (b.baud == s->baud) {
            speed = b.code;
            known = true;
        }
    if (!known || s->data_bits < 5 || s->data_bits > 8) return 0;
    termios tio;
    if (tcgetattr(t->fd, &tio) != 0) return 0;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= kSizes[s->data_bits - 5];
    tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY | IGNBRK | BRKINT);
    if (s->parity == kHwParityEven || s->parity == kHwParityOdd) {
        tio.c_cflag |= PARENB;
        if (s->parity == kHwParityOdd) tio.c_cflag |= PARODD;
        tio.c_iflag |= INPCK;  // a byte with a parity error reads as 0
    }
    if (s->stop_bits != 1) tio.c_cflag |= CSTOPB;
    if (s->flow == kHwFlowRtsCts) tio.c_cflag |= CRTSCTS;
    if (s->flow == kHwFlowXonXoff) tio.c_iflag |= IXON;
    tio.c_cc[VSTART] = kXon;
    tio.c_cc[VSTOP] = kXoff;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return tcsetattr(t->fd, TCSANOW, &tio) == 0 ? 1 : 0;
}

long Read(HwSerialLine* line, void* buffer, size_t max) {
    TermiosLine* t = Of(line);
    if (max == 0 || t->hung_up.load()) return 0;
    ssize_t n = read(t->fd, buffer, max);
    if (n >= 0) return long(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    if (errno == EIO) {
        t->hung_up.store(true);
        return 0;
    }
    return -1;
}

long Write(HwSerialLine* line, const void* data, size_t count) {
    TermiosLine* t = Of(line);
    if (count == 0) return 0;
    ssize_t n = write(t->fd, data, count);
    if (n >= 0) return long(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    if (errno == EIO) t->hung_up.store(true);
    return -1;
}

uint32_t InputWaiting(HwSerialLine* line) {
    TermiosLine* t = Of(line);
    int n = 0;
    if (t->hung_up.load() || ioctl(t->fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return uint32_t(n);
}

uint32_t OutputQueued(HwSerialLine* line) {
    TermiosLine* t = Of(line);
    int n = 0;
    if (t->hung_up.load() || ioctl(t->fd, TIOCOUTQ, &n) != 0 || n < 0) return 0;
    return uint32_t(n);
}

uint32_t Lines(HwSerialLine* line) {
    TermiosLine* t = Of(line);
    uint32_t inputs = InputLines(t);
    std::lock_guard<std::mutex> lock(t->mutex);
    return inputs | t->driven;
}

int Drive(HwSerialLine* line, uint32_t set, uint32_t clear) {
    TermiosLine* t = Of(line);
    set &= kHwLineDtr | kHwLineRts;
    clear &= kHwLineDtr | kHwLineRts;
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->driven = (t->driven | set) & ~clear;
    }
    if (!t->modem_ioctls) return 1;  // remembered; a pty has no wire for it
    auto bits = [](uint32_t lines) {
        return ((lines & kHwLineDtr) ? TIOCM_DTR : 0) | ((lines & kHwLineRts) ? TIOCM_RTS : 0);
    };
    int ok = 1;
    if (int b = bits(set); b && ioctl(t->fd, TIOCMBIS, &b) != 0) ok = 0;
    if (int b = bits(clear); b && ioctl(t->fd, TIOCMBIC, &b) != 0) ok = 0;
    return ok;
}

uint32_t TakeErrors(HwSerialLine* line) {
    TermiosLine* t = Of(line);
    if (!t->error_counts) return 0;
    serial_icounter_struct now{};
    if (ioctl(t->fd, TIOCGICOUNT, &now) != 0) return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    const serial_icounter_struct& was = t->counts;
    uint32_t errors = 0;
    if (now.buf_overrun != was.buf_overrun) errors |= kHwErrorRxOverflow;
    if (now.overrun != was.overrun) errors |= kHwErrorOverrun;
    if (now.parity != was.parity) errors |= kHwErrorParity;
    if (now.frame != was.frame) errors |= kHwErrorFraming;
    if (now.brk != was.brk) errors |= kHwErrorBreak;
    t->counts = now;
    return errors;
}

int SendFlowChar(HwSerialLine* line, int xon) { return tcflow(Of(line)->fd, xon ? TCION : TCIOFF) == 0 ? 1 : 0; }

// TCOON restarts only what TCOOFF stopped; output stopped by the peer's
// XOFF starts again when XON/XOFF is switched off, so it is switched off and
// on again.
void ResumeOutput(HwSerialLine* line) {
    int fd = Of(line)->fd;
    termios tio;
    if (tcgetattr(fd, &tio) == 0 && (tio.c_iflag & IXON)) {
        termios off = tio;
        off.c_iflag &= ~IXON;
        tcsetattr(fd, TCSANOW, &off);
        tcsetattr(fd, TCSANOW, &tio);
    }
    tcflow(fd, TCOON);
}

void Purge(HwSerialLine* line, int rx, int tx) {
    if (rx || tx) tcflush(Of(line)->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH);
}

// Polls the line and the wake event. Modem lines and error counters have no
// poll event, so where the driver has them the wait looks at them every
// kLinePollMs; on a pty it sleeps for the whole time.
uint32_t Wait(HwSerialLine* line, uint32_t wants, int timeout_ms) {
    TermiosLine* t = Of(line);
    uint64_t deadline = HostNowMs() + uint64_t(timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        uint32_t seen = 0;
        uint32_t inputs = InputLines(t);
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            if (inputs != t->reported_inputs) {
                t->reported_inputs = inputs;
                seen |= kHwWaitLines;
            }
        }
        if (t->error_counts) {
            serial_icounter_struct now{};
            std::lock_guard<std::mutex> lock(t->mutex);
            if (ioctl(t->fd, TIOCGICOUNT, &now) == 0 && CountsChanged(now, t->counts)) seen |= kHwWaitErrors;
        }
        uint64_t now = HostNowMs();
        int slice = now >= deadline ? 0 : int(deadline - now);
        if (seen) slice = 0;
        if ((t->modem_ioctls || t->error_counts) && slice > kLinePollMs) slice = kLinePollMs;
        short events = short(((wants & kHwWaitReadable) ? POLLIN : 0) | ((wants & kHwWaitWritable) ? POLLOUT : 0));
        pollfd p[2] = {{t->wake_fd, POLLIN, 0}, {t->fd, events, 0}};
        bool hung = t->hung_up.load();
        int n = poll(p, hung ? 1 : 2, slice);
        if (n > 0) {
            if (p[0].revents & POLLIN) {
                uint64_t count;
                while (read(t->wake_fd, &count, sizeof count) > 0) {}
                seen |= kHwWaitWoken;
            }
            if (!hung && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                t->hung_up.store(true);
                continue;  // reported as a change of the lines
            }
            if (!hung && (p[1].revents & POLLIN)) seen |= kHwWaitReadable;
            if (!hung && (p[1].revents & POLLOUT)) seen |= kHwWaitWritable;
        }
        if (seen || HostNowMs() >= deadline) return seen;
    }
}

void Wake(HwSerialLine* line) {
    uint64_t one = 1;
    ssize_t n = write(Of(line)->wake_fd, &one, sizeof one);
    (void)n;
}

void Close(HwSerialLine* line) {
    TermiosLine* t = Of(line);
    if (t->fd >= 0) close(t->fd);
    if (t->wake_fd >= 0) close(t->wake_fd);
    delete t;
}

const HwSerialLineOps kTermiosOps = {Configure,  Read,         Write,        InputWaiting, OutputQueued, Lines, Drive,
                                     TakeErrors, SendFlowChar, ResumeOutput, Purge,        Wait,         Wake,  Close};

constexpr HwSerialSettings kOpenSettings = {9600, 8, kHwParityNone, 1, kHwFlowNone};

}  // namespace

HwSerialLine* HwSerialOpenPath(const char* path, int* error) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    auto fail = [&](int e) -> HwSerialLine* {
        if (fd >= 0) close(fd);
        if (error) *error = e;
        return nullptr;
    };
    if (fd < 0) return fail(errno);
    if (!isatty(fd)) return fail(ENOTTY);
    // Another simulator (or this one) holding the port makes the open fail
    // rather than share its bytes.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (ioctl(fd, TIOCEXCL) != 0) return fail(errno);
    TermiosLine* t = new TermiosLine;
    t->base.ops = &kTermiosOps;
    t->fd = fd;
    t->wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (t->wake_fd < 0) {
        int e = errno;
        delete t;
        return fail(e);
    }
    int bits = 0;
    t->modem_ioctls = ioctl(fd, TIOCMGET, &bits) == 0;
    t->driven = t->modem_ioctls ? ((bits & TIOCM_DTR) ? uint32_t(kHwLineDtr) : 0u) |
                                      ((bits & TIOCM_RTS) ? uint32_t(kHwLineRts) : 0u)
                                : uint32_t(kHwLineDtr | kHwLineRts);  // as opening a tty leaves them
    t->error_counts = ioctl(fd, TIOCGICOUNT, &t->counts) == 0;
    t->reported_inputs = InputLines(t);
    if (!Configure(&t->base, &kOpenSettings)) {
        int e = errno ? errno : EINVAL;
        close(t->wake_fd);
        delete t;
        return fail(e);
    }
    return &t->base;
}
