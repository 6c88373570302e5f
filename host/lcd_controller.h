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
// Writes count column bytes (bit 0 the top row of their band) at columns
// x .. x+count-1 of the 8-row band that holds row y, straight into the
// screen buffer, and asks the window to repaint.
void SimLcdWriteColumnBytes(int x, int y, const uint8_t* bytes, int count);
}
