// The kernel services the serial ports use, for the serial fuzz target: the
// heap on malloc, messages and kernel posts counted, timers kept in a small
// table the fuzz target fires itself, a clock that moves only when slept on,
// and no trace, window or boxes.
#include <cerrno>
#include <cstdlib>

#include "hw/serial_line.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "port/host_ui.h"
#include "port/trace.h"
#include "serial_fuzz.h"

int32_t g_current_task = 0;
KernelState g_kernel;
uint32_t g_tick_counter = 0;
uint8_t g_os_phase = 1;
bool g_serial_read_happened = false;
FuzzKernel g_fuzz;

void* OsHeapAlloc(uint32_t size) { return malloc(size ? size : 1); }
void OsHeapFree(void* block) { free(block); }

uint32_t OsCheckAppOutBuffer(const void*, uint32_t length) { return length; }
uint32_t OsCheckAppInBuffer(const void*, uint32_t length) { return length; }

extern "C" {
void OsPrintFun(uint32_t) {}
void OsPrintNFun(uint32_t, uint32_t) {}
void OsPrint2NFun(uint32_t, uint32_t, uint32_t) {}
void OsPrint3NFun(uint32_t, uint32_t, uint32_t, uint32_t) {}
void OsPrint4NFun(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

void OsPostAppMessage(int task, const AppMessage* message) {
    if (task < 0 || task >= kFuzzTasks) abort();  // a post to no task is a fault of the serial code
    g_fuzz.posted.push_back({task, *message});
}

void OsPostKernelMessage(int level, KernelMessage*) {
    if (level != 0) abort();
    ++g_fuzz.kernel_posts;
}

void OsStartKernelTimer(int id, uint16_t, uint32_t expiry) {
    if (id < 11 || id > 12) abort();
    g_fuzz.timer_armed[id - 11] = true;
    g_fuzz.timer_expiry[id - 11] = expiry;
}

void OsCancelKernelTimer(int id) {
    if (id < 11 || id > 12) abort();
    g_fuzz.timer_armed[id - 11] = false;
}
}

void SimPostDeviceNotice(int, intptr_t) {}
void SimPostDeviceEventCode(int, uint16_t) {}

namespace {
uint64_t g_now = 0;
}
uint64_t HostNowMs() { return g_now; }
void HostSleepMs(uint32_t ms) { g_now += ms; }
int HostUiBox(HostBoxKind, const char*, const char*) { return kBoxAnswerOk; }

namespace {
OsHooks FuzzHooks() {
    OsHooks h{};
    h.OsDeviceIsOff = [] { return g_fuzz.device_off; };
    h.OsRequestPowerOn = [] { return 0; };
    h.SimBatteryTestMode = [](int) {};
    h.RadioStartModemService = [](int, uint32_t) { return g_fuzz.modem_accepts; };
    h.ModemServiceTakeOver = [](int, uint32_t) {};
    h.NetSerialSyncHook = [](int, uint32_t) { return 0; };
    return h;
}
}  // namespace
OsHooks g_hooks = FuzzHooks();

// The fuzz target opens scripted lines only.
HwSerialLine* HwSerialOpenPath(const char*, int* error) {
    *error = ENOENT;
    return nullptr;
}
