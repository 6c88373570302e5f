// The flash simulation (host context): the image mapped at its device
// addresses, loaded from the flash image file at start and written back at
// exit; program, erase and blank checks with flash semantics under page
// protection; and the relocation test that moves the file-system area at
// chosen points.
//
// The image's bytes live in a memory file mapped twice: read-only at the
// device addresses, where the device reads them and a stray write faults,
// and writable at an alias that only program and erase write through, so
// that no write changes a protection. A 64 KB sector that was never
// written since the start holds nothing in the memory file: the device
// view maps one shared sector of erased bytes there until the first
// program or erase gives the sector pages of its own. A relocation move
// maps the same pages at the other block of the pair.
#include "hw/flash/flash_sim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "port/clock.h"
#include "port/device_thread.h"
#include "port/host_ui.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FLASH_SIM;
constexpr uint32_t kSector = kFlashSectorBytes;  // the unit in which the image gets pages of its own

enum WriteBackState : int { kNotWritten, kWriting, kWritten };

struct FlashState {
    bool open;
    uint8_t* image;        // the device's view, [kFlashTop - size, kFlashTop)
    uint8_t* alias;        // the writable view of the same bytes
    const uint8_t* blank;  // one sector of erased bytes (read-only)
    uint32_t size;
    int memory_fd;              // the image's bytes
    int blank_fd;               // the erased sector
    std::string path;           // as given
    std::string target;         // the file itself, symbolic links followed
    std::string temp;           // the new file beside it during a write-back
    int fd;                     // the image file, -1 without one
    int new_fd;                 // the written-back file, kept open (and locked) until the end
    bool write_back;            // the file is ours to write back (open and locked)
    bool file_whole;            // the file holds exactly the image's size
    std::atomic<bool> changed;  // a byte of the image changed since it was loaded
    std::vector<uint8_t> own;   // per sector: 1 once it has pages of its own
    bool sealed;
    FlashRegion whole, fixed, fs;
    uint32_t fs_offset;  // the file-system area's offset in the image
    uint8_t* pair[2];    // the file-system area in the image, and its relocation block
    int pair_index;      // which block holds the file system now
    uint32_t relocation_calls;
    SimFlashOptions options;
};

FlashState g_flash;
// Serialises every change of the image (program, erase, relocation) with
// the write-back, which takes it for good: the process ends afterwards.
std::mutex g_flash_mutex;
std::atomic<int> g_write_back{kNotWritten};
bool g_mutex_kept = false;
// The image file being cleared for a fresh start (/N). Not a static
// object: an exit() on the way must not find it joinable.
std::thread* g_clearing = nullptr;

void ClearingDone() {
    if (!g_clearing) return;
    g_clearing->join();
    delete g_clearing;
    g_clearing = nullptr;
}

// The start cannot go on: the process ends at once, before any other part
// of it runs, without running the destructors of what is set up so far.
[[noreturn]] void FailOpen(HostBoxKind kind, const char* title, const std::string& text) {
    HostUiBox(kind, title, text.c_str());
    fflush(nullptr);
    _exit(-1 & 0xFF);
}

std::string WithName(const char* format) {
    char text[PATH_MAX + 200];
    snprintf(text, sizeof text, format, g_flash.path.c_str());
    return text;
}

[[noreturn]] void FailRead(const char* why) {
    FailOpen(kBoxError, "Error", WithName("Flash file (%s): read error.") + "\n" + why);
}

// The fixed sector when the address lies in it, else the file-system area.
const FlashRegion& RegionFor(const uint8_t* a) {
    const FlashRegion& f = g_flash.fixed;
    if (a >= f.start && a < f.end) return f;
    return g_flash.fs;
}

bool RangeInRegion(const FlashRegion& r, const uint8_t* a, uint64_t length) {
    return r.start && a >= r.start && a <= r.end && length <= uint64_t(r.end - a);
}

