/*
 * Sends debug text to standard error and flushes after each write, so the text is out even if the
 * process dies right after.
 */
#include "os/kernel/debug_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void OsDebugOutput(const char* text) {
    fputs(text, stderr);
    fflush(stderr);
}

void OsDebugPrintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fflush(stderr);
}

bool OsDebugVerboseOn() {
    // Starts at -1, meaning not asked yet; later environment changes go unseen.
    static int on = -1;
    if (on < 0) {
        const char* e = getenv("ORO_DEBUG");
        on = (e && *e && strcmp(e, "0") != 0) ? 1 : 0;
    }
    return on == 1;
}

void OsDebugVerbose(const char* format, ...) {
    if (!OsDebugVerboseOn()) return;
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fflush(stderr);
}
