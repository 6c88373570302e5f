// What the DataTAC radio asks of other subsystems: the battery and power
// logic, the alert task's radio-activity indicator and the modem service.
#pragma once
#include <cstdint>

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