// The image offset of an address inside a region.
uint32_t OffsetIn(const FlashRegion& r, const uint8_t* a) {
    if (r.start == g_flash.fixed.start) return uint32_t(a - g_flash.image);
    return g_flash.fs_offset + uint32_t(a - r.start);
}

// All bytes 0xFF: the first is, and each equals the one after it.
bool Blank(const uint8_t* a, size_t n) { return n == 0 || (a[0] == 0xFF && memcmp(a, a + 1, n - 1) == 0); }

uint32_t Addr32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

void Progress(int value) {
    if (g_flash.options.progress) g_flash.options.progress(value);
}

void WhileBusy() {
    if (g_flash.options.while_busy) g_flash.options.while_busy();
}

// ---- the two views ----

bool MapAt(uint8_t* at, uint32_t bytes, int prot, int fd, uint32_t offset) {
    void* p = fd < 0 ? mmap(at, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0)
                     : mmap(at, bytes, prot, MAP_SHARED | MAP_FIXED, fd, off_t(offset));
    if (p == at) return true;
    TRACE2(Addr32(at), errno);
    return false;
}

bool Inaccessible(uint8_t* at, uint32_t bytes) { return bytes == 0 || MapAt(at, bytes, PROT_NONE, -1, 0); }

// Where the device reads image sector s now, or null when it cannot.
uint8_t* DeviceViewOf(uint32_t s) {
    const uint32_t at = s * kSector;
    const FlashState& f = g_flash;
    if (f.sealed && f.fs.start && at >= f.fs_offset && at < f.fs_offset + f.fs.size)
        return f.fs.start + (at - f.fs_offset);
    if (!f.sealed || (at >= OffsetIn(f.fixed, f.fixed.start) && at < f.size)) return f.image + at;
    return nullptr;
}

// Shows sectors [first, last) of the image read-only at view: runs of
// sectors with pages of their own in one mapping, each other one as the
// erased sector.
bool ShowSectors(uint8_t* view, uint32_t first, uint32_t last) {
    bool ok = true;
    for (uint32_t s = first; s < last;) {
        uint8_t* at = view + (s - first) * kSector;
        if (g_flash.own[s]) {
            uint32_t end = s;
            while (end < last && g_flash.own[end]) ++end;
            ok = MapAt(at, (end - s) * kSector, PROT_READ, g_flash.memory_fd, s * kSector) && ok;
            s = end;
        } else {
            ok = MapAt(at, kSector, PROT_READ, g_flash.blank_fd, 0) && ok;
            ++s;
        }
    }
    return ok;
}

// Gives sector s pages of its own, erased, and shows them where the device
// reads the sector.
bool Own(uint32_t s) {
    if (g_flash.own[s]) return true;
    memset(g_flash.alias + s * kSector, 0xFF, kSector);
    g_flash.own[s] = 1;
    if (uint8_t* view = DeviceViewOf(s)) return MapAt(view, kSector, PROT_READ, g_flash.memory_fd, s * kSector);
    return true;
}

bool OwnRange(uint32_t offset, uint32_t length) {
    for (uint32_t s = offset / kSector; s <= (offset + length - 1) / kSector; ++s)
        if (!Own(s)) return false;
    return true;
}

// No sector of the range has pages of its own: it reads all 0xFF.
bool NeverWritten(uint32_t offset, uint32_t length) {
    for (uint32_t s = offset / kSector; s <= (offset + length - 1) / kSector; ++s)
        if (g_flash.own[s]) return false;
    return true;
}

// ---- opening ----

