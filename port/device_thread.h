// The device thread: the one host thread that runs the device OS, its
// inbox of host messages and device events, and the window sink through
// which the device side talks to the window. Host threads reach the device
// only through the inbox; the device reaches the window only through the
// sink. The OS's event pump (os/kernel/time_base.h) empties the inbox.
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
    kWindowMsgLed = 0x800C,  // wparam the LED state (kLedOff, kLedOn, kLedBlinking)
};

// The window side's receiver of window messages (the device window, or the
// headless loop). post may be called from any thread.
struct WindowSink {
    void (*post)(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Posts and waits until the window has handled the message.
    void (*send)(uint32_t message, uintptr_t wparam, intptr_t lparam);
};

// The state of the device thread that the OS's event pump keeps, and that
// the window reads where marked.
struct DeviceThreadState {
    Inbox inbox;
    uint64_t time_base_ms;  // host time of tick 0, moved on when lag is dropped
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

// Host side, any thread. The window sink is set before anything posts to
// it (the start of a run); device_main is the OS's body of the thread.
void SimSetWindowSink(const WindowSink* window);
int SimStartDeviceThread(void (*device_main)());
bool SimDeviceThreadRunning();
void SimPostDeviceEvent(int level, const DeviceEvent* event);
void SimPostDeviceEventCode(int level, uint16_t code);
void SimWakeDeviceThread();
// Posts a numbered notice (a "Device Error" box) to the window.
void SimPostDeviceNotice(int code, intptr_t value);

// Device thread.
void SimRequestRepaint();
void SimVibratorOn();
void SimVibratorOff();
void SimPostWindowMessage(uint32_t message, uintptr_t wparam, intptr_t lparam);

// The holster state the window keeps: 0x701 in the holster, else 0x700.
int OsHolsterStatus();
void SimSetHolster(bool in_holster);

// The device thread's reset: every stack is left at once for the landing
// point of the thread, which tells the window and ends the process with
// exit code 2.
[[noreturn]] void SimResetDeviceThread();
