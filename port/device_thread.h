// The device thread and its time base: the event pump that turns host
// thread messages into kernel messages and keeps the 10 ms tick in step with
// host time, the idle wait, and the window messages to the device window.
#pragma once
#include <atomic>
#include <cstdint>

#include "oro_types.h"
#include "port/inbox.h"

// Thread messages to the device thread.
enum : uint32_t {
    kThreadMsgDeviceEvent = 0x8000,
    kThreadMsgWake = 0x8001,
    kThreadMsgEventCode = 0x8010,
    kThreadMsgTimer = 0x0113,  // the idle wait's own timer
};

// Window messages from the device side to the device window.
enum : uint32_t {
    kWindowMsgReset = 0x8002,
    kWindowMsgNotice = 0x8003,
    kWindowMsgRepaint = 0x800A,
    kWindowMsgVibrator = 0x800B,
};

// The window side's receiver of window messages (the device window, or the
// headless loop). post may be called from the device thread only.
struct WindowSink {
    void (*post)(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Posts and waits until the window has handled the message.
    void (*send)(uint32_t message, uintptr_t wparam, intptr_t lparam);
};

struct DeviceThreadState {
    Inbox inbox;
    uint64_t time_base_ms;     // host time of tick 0, moved on when lag is dropped
    uint64_t last_pump_end_ms;
    int32_t busy_ms;           // host time spent outside the pump since last read
    int32_t largest_lateness;  // ticks
    bool halted;
    bool has_held_message;
    ThreadMessage held_message;
    int32_t pending_key_downs;
    std::atomic<int32_t> key_input_level;  // read by the window thread
    uint32_t last_user_activity_tick;
    bool vibrating;
    std::atomic<uint16_t> key_repeat_delay;  // read by the window thread
    std::atomic<uint16_t> key_repeat_rate;
};

extern DeviceThreadState g_device;

// Host side, any thread.
int SimStartDeviceThread(const WindowSink* window);
bool SimDeviceThreadRunning();
void SimPostDeviceEvent(int level, const DeviceEvent* event);
void SimPostDeviceEventCode(int level, uint16_t code);
void SimWakeDeviceThread();

// Device thread.
void SimRequestRepaint();
void SimVibratorOn();
void SimVibratorOff();
void SimPostWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

extern "C" ORO_EXPORT void KeypadRate(int delay, int rate);

// The holster state the window keeps: 0x701 in the holster, else 0x700.
int OsHolsterStatus();
void SimSetHolster(bool in_holster);

// Prepares the device-thread state for a run (also used by tests that drive
// the pump on their own thread).
void OsTimeBaseInit();
void OsEventPump();
void OsIdleWait(uint32_t ms);
void OsPollHostEventsAndSleep();
void OsWaitHostEvent();
void OsRunEventPump();
void OsYieldHook();
// What the scheduler's yield hook does besides the relocation test point:
// OsPollHostEventsAndSleep normally (benchmarks replace it).
extern void (*g_yield_hook)();
void OsHaltTime();
void OsResumeTime();
[[noreturn]] void OsIdleLoop();
// Stops all device work for good; host messages are still taken and dropped.
[[noreturn]] void OsHaltDevice();

// The device thread's reset: returns to the landing point of the thread,
// which tells the window and ends the process with exit code 2.
[[noreturn]] void OsInitiateReset();

// Runs the device OS on the calling thread (the body of the device thread).
[[noreturn]] void SimDeviceThreadMain();

// Hooks that later subsystems fill in; defaults do nothing.
struct DeviceThreadHooks {
    void (*start)();                   // before boot
    void (*flash_relocation_test)(int reason);
    int (*debug_input_waiting)();      // bytes the debugger has waiting
    int (*debug_link_busy)();
    void (*debug_flush)();
    void (*debug_open)();
};
extern DeviceThreadHooks g_device_hooks;

// OS phase: 0 start-up, 1 level 5 has first gone idle, 2 the idle loop runs.
extern uint8_t g_os_phase;
