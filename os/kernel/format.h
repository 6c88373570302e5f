// The device's bounded formatter. A conversion is
//   % [-] [0] [width | *] [. precision | .*] [l] conversion
// with conversions d i u x X o b c s; any other character after the '%' is
// written as itself. Without 'l' a number is an int; with it a long.
#pragma once
#include <cstdarg>

#include "os/kernel/format_api.h"

// OsVsprintf (format_api.h) formats into buffer, which holds size bytes. It
// returns the number of characters written, without the terminating NUL,
// or -1 when size is 0 or less or the text (with its NUL) does not fit; a
// text that does not fit is cut to size - 1 characters and terminated.
int OsSprintf(char* buffer, int size, const char* format, ...);
