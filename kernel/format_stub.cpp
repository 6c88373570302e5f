// Until the device's own formatter lands, the host's stands in (weak).
#include <cstdio>

#include "kernel/format_api.h"

__attribute__((weak)) int OsVsprintf(char* buffer, int size, const char* format, va_list args) {
    if (size <= 0) return -1;
    int n = vsnprintf(buffer, size_t(size), format, args);
    return n >= size ? -1 : n;
}
