/* Test module "DiagApp": does what its /AP parameter names, then reports
 * every keypad message it receives.
 *   fail        OroCatastrophicFailure("x")
 *   overrun     writes one byte past a 13-byte block
 *   freed       writes into a block after freeing it
 *   doublefree  frees a block twice
 *   wild        writes to address 16
 *   password    sets the device password to twenty 'p' bytes
 *   tick        reports the device tick every 10 ticks
 *   draw        as tick, and draws a text and allocates and frees a block
 *               at every report
 *   alarm       sets the clock to 1 June 2004 12:00 and an alarm for 12:05,
 *               and reports the alarm with the time it came at
 * and reports the system messages it receives. */
#include <string.h>

#include "oro.h"

intptr_t OroPagerSetup(uint32_t code, intptr_t argument);

static const char* Action(void) {
    const char* const* parameters = (const char* const*)OroPagerSetup(ORO_SETUP_APP_PARAMETERS, 0);
    return parameters && parameters[0] ? parameters[0] : "";
}

static void DiagMain(void) {
    const char* action = Action();
    OroDebugPrintf("ready to %s", action);
    if (strcmp(action, "fail") == 0) OroCatastrophicFailure("x");
    if (strcmp(action, "overrun") == 0) {
        volatile char* p = (volatile char*)OroMalloc(13);
        p[12] = 1;
        OroDebugPrintf("last byte written");
        p[13] = 1;
    }
    if (strcmp(action, "freed") == 0) {
        volatile char* p = (volatile char*)OroMalloc(20);
        OroFree((void*)p);
        p[0] = 1;
    }
    if (strcmp(action, "doublefree") == 0) {
        void* p = OroMalloc(20);
        OroFree(p);
        OroFree(p);
    }
    if (strcmp(action, "wild") == 0) {
        volatile int* volatile wild = (volatile int*)(uintptr_t)16;
        *wild = 1;
    }
    const int draw = strcmp(action, "draw") == 0;
    if (strcmp(action, "tick") == 0 || draw) OroSetTimer(1, 10, TIMER_PERIODIC);
    if (strcmp(action, "alarm") == 0) {
        DateTime t;
        memset(&t, 0, sizeof t);
        t.year = 2004, t.month = 6, t.day = 1, t.hour = 12;
        OroSetDate(&t);
        OroSetTime(&t);
        t.minute = 5;
        OroDebugPrintf("alarm set %d", OroSetAlarmClock(&t, 1));
    }
    if (strcmp(action, "password") == 0) {
        char value[20];
        memset(value, 'p', sizeof value);
        OroDebugPrintf("password set: %d", OroSetPassword(0, value));
    }
    OroDebugPrintf("still running");
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        if (m.device == DEVICE_SYSTEM) OroDebugPrintf("system %x", (unsigned)m.event);
        if (m.device == DEVICE_TIMER) {
            if (draw) {
                LcdPutStringXY(0, 0, "draw", -1, 0);
                OroFree(OroMalloc(8));
            }
            OroDebugPrintf("tick %u", (unsigned)OroGetTicks());
        }
        if (m.device == DEVICE_CLOCK && m.event == CLOCK_EV_ALARM) {
            DateTime now;
            OroGetDateTime(&now);
            OroDebugPrintf("alarm at %02d:%02d", now.hour, now.minute);
        }
        if (m.device != DEVICE_KEYPAD) continue;
        OroDebugPrintf("key event %u key %u", (unsigned)m.event, (unsigned)(m.data[2] >> 16));
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(DiagMain, "DiagApp", &kInfo);
