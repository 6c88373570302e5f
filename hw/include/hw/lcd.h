// The simulated LCD controller as the display drives it and the window
// reads it. The display owns this contract; hw/lcd implements it.
//
// Registers: power, contrast and backlight. The device thread writes them;
// the window reads them while it paints, without a lock, so each is a word
// of its own.
//
// Frame: the display RAM the controller shows, set once by the display
// (HwLcdSetFrame): kLcdWidth columns of kLcdBytesPerColumn bytes, byte
// x * kLcdBytesPerColumn + y / 8, bit y & 7, a set bit is ink. Every write
// into it is bracketed by HwLcdLockFrame and HwLcdUnlockFrame, so that the
// window's copies never see half a refresh.
//
// Repaint: the device side posts one repaint message to the window at a
// time (HwLcdClaimRepaint); the window lets the next one through when it
// has handled it (HwLcdRepaintHandled, or a copy of the frame).
#pragma once
#include <cstddef>
#include <cstdint>

#include "oro_model.h"

constexpr size_t kLcdFrameBytes = size_t(kLcdWidth) * kLcdBytesPerColumn;

// Device thread. The power register: true when it changed.
bool HwLcdSetOff(bool off);
void HwLcdSetContrast(uint8_t contrast);
// Returns the previous backlight word.
int32_t HwLcdSetBacklight(int32_t on);
void HwLcdSetFrame(const uint8_t* frame);
void HwLcdLockFrame();
void HwLcdUnlockFrame();
// True when no repaint message is outstanding; the caller then posts one.
bool HwLcdClaimRepaint();

// Any thread.
bool HwLcdIsOff();
uint8_t HwLcdContrast();
int32_t HwLcdBacklight();
// Copies the frame into out (kLcdFrameBytes; zeros before the display set
// one) and lets the next repaint through.
void HwLcdCopyFrame(uint8_t* out);
// Window thread: the repaint message has been handled.
void HwLcdRepaintHandled();

// The controller as at power-up: on, contrast 15, backlight off, no
// repaint outstanding (the start of a run, and tests).
void HwLcdReset();
