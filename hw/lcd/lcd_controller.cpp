// The simulated LCD controller: power, contrast and backlight as the device
// side sets them, and direct writes of column bytes for the lock indicator.
// The window reads the words while it paints (host/window/lcd_view.cpp).
#include "hw/lcd/lcd_controller.h"

#include "os/display/lcd_host.h"
#include "os/display/screen_buffer.h"
#include "hw/lcd/lcd_state.h"
#include "os/kernel/call_gates.h"
#include "port/device_thread.h"
#include "os/kernel/kernel.h"

std::atomic<int32_t> g_lcd_off{0};
std::atomic<uint8_t> g_lcd_contrast{15};
std::atomic<int32_t> g_lcd_backlight{0};

namespace {
constexpr int kAlertLevel = 4;
constexpr uint16_t kDisplayRefreshEvent = 0x5000;
}  // namespace

void SimLcdHardwareInit() { g_lcd_off.store(0); }

void SimLcdPowerOn() {
    if (g_lcd_off.load() == 0) return;
    g_lcd_off.store(0);
    LcdSetRefreshPending();
    OsPostKernelEvent(kAlertLevel, kDisplayRefreshEvent);
}

void SimLcdPowerOff() {
    if (g_lcd_off.load() != 0) return;
    g_lcd_off.store(1);
    LcdSetRefreshPending();
    g_lcd_backlight.store(0);
    OsPostKernelEvent(kAlertLevel, kDisplayRefreshEvent);
}

bool SimLcdIsOff() { return g_lcd_off.load() != 0; }

int LcdGetContrast() { return g_lcd_contrast.load(); }

void LcdSetContrast(int contrast) {
    OsPlainGate([&] {
        g_lcd_contrast.store(uint8_t(contrast));
        LcdSetRefreshPending();
    });
}

int32_t SimSetBacklight(int32_t on) {
    return OsPlainGate([&] {
        int32_t previous = g_lcd_backlight.exchange(on);
        if (previous != on) LcdSetRefreshPending();
        return previous;
    });
}

int SimBootAppsAllowed() { return 1; }

void SimLcdWriteColumnBytes(int first_column, const uint8_t* source, int count, int step) {
    if (first_column < 0 || count <= 0 || !source) return;
    if (count > kLcdWidth - first_column) count = kLcdWidth - first_column;
    uint8_t* screen = LcdScreenBufferBeginWrite();
    for (int i = 0; i < count; ++i) {
        uint8_t* target = screen + size_t(first_column + i) * kLcdBytesPerColumn;
        const uint8_t* from = source + ptrdiff_t(i) * step;
        // A source byte that is the target byte itself clears it.
        *target = from == target ? 0 : *from;
    }
    LcdScreenBufferEndWrite();
    SimRequestRepaint();
}
