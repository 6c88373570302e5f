// The device thread: started by StartSimulation, it runs the device OS's
// body for the life of the process. Host threads reach it only through its
// inbox; its reset leaves every stack for a landing point of its own.
#include "port/device_thread.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "port/clock.h"
#include "port/context.h"
#include "port/device_fault.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_DEVICE_THREAD;
constexpr size_t kResetStackBytes = 64 * 1024;

std::atomic<bool> g_running{false};
std::atomic<bool> g_in_holster{false};
ExecContext g_reset_context;
ExecContext g_abandoned;  // where the context that asked for the reset is left

std::atomic<const WindowSink*> g_window{nullptr};
void (*g_device_main)() = nullptr;

[[noreturn]] void ResetLanding(void*) {
    OsContextEntered();
    TRACE0();
    const WindowSink* window = g_window.load();
    if (window && window->send) window->send(kWindowMsgReset, 0, 0);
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

void* ThreadBody(void*) {
    OsThreadStackBounds();
    PrepareResetLanding();
    PortDeviceFaultThreadInit();
    g_device_main();
    // The OS never returns from its body; should it, the device stops here.
    for (;;) pause();
}
}  // namespace

DeviceThreadState g_device;

void SimSetWindowSink(const WindowSink* window) { g_window.store(window); }

int SimStartDeviceThread(void (*device_main)()) {
    g_device_main = device_main;
    // Posts are taken from before the thread's first step: a host thread may
    // answer the device at once (a peer on a port opened at boot), and a wake
    // dropped then would leave the device waiting for good.
    g_running.store(true);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&thread, &attr, ThreadBody, nullptr);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        g_running.store(false);
        return 0;
    }
    pthread_setname_np(thread, "device");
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
    const WindowSink* window = g_window.load();
    if (window && window->post) window->post(message, wparam, lparam);
}

void SimPostDeviceNotice(int code, intptr_t value) { SimPostWindowMessage(kWindowMsgNotice, uintptr_t(code), value); }

void SimRequestRepaint() { SimPostWindowMessage(kWindowMsgRepaint, 0, 0); }

void SimVibratorOn() {
    g_device.vibrating = true;
    SimPostWindowMessage(kWindowMsgVibrator, 1, 0);
}

void SimVibratorOff() {
    g_device.vibrating = false;
    SimPostWindowMessage(kWindowMsgVibrator, 0, 0);
}

void SimResetDeviceThread() {
    if (g_reset_context.sp == nullptr) {
        fflush(nullptr);
        _exit(2);
    }
    // Every level and task stack is abandoned at once.
    OsContextSwitch(&g_abandoned, &g_reset_context);
    for (;;) pause();
}
