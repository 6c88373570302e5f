// The handheld's LED as the device OS drives it and the window shows it.
// The OS (os/led) owns this contract; hw/led implements it.
#pragma once

enum { kLedOff = 0, kLedOn = 1, kLedBlinking = 2 };

// Device thread: the LED's state; the window is told at once (kWindowMsgLed).
void HwLedSet(int state);
// Any thread: the blink periods in milliseconds (250 and 3000 until set).
void HwLedSetPeriods(int on_ms, int off_ms);
int HwLedOnPeriod();
int HwLedOffPeriod();
