// The device thread: started by StartSimulation, it boots the device OS and
// runs it for the life of the process. Host threads reach it only through
// its inbox.
#include "port/device_thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "os/kernel/boot.h"
#include "port/context.h"
#include "os/kernel/kernel.h"
#include "os/kernel/trace.h"
#include "port/clock.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_TIME_BASE;
constexpr size_t kResetStackBytes = 64 * 1024;

std::atomic<bool> g_running{false};
std::atomic<bool> g_in_holster{false};
const WindowSink* g_window = nullptr;
ExecContext g_reset_context;
ExecContext g_abandoned;  // where the context that asked for the reset is left

[[noreturn]] void ResetLanding(void*) {
    OsContextEntered();
    g_interrupt_word = 0;
    TRACE0();
    TRACE1(g_kernel.current_level);
    if (g_window && g_window->send) g_window->send(kWindowMsgReset, 0, 0);
    TRACE0();
    fflush(nullptr);
    _exit(2);
}

void PrepareResetLanding() {
    void* block = mmap(nullptr, kResetStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return;
    StackBounds stack{block, kResetStackBytes};
    OsRegisterStack(stack);
    OsContextPrepare(&g_reset_context, uintptr_t(block) + kResetStackBytes, stack,
                     reinterpret_cast<ContextEntry>(&ResetLanding), nullptr);
}

void* ThreadBody(void*) { SimDeviceThreadMain(); }
}  // namespace

void SimDeviceThreadMain() {
    OsThreadStackBounds();
    PrepareResetLanding();
    g_device_hooks.start();
    SimRequestRepaint();
    OsTimeBaseInit();
    g_device_hooks.debug_open();
    OsBoot();
}

int SimStartDeviceThread(const WindowSink* window) {
    g_window = window;
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&thread, &attr, ThreadBody, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) return 0;
    pthread_setname_np(thread, "device");
    g_running.store(true);
    return 1;
}

bool SimDeviceThreadRunning() { return g_running.load(); }

int OsHolsterStatus() { return g_in_holster.load() ? 0x701 : 0x700; }
void SimSetHolster(bool in_holster) { g_in_holster.store(in_holster); }

void SimPostDeviceEvent(int level, const DeviceEvent* event) {
    if (!g_running.load() || !event) return;
    ThreadMessage m;
    m.message = kThreadMsgDeviceEvent;
    m.wparam = uintptr_t(level);
    m.event = *event;
    InboxPost(g_device.inbox, m);
}

void SimPostDeviceEventCode(int level, uint16_t code) {
    if (!g_running.load()) return;
    ThreadMessage m;
    m.message = kThreadMsgEventCode;
    m.wparam = uintptr_t(level);
    m.lparam = code;
    InboxPost(g_device.inbox, m);
}

void SimWakeDeviceThread() {
    if (!g_running.load()) return;
    ThreadMessage m;
    m.message = kThreadMsgWake;
    InboxPost(g_device.inbox, m);
}

void SimPostWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (g_window && g_window->post) g_window->post(message, wparam, lparam);
}

void SimRequestRepaint() { SimPostWindowMessage(kWindowMsgRepaint, 0, 0); }

void SimVibratorOn() {
    g_device.vibrating = true;
    SimPostWindowMessage(kWindowMsgVibrator, 1, 0);
}

void SimVibratorOff() {
    g_device.vibrating = false;
    SimPostWindowMessage(kWindowMsgVibrator, 0, 0);
}

void OsInitiateReset() {
    TRACE1(g_kernel.current_level);
    if (g_reset_context.sp == nullptr) {
        fflush(nullptr);
        _exit(2);
    }
    // Every level and task stack is abandoned at once.
    OsContextSwitch(&g_abandoned, &g_reset_context);
    for (;;) pause();
}
