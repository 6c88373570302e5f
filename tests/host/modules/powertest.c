/* Test module "PowerTest": sets the clock to 12:00:57, an alarm for 12:01
 * and switches the device off, so that the alarm wakes it three seconds
 * later; reports every system message and its alarm. */
#include <string.h>

#include "oro.h"

static void PowerTestMain(void) {
    DateTime t;
    memset(&t, 0, sizeof t);
    t.year = 2004, t.month = 6, t.day = 1, t.hour = 12, t.minute = 0, t.second = 57;
    OroSetDate(&t);
    OroSetTime(&t);
    t.minute = 1;
    t.second = 0;
    OroDebugPrintf("alarm %d\n", OroSetAlarmClock(&t, 1));
    OroDebugPrintf("power off %d\n", OroRequestPowerOff());
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device == DEVICE_SYSTEM || (m.device == DEVICE_CLOCK && m.event == CLOCK_EV_ALARM)) {
            DateTime now;
            OroGetDateTime(&now);
            OroDebugPrintf("message %u %x at %02d:%02d:%02d battery %d%%\n", (unsigned)m.device, (unsigned)m.event,
                           now.hour, now.minute, now.second, OroGetBatteryLevel());
        }
    }
}

static const OroTaskInfo kInfo = {16384};
ORO_DEFINE_HEADER(PowerTestMain, "PowerTest", &kInfo);
