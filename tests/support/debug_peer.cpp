/*
 * Joins a shared memory area as side 0, with a file lock on one byte per side showing who is
 * present. Open has to succeed before anything touches the area. Outgoing bytes go into ring 0,
 * then the index is published and a semaphore posted. Incoming bytes pass from ring 1 through
 * pending, where Parse cuts them into records, to queued, from which Records hands them out;
 * RecordWhere and Drain are loops over Records.
 */
#include "tests/support/debug_peer.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "hw/debug_channel.h"

namespace {
// Byte offsets into the area: the data of ring 0 runs from 8 up to the first word of ring 1 at
// 8108, which is 8100 bytes.
constexpr uint32_t kRing0Write = 0, kRing0Read = 4, kRing0Data = 8;
constexpr uint32_t kRing1Write = 8108, kRing1Read = 8112, kRing1Data = 8116;

// The query reports a lock only if it conflicts, and locks of this same open file do not, so this
// sees other holders only. A failed query counts as not held.
bool Held(int fd, int side) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = side;
    l.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

sem_t* Sem(void* p) { return static_cast<sem_t*>(p); }

uint64_t NowMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

void PutU16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
uint32_t GetU32(const Bytes& b, size_t at) {
    uint32_t v = 0;
    // Goes from the highest byte down, and bytes past the end count as 0: {0x34, 0x12} read at 0
    // gives 0x1234.
    for (int i = 3; i >= 0; --i) v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

std::string UniqueChannelName(const std::string& stem) {
    static int serial = 0;
    // The process id separates test processes running side by side, the serial the calls within
    // one.
    return "oro test " + stem + " " + std::to_string(getpid()) + "." + std::to_string(++serial);
}

bool DebugPeer::Open(const std::string& name) {
    // Must come before the names change, because Close unlinks by the old ones.
    Close();
    names[0] = "/" + name;
    names[1] = "/Event" + name;
    names[2] = "/2Event" + name;
    fd = shm_open(names[0].c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return false;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 1;
    struct stat st {};
    // Locking byte 0 claims side 0. The call does not wait, so a second peer on the same name
    // fails at once.
    if (fcntl(fd, F_OFD_SETLK, &l) != 0 || fstat(fd, &st) != 0) {
        Close();
        return false;
    }
    // With side 1 free the area may be resized and cleared; with side 1 held its size must already
    // be right.
    bool fresh = !Held(fd, 1);
    if (st.st_size != kDebugAreaBytes && (!fresh || ftruncate(fd, kDebugAreaBytes) != 0)) {
        Close();
        return false;
    }
    void* p = mmap(nullptr, kDebugAreaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        Close();
        return false;
    }
    area = static_cast<uint8_t*>(p);
    if (fresh) {
        memset(area, 0, kDebugAreaBytes);
        // sem_open ignores the initial count of a semaphore that exists, so old ones are unlinked
        // to start again from 0.
        sem_unlink(names[1].c_str());
        sem_unlink(names[2].c_str());
    }
    sem_t* w = sem_open(names[1].c_str(), O_CREAT, 0600, 0);
    sem_t* s = sem_open(names[2].c_str(), O_CREAT, 0600, 0);
    wait_event = w == SEM_FAILED ? nullptr : w;
    signal_event = s == SEM_FAILED ? nullptr : s;
    if (!wait_event || !signal_event) {
        Close();
        return false;
    }
    // Carries on from the indices in the area; the modulo keeps a word that is out of range from
    // pointing outside the ring.
    write_index = Word(kRing0Write) % kDebugRingBytes;
    read_index = Word(kRing1Read) % kDebugRingBytes;
    pending.clear();
    return true;
}

void DebugPeer::Close() {
    // Decided while fd is still open, since the lock query needs it.
    bool last = fd >= 0 && !Held(fd, 1);
    if (area) munmap(area, kDebugAreaBytes);
    if (wait_event) sem_close(Sem(wait_event));
    if (signal_event) sem_close(Sem(signal_event));
    if (last) {
        for (const std::string& n : names) n == names[0] ? shm_unlink(n.c_str()) : sem_unlink(n.c_str());
    }
    if (fd >= 0) close(fd);
    area = nullptr;
    wait_event = signal_event = nullptr;
    fd = -1;
}

uint32_t DebugPeer::Word(uint32_t offset) const {
    // Acquire pairs with the release in SetWord: whoever sees a new index also sees the bytes
    // stored before it.
    return __atomic_load_n(reinterpret_cast<uint32_t*>(area + offset), __ATOMIC_ACQUIRE);
}

void DebugPeer::SetWord(uint32_t offset, uint32_t value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(area + offset), value, __ATOMIC_RELEASE);
}

void DebugPeer::Write(const Bytes& bytes) {
    for (uint8_t b : bytes) {
        area[kRing0Data + write_index] = b;
        write_index = (write_index + 1) % kDebugRingBytes;
    }
    // Published once, after all the bytes, so the index does not run ahead of the data.
    SetWord(kRing0Write, write_index);
    int value = 0;
    // Posts only at count 0, so repeated writes do not pile up wake-ups.
    if (sem_getvalue(Sem(signal_event), &value) == 0 && value <= 0) sem_post(Sem(signal_event));
}

void DebugPeer::SendFrame(uint16_t command, const Bytes& payload) {
    Bytes f;
    // The length counts the 4 header bytes too: 3 bytes of payload give 7. One byte holds it, so a
    // payload may have at most 251.
    f.push_back(uint8_t(4 + payload.size()));
    PutU16(f, command);
    f.push_back(0);
    f.insert(f.end(), payload.begin(), payload.end());
    Write(f);
}

Bytes DebugPeer::ReadAvailable() {
    Bytes out;
    uint32_t write = Word(kRing1Write);
    // An index outside the ring is taken as nothing to read.
    if (write >= kDebugRingBytes) return out;
    // Equal indices mean empty. In a ring of 100 with read 90 and write 10, n is 20: first takes
    // 10 bytes up to the end, the second copy 10 from the start.
    const uint32_t n = (write + kDebugRingBytes - read_index) % kDebugRingBytes;
    if (n == 0) return out;
    out.resize(n);
    const uint32_t first = kDebugRingBytes - read_index < n ? kDebugRingBytes - read_index : n;
    memcpy(out.data(), area + kRing1Data + read_index, first);
    memcpy(out.data() + first, area + kRing1Data, n - first);
    read_index = (read_index + n) % kDebugRingBytes;
    // Moved only after the copy, as it gives the space back to the writer.
    SetWord(kRing1Read, read_index);
    return out;
}

bool DebugPeer::WaitSignal(int timeout_ms) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += timeout_ms / 1000;
    ts.tv_nsec += long(timeout_ms % 1000) * 1000000L;
    // sem_timedwait wants an absolute time with nanoseconds below one second: 0.7 s plus 1500 ms
    // makes 1.2 s in the fraction's place after adding 1, so one more second is carried.
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(Sem(wait_event), &ts) != 0)
        if (errno != EINTR) return false;
    return true;
}

