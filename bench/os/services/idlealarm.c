/* Benchmark module "IdleAlarm": sets an alarm an hour ahead, then waits for
 * messages; the simulator has nothing to do but its minute timer. */
#include "oro.h"

static void IdleAlarmMain(void) {
    DateTime t;
    OroGetDateTime(&t);
    t.second = 0;
    t.hour = (uint8_t)((t.hour + 1) % 24);
    if (t.hour == 0) t.hour = 23, t.minute = 59; /* stays today */
    OroDebugPrintf("alarm %d\n", OroSetAlarmClock(&t, 1));
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(IdleAlarmMain, "IdleAlarm", &kInfo);
