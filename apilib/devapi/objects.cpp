// The allocation operators and the pure-virtual trap that C++ applications
// built against DEVAPI.EXE get. The operators go to the bound OS build's
// object creation and release (which serves a module's static constructors
// from host memory, before the device heap exists); every form of new and
// delete is here, so that each object goes back where it came from. A pure
// virtual call reaches the OS build's trap, the device's error 56.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "apilib/devapi/devapi.h"

#define DEVAPI_EXPORT __attribute__((visibility("default")))

extern "C" {
void* (*g_devapi_object_create)(size_t) = nullptr;
void (*g_devapi_object_release)(void*) = nullptr;
void (*g_devapi_pure_call)() = nullptr;
}

namespace {
// Before any OS build is bound (nothing of the device runs yet) the host
// heap serves.
void* Create(size_t size) {
    if (auto create = g_devapi_object_create) return create(size);
    return malloc(size ? size : 1);
}

void Release(void* p) {
    if (auto release = g_devapi_object_release) release(p);
    else free(p);
}

void* CreateOrThrow(size_t size) {
    void* p = Create(size);
    if (!p) throw std::bad_alloc();
    return p;
}

[[noreturn]] void PureCall() {
    if (auto trap = g_devapi_pure_call) trap();
    // No device to stop (or its trap came back): only the process.
    static const char text[] = "DEVAPI.EXE: pure virtual function called\n";
    if (write(2, text, sizeof text - 1) < 0) {}
    abort();
}
}  // namespace

DEVAPI_EXPORT void* operator new(size_t size) { return CreateOrThrow(size); }
DEVAPI_EXPORT void* operator new[](size_t size) { return CreateOrThrow(size); }
DEVAPI_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept { return Create(size); }
DEVAPI_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Create(size); }
DEVAPI_EXPORT void operator delete(void* p) noexcept { Release(p); }
DEVAPI_EXPORT void operator delete[](void* p) noexcept { Release(p); }
DEVAPI_EXPORT void operator delete(void* p, size_t) noexcept { Release(p); }
DEVAPI_EXPORT void operator delete[](void* p, size_t) noexcept { Release(p); }
DEVAPI_EXPORT void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
DEVAPI_EXPORT void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

extern "C" DEVAPI_EXPORT void _purecall() { PureCall(); }
extern "C" DEVAPI_EXPORT void __cxa_pure_virtual() { PureCall(); }
