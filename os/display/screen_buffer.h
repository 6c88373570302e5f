// The ScreenBuffer: the LcdFrame the device window shows (the overlay
// context's own frame). The display code writes it on the device thread at
// each refresh; the window thread takes copies of it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oro_model.h"

constexpr size_t kScreenBufferBytes = size_t(kLcdWidth) * kLcdBytesPerColumn;

// Copies the screen buffer (column by column: byte x * bytes-per-column +
// y / 8, bit y & 7, a set bit is ink) into out, consistently with respect to
// a refresh in progress. Any thread.
void LcdCopyScreenBuffer(uint8_t* out);
