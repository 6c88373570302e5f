// The System task: initialises the OS services in a fixed order, starts
// the application tasks, then serves as task 0. The dispatcher turns level-5
// kernel messages into work for the OS modules.
#include "os/kernel/system_task.h"

#include "oro_model.h"
#include "oro_sys.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/boot.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_SYSTEM_TASK;
}

void OsSystemTaskMain() {
    g_hooks.SysStartupSpeakerBeep();
    // OsSchedule moves the phase to 1 when it first finds the ready queue empty; in phase 0 it
    // does not drain level-5 messages ahead of ready tasks.
    g_os_phase = 0;
    OsPostKernelEvent(4, 0x2009);
    g_hooks.FlashLoadLayout();
    // Resets every slot and empties the ready queue, so it must precede OsStartApplications; run
    // later, it would wipe the tasks already created.
    OsTaskTableInit();
    OsTaskSwitchInit();
    g_hooks.SysShowInitializing();
    g_hooks.SerialInitPorts();
    TRACE1(g_tick_counter);
    g_hooks.FlashInitConfigBlock();
    OsAppTimerInit();
    g_hooks.OsClockInit();
    if (kDeviceType == 3) g_hooks.SysInitLeds();
    g_hooks.DbMountAtStart();
    TRACE1(g_tick_counter);
    g_hooks.OsPowerStartupHook();
    PidRecord pid{"System task", 1, nullptr};
    OsSetPid(&pid);
    g_hooks.NetStartupSerialHook();
    g_hooks.SerialOnPortEvent(0);
    g_hooks.SerialOnPortEvent(1);
    if (g_hooks.OsAlertAppsMayStart()) {
        OsStartApplications();
        TRACE1(g_tick_counter);
    } else {
        TRACE0();
    }
    g_device.busy_ms = 0;
    OsLeaveBootContext(OsSystemTaskHandOver);
}

void OsSystemTaskHandOver() {
    OroTaskYield();
    TRACE0();
    OroTaskYield();
    TRACE0();
    AppMessage on{DEVICE_SYSTEM, SYS_EV_DEVICE_ON, 0, {0, 0, 0, 0}};
    OsBroadcastMessage(&on);
    OroTaskYield();
    // Task 0 still in the foreground means no application has it yet, so the lowest eligible slot
    // is asked: with 1 free and 2 eligible, task 2.
    if (g_foreground_task == 0) {
        for (int t = 1; t < kTaskSlots; ++t) {
            if (!OsTaskCanBeForeground(t)) continue;
            TRACE1(t);
            OroRequestForeground(t);
            break;
        }
    }
    // From here on, OsSchedule calls SchedulerIdle when the next task has no news; the start-up
    // yields above run without those idle calls.
    OsSchedulerBootDone();
    g_hooks.OsSystemTaskLoop();
    // This function must not return, so task 0 keeps yielding should its message loop end.
    for (;;) OroTaskYield();
}

void OsDispatchKernelMessage() {
    KernelMessage m;
    OsReceiveKernelMessage(&m);
    if (m.code != 8 && m.code != 0x1003 && m.code != KM_WHEEL_EVENT) TRACE1(m.code);
    int saved = g_current_task;
    // OsSchedule calls this from whichever task is giving up the device. The saved number must be
    // restored, because OsSchedule afterwards queues g_current_task as the yielding task.
    g_current_task = 0;
    uint16_t code = m.code;
    if (code == 8) {
        if (!g_hooks.OsDeviceIsOff()) OsAppTimerExpiry();
    } else if (code == 11 || code == 12) {
        // Code 11 steps port 0 and code 12 port 1.
        g_hooks.OsLineWatchStep(code - 11);
    } else if (code == 14) {
        g_hooks.OsHandleBatteryEvent(&m);
    } else if (code == KM_KEY_EVENT || code == KM_WHEEL_EVENT) {
        g_hooks.KeyHandleRawEvent(&m);
    } else if (code == KM_MINUTE_TICK) {
        g_hooks.OsClockMinuteTick();
    } else if (code == KM_HOLSTER) {
        if (!g_hooks.OsDeviceIsOff()) {
            g_hooks.KeyResetModifiers();
            AppMessage h{DEVICE_HOLSTER, uint32_t(OsHolsterStatus()), 0, {0, 0, 0, 0}};
            OsBroadcastMessage(&h);
        }
    } else if (code == KM_SAVE_CONFIG) {
        g_hooks.OsSaveConfigFlags();
    } else if (code <= 0x0FFF) {
        // The range tests must follow the exact ones: 8, 11, 12 and 14 also lie below 0x0FFF and
        // would otherwise end up here.
        g_hooks.NetOnRadioResult(&m);
    } else if (code <= 0x1FFF) {
        // The lowest bit picks the port: even codes give 0, odd ones 1.
        g_hooks.SerialOnPortEvent(code & 1);
    } else if (code <= 0x2FFF) {
        // Unlike code 14, this range updates the battery gate before the battery handler sees the
        // message.
        g_hooks.NetUpdateBatteryGate();
        g_hooks.OsHandleBatteryEvent(&m);
    } else {
        TRACE1(code);
    }
    g_current_task = saved;
}

void OsLevel5Entry() { OsSystemTaskMain(); }
