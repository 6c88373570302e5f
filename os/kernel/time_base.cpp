// The time base and the event pump: device ticks of 10 ms caught up with
// host time one deadline at a time, and host thread messages turned into
// kernel messages. The idle wait sleeps until a host message or the next
// kernel timer; the device thread never spins.
#include <cstdio>

#include "os/kernel/time_base.h"

#include "hw/flash.h"
#include "os/kernel/boot.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "port/clock.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_TIME_BASE;
constexpr uint32_t kLagDropTicks = 15000;
constexpr int32_t kIdleWaitTicksAtMost = 2000;
constexpr int32_t kKeyFloodLimit = 16;
constexpr int kKeyLevel = 5;
constexpr uint32_t kHostSleepMs = 1;  // what a busy wait or an idle scheduler pass gives the host

// Brings the tick counter up to host time; due timers fire in deadline
// order, each seeing the tick counter at its own expiry.
void CatchUpClock() {
    DeviceThreadState& d = g_device;
    uint32_t now = uint32_t((HostNowMs() - d.time_base_ms) / 10);
    if (int32_t(now - g_tick_counter) > int32_t(kLagDropTicks)) {
        fputs("Dropping time lost at breakpoint -- no longer synched to real time\n", stderr);
        TRACE2(now, g_tick_counter);
        d.time_base_ms = HostNowMs() - 10ull * g_tick_counter;
        now = g_tick_counter;
    }
    int32_t lateness = int32_t(now - g_ktimers.nearest_expiry);
    if (lateness > d.largest_lateness) d.largest_lateness = lateness;
    while (int32_t(g_ktimers.nearest_expiry - now) < 0) {
        int32_t step = int32_t(g_ktimers.nearest_expiry - g_tick_counter);
        // A timer armed for a tick already passed fires now.
        OsKernelTick(step > 0 ? uint32_t(step) : 0);
    }
    if (int32_t(now - g_tick_counter) > 0) OsKernelTick(now - g_tick_counter);
}

void DeliverDeviceEvent(int level, DeviceEvent event) {
    DeviceThreadState& d = g_device;
    if (d.halted && event.code != KM_KEY_EVENT && event.code != KM_WHEEL_EVENT) {
        TRACE1(event.code);
        return;
    }
    switch (event.code) {
        case KM_KEY_EVENT: {
            uint32_t what = uint32_t(event.data[0]);
            // Key-ups always pass, so that a flood never leaves a key down.
            if (d.pending_key_downs >= kKeyFloodLimit && d.key_input_level == kKeyLevel && what != KEY_EV_UP) {
                TRACE2(what, d.pending_key_downs);
                return;
            }
            if (what == KEY_EV_DOWN && level == kKeyLevel) ++d.pending_key_downs;
            event.data[2] = g_tick_counter;
            break;
        }
        case KM_WHEEL_EVENT:
            event.data[2] = g_tick_counter;
            break;
        case KM_HOLSTER:
            d.last_user_activity_tick = g_tick_counter;
            break;
        default:
            break;
    }
    OsPostKernelMessage(level, &event);
}

void HandleThreadMessage(const ThreadMessage& m) {
    switch (m.message) {
        case kThreadMsgDeviceEvent:
            DeliverDeviceEvent(int(m.wparam), m.event);
            break;
        case kThreadMsgWake:
        case kThreadMsgTimer:
            break;
        case kThreadMsgEventCode:
            if (g_device.halted) {
                TRACE1(uint32_t(m.lparam));
                break;
            }
            OsPostKernelEvent(int(m.wparam), uint16_t(m.lparam & 0xFFFF));
            break;
        default:
            TRACE1(m.message);
            break;
    }
}
}  // namespace

uint8_t g_os_phase = 0;

void OsDeviceMain() {
    OsFaultHandlingInit();
    SimRequestRepaint();
    OsTimeBaseInit();
    g_hooks.DebugOpen();
    OsBoot();
}

void OsTimeBaseInit() {
    DeviceThreadState& d = g_device;
    InboxClear(d.inbox);
    g_tick_counter = 0;
    d.time_base_ms = HostNowMs();
    d.last_pump_end_ms = d.time_base_ms;
    d.busy_ms = 0;
    d.largest_lateness = 0;
    d.halted = false;
    d.has_held_message = false;
    d.pending_key_downs = 0;
    d.key_input_level = kKeyLevel;
    d.last_user_activity_tick = 0;
    d.vibrating = false;
    d.key_repeat_delay = 250;
    d.key_repeat_rate = 200;
}

void OsEventPump() {
    DeviceThreadState& d = g_device;
    d.busy_ms += int32_t(HostNowMs() - d.last_pump_end_ms);
    for (;;) {
        if (!d.halted) CatchUpClock();
        ThreadMessage m;
        if (d.has_held_message) {
            m = d.held_message;
            d.has_held_message = false;
        } else if (!InboxTryTake(d.inbox, &m)) {
            break;
        }
        HandleThreadMessage(m);
    }
    if (g_hooks.DebugInputWaiting() > 3 && !g_hooks.DebugLinkBusy()) OsPostKernelEvent(0, kKmDebugInput);
    g_hooks.DebugFlush();
    d.last_pump_end_ms = HostNowMs();
}

