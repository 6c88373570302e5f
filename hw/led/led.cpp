// The simulated LED (host context): its blink periods, and its state sent
// to the window, which does the timing.
#include <atomic>
#include <cstdint>

#include "hw/led.h"
#include "port/device_thread.h"

namespace {
std::atomic<int> g_led_on_ms{250};
std::atomic<int> g_led_off_ms{3000};
}  // namespace

void HwLedSet(int state) { SimPostWindowMessage(kWindowMsgLed, uintptr_t(state), 0); }

void HwLedSetPeriods(int on_ms, int off_ms) {
    g_led_on_ms.store(on_ms);
    g_led_off_ms.store(off_ms);
}
int HwLedOnPeriod() { return g_led_on_ms.load(); }
int HwLedOffPeriod() { return g_led_off_ms.load(); }