int MemoryFile(const char* name, uint32_t bytes) {
    int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

void MapImage(uint32_t size) {
    FlashState& f = g_flash;
    const char* refused = "The flash memory cannot be mapped at its device addresses.";
    f.memory_fd = MemoryFile("flash image", size);
    f.blank_fd = MemoryFile("erased flash sector", kSector);
    if (f.memory_fd < 0 || f.blank_fd < 0) FailOpen(kBoxError, "Flash error", refused);
    void* blank = mmap(nullptr, kSector, PROT_READ | PROT_WRITE, MAP_SHARED, f.blank_fd, 0);
    void* alias = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, f.memory_fd, 0);
    void* want = reinterpret_cast<void*>(uintptr_t(kFlashTop - size));
    void* view = mmap(want, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (view != want || alias == MAP_FAILED || blank == MAP_FAILED) {
        if (view != MAP_FAILED && view != want) munmap(view, size);
        FailOpen(kBoxError, "Flash error", refused);
    }
    memset(blank, 0xFF, kSector);
    mprotect(blank, kSector, PROT_READ);
    f.blank = static_cast<const uint8_t*>(blank);
    f.alias = static_cast<uint8_t*>(alias);
    f.image = static_cast<uint8_t*>(view);
    f.size = size;
    f.own.assign(size / kSector, 0);
}

// The file's sectors, each copied into the image unless it is erased.
void LoadSectors(int fd, uint64_t file_bytes) {
    static uint8_t buffer[kSector];
    for (uint32_t s = 0; uint64_t(s) * kSector < file_bytes; ++s) {
        const uint32_t want =
            uint32_t(file_bytes - uint64_t(s) * kSector < kSector ? file_bytes - uint64_t(s) * kSector : kSector);
        uint32_t done = 0;
        while (done < want) {
            ssize_t n = pread(fd, buffer + done, want - done, off_t(s) * kSector + done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : 0;
                SimPostDeviceNotice(21, error);
                FailRead(error ? strerror(error) : "The file ended early.");
            }
            done += uint32_t(n);
        }
        memset(buffer + want, 0xFF, kSector - want);
        if (Blank(buffer, kSector)) continue;
        memcpy(g_flash.alias + s * kSector, buffer, kSector);
        g_flash.own[s] = 1;
    }
}

std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

void LoadImageFile() {
    FlashState& f = g_flash;
    const char* path = f.path.c_str();
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) FailRead(HostUiKindOfFile(st.st_mode));
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        // Nothing to load and nowhere to write back: say so rather than
        // losing the session's changes silently.
        char text[PATH_MAX + 300];
        snprintf(
            text, sizeof text,
            "Flash file (%s) cannot be opened (%s).\nThe simulation runs on a blank flash and nothing is written back.",
            path, strerror(errno));
        HostUiBox(kBoxWarning, "Flash warning", text);
        return;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        FailRead(HostUiKindOfFile(st.st_mode));
    }
    f.fd = fd;
    f.target = Resolved(f.path);
    f.temp = f.target + ".tmp";
    // The lock comes first: a fresh start (/N) must not clear the image of
    // a simulator that runs on it.
    f.write_back = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!f.write_back) {
        HostUiBox(
            kBoxWarning, "Flash warning",
            WithName("Flash file (%s) is in use by another simulator.\nChanges will not be written back.").c_str());
        if (f.options.fresh) return;
    } else {
        // A write-back cut short leaves its new file; the old image is whole.
        struct stat tmp;
        if (lstat(f.temp.c_str(), &tmp) == 0 && S_ISREG(tmp.st_mode)) unlink(f.temp.c_str());
        if (f.options.fresh) {
            // Dropping a large file's blocks takes a while: it is done
            // beside the run, which never reads the file again.
            g_clearing = new std::thread([fd] {
                if (ftruncate(fd, 0) != 0) TRACE1(errno);
            });
            return;
        }
    }
    if (uint64_t(st.st_size) > f.size) {
        SimPostDeviceNotice(20, 0);
        FailOpen(
            kBoxError, "Flash error",
            WithName(
                "Flash file (%s) is larger than the flash size.\nDelete the file before running with a smaller size."));
    }
    if (st.st_size > 0 && uint64_t(st.st_size) < f.size)
        HostUiBox(kBoxWarning, "Flash warning",
                  WithName("Flash file (%s) is smaller than the flash size.\nOxFF's will be appended.").c_str());
    LoadSectors(fd, uint64_t(st.st_size));
    f.file_whole = uint64_t(st.st_size) == f.size;
}

