/* Test module "Pong": reports what it gets and answers the sync send. */
#include "oro.h"

static void PongMain(void) {
    OroDebugPrintf("pong starts, task %d", OroGetCurrentTaskID());
    for (;;) {
        AppMessage m;
        int from = OroGetMessage(&m);
        if (m.device != 0x4000) continue;
        OroDebugPrintf("pong got %u from %d", (unsigned)m.event, from);
        if (m.event == 3) {
            AppMessage reply = {0x4000, 4, 0, {0, 0, 0, 0}};
            OroReplyMessage(from, &reply);
        }
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(PongMain, "Pong", &kInfo);
