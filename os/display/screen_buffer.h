// The ScreenBuffer: the LcdFrame the device window shows (the overlay
// context's own frame, which LcdInit makes the LCD controller's display
// RAM). The display code writes it on the device thread at each refresh; the
// window thread takes copies of it through the controller (HwLcdCopyFrame).
#pragma once
#include <cstddef>
#include <cstdint>

#include "hw/lcd.h"

constexpr size_t kScreenBufferBytes = kLcdFrameBytes;

// Copies the screen buffer (column by column: byte x * bytes-per-column +
// y / 8, bit y & 7, a set bit is ink) into out, consistently with respect to
// a refresh in progress. Any thread.
void LcdCopyScreenBuffer(uint8_t* out);
