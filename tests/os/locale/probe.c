/* Loaded after the French module: tells what Facet32 had seen when this
 * task first ran and once the French task had ended. */
#include "oro.h"
#include "tests/os/locale/facet32_standin.h"

static void ProbeMain(void) {
    OroDebugPrintf("start: %u made, %u registered", (unsigned)Facet32StandInCountOf(1060),
                   (unsigned)Facet32StandInCountOf(1075));
    while (OroFindTask("French") >= 0) OroSleep(1);
    OroDebugPrintf("French ended, %u registered", (unsigned)Facet32StandInCountOf(1075));
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {4096};

ORO_DEFINE_HEADER(ProbeMain, "Probe", &kInfo);
