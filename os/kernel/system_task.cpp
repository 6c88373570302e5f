// The System task: initialises the OS services in a fixed order, starts
// the application tasks, then serves as task 0. The dispatcher turns level-5
// kernel messages into work for the OS modules.
#include "os/kernel/system_task.h"

#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/boot.h"
#include "os/kernel/call_gates.h"
#include "port/device_thread.h"
#include "os/kernel/kernel.h"
#include "os/kernel/subsystem_hooks.h"
#include "os/kernel/tasks.h"
#include "os/kernel/trace.h"
#include "oro_model.h"
#include "oro_sys.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_SYSTEM_TASK;
}

extern "C" __attribute__((weak)) void OsSystemTaskLoop() {
    for (;;) {
        AppMessage m;
        OroGetMessageRaw(&m);
    }
}

void OsSystemTaskMain() {
    SysStartupSpeakerBeep();
    g_os_phase = 0;
    OsPostKernelEvent(4, 0x2009);
    FlashLoadLayout();
    OsTaskTableInit();
    OsTaskSwitchInit();
    SysShowInitializing();
    SerialInitPorts();
    TRACE1(g_tick_counter);
    FlashInitConfigBlock();
    OsAppTimerInit();
    OsClockInit();
    if (kDeviceType == 3) SysInitLeds();
    DbMountAtStart();
    TRACE1(g_tick_counter);
    OsPowerStartupHook();
    PidRecord pid{"System task", 1, nullptr};
    OsSetPid(&pid);
    NetStartupSerialHook();
    SerialOnPortEvent(0);
    SerialOnPortEvent(1);
    if (OsAlertAppsMayStart()) {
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
    if (g_foreground_task == 0) {
        for (int t = 1; t < kTaskSlots; ++t) {
            if (!OsTaskCanBeForeground(t)) continue;
            TRACE1(t);
            OroRequestForeground(t);
            break;
        }
    }
    OsSystemTaskLoop();
    for (;;) OroTaskYield();
}

void OsDispatchKernelMessage() {
    KernelMessage m;
    OsReceiveKernelMessage(&m);
    if (m.code != 8 && m.code != 0x1003 && m.code != KM_WHEEL_EVENT) TRACE1(m.code);
    int saved = g_current_task;
    g_current_task = 0;
    uint16_t code = m.code;
    if (code == 8) {
        if (!OsDeviceIsOff()) OsAppTimerExpiry();
    } else if (code == 11 || code == 12) {
        OsLineWatchStep(code - 11);
    } else if (code == 14) {
        OsHandleBatteryEvent(&m);
    } else if (code == KM_KEY_EVENT || code == KM_WHEEL_EVENT) {
        KeyHandleRawEvent(&m);
    } else if (code == KM_MINUTE_TICK) {
        OsClockMinuteTick();
    } else if (code == KM_HOLSTER) {
        if (!OsDeviceIsOff()) {
            KeyResetModifiers();
            AppMessage h{DEVICE_HOLSTER, uint32_t(OsHolsterStatus()), 0, {0, 0, 0, 0}};
            OsBroadcastMessage(&h);
        }
    } else if (code == KM_SAVE_CONFIG) {
        OsSaveConfigFlags();
    } else if (code <= 0x0FFF) {
        NetOnRadioResult(&m);
    } else if (code <= 0x1FFF) {
        SerialOnPortEvent(code & 1);
    } else if (code <= 0x2FFF) {
        NetUpdateBatteryGate();
        OsHandleBatteryEvent(&m);
    } else {
        TRACE1(code);
    }
    g_current_task = saved;
}

void OsLevel5Entry() { OsSystemTaskMain(); }
