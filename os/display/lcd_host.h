// The refresh-pending flag and the screen buffer as the display's own code,
// its LCD driver (lcd_driver.h) and the tests use them. The window reads the
// LCD controller (hw/lcd.h), never these.
#pragma once
#include <cstdint>

extern "C" {
// Device thread: a change that must reach the screen (LCD power, contrast,
// backlight). The next scheduler pass posts the refresh event 0x5000.
void LcdSetRefreshPending();

// The repaint message has been handled (HwLcdRepaintHandled). A refresh
// posts a repaint message only while none is outstanding, so the window
// queue never holds more than one; this (or a LcdCopyScreenBuffer) lets the
// next refresh post again. The device's own refresh-pending state is cleared by the
// refresh that takes the change, so nothing drawn before a repaint is lost.
void LcdClearRefreshPending();

// Device thread: direct writes into the screen buffer (the lock indicator),
// consistent with the window's copies. Returns the buffer, locked until
// LcdScreenBufferEndWrite.
uint8_t* LcdScreenBufferBeginWrite();
void LcdScreenBufferEndWrite();
}
