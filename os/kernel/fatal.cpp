// Fatal errors until the device error screen exists: the error is recorded,
// written to the debugger output, and the device halts (host events are
// still taken so that the window stays responsive).
#include "os/kernel/fatal.h"

#include <atomic>
#include <cstdio>

#include "os/kernel/time_base.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FATAL;
std::atomic<OsFatalHook> g_hook{nullptr};
FatalErrorRecord g_last{nullptr, 0, 0};
uint16_t g_device_error_number = 100;

void Raise(const char* text, int text_id, uint16_t device_error) {
    g_device_error_number = device_error;
    g_last = {text, text_id, device_error};
    TRACE2(text_id, device_error);
    if (OsFatalHook hook = g_hook.load()) {
        hook(g_last);
        return;
    }
    fprintf(stderr, "Device Error %u: %s\n", unsigned(device_error), text ? text : "");
    OsHaltDevice();
}
}  // namespace

void OsFatalError(const char* text, int text_id, uint16_t device_error) { Raise(text, text_id, device_error); }
void OsFatalErrorWithCode(const char* text, uint16_t device_error) { Raise(text, -1, device_error); }

void OsCatastrophicFailure(const char* text) { Raise(text, -1, g_device_error_number); }

uint16_t OsDeviceErrorNumber() { return g_device_error_number; }
void OsSetDeviceErrorNumber(uint16_t number) { g_device_error_number = number; }

void OsSetFatalHook(OsFatalHook hook) { g_hook.store(hook); }
FatalErrorRecord OsLastFatalError() { return g_last; }
void OsClearLastFatalError() { g_last = {nullptr, 0, 0}; }