// ---- the relocation test ----

// The displacement of the file-system area, 0 when it could not move.
int32_t MoveFileSystem() {
    std::lock_guard<std::mutex> lock(g_flash_mutex);
    FlashState& f = g_flash;
    if (g_write_back.load() != kNotWritten) return 0;
    const int next = 1 - f.pair_index;
    uint8_t* from = f.pair[f.pair_index];
    uint8_t* to = f.pair[next];
    const uint32_t bytes = f.fs.size;
    if (!to || !from || bytes == 0) return 0;
    // From the first move on, the whole area has pages of its own, so that
    // every move is one mapping whatever the area's size.
    for (uint32_t s = f.fs_offset / kSector; s < (f.fs_offset + bytes) / kSector; ++s) {
        if (f.own[s]) continue;
        memset(f.alias + s * kSector, 0xFF, kSector);
        f.own[s] = 1;
    }
    if (!MapAt(to, bytes, PROT_READ, f.memory_fd, f.fs_offset)) return 0;
    Inaccessible(from, bytes);
    f.fs = {to, to + bytes, bytes, kFlashSectorBytes};
    f.pair_index = next;
    const int32_t displacement = int32_t(Addr32(to) - Addr32(from));
    TRACE2(Addr32(to), uint32_t(displacement));
    return displacement;
}

// ---- the write-back ----

// A millisecond on the host's own clock, also inside a signal handler.
void Nap() {
    timespec ms{0, 1000000};
    nanosleep(&ms, nullptr);
}

// A line on standard error without taking a lock or memory (a fault may
// have stopped a thread anywhere).
void SayOnStandardError(const char* a, const char* b = "", const char* c = "") {
    for (const char* s : {"orosim: ", a, b, c, "\n"}) {
        size_t n = strlen(s);
        while (n > 0) {
            ssize_t w = write(2, s, n);
            if (w <= 0) return;
            s += w;
            n -= size_t(w);
        }
    }
}

struct WriteResult {
    bool ok;
    int error;
    const char* in_place;  // why the file was written in place, or null
};

// Writes image bytes [from, to) at their offsets; sectors without pages of
// their own are written from the erased sector.
bool WriteRange(int fd, uint32_t from, uint32_t to) {
    while (from < to) {
        const uint32_t s = from / kSector, in = from % kSector;
        uint32_t run = kSector - in;
        if (run > to - from) run = to - from;
        const uint8_t* src = g_flash.own[s] ? g_flash.alias + from : g_flash.blank + in;
        ssize_t n = pwrite(fd, src, run, off_t(from));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        from += uint32_t(n);
    }
    return true;
}

bool WriteQuarters(int fd, bool report) {
    const uint32_t q = g_flash.size / 4;
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        if (!WriteRange(fd, q * quarter, quarter == 3 ? g_flash.size : q * (quarter + 1))) return false;
        if (report) Progress(int(4 + quarter));
    }
    return true;
}

void SyncDirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// A new file beside the image, made durable and renamed over it, so that
// a failure at any point leaves the old image whole. When no new file can
// be made there, or the image has other names that a new file would part
// from it, the image is written in place and made durable.
WriteResult WriteImageFile(bool report) {
    FlashState& f = g_flash;
    ClearingDone();
    struct stat st;
    mode_t mode = 0644;
    const char* in_place = nullptr;
    if (fstat(f.fd, &st) == 0) {
        mode = st.st_mode & 07777;
        if (st.st_nlink > 1) in_place = "it has other links";
    }
    int fd = -1;
    if (!in_place) {
        fd = open(f.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) in_place = "no new file can be made beside it";
    }
    if (in_place) {
        bool ok = WriteQuarters(f.fd, report) && fsync(f.fd) == 0;
        return {ok, ok ? 0 : errno, in_place};
    }
    if (fchmod(fd, mode) != 0) TRACE1(errno);
    bool ok = WriteQuarters(fd, report) && fsync(fd) == 0;
    int error = ok ? 0 : errno;
    // The new image stays locked until this process ends.
    if (ok && flock(fd, LOCK_EX | LOCK_NB) != 0) TRACE1(errno);
    if (ok && rename(f.temp.c_str(), f.target.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        close(fd);
        unlink(f.temp.c_str());
        return {false, error, nullptr};
    }
    f.new_fd = fd;
    SyncDirectoryOf(f.target);
    return {true, 0, nullptr};
}

// Whether the file needs the image at all: not when it holds it already.
bool FileUpToDate() { return g_flash.file_whole && !g_flash.changed.load(); }

// Steps 1 to 3. Nothing writes the image any more (the mutex is held for
// good), and nothing needs to move: the device's view is read-only
// already, the file system is written from the image's bytes wherever the
// device reads them, so the device side's addresses never change under a
// running task.
void ProgressBeforeWriting(bool report) {
    for (int step = 1; report && step <= 3; ++step) Progress(step);
}
}  // namespace

bool SimFlashMap(int size_kb, const char* file_name, const SimFlashOptions& options) {
    if (g_flash.open) {
        TRACE0();
        return false;
    }
    const uint64_t size = uint64_t(size_kb > 0 ? size_kb : 0) * 1024;
    if (size < 2 * kFlashSectorBytes || size % kFlashSectorBytes || size > kFlashTop / 2) {
        char text[120];
        snprintf(text, sizeof text, "A flash of %d KB cannot be simulated.", size_kb);
        FailOpen(kBoxError, "Flash error", text);
    }
    g_flash.open = false;
    g_flash.sealed = false;
    g_flash.fd = g_flash.new_fd = g_flash.memory_fd = g_flash.blank_fd = -1;
    g_flash.write_back = g_flash.file_whole = false;
    g_flash.changed = false;
    g_flash.fs = {};
    g_flash.fs_offset = 0;
    g_flash.pair[0] = g_flash.pair[1] = nullptr;
    g_flash.pair_index = 0;
    g_flash.relocation_calls = 0;
    g_flash.path = file_name && *file_name ? file_name : "FileSys.dmp";
    g_flash.target = g_flash.path;
    g_flash.temp = g_flash.path + ".tmp";
    g_flash.options = options;
    MapImage(uint32_t(size));
    g_flash.whole = {g_flash.image, g_flash.image + size, uint32_t(size), 0};
    g_flash.fixed = {g_flash.image + size - kFixedSectorBytes, g_flash.image + size, kFixedSectorBytes,
                     kFixedEraseUnit};
    LoadImageFile();
    // Until the seal the whole image reads: the allocation log writer
    // checks what a new split gives up.
    ShowSectors(g_flash.image, 0, uint32_t(size / kSector));
    g_write_back = kNotWritten;
    g_flash.open = true;
    return true;
}

