// The debug channel as side 1: the shared-memory area and its two events,
// the listener thread that wakes the device thread when the peer has
// written, and the device thread's reads and writes.
//
// The area is outside input: another process may have left it with the
// wrong size, with indices out of range, or may scribble over it while it
// runs. Its size and owner are checked before it is mapped, an area nobody
// holds is cleared, and the peer's indices are checked on every use.
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "hw/debug_channel.h"
#include "hw/debug_channel/channel_ring.h"
#include "hw/debug_channel/trace_ids.h"
#include "port/device_thread.h"

namespace {

constexpr uint32_t kTraceModule = TRACE_MODULE_DEBUG_CHANNEL;
// The record that tells the peer how many records were dropped before it:
// the one-value form, line 1 of the channel's module.
constexpr uint32_t kDroppedRecordCode = (kTraceModule << 20) | (1u << 8);
constexpr size_t kNameMax = 200;

struct ChannelState {
    int fd = -1;
    uint8_t* area = nullptr;
    sem_t* wait_event = nullptr;    // "2Event" + name: the peer posts, we wait
    sem_t* signal_event = nullptr;  // "Event" + name: we post, the peer waits
    std::string shm_name, wait_name, signal_name;
    ChannelRingSide ring{};
    std::atomic<bool> open{false};
    std::atomic<bool> closing{false};
    bool output_pending = false;
    uint32_t dropped = 0;  // records dropped since the last count was sent
    uint32_t dropped_total = 0;
    std::thread listener;
    // The listener counts the peer's signals; reads wait for the count to move.
    std::mutex mutex;
    std::condition_variable input_cv;
    uint64_t input_signals = 0;
};
ChannelState g_channel;

bool LockByte(int fd, int side, bool take) {
    struct flock l {};
    l.l_type = take ? F_WRLCK : F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = side;
    l.l_len = 1;
    return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

bool SideHeld(int fd, int side) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = side;
    l.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &l) != 0) return false;
    return l.l_type != F_UNLCK;
}

// An auto-reset event: at most one wake-up outstanding.
void Signal(sem_t* event) {
    int value = 0;
    if (event && sem_getvalue(event, &value) == 0 && value <= 0) sem_post(event);
}

// The channel name from the environment; POSIX names hold no other '/'.
bool ChannelName(std::string* name) {
    const char* env = getenv(kDebugChannelNameVariable);
    *name = env && *env ? env : kDebugChannelDefaultName;
    return name->size() < kNameMax && name->find('/') == std::string::npos;
}

sem_t* OpenEvent(const std::string& name, bool fresh) {
    if (fresh) sem_unlink(name.c_str());
    sem_t* s = sem_open(name.c_str(), O_CREAT, 0600, 0);
    return s == SEM_FAILED ? nullptr : s;
}

void Complain(const char* what) {
    fprintf(stderr, "Debug channel \"%s\": %s; running without it.\n",
            g_channel.shm_name.empty() ? "" : g_channel.shm_name.c_str() + 1, what);
}

void ListenerBody() {
    ChannelState& c = g_channel;
    while (!c.closing.load()) {
        if (sem_wait(c.wait_event) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (c.closing.load()) break;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            ++c.input_signals;
        }
        c.input_cv.notify_all();
        // The device thread reads the ring; the listener only counts it.
        SimWakeDeviceThread();
    }
}

void Release(bool unlink_names) {
    ChannelState& c = g_channel;
    if (c.area) munmap(c.area, kDebugAreaBytes);
    if (c.wait_event) sem_close(c.wait_event);
    if (c.signal_event) sem_close(c.signal_event);
    if (unlink_names) {
        shm_unlink(c.shm_name.c_str());
        sem_unlink(c.wait_name.c_str());
        sem_unlink(c.signal_name.c_str());
    }
    if (c.fd >= 0) close(c.fd);  // drops our lock
    c.fd = -1;
    c.area = nullptr;
    c.wait_event = c.signal_event = nullptr;
    c.ring = ChannelRingSide{};
}

// Opens (or creates) the area and checks it; fills c.fd. *fresh is set when
// the area must be cleared: nobody else holds it.
bool OpenArea(bool* fresh) {
    ChannelState& c = g_channel;
    for (int attempt = 0; attempt < 2; ++attempt) {
        c.fd = shm_open(c.shm_name.c_str(), O_RDWR | O_CREAT, 0600);
        if (c.fd < 0) {
            Complain(strerror(errno));
            return false;
        }
        struct stat st {};
        if (fstat(c.fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
            Complain("the area belongs to another user or is open to others");
            close(c.fd);
            c.fd = -1;
            return false;
        }
        if (!LockByte(c.fd, 1, true)) {
            Complain("another simulator uses it");
            close(c.fd);
            c.fd = -1;
            return false;
        }
        const bool peer = SideHeld(c.fd, 0);
        if (st.st_size == kDebugAreaBytes || st.st_size == 0) {
            if (st.st_size == 0 && ftruncate(c.fd, kDebugAreaBytes) != 0) {
                Complain(strerror(errno));
                close(c.fd);
                c.fd = -1;
                return false;
            }
            *fresh = !peer;
            return true;
        }
        if (peer) {
            Complain("the peer holds an area of the wrong size");
            close(c.fd);
            c.fd = -1;
            return false;
        }
        // Left behind with another size: make a new one.
        close(c.fd);
        c.fd = -1;
        shm_unlink(c.shm_name.c_str());
    }
    Complain("the area cannot be made");
    return false;
}

// Writes one record whole into ring 1, or counts it as dropped. This runs
// for every trace record, debugger or not: one look at the peer's index.
void Append(const uint8_t* record, uint32_t length) {
    ChannelState& c = g_channel;
    uint32_t room = ChannelRoom(c.ring);
    if (c.dropped != 0) {
        const uint32_t n = c.dropped;
        const uint32_t note_length = n < 256 ? 5 : n < 65536 ? 6 : 8;
        if (room < note_length + length) {
            ++c.dropped;
            ++c.dropped_total;
            return;
        }
        uint8_t note[8];
        const uint32_t code = kDroppedRecordCode | note_length;
        memcpy(note, &code, 4);
        memcpy(note + 4, &n, 4);
        ChannelPut(c.ring, note, note_length);
        room -= note_length;
        c.dropped = 0;
    }
    if (room < length) {
        ++c.dropped;
        ++c.dropped_total;
        return;
    }
    ChannelPut(c.ring, record, length);
    c.output_pending = true;
}

}  // namespace

