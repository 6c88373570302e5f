// Defaults of the subsystem hooks: what a build without that subsystem does.
#include "os/kernel/subsystem_hooks.h"

#include "port/device_thread.h"

// A strong definition elsewhere in the link takes the place of a weak one without a
// duplicate-symbol error; where there is none, the body here resolves the name.
#define ORO_WEAK __attribute__((weak))

ORO_WEAK void SysStartupSpeakerBeep() {}
ORO_WEAK void FlashLoadLayout() {}
ORO_WEAK void SysShowInitializing() {}
ORO_WEAK void SerialInitPorts() {}
ORO_WEAK void FlashInitConfigBlock() {}
ORO_WEAK void OsClockInit() {}
ORO_WEAK void SysInitLeds() {}
ORO_WEAK void DbMountAtStart() {}
ORO_WEAK void OsPowerStartupHook() {}
ORO_WEAK void NetStartupSerialHook() {}
ORO_WEAK void SerialOnPortEvent(int) {}
// With 1, OsSystemTaskMain goes on to OsStartApplications; 0 would make it skip that call.
ORO_WEAK int OsAlertAppsMayStart() { return 1; }

ORO_WEAK void OsLineWatchStep(int) {}
ORO_WEAK void OsHandleBatteryEvent(const KernelMessage*) {}
// The dispatcher sends wheel events here too, and they change nothing. A key down takes a count of
// 2 to 1, while a count of 0 stays, so this handler cannot drive it negative.
ORO_WEAK void KeyHandleRawEvent(const KernelMessage* message) {
    // Without the key processing nobody takes key downs off the counter.
    if (message->code == KM_KEY_EVENT && message->data[0] == KEY_EV_DOWN && g_device.pending_key_downs > 0)
        --g_device.pending_key_downs;
}
ORO_WEAK void OsClockMinuteTick() {}
ORO_WEAK void KeyResetModifiers() {}
ORO_WEAK void OsSaveConfigFlags() {}
ORO_WEAK void NetOnRadioResult(const KernelMessage*) {}
ORO_WEAK void NetUpdateBatteryGate() {}
// 0 lets the dispatcher run timer expiry and holster broadcasts, which it skips while the device
// is off.
ORO_WEAK int OsDeviceIsOff() { return 0; }

ORO_WEAK void LcdDisplayChangedCheck() {}
ORO_WEAK void SerialRepostPending() {}

// 1 leaves the message to the task; a default of 0 would report it as consumed.
ORO_WEAK int KeyOnMessageTaken(int, AppMessage*) { return 1; }
ORO_WEAK int OsClockOnMessageTaken(int, AppMessage*) { return 1; }
ORO_WEAK int SerialOnMessageTaken(int, AppMessage*) { return 1; }
ORO_WEAK int NetOnMessageTaken(int, AppMessage*) { return 1; }

ORO_WEAK void SerialReleaseTask(int) {}
ORO_WEAK void KeyReleaseTask(int) {}
ORO_WEAK void RadioDeregisterTask(int) {}
ORO_WEAK void LcdReleaseTask(int) {}
ORO_WEAK void OsStorageTaskEnded(int) {}

ORO_WEAK void LcdSelectTaskContext(int) {}
ORO_WEAK void TaskSwitcherNotifyForeground() {}
ORO_WEAK void OsInvokeTaskSwitcher() {}

ORO_WEAK void LcdInit() {}
ORO_WEAK void LcdRefreshScreen() {}
ORO_WEAK void SimBatteryUpdate() {}
