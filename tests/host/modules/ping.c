/* Test module "Ping": posts, sends and sync-sends to "Pong" and reports. */
#include "oro.h"

#define DEV_TEST 0x4000

static void PingMain(void) {
    OroDebugPrintf("ping starts, task %d", OroGetCurrentTaskID());
    AppMessage m;
    OroGetMessage(&m); /* the device-on broadcast */
    /* This overwrites the first message, so the event logged below is the foreground one. */
    OroGetMessage(&m); /* the foreground */
    OroDebugPrintf("ping %x, foreground %d", (unsigned)m.event, OroGetForegroundApp());
    int pong = OroFindTask("Pong");
    AppMessage out = {DEV_TEST, 1, 0, {0, 0, 0, 0}};
    OroDebugPrintf("post %d", OroPostMessage(pong, &out));
    /* Only the event changes between the three messages; Pong logs it, which tells them apart as
       1, 2 and 3. */
    out.event = 2;
    OroDebugPrintf("send %d", OroSendMessage(pong, &out));
    out.event = 3;
    AppMessage reply = {0, 0, 0, {0, 0, 0, 0}};
    /* Pong answers event 3 alone, with event 4; the zeroed reply keeps that 4 distinguishable from
       no answer. */
    int ok = OroSendSyncMessage(pong, &out, &reply);
    OroDebugPrintf("sync %d, reply %u", ok, (unsigned)reply.event);
    for (;;) OroGetMessage(&m);
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(PingMain, "Ping", &kInfo);