void OsIdleWait(uint32_t ms) {
    DeviceThreadState& d = g_device;
    uint64_t now = HostNowMs();
    uint64_t deadline = now + ms;
    if (!d.halted) {
        int32_t wait = int32_t(g_ktimers.nearest_expiry - g_tick_counter);
        if (wait > kIdleWaitTicksAtMost) wait = kIdleWaitTicksAtMost;
        if (wait < 0) {
            TRACE1(uint32_t(wait));
            wait = 0;
        }
        // The host time at which that tick falls due, never later than ms.
        uint64_t due = d.time_base_ms + 10ull * (g_tick_counter + uint32_t(wait));
        if (due < deadline) deadline = due;
    }
    ThreadMessage m;
    if (InboxWaitUntil(d.inbox, &m, deadline)) {
        d.held_message = m;
        d.has_held_message = true;
    }
    d.last_pump_end_ms = HostNowMs();
    OsEventPump();
    OsRunPendingSwitch();
    d.last_pump_end_ms = HostNowMs();
}

namespace {
// The event pump with interrupts masked, then the switch it left pending;
// sleep_ms of host time in between.
void PollHostEvents(uint32_t sleep_ms) {
    g_interrupt_word = 0;
    OsEventPump();
    if (sleep_ms) HostSleepMs(sleep_ms);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}
}  // namespace

void OsPollHostEventsAndSleep() { PollHostEvents(kHostSleepMs); }
void OsPollHostEvents() { PollHostEvents(0); }
void OsSchedulerIdleSleep() { HostSleepMs(kHostSleepMs); }

void OsWaitHostEvent() {
    g_interrupt_word = 0;
    OsIdleWait(1000);
    OsEventPump();
    OsRunPendingSwitch();
    g_device.last_pump_end_ms = HostNowMs();
    g_interrupt_word = kInterruptsEnabled;
}

void OsRunEventPump() { OsEventPump(); }

void OsYieldHook() {
    g_hooks.SchedulerYield();
    g_hooks.SimFlashRelocationTestPoint(kRelocReasonPump);
}

void OsHaltTime() {
    TRACE1(g_tick_counter);
    g_device.halted = true;
}

void OsAdvanceDeviceTime(uint32_t ticks) {
    TRACE2(g_tick_counter, ticks);
    const uint32_t target = g_tick_counter + ticks;
    // Deadline by deadline, so that each timer sees its own expiry.
    while (int32_t(g_ktimers.nearest_expiry - target) < 0) {
        int32_t step = int32_t(g_ktimers.nearest_expiry - g_tick_counter);
        OsKernelTick(step > 0 ? uint32_t(step) : 0);
    }
    if (int32_t(target - g_tick_counter) > 0) OsKernelTick(target - g_tick_counter);
    // Host time is moved by as much, so that the clock does not catch up.
    g_device.time_base_ms -= 10ull * ticks;
}

// Unlike the device, which counts the time the debugger held it and catches
// up with it at the next pump (dropping it, with the "Dropping time lost"
// line, only past 150 s), the simulator drops the whole halt at once: device
// time goes on from where it stood, so timers do not all fall due together
// after a stop at a breakpoint, and device time runs late against host time
// by the length of the halt.
void OsResumeTime() {
    TRACE1(g_tick_counter);
    g_device.halted = false;
    g_device.time_base_ms = HostNowMs() - 10ull * g_tick_counter;
}

void OsTraceStep() { TRACE1(g_tick_counter); }

void OsIdleLoop() {
    for (;;) {
        g_os_phase = 2;
        g_hooks.SimFlashRelocationTestPoint(kRelocReasonPump);
        while (OsKernelMessagesPending()) {
            KernelMessage m;
            OsReceiveKernelMessage(&m);
            TRACE1(m.code);
        }
        g_interrupt_word = 0;
        OsIdleWait(10000);
        OsEventPump();
        OsRunPendingSwitch();
        g_interrupt_word = kInterruptsEnabled;
    }
}

void OsInitiateReset() {
    TRACE1(g_kernel.current_level);
    g_interrupt_word = 0;
    TRACE1(g_kernel.current_level);
    g_hooks.DebugClose();
    SimResetDeviceThread();
}

void OsHaltDevice() {
    g_interrupt_word = 0;
    for (;;) {
        ThreadMessage m;
        InboxWaitUntil(g_device.inbox, &m, HostNowMs() + 10000);
    }
}

void KeypadRate(int delay, int rate) {
    g_device.key_repeat_rate = uint16_t(rate);
    g_device.key_repeat_delay = rate == 0 ? 0 : uint16_t(delay);
}
