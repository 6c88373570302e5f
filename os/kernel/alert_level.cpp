// Kernel level 4, the alert task's level: it also serves the screen
// refresh and the battery re-check for other subsystems. Alerts and tunes
// come with the alert task itself; until then their requests are traced.
#include "os/kernel/boot.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_LEVEL_STUBS;
}

void AlertTaskMain();
void OsLevel4Entry() { AlertTaskMain(); }

void OsLevel4EntryUnused() {
    g_hooks.LcdInit();
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        switch (m.code) {
            case 0x5000:
            case 0x5003:
                g_hooks.LcdRefreshScreen();
                break;
            case 0x5004:
                g_hooks.SimBatteryUpdate();
                break;
            default:
                TRACE1(m.code);
                break;
        }
    }
}
