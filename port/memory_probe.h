// Reads and writes of memory that may not be there: addresses a debugger,
// an application record or a trace call names. Each access is made by the
// kernel on the process's behalf, so an unmapped or protected page gives
// false instead of a fault.
#pragma once
#include <cstddef>

// Copies n bytes from src; false (out unspecified) when any is unreadable.
bool PortMemoryRead(void* out, const void* src, size_t n);
// Copies n bytes to dst; false (nothing promised written) when any byte
// of dst is not writable.
bool PortMemoryWrite(void* dst, const void* data, size_t n);
// Whether the first and the last of n bytes at p can be read.
bool PortMemoryReadable(const void* p, size_t n);
