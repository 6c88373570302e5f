/* Test module that calls an API the handheld DataTAC build lacks. */
#include "oro.h"

static void Main(void) {
    OroDebugPrintf("calling RadioSendMpak");
    RadioSendMpak(0, 0, 0);
    OroDebugPrintf("still here");
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(Main, "Unsupported", &kInfo);