void DebugPeer::Parse() {
    Bytes more = ReadAvailable();
    pending.insert(pending.end(), more.begin(), more.end());
    while (!pending.empty()) {
        size_t len = pending[0] & 0x3F;
        if (len == 0) len = 1;  // not a record: let the test see the byte
        // An incomplete record waits in pending for the rest of its bytes. A first byte of 0x4C,
        // for example, asks for 12.
        if (pending.size() < len) break;
        queued.emplace_back(pending.begin(), pending.begin() + long(len));
        pending.erase(pending.begin(), pending.begin() + long(len));
    }
}

std::vector<Bytes> DebugPeer::Records(size_t count, int timeout_ms) {
    std::vector<Bytes> out;
    uint64_t end = NowMs() + uint64_t(timeout_ms);
    for (;;) {
        Parse();
        while (!queued.empty() && out.size() < count) {
            out.push_back(queued.front());
            queued.pop_front();
        }
        // Checked after parsing, so even a time-out of 0 returns what has already arrived.
        if (out.size() >= count || NowMs() >= end) return out;
        WaitSignal(20);
    }
}

Bytes DebugPeer::RecordWhere(bool (*match)(const Bytes&), int timeout_ms, std::vector<Bytes>* skipped) {
    uint64_t end = NowMs() + uint64_t(timeout_ms);
    for (;;) {
        uint64_t now = NowMs();
        if (now >= end) return {};
        // Taken one at a time, so records behind the match stay queued for the next call.
        for (Bytes& r : Records(1, int(end - now))) {
            if (match(r)) return r;
            if (skipped) skipped->push_back(r);
        }
    }
}

std::vector<Bytes> DebugPeer::Drain(int quiet_ms) {
    std::vector<Bytes> out;
    for (;;) {
        // The quiet time starts again with each record.
        std::vector<Bytes> got = Records(1, quiet_ms);
        if (got.empty()) return out;
        out.insert(out.end(), got.begin(), got.end());
    }
}
