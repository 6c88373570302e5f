/* Test module "WinTest" for the device window: draws a known pattern and a
 * line of text, then reports every keypad message it receives. A few keys
 * drive the device side of the window: L lights the LED (handheld only),
 * C sets the contrast to 16, O switches the LCD off and on again, R resets
 * the device. */
#include "oro.h"
#include "oro_keypad.h"
#include "oro_lcd.h"

/* The pattern below the text band; the window tests compute the same. */
static int PatternPixel(int x, int y, int width, int height) {
    return (x * 7 + y * 3) % 11 == 0 || x == 0 || x == width - 1 || y == height - 1 || x == y;
}

static void WinTestMain(void) {
    int lcd_on = 1;
    LcdConfig config;
    LcdGetConfig(&config);
    KeypadSetSendKeyUp(1);
    LcdClearDisplay();
    LcdPutStringXY(2, 2, "WINDOW TEST", -1, 0);
    for (int y = 16; y < config.height; ++y)
        for (int x = 0; x < config.width; ++x)
            if (PatternPixel(x, y, config.width, config.height)) LcdSetPixel(x, y, 1);
    LcdForceRefresh();
    OroDebugPrintf("drawn %dx%d\n", config.width, config.height);
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device != DEVICE_KEYPAD) continue;
        const unsigned key = (unsigned)(m.data[2] >> 16);
        OroDebugPrintf("key event %u char %u key %u\n", (unsigned)m.event, (unsigned)m.sub, key);
        if (m.event != KEY_EV_DOWN) continue;
        if (key == 'L') OroSetLed(1, 1);
        if (key == 'C') {
            LcdSetContrast(16);
            LcdForceRefresh();
        }
        if (key == 'O') {
            lcd_on = !lcd_on;
            LcdOnOff(lcd_on);
        }
        if (key == 'R') OroInitiateReset();
    }
}

static const OroTaskInfo kInfo = {16384};
ORO_DEFINE_HEADER(WinTestMain, "WinTest", &kInfo);
