// What the DataTAC radio asks of other subsystems: the battery and power
// logic, the alert task's radio-activity indicator and the modem service.
#pragma once
#include <cstdint>

#include "oro_types.h"

extern "C" {
// The battery condition word of the power logic: 0 when the battery allows the radio.
int OsBatteryCondition();
// The pager's battery state (pager builds).
int PagerBatteryState();
// The power-on request; 0 when the battery refuses it.
int OsRequestPowerOn();
int OsDeviceIsOff();
// The alert task's radio-activity indicator.
void OsBeginRadioActivity(uint32_t ticks);
void OsEndRadioActivity();
void OsHoldRadioIndicator(uint32_t ticks);
}
// The modem service's task entry, or nullptr in a build without it.
using ModemServiceEntry = void (*)();
ModemServiceEntry ModemServiceTaskEntry();

// The configuration flags of the configuration block; setting them saves them.
uint32_t RadioConfigFlags();
void RadioSetConfigFlags(uint32_t flags);
extern "C" {
// The clock: ticks since midnight.
uint32_t OsTicksSinceMidnight();
// The device status screens (returns when the user leaves them).
void OsShowDeviceStatusScreens();
// Task 0's handler of the messages a status screen does not use: 1 when it took one.
int OsHandleSystemMessage(AppMessage* message);
}
