// Every subsystem hook of the OS, one line each:
//     ORO_HOOK(owner, return type, name, parameters)
// The owner is the subsystem that provides the hook; whoever calls it does
// so through g_hooks.name. A new hook is one line here, in its owner's
// group; a new owner needs a line in every build's composition as well.
// (No include guard: hooks.h includes this list once per use.)

// kernel: the scheduler's look at the host on every pass (normally
// OsPollHostEvents), and its 1 ms host sleep on a pass that hands the device
// to no task with news (normally OsSchedulerIdleSleep); benchmarks and the
// test kernel replace them.
ORO_HOOK(kernel, void, SchedulerYield, ())
ORO_HOOK(kernel, void, SchedulerIdle, ())

// display
ORO_HOOK(display, void, LcdInit, ())
ORO_HOOK(display, void, LcdRefreshScreen, ())
ORO_HOOK(display, void, SysShowInitializing, ())
ORO_HOOK(display, void, LcdDisplayChangedCheck, ())
ORO_HOOK(display, void, LcdSelectTaskContext, (int task))
ORO_HOOK(display, void, LcdReleaseTask, (int task))
ORO_HOOK(display, void, OsLcdHourglassShow, ())
ORO_HOOK(display, void, OsLcdHourglassHide, ())
// How a refresh asks the window to repaint (normally SimRequestRepaint).
ORO_HOOK(display, void, LcdPostRepaint, ())

