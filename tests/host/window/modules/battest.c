/* Test module "BatTest" for the window's battery menu: fills the LCD with
 * ink, so that a status box over it and the LCD switched off both show,
 * and reports every system message it receives. */
#include "oro.h"

static void BatTestMain(void) {
    LcdConfig config;
    LcdGetConfig(&config);
    LcdRasterOp(LCD_ROP_SET, config.width, config.height, 0, 0, 0, 0, 0, 0);
    LcdForceRefresh();
    OroDebugPrintf("drawn\n");
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device == DEVICE_SYSTEM) OroDebugPrintf("system %x\n", (unsigned)m.event);
    }
}

static const OroTaskInfo kInfo = {16384};
ORO_DEFINE_HEADER(BatTestMain, "BatTest", &kInfo);
