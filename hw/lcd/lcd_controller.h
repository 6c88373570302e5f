// The simulated LCD controller as the device side uses it: the LCD's power
// and direct writes of column bytes into the screen (the lock indicators).
#pragma once
#include <cstdint>

extern "C" {
// LCD power: a change sets the refresh-pending flag and posts the refresh
// event 0x5000 to level 4; off also switches the backlight off.
void SimLcdPowerOn();
void SimLcdPowerOff();
bool SimLcdIsOff();
// Writes the first byte (pixel rows 0-7, bit 0 the top row) of count
// consecutive columns of the screen buffer from first_column on, taking the
// bytes from source with the given step, and asks the window to repaint.
void SimLcdWriteColumnBytes(int first_column, const uint8_t* source, int count, int step);
}
