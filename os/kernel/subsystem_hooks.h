// The points where the System task, the dispatcher, the scheduler, message
// delivery and the task end call into other subsystems. Each has a default
// here that does nothing (defined weak), which the subsystem's own
// definition replaces when that subsystem is part of the build.
#pragma once
#include <cstdint>

#include "oro_types.h"

extern "C" {
// System task start-up, in the order it calls them.
void SysStartupSpeakerBeep();
void FlashLoadLayout();
void SysShowInitializing();
void SerialInitPorts();
void FlashInitConfigBlock();
void OsClockInit();
void SysInitLeds();
void DbMountAtStart();
void OsPowerStartupHook();
void NetStartupSerialHook();  // the modem service (DataTAC) or the Mobitex serial hook
void SerialOnPortEvent(int port);
int OsAlertAppsMayStart();
void OsSystemTaskLoop();  // task 0's message loop (power and service requests)

// Level-5 dispatcher handlers.
void OsLineWatchStep(int port);
void OsHandleBatteryEvent(const KernelMessage* message);
void KeyHandleRawEvent(const KernelMessage* message);
void OsClockMinuteTick();
void KeyResetModifiers();
void OsSaveConfigFlags();
void NetOnRadioResult(const KernelMessage* message);
void NetUpdateBatteryGate();
int OsDeviceIsOff();

// Scheduler and receive.
void LcdDisplayChangedCheck();
void SerialRepostPending();

// Take-time hooks by device; 0 when the OS consumed the message.
int KeyOnMessageTaken(int task, AppMessage* message);
int OsClockOnMessageTaken(int task, AppMessage* message);
int SerialOnMessageTaken(int task, AppMessage* message);
int NetOnMessageTaken(int task, AppMessage* message);

// Task-end cleanup steps after the timers.
void SerialReleaseTask(int task);
void KeyReleaseTask(int task);
void RadioDeregisterTask(int task);
void LcdReleaseTask(int task);
void OsStorageTaskEnded(int task);
}

extern "C" {
// Foreground changes and the task switcher.
void LcdSelectTaskContext(int task);
void TaskSwitcherNotifyForeground();
void OsInvokeTaskSwitcher();
}

extern "C" {
// Level 4: the display and the simulated battery.
void LcdInit();
void LcdRefreshScreen();
void SimBatteryUpdate();
}
