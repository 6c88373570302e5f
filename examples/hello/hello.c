/* The example application: it greets on the debugger output and on the
 * LCD, then shows each message it takes: keys, the trackwheel, timers. */
#include "oro.h"

static void ShowMessage(const AppMessage* m, int from) {
    char line[40];
    OroSprintf(line, sizeof line, "msg %u/%x %u from %d", (unsigned)m->device, (unsigned)m->event,
               (unsigned)m->sub, from);
    OroDebugPrintf("%s", line);
    LcdPutStringXY(4, 100, line, -1, 0);
    LcdClearToEndOfLine(); /* what a longer line left */
    LcdForceRefresh();
}

static void HelloMain(void) {
    OroDebugPrintf("Hello from the device!");
    LcdClearDisplay();
    LcdSetCurrentFont(LCD_FONT_10HIGH);
    LcdPutStringXY(-1, 20, "Hello from the device!", -1, LCD_CENTRE);
    LcdSetCurrentFont(LCD_FONT_8HIGH);
    LcdDrawBox(LCD_MODE_SET, 10, 40, 149, 90);
    LcdDrawLine(LCD_MODE_SET, 10, 40, 149, 90);
    LcdDrawLine(LCD_MODE_SET, 10, 90, 149, 40);
    LcdPutStringXY(-1, 130, "Press a key or roll", -1, LCD_CENTRE);
    LcdForceRefresh();
    for (;;) {
        AppMessage m;
        int from = OroGetMessage(&m);
        ShowMessage(&m, from);
    }
}

static const OroTaskInfo kInfo = {8192};

ORO_DEFINE_HEADER(HelloMain, "Hello", &kInfo);
