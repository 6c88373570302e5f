// The display's side of the LCD controller: power, contrast and backlight
// as the device side sets them, and direct writes of column bytes for the
// lock indicator.
#include "os/display/lcd_driver.h"

#include "hw/lcd.h"
#include "os/display/display.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/kernel.h"
#include "port/device_thread.h"

namespace {
constexpr int kAlertLevel = 4;
constexpr uint16_t kDisplayRefreshEvent = 0x5000;
}  // namespace

void SimLcdPowerOn() {
    if (!HwLcdSetOff(false)) return;
    LcdSetRefreshPending();
    OsPostKernelEvent(kAlertLevel, kDisplayRefreshEvent);
}

void SimLcdPowerOff() {
    if (!HwLcdSetOff(true)) return;
    LcdSetRefreshPending();
    HwLcdSetBacklight(0);
    OsPostKernelEvent(kAlertLevel, kDisplayRefreshEvent);
}

bool SimLcdIsOff() { return HwLcdIsOff(); }

int LcdGetContrast() { return HwLcdContrast(); }

void LcdSetContrast(int contrast) {
    OsPlainGate([&] {
        HwLcdSetContrast(uint8_t(contrast));
        LcdSetRefreshPending();
    });
}

int32_t SimSetBacklight(int32_t on) {
    return OsPlainGate([&] {
        int32_t previous = HwLcdSetBacklight(on);
        if (previous != on) LcdSetRefreshPending();
        return previous;
    });
}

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
