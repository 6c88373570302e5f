// The device's object creation and release: what the allocation operators
// of C++ applications reach (DEVAPI.EXE binds its operator new and delete to
// the two exports below). Objects are created on the device heap, so that
// they count in its statistics, in OroMemoryRemaining and in the low-memory
// notice as on the device.
//
// The static constructors of a module run when the module is loaded, before
// the device heap exists, and on the host's thread: their objects come from
// the host heap and are remembered, so that deleting one later gives it back
// there. So does any other thread than the device thread (a module's own
// host thread); the device heap is the device thread's alone.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "os/kernel/heap.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_OBJECTS;

struct ObjectsState {
    std::atomic<bool> heap_ready{false};
    pthread_t heap_thread{};
    std::mutex lock;
    std::vector<uintptr_t> host_objects;  // sorted
    std::atomic<size_t> host_count{0};
};
ObjectsState g_objects;

uint32_t Low(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
uint32_t High(const void* p) { return uint32_t(uint64_t(reinterpret_cast<uintptr_t>(p)) >> 32); }

bool OnHeapThread() {
    return g_objects.heap_ready.load(std::memory_order_acquire) && pthread_equal(pthread_self(), g_objects.heap_thread);
}

void* HostObject(size_t size) {
    void* p = malloc(size ? size : 1);
    if (!p) return nullptr;
    std::lock_guard<std::mutex> hold(g_objects.lock);
    auto& v = g_objects.host_objects;
    v.insert(std::lower_bound(v.begin(), v.end(), uintptr_t(p)), uintptr_t(p));
    g_objects.host_count.store(v.size(), std::memory_order_release);
    return p;
}

// Frees p when it is a host object; false when it is not one.
bool ReleaseHostObject(void* p) {
    if (g_objects.host_count.load(std::memory_order_acquire) == 0) return false;
    {
        std::lock_guard<std::mutex> hold(g_objects.lock);
        auto& v = g_objects.host_objects;
        auto at = std::lower_bound(v.begin(), v.end(), uintptr_t(p));
        if (at == v.end() || *at != uintptr_t(p)) return false;
        v.erase(at);
        g_objects.host_count.store(v.size(), std::memory_order_release);
    }
    free(p);
    return true;
}
}  // namespace

void OsObjectsBegin() {
    g_objects.heap_thread = pthread_self();
    g_objects.heap_ready.store(true, std::memory_order_release);
}

void OsObjectsReset() {
    g_objects.heap_ready.store(false);
    std::lock_guard<std::mutex> hold(g_objects.lock);
    for (uintptr_t p : g_objects.host_objects) free(reinterpret_cast<void*>(p));
    g_objects.host_objects.clear();
    g_objects.host_count.store(0);
}

void* OsObjectCreate(size_t size) {
    if (!OnHeapThread()) return HostObject(size);
    void* p = nullptr;
    if (size <= 0xFFFFFFFFu) p = g_hooks.OsMalloc(uint32_t(size));
    if (g_device_heap.trace) {
        void* caller = __builtin_return_address(0);
        TRACE5(uint32_t(size), Low(p), High(p), Low(caller), High(caller));
    }
    return p;
}

void OsObjectRelease(void* pointer) {
    if (pointer && ReleaseHostObject(pointer)) return;
    if (!OnHeapThread()) {
        // The device heap is not this thread's: the object stays (only a
        // module's static destructors at the very end come here).
        if (pointer) TRACE2(Low(pointer), High(pointer));
        return;
    }
    if (g_device_heap.trace) {
        void* caller = __builtin_return_address(0);
        TRACE4(Low(pointer), High(pointer), Low(caller), High(caller));
    }
    g_hooks.OsFree(pointer);
}
