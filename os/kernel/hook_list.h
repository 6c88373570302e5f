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
// OroSetLed for OS code (the test-command task).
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
// The radio-activity indicator around a radio transmission or reception.
ORO_HOOK(alerts, void, OsBeginRadioActivity, (uint32_t ticks))
ORO_HOOK(alerts, void, OsHoldRadioIndicator, (uint32_t ticks))
// OroTestAlert: a tune with a 9-byte alert configuration.
ORO_HOOK(alerts, void, OsTestAlert, (int tune, const uint8_t* configuration))

// clock
ORO_HOOK(clock, void, OsClockInit, ())
ORO_HOOK(clock, void, OsClockMinuteTick, ())
ORO_HOOK(clock, int, OsClockOnMessageTaken, (int task, AppMessage* message))
// The time of day in ticks since midnight (the radio status screens).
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
// The battery's condition flags (0 when it allows the radio), the pager's
// battery state, and the power module's radio switch (RadioOnOff).
ORO_HOOK(power, uint32_t, OsBatteryCondition, ())
ORO_HOOK(power, int, PagerBatteryState, ())
ORO_HOOK(power, int, OsRadioOnOff, (int mode))

// serial
ORO_HOOK(serial, void, SerialInitPorts, ())
ORO_HOOK(serial, void, SerialOnPortEvent, (int port))
ORO_HOOK(serial, void, OsLineWatchStep, (int port))
ORO_HOOK(serial, void, SerialRepostPending, ())
ORO_HOOK(serial, int, SerialOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(serial, void, SerialReleaseTask, (int task))
// The Comm family for an OS task that uses the comm port (serial port 1) as
// an application does (the Mobitex test-command task): CommOpenPort with
// the six settings, CommClosePort, CommReadBuffer, CommSendBuffer,
// CommSettings and CommGetDtr.
ORO_HOOK(serial, int, SerialCommOpen,
         (uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits, uint32_t rx_ring, uint32_t tx_ring))
ORO_HOOK(serial, void, SerialCommClose, ())
ORO_HOOK(serial, int, SerialCommRead, (void* buffer, int count))
ORO_HOOK(serial, int, SerialCommSend, (const void* data, int count))
ORO_HOOK(serial, int, SerialCommSettings, (uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits))
ORO_HOOK(serial, int, SerialCommGetDtr, ())

// radio: the radio of the build (with, in DataTAC builds, the modem
// service's serial start-up hook)
ORO_HOOK(radio, void, NetStartupSerialHook, ())
ORO_HOOK(radio, void, NetOnRadioResult, (const KernelMessage* message))
ORO_HOOK(radio, void, NetUpdateBatteryGate, ())
ORO_HOOK(radio, int, NetOnMessageTaken, (int task, AppMessage* message))
ORO_HOOK(radio, void, RadioDeregisterTask, (int task))
ORO_HOOK(radio, void, RadioNotifyActivity, ())
// The radio's start at OS start, its power switch (0 off, 1 or 2 on, 3
// asks; the state before), the line watch's pattern hook (the last four
// bytes of an unowned port; 0 lets the watch go on) and the radio status
// screens.
ORO_HOOK(radio, void, RadioStartup, ())
ORO_HOOK(radio, int, RadioSetPower, (int mode))
ORO_HOOK(radio, int, NetSerialSyncHook, (int port, uint32_t reg))
ORO_HOOK(radio, void, RadioRunStatusScreens, ())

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
