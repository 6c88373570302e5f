// The time base and the event pump of the device OS: the 10 ms tick kept in
// step with host time, the device thread's inbox turned into kernel
// messages, the idle wait, and the OS's body of the device thread.
#pragma once
#include <cstdint>

#include "oro_types.h"
#include "port/device_thread.h"

// The OS's body of the device thread (SimStartDeviceThread): boots the
// device OS and runs it for the life of the process.
[[noreturn]] void OsDeviceMain();

extern "C" ORO_EXPORT void KeypadRate(int delay, int rate);

// Prepares the device-thread state for a run (also used by tests that drive
// the pump on their own thread).
void OsTimeBaseInit();
void OsEventPump();
void OsIdleWait(uint32_t ms);
void OsPollHostEventsAndSleep();
// The event pump with its pending switch, without the sleep: what the
// scheduler does on every pass.
void OsPollHostEvents();
// The scheduler's pass that finds nothing new: 1 ms for the host (the next
// pass takes the events that came in meanwhile).
void OsSchedulerIdleSleep();
void OsWaitHostEvent();
void OsRunEventPump();
// The scheduler's yield point on every pass: the kernel's SchedulerYield hook
// (normally OsPollHostEvents; benchmarks replace it), then the relocation
// test point.
void OsYieldHook();
// The debug link's halt: the clock stands still from OsHaltTime on; after
// OsResumeTime it goes on from where it stood, the time of the halt dropped
// (each traces).
void OsHaltTime();
void OsResumeTime();
// Moves device time on by ticks, firing every timer due on the way, and the
// host time reference with it (the debug link's time move).
void OsAdvanceDeviceTime(uint32_t ticks);
// The step of the fatal error screen that only writes a trace record.
void OsTraceStep();
[[noreturn]] void OsIdleLoop();
// Stops all device work for good; host messages are still taken and dropped.
[[noreturn]] void OsHaltDevice();

// The device's reset (SimResetDeviceThread with the interrupts masked).
[[noreturn]] void OsInitiateReset();

// OS phase: 0 start-up, 1 level 5 has first gone idle, 2 the idle loop runs.
extern uint8_t g_os_phase;
