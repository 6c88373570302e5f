// The hooks power and the battery provide.
#include "os/kernel/hooks.h"
#include "os/services/power/battery.h"
#include "os/services/power/hw_hooks.h"
#include "os/services/power/power.h"

// Enters the power and battery functions in the hook table, through which other parts of the
// system call them without depending on this code directly. It writes just the members it names,
// and must run before a caller uses one of them.
void PowerRegisterHooks(OsHooks& h) {
    h.OsPowerStartupHook = OsPowerStartupHook;
    h.OsHandleBatteryEvent = OsHandleBatteryEvent;
    h.OsDeviceIsOff = OsDeviceIsOff;
    h.SimBatteryUpdate = SimBatteryUpdate;
    h.OsSystemTaskLoop = OsSystemTaskLoop;
    h.OsPowerOffRunning = OsPowerOffRunning;
    h.OsPowerStatusBoxShown = OsPowerStatusBoxShown;
    h.OsRequestPowerOn = OsRequestPowerOn;
    h.OsRequestFullPowerOff = OsRequestFullPowerOff;
    h.SimBatteryTestMode = SimBatteryTestMode;
    h.OsBatteryCondition = OsBatteryCondition;
    h.SimBatterySetupQuery = SimBatterySetupQuery;
    // Passes on the millivolts alone, so the caller does not need the readings record;
    // OsPagerSetup returns this value for ORO_SETUP_BATTERY_VALUE.
    h.OsBatteryPageValue = [] { return OsBatteryReadings().millivolts; };
    h.SimHwHookBeforeHalt = SimHwHookBeforeHalt;
    h.SimHwHookDebugPoll = SimHwHookDebugPoll;
    h.SimHwHookDebugDone = SimHwHookDebugDone;
    h.SimHwHookFatal = SimHwHookFatal;
    h.SimHwHookHalt = SimHwHookHalt;
    h.OsRadioOnOff = OsRadioOnOff;
    h.OsHandleSystemMessage = OsHandleSystemMessage;
    h.OsBatteryShowCharging = OsBatteryShowCharging;
    h.SimSetDeviceOnState = SimSetDeviceOnState;
}
