// The simulated LCD controller: power, contrast and backlight as the device
// side sets them, and direct writes of column bytes for the lock indicator.
// The window reads the words while it paints (host/window/lcd_view.cpp).
#include "host/lcd_controller.h"

#include "host/lcd/lcd_state.h"
#include "kernel/call_gates.h"
#include "kernel/device_thread.h"
#include "kernel/kernel.h"

std::atomic<int32_t> g_lcd_off{0};
std::atomic<uint8_t> g_lcd_contrast{15};
std::atomic<int32_t> g_lcd_backlight{0};
std::atomic<uint8_t> g_lcd_refresh_pending{0};

namespace {
constexpr int kAlertLevel = 4;
constexpr uint16_t kDisplayRefreshEvent = 0x5000;
}  // namespace

void SimLcdHardwareInit() { g_lcd_off.store(0); }

void SimLcdPowerOn() {
    if (g_lcd_off.load() == 0) return;
    g_lcd_off.store(0);
    g_lcd_refresh_pending.store(1);
    OsPostKernelEvent(kAlertLevel, kDisplayRefreshEvent);
}

void SimLcdPowerOff() {
    if (g_lcd_off.load() != 0) return;
    g_lcd_off.store(1);
    g_lcd_refresh_pending.store(1);
    g_lcd_backlight.store(0);
    OsPostKernelEvent(kAlertLevel, kDisplayRefreshEvent);
}

bool SimLcdIsOff() { return g_lcd_off.load() != 0; }

int LcdGetContrast() { return g_lcd_contrast.load(); }

void LcdSetContrast(int contrast) {
    OsPlainGate([&] {
        g_lcd_contrast.store(uint8_t(contrast));
        g_lcd_refresh_pending.store(1);
    });
}

int32_t SimSetBacklight(int32_t on) {
    return OsPlainGate([&] {
        int32_t previous = g_lcd_backlight.exchange(on);
        if (previous != on) g_lcd_refresh_pending.store(1);
        return previous;
    });
}

int SimBootAppsAllowed() { return 1; }
