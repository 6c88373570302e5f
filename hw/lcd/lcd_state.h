// The words of the simulated LCD controller that the device window reads
// while it paints, and the controller calls of the device side beyond
// host/lcd_controller.h. The words are written on the device thread and
// read by the window without a lock, so each is an atomic of its own.
#pragma once
#include <atomic>
#include <cstdint>

#include "oro_types.h"

// Non-zero while the LCD is switched off: the window then shows the skin's
// own LCD artwork instead of the screen buffer.
extern std::atomic<int32_t> g_lcd_off;
// LCD contrast, 15 at start (0-31 in use; any byte is stored).
extern std::atomic<uint8_t> g_lcd_contrast;
// Backlight: 0 off (start), non-zero on.
extern std::atomic<int32_t> g_lcd_backlight;

extern "C" {
// The hardware side of LcdInit: switches the LCD on.
void SimLcdHardwareInit();
// The contrast byte (exported, no call gate).
ORO_EXPORT int LcdGetContrast();
// Stores the contrast and marks a refresh (exported, through a call gate).
ORO_EXPORT void LcdSetContrast(int contrast);
// Stores the backlight and returns the previous word; a change marks a
// refresh (through a call gate, not exported).
int32_t SimSetBacklight(int32_t on);
// The hardware lets the System task start the application modules.
int SimBootAppsAllowed();
}
