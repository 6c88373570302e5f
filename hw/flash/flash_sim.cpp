// The flash simulation (host context): the image mapped at its device
// addresses, loaded from the flash image file at start and written back at
// exit; program, erase and blank checks with flash semantics under page
// protection; and the relocation test that moves the file-system area at
// chosen points.
#include "hw/flash/flash_sim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "port/clock.h"
#include "port/device_thread.h"
#include "port/host_ui.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FLASH_SIM;
constexpr size_t kPage = 4096;

struct FlashState {
    bool open;
    uint8_t* image;
    uint32_t size;
    std::string path;
    int fd;           // the image file, -1 without one
    int new_fd;       // the written-back file, kept open (and locked) until the end
    bool write_back;  // the file is ours to write back (open and locked)
    FlashRegion whole, fixed, fs;
    uint8_t* pair[2];  // the file-system area in the image, and its relocation block
    int pair_index;    // which block holds the file system now
    uint32_t relocation_calls;
    SimFlashOptions options;
    bool protect;  // page protection is in force
};

FlashState g_flash;
// Serialises every change of the image (program, erase, relocation) with
// the write-back, which takes it for good: the process ends afterwards.
std::mutex g_flash_mutex;
std::atomic<bool> g_written_back{false};
bool g_mutex_kept = false;

[[noreturn]] void FailOpen(HostBoxKind kind, const char* title, const std::string& text) {
    HostUiBox(kind, title, text.c_str());
    exit(-1);
}

std::string WithName(const char* format) {
    char text[1200];
    snprintf(text, sizeof text, format, g_flash.path.c_str());
    return text;
}

void Protect(uint8_t* start, size_t length, int prot) {
    if (!g_flash.protect || length == 0) return;
    uintptr_t first = uintptr_t(start) & ~(kPage - 1);
    uintptr_t last = (uintptr_t(start) + length + kPage - 1) & ~(kPage - 1);
    if (mprotect(reinterpret_cast<void*>(first), last - first, prot) != 0) TRACE2(uint32_t(first), errno);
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

// All bytes 0xFF: the first is, and each equals the one after it.
bool Blank(const uint8_t* a, size_t n) { return n == 0 || (a[0] == 0xFF && memcmp(a, a + 1, n - 1) == 0); }

uint32_t Addr32(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

void Progress(int value) {
    if (g_flash.options.progress) g_flash.options.progress(value);
}

void WhileBusy() {
    if (g_flash.options.while_busy) g_flash.options.while_busy();
}

// ---- opening ----

void MapImage(uint32_t size) {
    void* want = reinterpret_cast<void*>(uintptr_t(kFlashTop - size));
    void* p = mmap(want, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED || p != want) {
        if (p != MAP_FAILED) munmap(p, size);
        FailOpen(kBoxError, "Flash error", "The flash memory cannot be mapped at its device addresses.");
    }
    g_flash.image = static_cast<uint8_t*>(p);
    g_flash.size = size;
    memset(g_flash.image, 0xFF, size);
}

void LoadImageFile() {
    const char* path = g_flash.path.c_str();
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode))
        FailOpen(kBoxError, "Error", WithName("Flash file (%s): read error."));
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        // Nothing to load and nowhere to write back: say so rather than
        // losing the session's changes silently.
        char text[1400];
        snprintf(
            text, sizeof text,
            "Flash file (%s) cannot be opened (%s).\nThe simulation runs on a blank flash and nothing is written back.",
            path, strerror(errno));
        HostUiBox(kBoxWarning, "Flash warning", text);
        return;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        FailOpen(kBoxError, "Error", WithName("Flash file (%s): read error."));
    }
    g_flash.fd = fd;
    g_flash.write_back = true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        g_flash.write_back = false;
        HostUiBox(
            kBoxWarning, "Flash warning",
            WithName("Flash file (%s) is in use by another simulator.\nChanges will not be written back.").c_str());
    }
    if (uint64_t(st.st_size) > g_flash.size) {
        SimPostDeviceNotice(20, 0);
        FailOpen(
            kBoxError, "Flash error",
            WithName(
                "Flash file (%s) is larger than the flash size.\nDelete the file before running with a smaller size."));
    }
    if (st.st_size > 0 && uint64_t(st.st_size) < g_flash.size)
        HostUiBox(kBoxWarning, "Flash warning",
                  WithName("Flash file (%s) is smaller than the flash size.\nOxFF's will be appended.").c_str());
    size_t done = 0;
    while (done < size_t(st.st_size)) {
        ssize_t n = pread(fd, g_flash.image + done, size_t(st.st_size) - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            SimPostDeviceNotice(21, n < 0 ? errno : 0);
            FailOpen(kBoxError, "Error", WithName("Flash file (%s): read error."));
        }
        done += size_t(n);
    }
}

