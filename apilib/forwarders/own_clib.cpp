// The few C-support items a forwarding library has of its own instead of
// forwarding them: memmove, the class test by mask and the class tables,
// over the device's table as in DEVAPI.EXE. This file includes no C library
// header, so that these are the library's own definitions.
#include <cstddef>
#include <cstdint>

#include "oro_clib.h"
#include "os/kernel/ctype.h"

#define FORWARDER_EXPORT extern "C" __attribute__((visibility("default")))

FORWARDER_EXPORT void* memmove(void* d, const void* s, size_t n) noexcept { return OsMemmove(d, s, n); }
FORWARDER_EXPORT int _isctype(int ch, int mask) noexcept { return OsIsCtype(ch, mask); }

// _ctype is the class table itself (os/kernel/ctype.cpp, compiled into this
// library with ORO_EXPORT_CTYPE_TABLE); _pctype and _pwctype point into it.
extern "C" {
__attribute__((visibility("default"))) const uint16_t* _pctype = g_os_ctype + 1;
__attribute__((visibility("default"))) const uint16_t* _pwctype = g_os_ctype + 1;
}
