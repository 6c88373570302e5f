/* Test module that depends on a plain library of its folder. */
#include "oro.h"

int FwdHelperValue(void);

static void Main(void) {
    OroDebugPrintf("helper %d", FwdHelperValue());
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
    }
}

static const OroTaskInfo kInfo = {8192};
ORO_DEFINE_HEADER(Main, "UsesHelper", &kInfo);
