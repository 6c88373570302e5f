/*
 * Stands in for the host's user interface, notices and sleep by writing what it is asked to do
 * into g_fake_host, which tests read and FakeHostReset empties.
 */
#include "tests/os/storage/support/fake_host.h"

#include <cstdarg>
#include <cstdio>

#include "host/command_line.h"
#include "host/device_notices.h"
#include "host/host_parent.h"
#include "os/kernel/time_base.h"
#include "port/clock.h"
#include "port/host_ui.h"

FakeHost g_fake_host;
SimCommandLine g_cmdline;

void FakeHostReset() { g_fake_host = FakeHost{}; }

int HostUiBox(HostBoxKind, const char* title, const char* text) {
    g_fake_host.boxes.push_back(std::string(title) + "|" + text);
    fprintf(stderr, "BOX %s|%s\n", title, text);
    // Answers at once with OK, so no test waits for a user.
    return kBoxAnswerOk;
}

int HostUiBoxf(HostBoxKind kind, const char* title, const char* format, ...) {
    // Longer text is cut to 2047 characters before it is recorded.
    char text[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    return HostUiBox(kind, title, text);
}

void SimPostDeviceNotice(int code, intptr_t value) {
    g_fake_host.notices.push_back({code, value});
    fprintf(stderr, "NOTICE %d\n", code);
}

HostParent* SimHostParent() { return g_fake_host.parent; }

// Returns immediately; only the total grows.
void HostSleepMs(uint32_t ms) { g_fake_host.slept_ms += ms; }