void SimFlashSeal(uint8_t* fs, uint32_t fs_bytes) {
    FlashState& f = g_flash;
    f.fs = {fs, fs + fs_bytes, fs_bytes, kFlashSectorBytes};
    f.fs_offset = uint32_t(fs - f.image);
    f.pair[0] = fs;
    void* second = mmap(nullptr, fs_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    f.pair[1] = second == MAP_FAILED ? nullptr : static_cast<uint8_t*>(second);
    if (!f.pair[1]) TRACE1(errno);

    // Everything inaccessible but the fixed sector and the file-system area,
    // which read: only program and erase change them, through the alias.
    f.sealed = true;
    Inaccessible(f.image, f.fs_offset);
    Inaccessible(fs + fs_bytes, uint32_t(f.fixed.start - (fs + fs_bytes)));
}

void SimFlashClearAtStart(void* address, uint32_t length) {
    FlashState& f = g_flash;
    auto* a = static_cast<uint8_t*>(address);
    if (f.sealed || a < f.image || length > uint64_t(f.image + f.size - a)) {
        TRACE2(Addr32(address), length);
        return;
    }
    const uint32_t offset = uint32_t(a - f.image);
    if (length == 0 || NeverWritten(offset, length)) return;
    std::lock_guard<std::mutex> lock(g_flash_mutex);
    if (!OwnRange(offset, length)) return;
    if (!Blank(f.alias + offset, length)) f.changed = true;
    memset(f.alias + offset, 0xFF, length);
}

int SimFlashProgram(void* address, const void* data, uint32_t length) {
    auto* a = static_cast<uint8_t*>(address);
    const FlashRegion& r = RegionFor(a);
    if (!RangeInRegion(r, a, length)) {
        TRACE2(Addr32(a), length);
        return kFlashOutOfRange;
    }
    if (length == 0) return 0;
    {
        std::lock_guard<std::mutex> lock(g_flash_mutex);
        const uint32_t offset = OffsetIn(r, a);
        if (!OwnRange(offset, length)) return kFlashOutOfRange;
        uint8_t* w = g_flash.alias + offset;
        const auto* d = static_cast<const uint8_t*>(data);
        uint8_t cleared = 0;
        for (uint32_t i = 0; i < length; ++i) {
            const uint8_t old = w[i];
            const uint8_t now = old & (d ? d[i] : 0);
            cleared |= uint8_t(old ^ now);
            w[i] = now;
        }
        if (cleared) g_flash.changed.store(true, std::memory_order_relaxed);
    }
    if (length > 100 && g_flash.options.delays) {
        HostSleepMs(length / 100);
        WhileBusy();
    }
    return 0;
}

int SimFlashEraseSector(void* address) {
    auto* a = static_cast<uint8_t*>(address);
    const FlashRegion& r = RegionFor(a);
    if (!r.start || a < r.start || a >= r.end || (a - r.start) % r.erase_unit != 0) {
        TRACE1(Addr32(a));
        return kFlashOutOfRange;
    }
    WhileBusy();
    if (g_flash.options.delays) {
        HostSleepMs(1000);
        WhileBusy();
    }
    {
        std::lock_guard<std::mutex> lock(g_flash_mutex);
        const uint32_t offset = OffsetIn(r, a);
        // A sector never written reads erased already.
        if (g_flash.own[offset / kSector]) {
            uint8_t* w = g_flash.alias + offset;
            if (!Blank(w, r.erase_unit)) g_flash.changed.store(true, std::memory_order_relaxed);
            memset(w, 0xFF, r.erase_unit);
        }
    }
    WhileBusy();
    if (g_flash.options.delays) {
        HostSleepMs(1000);
        WhileBusy();
    }
    return 0;
}

int SimFlashIsBlank(const void* address, uint32_t length) {
    auto* a = static_cast<const uint8_t*>(address);
    const FlashRegion& r = RegionFor(a);
    if (!RangeInRegion(r, a, length)) return 0;
    if (length == 0) return 1;
    const uint32_t offset = OffsetIn(r, a);
    return NeverWritten(offset, length) || Blank(g_flash.alias + offset, length) ? 1 : 0;
}

uint32_t SimFlashGetSize() { return g_flash.size; }
uint8_t* SimFlashFixedSector() { return g_flash.fixed.start; }
uint8_t* SimFlashFileSystemBase() { return g_flash.fs.start; }

int32_t SimFlashRelocate(uint32_t reasons) {
    const uint32_t mask = g_flash.options.relocation_mask;
    if (!g_flash.open || !g_flash.sealed || !(reasons & mask)) return 0;
    const uint32_t count = ++g_flash.relocation_calls;
    const bool move =
        count % 16 == 0 || ((mask & kRelocOften) && count % 3 == 0) || (reasons & mask & kRelocReasonSetup);
    return move ? MoveFileSystem() : 0;
}

const FlashDevice* SimFlashDevice() {
    static const FlashDevice kDevice = {SimFlashProgram,  SimFlashEraseSector, SimFlashIsBlank,
                                        SimFlashGetSize,  SimFlashFixedSector, SimFlashFileSystemBase,
                                        SimFlashRelocate, SimFlashClearAtStart};
    return &kDevice;
}

void SimFlashWriteBack() {
    int expected = kNotWritten;
    if (!g_flash.open || !g_write_back.compare_exchange_strong(expected, kWriting)) return;
    g_flash_mutex.lock();
    g_mutex_kept = true;
    ProgressBeforeWriting(true);
    FlashState& f = g_flash;
    if (f.write_back && !FileUpToDate()) {
        const WriteResult w = WriteImageFile(true);
        const std::string name = f.target;
        if (!w.ok) {
            char text[PATH_MAX + 200];
            snprintf(text, sizeof text, "Could not write simulation file back to disk\n%s: %s", name.c_str(),
                     strerror(w.error));
            HostUiBox(kBoxError, "Device Error", text);
            SimPostDeviceNotice(22, w.error);
        } else if (w.in_place) {
            char text[PATH_MAX + 200];
            snprintf(text, sizeof text, "Flash file (%s) was written back in place: %s.", name.c_str(), w.in_place);
            HostUiBox(kBoxWarning, "Flash warning", text);
        }
    }
    g_write_back = kWritten;
}

void SimFlashWriteBackAtEnd() {
    if (!g_flash.open) return;
    int expected = kNotWritten;
    if (!g_write_back.compare_exchange_strong(expected, kWriting)) {
        // Another thread writes it back: wait for it rather than end the
        // process under it.
        for (int i = 0; i < 10000 && g_write_back.load() == kWriting; ++i) Nap();
        return;
    }
    // A program cut short by the fault may hold the mutex: the image is then
    // as a power loss at that moment leaves it, which the storage survives.
    for (int i = 0; i < 100 && !g_mutex_kept; ++i) {
        if (g_flash_mutex.try_lock()) g_mutex_kept = true;
        else Nap();
    }
    FlashState& f = g_flash;
    if (f.write_back && !FileUpToDate()) {
        const WriteResult w = WriteImageFile(false);
        if (!w.ok) SayOnStandardError("could not write the flash image back to ", f.target.c_str(), strerror(w.error));
        else if (w.in_place) SayOnStandardError("the flash image was written back in place: ", w.in_place);
        else SayOnStandardError("the flash image was written back to ", f.target.c_str());
    }
    g_write_back = kWritten;
}

bool SimFlashChanged() { return g_flash.changed.load(); }

void SimFlashClose() {
    FlashState& f = g_flash;
    ClearingDone();
    if (!f.open) return;
    if (g_mutex_kept) {
        g_mutex_kept = false;
        g_flash_mutex.unlock();
    }
    munmap(f.image, f.size);
    munmap(f.alias, f.size);
    munmap(const_cast<uint8_t*>(f.blank), kSector);
    if (f.pair[1]) munmap(f.pair[1], f.fs.size);
    for (int fd : {f.fd, f.new_fd, f.memory_fd, f.blank_fd})
        if (fd >= 0) close(fd);
    f.open = false;
    f.sealed = false;
    f.fd = f.new_fd = f.memory_fd = f.blank_fd = -1;
    f.own.clear();
    f.fs = f.fixed = f.whole = {};
    f.pair[0] = f.pair[1] = nullptr;
    g_write_back = kNotWritten;
}

FlashRegion SimFlashGetRegion(int which) {
    switch (which) {
        case 0:
            return g_flash.whole;
        case 1:
            return g_flash.fixed;
        default:
            return g_flash.fs;
    }
}
