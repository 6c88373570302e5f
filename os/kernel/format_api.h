// The device's formatter as the kernel uses it.
#pragma once
#include <cstdarg>

// Formats into buffer of size bytes; the characters written, or -1 when
// the result does not fit (the buffer then holds what fitted).
int OsVsprintf(char* buffer, int size, const char* format, va_list args);
