#include "port/memory_probe.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// process_vm_readv and process_vm_writev on the own process: the kernel
// copies and reports EFAULT where a page is missing or protected.
bool Transfer(void* local, const void* remote, size_t n, bool write) {
    if (n == 0) return true;
    if (reinterpret_cast<uintptr_t>(remote) + n < reinterpret_cast<uintptr_t>(remote)) return false;
    const pid_t self = getpid();  // not cached: a forked child is another process
    size_t done = 0;
    while (done < n) {
        iovec l{static_cast<uint8_t*>(local) + done, n - done};
        iovec r{const_cast<uint8_t*>(static_cast<const uint8_t*>(remote)) + done, n - done};
        ssize_t got = write ? process_vm_writev(self, &l, 1, &r, 1, 0) : process_vm_readv(self, &l, 1, &r, 1, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) continue;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

}  // namespace

bool PortMemoryRead(void* out, const void* src, size_t n) { return Transfer(out, src, n, false); }

bool PortMemoryWrite(void* dst, const void* data, size_t n) { return Transfer(const_cast<void*>(data), dst, n, true); }

bool PortMemoryReadable(const void* p, size_t n) {
    if (n == 0) return true;
    uint8_t b;
    const auto* q = static_cast<const uint8_t*>(p);
    return Transfer(&b, q, 1, false) && Transfer(&b, q + n - 1, 1, false);
}
