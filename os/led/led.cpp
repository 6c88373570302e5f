// The LED of the handheld as the device OS drives it: the exports and the
// System task's LED set-up. The LED itself (hw/led) keeps the periods and
// tells the window, which runs the blink timer on its own thread.
#include "hw/led.h"
#include "oro_sys.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/debug_output.h"
#include "os/kernel/hooks.h"
#include "os/led/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_LED;

// The System task's set-up: the blink periods the device starts with, and
// the LED off.
constexpr int kStartOnMs = 250;
constexpr int kStartOffMs = 3000;
constexpr int kStartThird = 3;
constexpr int kTheLed = 1;

void SysInitLeds() {
    OroConfigureLEDs(kStartOnMs, kStartOffMs, kStartThird);
    OroSetLed(kTheLed, kLedOff);
    OsDebugVerbose("LED: blinks %d ms on, %d ms off; off\n", HwLedOnPeriod(), HwLedOffPeriod());
}
}  // namespace

ORO_EXPORT void OroSetLed(int led, int state) {
    OsPlainGate([&] {
        if (led != kTheLed) {
            TRACE2(led, state);
            return;
        }
        HwLedSet(state);
    });
}

ORO_EXPORT void OroConfigureLEDs(int on_ms, int off_ms, int) {
    OsPlainGate([&] { HwLedSetPeriods(on_ms, off_ms); });
}

void LedRegisterHooks(OsHooks& h) {
    h.SysInitLeds = SysInitLeds;
    h.OsSetLed = OroSetLed;
}