// keypad
ORO_HOOK(keypad, void, KeyHandleRawEvent, (const KernelMessage* message))
ORO_HOOK(keypad, void, KeyResetModifiers, ())
ORO_HOOK(keypad, int, KeyOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(keypad, void, KeyReleaseTask, (int task))
ORO_HOOK(keypad, void, KeyDrawLockIndicator, ())

// storage
ORO_HOOK(storage, void, FlashLoadLayout, ())
ORO_HOOK(storage, void, FlashInitConfigBlock, ())
ORO_HOOK(storage, void, DbMountAtStart, ())
ORO_HOOK(storage, void, OsSaveConfigFlags, ())
ORO_HOOK(storage, void, OsStorageTaskEnded, (int task))
ORO_HOOK(storage, void, SimFlashRelocationTestPoint, (uint32_t reasons))

// led: the System task's LED set-up (handheld), and OroSetLed for OS code
// that serves both models (the Mobitex test-command task)
ORO_HOOK(led, void, SysInitLeds, ())
ORO_HOOK(led, void, OsSetLed, (int led, int state))

// allocator: object creation and the exported allocation calls (the
// checking allocator, or the device heap itself)
ORO_HOOK(allocator, void*, OsMalloc, (uint32_t size))
ORO_HOOK(allocator, void*, OsRealloc, (void* pointer, uint32_t size))
ORO_HOOK(allocator, void, OsFree, (void* pointer))

// alerts
ORO_HOOK(alerts, void, SysStartupSpeakerBeep, ())
ORO_HOOK(alerts, int, OsAlertAppsMayStart, ())
ORO_HOOK(alerts, int, OsAlertSounding, ())
ORO_HOOK(alerts, void, OsAlertNotify, (int tune, int cap))
ORO_HOOK(alerts, void, OsSpeakerBeep,
         (uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent))
ORO_HOOK(alerts, int, OsAlertIndicatorState, ())
// the body of kernel level 4
ORO_HOOK(alerts, void, AlertTaskMain, ())
// the radio protocol level around a transmission
ORO_HOOK(alerts, void, OsBeginRadioActivity, (uint32_t ticks))
ORO_HOOK(alerts, void, OsEndRadioActivity, ())
ORO_HOOK(alerts, void, OsHoldRadioIndicator, (uint32_t ticks))
// the device setup request's vibrator cadence: four u16 in ticks (on, off,
// pause after a burst, pulses per burst)
ORO_HOOK(alerts, void, OsAlertSetVibratorCadence, (const uint16_t* cadence))

// clock
ORO_HOOK(clock, void, OsClockInit, ())
ORO_HOOK(clock, void, OsClockMinuteTick, ())
ORO_HOOK(clock, int, OsClockOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(clock, void, OsClockTaskEnded, (int task))
ORO_HOOK(clock, uint32_t, OsTicksSinceMidnight, ())

// power: battery, power on and off, and task 0's message loop (power and
// service requests)
ORO_HOOK(power, void, OsPowerStartupHook, ())
ORO_HOOK(power, void, OsHandleBatteryEvent, (const KernelMessage* message))
ORO_HOOK(power, int, OsDeviceIsOff, ())
ORO_HOOK(power, void, SimBatteryUpdate, ())
ORO_HOOK(power, void, OsSystemTaskLoop, ())
ORO_HOOK(power, int, OsPowerOffRunning, ())
ORO_HOOK(power, int, OsPowerStatusBoxShown, ())
ORO_HOOK(power, int, OsRequestPowerOn, ())
ORO_HOOK(power, void, OsRequestFullPowerOff, ())
// the battery: the line watch's test mode, the condition word the radio's
// battery gate reads (0 when the battery serves device and radio), the
// items of the device setup request, the value of the battery status page
ORO_HOOK(power, void, SimBatteryTestMode, (int32_t value))
ORO_HOOK(power, uint32_t, OsBatteryCondition, ())
ORO_HOOK(power, uint32_t, SimBatterySetupQuery, (uint32_t item, const void* record))
ORO_HOOK(power, int32_t, OsBatteryPageValue, ())
// what the radio status screens ask of the power code: RadioOnOff's switch
// (which keeps the choice across power-off) and task 0's handler of the
// messages a screen does not use (1 when it took one)
ORO_HOOK(power, int, OsRadioOnOff, (int mode))
ORO_HOOK(power, int, OsHandleSystemMessage, (AppMessage * message))
// the charging indication the error screen sets and the device-on state the
// window shows (101 error, 201 on, 202 off)
ORO_HOOK(power, void, OsBatteryShowCharging, (int on))
ORO_HOOK(power, void, SimSetDeviceOnState, (int state))
// the hardware hooks of the debug link and the fatal error screen
ORO_HOOK(power, void, SimHwHookBeforeHalt, ())
ORO_HOOK(power, void, SimHwHookDebugPoll, ())
ORO_HOOK(power, void, SimHwHookDebugDone, ())
ORO_HOOK(power, void, SimHwHookFatal, (int32_t value))
ORO_HOOK(power, void, SimHwHookHalt, ())

// status_screens: the device status screens (service chord B, and "b" on
// the radio status screens)
ORO_HOOK(status_screens, void, OsStatusScreensRun, ())

// serial
ORO_HOOK(serial, void, SerialInitPorts, ())
ORO_HOOK(serial, void, SerialOnPortEvent, (int port))
ORO_HOOK(serial, void, OsLineWatchStep, (int port))
ORO_HOOK(serial, void, SerialRepostPending, ())
ORO_HOOK(serial, int, SerialOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(serial, void, SerialReleaseTask, (int task))
// Both ports back to their state after attach (the debug link's start,
// power off).
ORO_HOOK(serial, void, SerialResetAllPorts, ())
// A copy of a port's records for the device status screens; 0 for a bad
// port (os/serial/serial_status.h).
ORO_HOOK(serial, int, SerialGetPortStatus, (int port, SerialPortStatus* status))

// radio: the radio of the build (with, in DataTAC builds, the modem
// service's serial start-up hook)
ORO_HOOK(radio, void, NetStartupSerialHook, ())
ORO_HOOK(radio, void, NetOnRadioResult, (const KernelMessage* message))
ORO_HOOK(radio, void, NetUpdateBatteryGate, ())
ORO_HOOK(radio, int, NetOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(radio, void, RadioDeregisterTask, (int task))
ORO_HOOK(radio, void, RadioNotifyActivity, ())
// The line watch of an unowned serial port hands the radio what it receives
// there. DataTAC: a modem protocol's start code (the low 24 bits of code)
// starts the modem service on the port; 1 when it runs. The Mobitex builds
// have no modem service (0).
ORO_HOOK(radio, int, RadioStartModemService, (int port, uint32_t code))
// Every received byte's view of the last four (the oldest in the low byte):
// the Mobitex builds start their test-command task on its sync bytes. 1 when
// the radio took the port, which ends the line watch's scan.
ORO_HOOK(radio, int, NetSerialSyncHook, (int port, uint32_t shift_register))
// what the power code asks of the radio: task 0's registration for radio
// events, the power switch (mode 0 off, 1 or 2 on, 3 query; the previous
// state: 0 off, 1 on, 2 on with the battery gate closed), the power-off
// notices, the start-up step, the two identifiers of the device information
// record; and the radio status screens (service chord R)
ORO_HOOK(radio, void, RadioRegisterSystemTask, ())
ORO_HOOK(radio, int, RadioSetPower, (int mode))
ORO_HOOK(radio, void, RadioNotifyPowerOffStart, ())
ORO_HOOK(radio, void, RadioNotifyDeviceOff, (uint32_t value))
ORO_HOOK(radio, void, RadioStartup, ())
ORO_HOOK(radio, void, RadioDeviceIdentifiers, (uint32_t * first, uint32_t* second))
ORO_HOOK(radio, void, RadioStatusScreensRun, ())
// The debug link's radio commands: 'x' 3 the radio manager's debug hook,
// 'z' the radio protocol's with a text, a number and a value, and in the
// Mobitex builds 'p' the radio's debug counters.
ORO_HOOK(radio, void, RadioDebugHook, (int number))
ORO_HOOK(radio, void, RadioProtocolDebugHook, (const char* text, uint32_t number, uint32_t value))
ORO_HOOK(radio, void, RadioDebugCounters, ())

// modem: the modem service's task entry, which RadioStartModemService
// starts (none in a build without it), and the start code's bytes the line
// watch received (the register: the oldest byte low), which begin the
// service's first session on that port.
ORO_HOOK(modem, OsTaskEntry, ModemServiceTaskEntry, ())
ORO_HOOK(modem, void, ModemServiceTakeOver, (int port, uint32_t shift_register))

// task_switcher
ORO_HOOK(task_switcher, void, TaskSwitcherNotifyForeground, ())
ORO_HOOK(task_switcher, void, OsInvokeTaskSwitcher, ())
// runs the switcher in task 0; previous comes back on CANCEL
ORO_HOOK(task_switcher, int, TaskSwitcherShow, (int previous))

// debug_link: the debugger's input and output around the event pump
ORO_HOOK(debug_link, void, DebugOpen, ())
ORO_HOOK(debug_link, int, DebugInputWaiting, ())
ORO_HOOK(debug_link, int, DebugLinkBusy, ())
ORO_HOOK(debug_link, void, DebugFlush, ())
// The debug port closes as the device resets (the process ends without its
// exit handlers).
ORO_HOOK(debug_link, void, DebugClose, ())
// A fatal error raised on level 0 itself, which cannot wait for its own
// message: the error screen runs at once (message 0x5011 as posted).
ORO_HOOK(debug_link, void, OsFatalAtLevel0, (const KernelMessage* message))

// crash_dump
ORO_HOOK(crash_dump, void, OsWriteCrashDump, ())
