// The display's side of the LCD controller (hw/lcd.h): the LCD's power,
// contrast and backlight as the OS sets them, and direct writes of column
// bytes into the screen (the lock indicators).
#pragma once
#include <cstdint>

#include "oro_types.h"

extern "C" {
// LCD power: a change sets the refresh-pending flag and posts the refresh
// event 0x5000 to level 4; off also switches the backlight off.
void SimLcdPowerOn();
void SimLcdPowerOff();
bool SimLcdIsOff();
// The contrast byte (exported, no call gate).
ORO_EXPORT int LcdGetContrast();
// Stores the contrast and marks a refresh (exported, through a call gate).
ORO_EXPORT void LcdSetContrast(int contrast);
// Stores the backlight and returns the previous word; a change marks a
// refresh (through a call gate, not exported).
int32_t SimSetBacklight(int32_t on);
// Writes the first byte (pixel rows 0-7, bit 0 the top row) of count
// consecutive columns of the screen buffer from first_column on, taking the
// bytes from source with the given step, and asks the window to repaint.
void SimLcdWriteColumnBytes(int first_column, const uint8_t* source, int count, int step);
}
