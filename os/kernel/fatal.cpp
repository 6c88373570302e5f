// Fatal errors: the failing context saves its registers, records the error,
// posts it to level 0 and reschedules; level 0, the highest, takes over at
// once and never gives the device back (its error screen ends in a reset).
// A fatal error while one is handled resets the device at once.
#include "os/kernel/fatal.h"

#include <atomic>
#include <cstdio>

#include "os/kernel/app_start.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/check_alloc.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/device_fault.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FATAL;
constexpr uint16_t kDefaultDeviceError = 100;
constexpr uint16_t kSharedMemoryCorrupt = 43;
constexpr int kDebugLinkLevel = 0;
constexpr uint32_t kHaltKindPageFault = 14;  // the processor's page-fault exception

struct FatalState {
    FatalErrorRecord last;
    uint16_t device_error_number;
    bool in_progress;
};
FatalState g_fatal = {{nullptr, 0, 0}, kDefaultDeviceError, false};
std::atomic<OsFatalHook> g_hook{nullptr};

[[noreturn]] void HandOverToLevel0(const char* text, RegisterBlock* registers) {
    const int level = g_kernel.current_level;
    const int task = level == 5 ? g_current_task : 0;
    KernelMessage m{};
    m.code = kKmFatalError;
    m.data[1] = reinterpret_cast<uintptr_t>(text);
    m.data[2] = reinterpret_cast<uintptr_t>(registers);
    m.data[3] = uintptr_t(uint32_t(level) & 0xFFFF) | uintptr_t(uint32_t(task) << 16);
    if (level == kDebugLinkLevel) g_hooks.OsFatalAtLevel0(&m);  // level 0 cannot wait for itself
    g_interrupt_word = 0;
    OsPostKernelMessage(kDebugLinkLevel, &m);
    g_kernel.critical_nesting = 0;
    OsReschedule();
    // Back here only in a build whose level 0 has no error screen.
    OsHaltDevice();
}

void Raise(const char* text, int text_id, RegisterBlock* registers) {
    g_fatal.last = {text, text_id, g_fatal.device_error_number};
    TRACE2(text_id, g_fatal.device_error_number);
    if (OsFatalHook hook = g_hook.load()) {
        hook(g_fatal.last);
        return;
    }
    const int level = g_kernel.current_level;
    const int task = level == 5 ? g_current_task : -1;
    fprintf(stderr, "Device Error %u: %s\n", unsigned(g_fatal.device_error_number), text ? text : "");
    if (task >= 0 && task < kTaskSlots && g_tasks[task].name)
        fprintf(stderr, "  in task %d (%s)\n", task, g_tasks[task].name);
    if (g_fatal.in_progress) {
        // The device's failure marker for the next boot is moot here: a
        // reset ends the simulator.
        TRACE0();
        OsInitiateReset();
    }
    g_fatal.in_progress = true;
    TRACE1(uint32_t(level));
    if (g_kernel.state[kDebugLinkLevel] == kLevelNotStarted) OsHaltDevice();  // before boot has a level 0
    HandOverToLevel0(text, registers);
}

// The shared text block marker holds one of its two values unless the
// memory around it was overwritten.
bool SharedTextsIntact() {
    return g_language.marker == kLanguageMarkerNone || g_language.marker == kLanguageMarkerLoaded;
}

void FatalService(const char* text, int text_id, uint16_t device_error, RegisterBlock* registers) {
    if (!SharedTextsIntact()) {
        g_fatal.device_error_number = kSharedMemoryCorrupt;
        Raise("Shared Mem Corrupt", text_id, registers);
        return;
    }
    g_fatal.device_error_number = device_error;
    Raise(text_id >= 0 ? OsGetSystemText(text, text_id) : text, text_id, registers);
}

// A fault of the device thread is the device's processor exception: level 0
// gets it as a halt request of kind 14 (a page fault), which its error
// screen shows as device error 264 (250 + 14, taken in user mode).
bool AcceptFault(const DeviceFault&) {
    return !g_hook.load() && !g_fatal.in_progress && g_kernel.state[kDebugLinkLevel] != kLevelNotStarted &&
           g_kernel.current_level != kDebugLinkLevel;
}

[[noreturn]] void ResumeAfterFault(const DeviceFault& fault) {
    // On the fault stack, which lies below 4 GB as device memory does, and
    // stays: this context never goes on.
    RegisterBlock registers = fault.registers;
    const char* what = OsCheckAllocDescribeFault(fault.address);
    if (!what) what = "Invalid memory access";
    const int level = g_kernel.current_level;
    const int task = level == 5 ? g_current_task : 0;
    if (level == 5 && task >= 0 && task < kTaskSlots)
        fprintf(stderr, "Device fault in task %d (%s) at address 0x%llx: %s\n", task,
                g_tasks[task].name ? g_tasks[task].name : "?", static_cast<unsigned long long>(fault.address), what);
    else
        fprintf(stderr, "Device fault at level %d at address 0x%llx: %s\n", level,
                static_cast<unsigned long long>(fault.address), what);
    g_fatal.in_progress = true;
    g_fatal.last = {what, -1, g_fatal.device_error_number};
    TRACE3(uint32_t(fault.address), uint32_t(uint64_t(fault.address) >> 32), uint32_t(level));
    KernelMessage m{};
    m.code = kKmHaltRequest;
    m.data[0] = uintptr_t(kHaltKindPageFault << 16 | (uint32_t(level) & 0xFFFF));
    m.data[1] = reinterpret_cast<uintptr_t>(what);
    m.data[2] = reinterpret_cast<uintptr_t>(&registers);
    m.data[3] = uintptr_t(task);
    g_interrupt_word = 0;
    OsPostKernelMessage(kDebugLinkLevel, &m);
    g_kernel.critical_nesting = 0;
    OsReschedule();
    OsHaltDevice();
}
}  // namespace

void OsFatalError(const char* text, int text_id, uint16_t device_error) {
    RegisterBlock registers;
    PortCaptureRegisters(&registers);
    OsPlainGate([&] { FatalService(text, text_id, device_error, &registers); });
}

void OsFatalErrorWithCode(const char* text, uint16_t device_error) {
    RegisterBlock registers;
    PortCaptureRegisters(&registers);
    g_fatal.device_error_number = device_error;
    Raise(text, -1, &registers);
}

void OsCatastrophicFailure(const char* text, RegisterBlock* registers) {
    RegisterBlock own;
    if (!registers) {
        PortCaptureRegisters(&own);
        registers = &own;
    }
    Raise(text, -1, registers);
}

uint16_t OsDeviceErrorNumber() { return g_fatal.device_error_number; }
void OsSetDeviceErrorNumber(uint16_t number) { g_fatal.device_error_number = number; }
bool OsFatalInProgress() { return g_fatal.in_progress; }
void OsFatalReset() { g_fatal = {{nullptr, 0, 0}, kDefaultDeviceError, false}; }

void OsFaultHandlingInit() {
    static const DeviceFaultHandler kHandler = {AcceptFault, ResumeAfterFault};
    PortSetDeviceFaultHandler(&kHandler);
}

void OsSetFatalHook(OsFatalHook hook) { g_hook.store(hook); }
FatalErrorRecord OsLastFatalError() { return g_fatal.last; }
void OsClearLastFatalError() { g_fatal.last = {nullptr, 0, 0}; }