// ---- the relocation test ----

// The displacement of the file-system area, 0 when it could not move.
int32_t MoveFileSystem() {
    std::lock_guard<std::mutex> lock(g_flash_mutex);
    const int next = 1 - g_flash.pair_index;
    uint8_t* from = g_flash.pair[g_flash.pair_index];
    uint8_t* to = g_flash.pair[next];
    const uint32_t bytes = g_flash.fs.size;
    if (!to || !from || bytes == 0) return 0;
    if (mprotect(to, bytes, PROT_READ | PROT_WRITE) != 0) {
        TRACE1(errno);
        return 0;
    }
    memcpy(to, from, bytes);
    if (mprotect(from, bytes, PROT_NONE) != 0) TRACE1(errno);
    g_flash.fs = {to, to + bytes, bytes, kFlashSectorBytes};
    g_flash.pair_index = next;
    const int32_t displacement = int32_t(Addr32(to) - Addr32(from));
    TRACE2(Addr32(to), uint32_t(displacement));
    if (mprotect(to, bytes, PROT_READ) != 0) TRACE1(errno);
    return displacement;
}

// The image file bytes at offset: the file-system area comes from whichever
// block of the relocation pair holds it.
const uint8_t* ImageSource(uint32_t offset, uint32_t* run) {
    const uint32_t fs_offset = uint32_t(g_flash.pair[0] - g_flash.image);
    const uint32_t fs_end = fs_offset + g_flash.fs.size;
    if (g_flash.pair_index == 1) {
        if (offset < fs_offset) {
            *run = fs_offset - offset;
            return g_flash.image + offset;
        }
        if (offset < fs_end) {
            *run = fs_end - offset;
            return g_flash.pair[1] + (offset - fs_offset);
        }
    }
    *run = g_flash.size - offset;
    return g_flash.image + offset;
}

bool WriteRange(int fd, uint32_t from, uint32_t to) {
    while (from < to) {
        uint32_t run;
        const uint8_t* src = ImageSource(from, &run);
        if (run > to - from) run = to - from;
        ssize_t n = pwrite(fd, src, run, off_t(from));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        from += uint32_t(n);
    }
    return true;
}

// A new file beside the image, made durable and renamed over it: a failure
// at any point leaves the old image whole.
void WriteImageFile() {
    const std::string temp = g_flash.path + ".tmp";
    struct stat st;
    mode_t mode = 0644;
    if (g_flash.fd >= 0 && fstat(g_flash.fd, &st) == 0) mode = st.st_mode & 07777;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    int error = 0;
    bool ok = fd >= 0;
    if (!ok) error = errno;
    if (ok && fchmod(fd, mode) != 0) TRACE1(errno);
    for (int quarter = 0; ok && quarter < 4; ++quarter) {
        const uint32_t q = g_flash.size / 4;
        ok = WriteRange(fd, q * uint32_t(quarter), quarter == 3 ? g_flash.size : q * uint32_t(quarter + 1));
        if (!ok) error = errno;
        else Progress(4 + quarter);
    }
    if (ok && fsync(fd) != 0) ok = false, error = errno;
    // The new image stays locked until this process ends.
    if (ok && flock(fd, LOCK_EX | LOCK_NB) != 0) TRACE1(errno);
    if (ok && rename(temp.c_str(), g_flash.path.c_str()) != 0) ok = false, error = errno;
    if (!ok) {
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        HostUiBox(kBoxError, "Device Error", "Could not write simulation file back to disk");
        SimPostDeviceNotice(22, error);
        return;
    }
    g_flash.new_fd = fd;
    std::string dir = g_flash.path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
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
    g_flash = FlashState{};
    g_flash.fd = g_flash.new_fd = -1;
    g_flash.path = file_name && *file_name ? file_name : "FileSys.dmp";
    g_flash.options = options;
    MapImage(uint32_t(size));
    g_flash.whole = {g_flash.image, g_flash.image + size, uint32_t(size), 0};
    g_flash.fixed = {g_flash.image + size - kFixedSectorBytes, g_flash.image + size, kFixedSectorBytes,
                     kFixedEraseUnit};
    LoadImageFile();
    g_written_back = false;
    g_flash.open = true;
    return true;
}

