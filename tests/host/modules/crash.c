/* Test module "Crash": counts its records, adds one, says so, then a
 * thread of its own writes through a bad pointer (a fault the device does
 * not take as its own: it is no device task's). */
#include <pthread.h>

#include "oro.h"

static volatile int* volatile g_bad = (int*)16;

static void* Fault(void* arg) {
    (void)arg;
    *g_bad = 1;
    return 0;
}

static void CrashMain(void) {
    int16_t db = DbGetHandle("crash");
    int count = 0;
    for (int16_t r = DbFirstRec(db); r >= 0; r = DbNextRec(r)) ++count;
    OroDebugPrintf("records %d", count);
    int16_t r = DbAddRec(db, 6, "saved");
    OroDebugPrintf("added %s", r >= 0 ? "yes" : "no");
    pthread_t thread;
    pthread_create(&thread, 0, Fault, 0);
    pthread_join(thread, 0);
    OroDebugPrintf("still here");
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(CrashMain, "Crash", &kInfo);
