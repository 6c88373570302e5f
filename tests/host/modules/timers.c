/* Test module "Timers": a periodic timer of 10 ticks, then a sleep. */
#include "oro.h"

static void TimersMain(void) {
    OroSetTimer(7, 10, TIMER_PERIODIC);
    uint32_t last = OroGetTicks();
    for (int fired = 0; fired < 3;) {
        AppMessage m;
        OroGetMessage(&m);
        /* Other messages neither count towards the three firings nor move the start of the
           measured interval. */
        if (m.device != DEVICE_TIMER || m.event != 7) continue;
        uint32_t now = OroGetTicks();
        OroDebugPrintf("timer 7 after %u ticks", (unsigned)(now - last));
        last = now;
        ++fired;
    }
    /* Stopped before the sleep is measured, since a period of 10 would otherwise come due twice
       within its 25 ticks. */
    OroKillTimer(7);
    uint32_t before = OroGetTicks();
    OroSleep(25);
    OroDebugPrintf("slept %u ticks", (unsigned)(OroGetTicks() - before));
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(TimersMain, "Timers", &kInfo);