void SimFlashSeal(uint8_t* fs, uint32_t fs_bytes) {
    g_flash.fs = {fs, fs + fs_bytes, fs_bytes, kFlashSectorBytes};
    g_flash.pair[0] = fs;
    void* second = mmap(nullptr, fs_bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    g_flash.pair[1] = second == MAP_FAILED ? nullptr : static_cast<uint8_t*>(second);
    if (!g_flash.pair[1]) TRACE1(errno);

    // Everything inaccessible but the fixed sector and the file-system area,
    // which are read-only: only program and erase change them.
    g_flash.protect = true;
    Protect(g_flash.image, g_flash.size, PROT_NONE);
    Protect(g_flash.fixed.start, kFixedSectorBytes, PROT_READ);
    Protect(fs, fs_bytes, PROT_READ);
}

void SimFlashClearAtStart(void* address, uint32_t length) {
    if (g_flash.protect) {
        TRACE2(Addr32(address), length);
        return;
    }
    memset(address, 0xFF, length);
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
        Protect(a, length, PROT_READ | PROT_WRITE);
        const auto* d = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < length; ++i) a[i] &= d ? d[i] : 0;
        Protect(a, length, PROT_READ);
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
        Protect(a, r.erase_unit, PROT_READ | PROT_WRITE);
        memset(a, 0xFF, r.erase_unit);
        Protect(a, r.erase_unit, PROT_READ);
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
    if (!RangeInRegion(RegionFor(a), a, length)) return 0;
    return Blank(a, length) ? 1 : 0;
}

uint32_t SimFlashGetSize() { return g_flash.size; }
uint8_t* SimFlashFixedSector() { return g_flash.fixed.start; }
uint8_t* SimFlashFileSystemBase() { return g_flash.fs.start; }

int32_t SimFlashRelocate(uint32_t reasons) {
    const uint32_t mask = g_flash.options.relocation_mask;
    if (!g_flash.open || !g_flash.protect || !(reasons & mask)) return 0;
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
    if (!g_flash.open || g_written_back.exchange(true)) return;
    g_flash_mutex.lock();
    g_mutex_kept = true;
    Progress(1);
    // The file system is written from whichever block holds it, so the
    // device side's addresses never change under a running task.
    Progress(2);
    if (mprotect(g_flash.image, g_flash.size, PROT_READ) != 0) TRACE1(errno);
    Progress(3);
    if (!g_flash.write_back) return;
    WriteImageFile();
}

void SimFlashClose() {
    if (!g_flash.open) return;
    if (g_mutex_kept) {
        g_mutex_kept = false;
        g_flash_mutex.unlock();
    }
    munmap(g_flash.image, g_flash.size);
    if (g_flash.pair[1]) munmap(g_flash.pair[1], g_flash.fs.size);
    if (g_flash.fd >= 0) close(g_flash.fd);
    if (g_flash.new_fd >= 0) close(g_flash.new_fd);
    g_flash = FlashState{};
    g_flash.fd = g_flash.new_fd = -1;
    g_written_back = false;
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
