// The debug link's hooks: the debugger's input and output around the event
// pump, and a fatal error raised on level 0 itself.
#include "hw/debug_channel.h"
#include "os/kernel/hooks.h"
#include "os/kernel/trace_stage.h"
#include "os/services/debug_link/debug_link.h"
#include "os/services/error_screen/error_screen.h"

void DebugLinkRegisterHooks(OsHooks& h) {
    h.DebugOpen = [] {
        DebugLinkReset();
        OsTraceResetStage();
        SimDebugPortOpen();
    };
    h.DebugInputWaiting = [] { return int(SimDebugPortInputCount()); };
    h.DebugLinkBusy = [] { return int(g_debug_link.link_active); };
    h.DebugFlush = SimDebugPortFlush;
    h.DebugClose = SimDebugPortClose;
    h.OsFatalAtLevel0 = [](const KernelMessage* m) { OsErrorScreenFromMessage(*m); };
}
