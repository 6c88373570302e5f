// Power and battery logic: the device's on and off states, the power-off
// sequence that task 0 runs, power-on, the transient status box and the
// battery events at level 5. Device thread only.
#pragma once
#include <cstdint>

#include "oro_power.h"
#include "oro_types.h"

extern "C" {
int OsDeviceIsOff();
// The power-off sequence is running (the device is still on).
int OsPowerOffRunning();
int OsPowerStatusBoxShown();
// Asks for power-on (power key, alarms, battery events, the line watch):
// 1 when the device came on (or was on), 0 when the battery refused it.
int OsRequestPowerOn();
void OsRequestFullPowerOff();
// Task 0's message handler for power, timers, radio and keys; 1 when it
// consumed the message.
int OsHandleSystemMessage(AppMessage* message);
void OsHandleBatteryEvent(const KernelMessage* message);
void OsSystemTaskLoop();
void OsPowerStartupHook();
}

// The device went off by a full power-off: alarms do not wake it.
bool OsPowerOffWasFull();
void OsPowerOn();
// Posts the power-off request {1, 0x180, full} to task 0, or the
// storage-mode request {1, 0x182}.
void OsPostPowerOffRequest(uint32_t full);
void OsPostStorageModeRequest();
// Shows a status box over the screen; keep leaves it up (unless a
// power-off runs), else it goes after 5 s (kernel timer 14).
void OsShowStatusBox(const char* text, int keep);
// Hides the status box as kernel timer 14 does (forgetting its text,
// switching the LCD off when the device is off or in the holster).
void OsHideStatusBox();
// The same with kernel timer 14 cancelled (a key press while it shows).
void OsCancelStatusBox();
// The text of the next power-off's status box instead of "Shutting down".
void OsSetPendingPowerOffText(const char* text);

// 201 device on, 202 device off, for the window; other values are ignored.
void SimSetDeviceOnState(int state);
// Services of the exports.
int OsRegisterForPowerDown();
void OsPowerDownHandled();
int OsRadioOnOff(int mode);
void OsGetDeviceInfo(DeviceInfo* info);
// Power as a run starts: on, no power-off running, the radio marked on.
void PowerReset();