void SimDebugPortOpen() {
    static std::once_flag exit_hook;
    SimDebugPortClose();
    ChannelState& c = g_channel;
    std::string name;
    if (!ChannelName(&name)) {
        c.shm_name = "/?";
        Complain("its name is too long or holds a '/'");
        return;
    }
    c.shm_name = "/" + name;
    c.wait_name = "/2Event" + name;
    c.signal_name = "/Event" + name;
    bool fresh = false;
    if (!OpenArea(&fresh)) return;
    void* p = mmap(nullptr, kDebugAreaBytes, PROT_READ | PROT_WRITE, MAP_SHARED, c.fd, 0);
    if (p == MAP_FAILED) {
        Complain(strerror(errno));
        Release(false);
        return;
    }
    c.area = static_cast<uint8_t*>(p);
    if (fresh) memset(c.area, 0, kDebugAreaBytes);
    c.wait_event = OpenEvent(c.wait_name, fresh);
    c.signal_event = OpenEvent(c.signal_name, fresh);
    if (!c.wait_event || !c.signal_event) {
        Complain(strerror(errno));
        Release(fresh);
        return;
    }
    c.ring.area = c.area;
    ChannelAdoptIndices(c.ring);
    c.output_pending = false;
    c.dropped = c.dropped_total = 0;
    c.input_signals = 0;
    c.closing.store(false);
    c.listener = std::thread(ListenerBody);
    pthread_setname_np(c.listener.native_handle(), "debug channel");
    c.open.store(true);
    std::call_once(exit_hook, [] { atexit(SimDebugPortClose); });
}

void SimDebugPortClose() {
    ChannelState& c = g_channel;
    if (!c.open.exchange(false)) return;
    c.closing.store(true);
    sem_post(c.wait_event);
    if (c.listener.joinable()) c.listener.join();
    // Nobody else holds the area: it goes, as the last handle of a mapping would.
    Release(!SideHeld(c.fd, 0));
}

void SimDebugPortEndOfRun() {
    ChannelState& c = g_channel;
    if (!c.open.load() || c.fd < 0 || SideHeld(c.fd, 0)) return;
    // The process ends without its exit handlers: the names go now, while
    // the mapping stays for the device thread's last records.
    shm_unlink(c.shm_name.c_str());
    sem_unlink(c.wait_name.c_str());
    sem_unlink(c.signal_name.c_str());
}

bool SimDebugPortIsOpen() { return g_channel.open.load(); }

void SimDebugPortWriteTrace(const uint8_t* record, uint32_t length) {
    if (g_channel.area) Append(record, length);
}

void SimDebugPortFlush() {
    ChannelState& c = g_channel;
    if (!c.output_pending) return;
    c.output_pending = false;
    Signal(c.signal_event);
}

bool SimDebugPortWaitForRoom(uint32_t bytes, uint32_t timeout_ms) {
    ChannelState& c = g_channel;
    if (!c.area) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (ChannelRoom(c.ring) < bytes) {
        c.output_pending = true;
        SimDebugPortFlush();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

uint32_t SimDebugPortDroppedRecords() { return g_channel.dropped_total; }

uint32_t SimDebugPortInputCount() { return g_channel.area ? ChannelInputCount(g_channel.ring) : 0; }

uint32_t SimDebugPortRead(uint32_t count, void* buffer, uint32_t timeout_ms) {
    ChannelState& c = g_channel;
    if (!c.area) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    uint32_t got = 0;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            seen = c.input_signals;
        }
        bool emptied = false;
        got += ChannelRead(c.ring, out + got, count - got, &emptied);
        if (emptied) Signal(c.signal_event);
        if (got == count) return got;
        std::unique_lock<std::mutex> lock(c.mutex);
        // The peer signals after it writes; a short wait also covers a peer
        // that writes without signalling.
        auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        c.input_cv.wait_until(lock, until, [&] { return c.input_signals != seen; });
        if (std::chrono::steady_clock::now() >= deadline && c.input_signals == seen) {
            lock.unlock();
            got += ChannelRead(c.ring, out + got, count - got, &emptied);
            return got;
        }
    }
}

uint32_t SimDebugPortIndexFaults() { return g_channel.ring.index_faults; }

void SimDebugCommandHook() {}
void SimLoaderModeHook() {}
