// The simulator's exchange with other simulated devices, on host threads:
// file mode (a lock file per LLI, numbered transmit and receive files in
// the simulation directory) or socket mode (datagram sockets in the
// abstract namespace named after mailslots), and the transmit worker that
// writes a file, sends a datagram or asks the user first.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hw/netsim/datatac/sim_state.h"
#include "hw/netsim/place_file.h"
#include "hw/netsim_datatac.h"
#include "hw/radio/datatac/sim_settings.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "port/host_ui.h"

namespace {
constexpr int kSharingNotice = 15;
constexpr int kPollPeriodMs = 10000;
constexpr int kLoopbackPeriodMs = 2000;
constexpr int kPollSettleMs = 500;
constexpr int kRetryMs = 1000;
// A peer's datagram queue holds only a few messages where a mailslot holds
// many: a send to a full peer waits this long for room before it fails.
constexpr int kPeerFullWaitMs = 5000;
constexpr int kPeerFullRetryMs = 1;
constexpr char kMailslotPrefix[] = "oro-mailslot-";

std::string Hex8(uint32_t v) {
    char text[9];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

std::string FilePath(const SimShared& s, const char* kind, int number) {
    return s.directory + "/" + Hex8(s.lli) + "." + kind + std::to_string(number);
}

// Waits up to ms for the stop event; true when the threads are to end.
bool WaitStop(int ms) {
    SimShared& s = SimState();
    pollfd p{s.stop_fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0 || s.stopping.load();
}

void SetReceiveActivity(const char* text) {
    SimState().receive_activity.store(text);
    SimNotifyPanel();
}

// ---- file mode ----

// The lock file goes with the process: a normal end removes it.
void RemoveLockAtExit() { DatatacSimEndOfRun(); }

// The lock file marks a running simulation of this LLI by its lock, not by
// its existence: a file left by a simulator that was killed is taken over.
bool TakeLock(SimShared& s) {
    s.lock_path = s.directory + "/" + Hex8(s.lli) + ".SDU";
    int fd = open(s.lock_path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) fd = open(s.lock_path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // The notice that follows can only guess at a running simulation:
        // say what really stopped it (no such directory, no write access).
        fprintf(stderr, "Cannot create %s: %s\n", s.lock_path.c_str(), strerror(errno));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    s.lock_fd = fd;
    static const bool registered = (atexit(RemoveLockAtExit), true);
    (void)registered;
    return true;
}

void ReleaseLock(SimShared& s) {
    if (s.lock_fd < 0) return;
    unlink(s.lock_path.c_str());
    close(s.lock_fd);
    s.lock_fd = -1;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// One SDU into the next free transmit file. The payload is written under a
// name of its own first and renamed into place, so a reader never sees half
// a file.
uint8_t WriteTransmitFile(SimShared& s, const std::vector<uint8_t>& payload) {
    std::string temp = s.directory + "/" + Hex8(s.lli) + ".stx";
    int fd = open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return kSimResultRefused;
    bool written = WriteAll(fd, payload.data(), payload.size());
    if (close(fd) != 0) written = false;
    if (!written) {
        unlink(temp.c_str());
        return kSimResultRefused;
    }
    for (int tries = 0; tries < kSimFileNumbers; ++tries) {
        int number = s.next_tx_number;
        s.next_tx_number = (number + 1) % kSimFileNumbers;
        int placed = PlaceFile(temp, FilePath(s, "s", number));
        if (placed == 1) {
            s.sent.fetch_add(1);
            return kSimResultSent;
        }
        if (placed < 0) break;
    }
    unlink(temp.c_str());
    return kSimResultNoName;
}

}  // namespace

long SimReadReceiveFile(int fd, uint8_t* buffer) {
    size_t held = 0;
    for (;;) {
        ssize_t r = read(fd, buffer + held, kSimMaxPayload + 1 - held);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        held += size_t(r);
        if (held > kSimMaxPayload) return -1;
    }
    return held < kSimMinPayload ? -1 : long(held);
}

long SimCheckDatagram(const uint8_t* message, size_t n, bool same_user, bool truncated) {
    if (!same_user || truncated || n > kSimMaxDatagram || n < kSimPrefixBytes + kSimMinPayload) return -1;
    for (size_t i = 0; i < kSimPrefixBytes; ++i)
        if (!isxdigit(message[i])) return -1;
    return long(n - kSimPrefixBytes);
}

namespace {
// Looks for the next receive file and hands its SDU over; true when one
// was taken (so the next is looked for at once).
bool PollOnce(SimShared& s) {
    const char* kind = g_datatac_sim.loopback ? "s" : "r";
    uint8_t buffer[kSimMaxPayload + 1];
    for (int tries = 0; tries < kSimFileNumbers; ++tries) {
        int number = s.next_rx_number;
        s.next_rx_number = (number + 1) % kSimFileNumbers;
        std::string path = FilePath(s, kind, number);
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        long n = SimReadReceiveFile(fd, buffer);
        close(fd);
        if (n < 0) {
            // Not an SDU: set aside, so that it neither blocks the number nor is lost.
            std::string aside = path + ".bad";
            fprintf(stderr, "DataTAC radio simulator: %s is not an SDU (2 to 2050 bytes); moved to %s\n", path.c_str(),
                    aside.c_str());
            rename(path.c_str(), aside.c_str());
            return true;
        }
        if (SimHandOverReceived(buffer, size_t(n))) {
            unlink(path.c_str());
            return true;
        }
        // Not taken (no free slot or SDU entry): the file stays for the next poll.
        s.next_rx_number = number;
        return false;
    }
    return false;
}

void PollerThread() {
    SimShared& s = SimState();
    const int period = g_datatac_sim.loopback ? kLoopbackPeriodMs : kPollPeriodMs;
    uint64_t due = HostNowMs() + uint64_t(period);
    bool again = false;
    while (!s.stopping.load()) {
        int wait = again ? 0 : int(due > HostNowMs() ? due - HostNowMs() : 0);
        pollfd p[2] = {{s.stop_fd, POLLIN, 0}, {s.check_fd, POLLIN, 0}};
        int r = poll(p, 2, wait);
        if (s.stopping.load() || (r > 0 && (p[0].revents & POLLIN))) return;
        if (r > 0 && (p[1].revents & POLLIN)) {
            uint64_t v;
            if (read(s.check_fd, &v, sizeof v) < 0) {}
        }
        if (HostNowMs() >= due) due = HostNowMs() + uint64_t(period);
        again = false;
        if (!s.in_coverage.load()) continue;
        SetReceiveActivity("Polling...");
        if (WaitStop(kPollSettleMs)) return;
        again = PollOnce(s);
        SetReceiveActivity("Active");
    }
}

// ---- socket mode ----

// Mailslot names are taken without regard to case, as the platform's are:
// /RPIPE=bbbbbbbb reaches the simulator of LLI BBBBBBBB.
sockaddr_un MailslotAddress(const std::string& name, socklen_t* length) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = std::string(kMailslotPrefix) + name;
    for (size_t i = sizeof kMailslotPrefix - 1; i < path.size(); ++i)
        path[i] = char(toupper(static_cast<unsigned char>(path[i])));
    if (path.size() > sizeof a.sun_path - 1) path.resize(sizeof a.sun_path - 1);
    memcpy(a.sun_path + 1, path.data(), path.size());  // abstract: a leading zero byte
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return a;
}

bool OpenOwnSocket(SimShared& s) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    socklen_t length;
    sockaddr_un a = MailslotAddress(Hex8(s.lli), &length);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), length) != 0) {
        close(fd);
        return false;
    }
    s.own_socket = fd;
    return true;
}

