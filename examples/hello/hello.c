/* The example application: it greets on the debugger output, then takes
 * its messages and reports each one. */
#include "oro.h"

static void HelloMain(void) {
    OroDebugPrintf("Hello from the device!");
    for (;;) {
        AppMessage m;
        int from = OroGetMessage(&m);
        OroDebugPrintf("msg %u/%x from %d", (unsigned)m.device, (unsigned)m.event, from);
    }
}

static const OroTaskInfo kInfo = {8192};

ORO_DEFINE_HEADER(HelloMain, "Hello", &kInfo);
