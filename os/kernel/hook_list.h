// Every subsystem hook of the OS, one line each:
//     ORO_HOOK(owner, return type, name, parameters)
// The owner is the subsystem that provides the hook; whoever calls it does
// so through g_hooks.name. A new hook is one line here, in its owner's
// group; a new owner needs a line in every build's composition as well.
// (No include guard: hooks.h includes this list once per use.)

// kernel: the scheduler's yield (normally OsPollHostEventsAndSleep;
// benchmarks and the test kernel replace it).
ORO_HOOK(kernel, void, SchedulerYield, ())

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

// led: the System task's LED set-up (handheld)
ORO_HOOK(led, void, SysInitLeds, ())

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
// The radio-activity indicator around a received SDU (the protocol level).
ORO_HOOK(alerts, void, OsBeginRadioActivity, (uint32_t ticks))
ORO_HOOK(alerts, void, OsEndRadioActivity, ())
ORO_HOOK(alerts, void, OsHoldRadioIndicator, (uint32_t ticks))

// clock
ORO_HOOK(clock, void, OsClockInit, ())
ORO_HOOK(clock, void, OsClockMinuteTick, ())
ORO_HOOK(clock, int, OsClockOnMessageTaken, (int task, AppMessage* message))
// Ticks since 00:00 today (the radio status screens' times of day).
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
// What the radio asks of the power logic: the battery condition word (0
// when the battery allows the radio), the pager's battery state, the
// radio's on/off switch (RadioOnOff, which keeps the choice across
// power-off), and task 0's handler of the messages a status screen does
// not use (1 when it took one).
ORO_HOOK(power, uint32_t, OsBatteryCondition, ())
ORO_HOOK(power, int, PagerBatteryState, ())
ORO_HOOK(power, int, OsRadioOnOff, (int mode))
ORO_HOOK(power, int, OsHandleSystemMessage, (AppMessage* message))
// The device status screens (typed "b" on the radio status screens).
ORO_HOOK(power, void, OsStatusScreensRun, ())

// serial
ORO_HOOK(serial, void, SerialInitPorts, ())
ORO_HOOK(serial, void, SerialOnPortEvent, (int port))
ORO_HOOK(serial, void, OsLineWatchStep, (int port))
ORO_HOOK(serial, void, SerialRepostPending, ())
ORO_HOOK(serial, int, SerialOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(serial, void, SerialReleaseTask, (int task))

// radio: the radio of the build (with, in DataTAC builds, the modem
// service's serial start-up hook)
ORO_HOOK(radio, void, NetStartupSerialHook, ())
ORO_HOOK(radio, void, NetOnRadioResult, (const KernelMessage* message))
ORO_HOOK(radio, void, NetUpdateBatteryGate, ())
ORO_HOOK(radio, int, NetOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(radio, void, RadioDeregisterTask, (int task))
ORO_HOOK(radio, void, RadioNotifyActivity, ())
// The power logic's radio: task 0 registers for radio events; the radio
// on (1, 2), off (0) or asked (3), its previous state returned (0 off, 1
// on, 2 on while the battery is too low for it); the power-off sequence
// starts; the device is off; the radio's start at boot; the identifiers of
// DeviceInfo; the radio status screens of the service chord R.
ORO_HOOK(radio, void, RadioRegisterTask0, ())
ORO_HOOK(radio, int, RadioSetPowerMode, (int mode))
ORO_HOOK(radio, void, RadioNotifyPowerOffStart, ())
ORO_HOOK(radio, void, RadioNotifyDeviceOff, (uint32_t value))
ORO_HOOK(radio, void, RadioStartup, ())
ORO_HOOK(radio, void, RadioDeviceIdentifiers, (uint32_t* first, uint32_t* second))
ORO_HOOK(radio, void, RadioRunStatusScreens, ())

// modem: the modem service's task entry, which RadioStartModemService
// starts (none in a build without it)
ORO_HOOK(modem, OsTaskEntry, ModemServiceTaskEntry, ())

// task_switcher
ORO_HOOK(task_switcher, void, TaskSwitcherNotifyForeground, ())
ORO_HOOK(task_switcher, void, OsInvokeTaskSwitcher, ())

// debug_link: the debugger's input and output around the event pump
ORO_HOOK(debug_link, void, DebugOpen, ())
ORO_HOOK(debug_link, int, DebugInputWaiting, ())
ORO_HOOK(debug_link, int, DebugLinkBusy, ())
ORO_HOOK(debug_link, void, DebugFlush, ())

// crash_dump
ORO_HOOK(crash_dump, void, OsWriteCrashDump, ())
