// The LED of the handheld as the device side drives it. The device thread
// only stores the periods and posts the new state; the window runs the
// blink timer on its own thread.
#include "host/window/trace_ids.h"
#include "host/window/window_api.h"
#include "os/kernel/call_gates.h"
#include "port/device_thread.h"
#include "os/kernel/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_WINDOW_LED;
}  // namespace

void OroSetLed(int led, int state) {
    OsPlainGate([&] {
        if (led != 1) {
            TRACE2(led, state);
            return;
        }
        SimPostWindowMessage(kWindowMsgLed, uintptr_t(state), 0);
    });
}

void OroConfigureLEDs(int on_ms, int off_ms, int) {
    OsPlainGate([&] { SimStoreLedPeriods(on_ms, off_ms); });
}