// One datagram: its payload length, or -1 when it is not an SDU from a
// simulator of this user.
long ReceiveDatagram(int fd, uint8_t* buffer) {
    iovec io{buffer, kSimMaxDatagram};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &m, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) return -1;
    bool same_user = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS) continue;
        ucred cred;
        memcpy(&cred, CMSG_DATA(c), sizeof cred);
        same_user = cred.uid == getuid();
    }
    long payload = SimCheckDatagram(buffer, size_t(n), same_user, (m.msg_flags & MSG_TRUNC) != 0);
    if (payload < 0) fprintf(stderr, "DataTAC radio simulator: a datagram of %ld bytes refused\n", long(n));
    return payload;
}

void SocketReaderThread() {
    SimShared& s = SimState();
    uint8_t buffer[kSimMaxDatagram];
    while (!s.stopping.load()) {
        pollfd p[2] = {{s.stop_fd, POLLIN, 0}, {s.own_socket, POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (s.stopping.load() || (p[0].revents & POLLIN)) return;
        if (!(p[1].revents & POLLIN)) continue;
        long n = ReceiveDatagram(s.own_socket, buffer);
        if (n < 0 || !s.in_coverage.load()) continue;
        // Kept until the protocol level has taken it.
        while (!SimHandOverReceived(buffer + kSimPrefixBytes, size_t(n)))
            if (WaitStop(kRetryMs)) return;
    }
}

// ---- the transmit worker ----

void WorkerThread() {
    SimShared& s = SimState();
    for (;;) {
        SimTransmitJob job;
        {
            std::unique_lock<std::mutex> lock(s.job_mutex);
            s.job_cv.wait(lock, [&] { return s.job_ready || s.stopping.load(); });
            if (s.stopping.load()) return;
            job = std::move(s.job);
            s.job_ready = false;
        }
        uint8_t result;
        int mode = s.mode.load();
        bool yes = !job.ask ||
                   HostUiBox(kBoxYesNo, "DataTAC radio simulator", "Succeed transmission of SDU?") == kBoxAnswerYes;
        if (!yes) {
            result = kSimResultRefused;
        } else if (mode == kExchangeFiles) {
            result = WriteTransmitFile(s, job.payload);
            s.transmit_activity.store("Done");
        } else if (mode == kExchangeSockets) {
            result = SimSendDatagram(job.payload.data(), job.payload.size(), kPeerFullWaitMs);
        } else {
            result = kSimResultNoExchange;
        }
        // The result stays until the next transmission, so that a status
        // poll answered before this answer arrives tells the same.
        s.last_result.store(result);
        {
            std::lock_guard<std::mutex> lock(s.job_mutex);
            s.worker_busy = false;
        }
        SimNotifyPanel();
        SimAnswerFromThread(result);
    }
}

void StartThread(void (*body)()) { SimState().threads.emplace_back(body); }
}  // namespace

uint8_t SimSendDatagram(const uint8_t* payload, size_t n, int wait_ms, bool* full) {
    SimShared& s = SimState();
    if (s.own_socket < 0 || n > kSimMaxPayload) return kSimResultNoExchange;
    uint8_t message[kSimMaxDatagram];
    memcpy(message, Hex8(s.lli).c_str(), kSimPrefixBytes);
    memcpy(message + kSimPrefixBytes, payload, n);
    socklen_t length;
    sockaddr_un a = MailslotAddress(s.peer_name, &length);
    const uint64_t deadline = HostNowMs() + uint64_t(wait_ms);
    for (;;) {
        // A peer that is gone fails the SDU at once; one whose queue is full
        // is given time to take what it holds.
        ssize_t w =
            sendto(s.own_socket, message, kSimPrefixBytes + n, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), length);
        if (w == ssize_t(kSimPrefixBytes + n)) break;
        if (w >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return kSimResultNoExchange;
        if (wait_ms == 0 && full) {
            *full = true;
            return kSimResultNoExchange;
        }
        if (HostNowMs() >= deadline || WaitStop(kPeerFullRetryMs)) return kSimResultNoExchange;
    }
    s.sent.fetch_add(1);
    SimNotifyPanel();
    return kSimResultSent;
}

bool SimQueueTransmission(const uint8_t* payload, size_t n, bool ask) {
    SimShared& s = SimState();
    std::lock_guard<std::mutex> lock(s.job_mutex);
    if (s.worker_busy) return false;
    s.worker_busy = true;
    s.job.payload.assign(payload, payload + n);
    s.job.ask = ask;
    s.job_ready = true;
    s.job_cv.notify_one();
    return true;
}

int SimExchangeStart() {
    SimShared& s = SimState();
    SimExchangeStop();
    s.stopping.store(false);
    s.directory = g_datatac_sim.directory.empty() ? "." : g_datatac_sim.directory;
    s.lli = g_datatac_sim.lli;
    s.peer_name = g_datatac_sim.peer;
    s.next_tx_number = 0;
    s.next_rx_number = 0;
    s.worker_busy = false;
    s.job_ready = false;
    s.stop_fd = eventfd(0, EFD_CLOEXEC);
    s.check_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int mode = kExchangeNone;
    if (s.peer_name.empty()) {
        if (TakeLock(s)) {
            mode = kExchangeFiles;
            StartThread(PollerThread);
        }
    } else if (OpenOwnSocket(s)) {
        mode = kExchangeSockets;
        StartThread(SocketReaderThread);
    }
    if (mode == kExchangeNone) SimPostDeviceNotice(kSharingNotice, intptr_t(s.lli));
    StartThread(WorkerThread);
    return mode;
}

void SimExchangeStop() {
    SimShared& s = SimState();
    if (s.stop_fd < 0 && s.threads.empty()) return;
    s.stopping.store(true);
    if (s.stop_fd >= 0) {
        uint64_t one = 1;
        if (write(s.stop_fd, &one, sizeof one) < 0) {}
    }
    {
        std::lock_guard<std::mutex> lock(s.job_mutex);
        s.job_cv.notify_all();
    }
    for (std::thread& t : s.threads)
        if (t.joinable()) t.join();
    s.threads.clear();
    ReleaseLock(s);
    for (int* fd : {&s.own_socket, &s.stop_fd, &s.check_fd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    s.mode.store(kExchangeNone);
}

void DatatacSimCheckNow() {
    SimShared& s = SimState();
    if (s.check_fd < 0) return;
    uint64_t one = 1;
    if (write(s.check_fd, &one, sizeof one) < 0) {}
}

void DatatacSimEndOfRun() {
    SimShared& s = SimState();
    if (s.lock_fd >= 0) unlink(s.lock_path.c_str());
}
