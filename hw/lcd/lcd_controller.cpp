// The simulated LCD controller (host context): its registers, the frame the
// display set as its display RAM with the lock around writes to it, and the
// flag that keeps one repaint message at a time on its way to the window.
#include <atomic>
#include <cstring>
#include <mutex>

#include "hw/lcd.h"

namespace {
constexpr uint8_t kContrastAtStart = 15;

struct LcdControllerState {
    // Non-zero while the LCD is switched off: the window then shows the
    // skin's own LCD artwork instead of the frame.
    std::atomic<int32_t> off{0};
    std::atomic<uint8_t> contrast{kContrastAtStart};  // 0-31 in use; any byte is stored
    std::atomic<int32_t> backlight{0};                // 0 off, non-zero on
    std::atomic<const uint8_t*> frame{nullptr};
    // Set while a repaint message is on its way to the window.
    std::atomic<bool> repaint_posted{false};
};

LcdControllerState g_lcd;
// Guards the frame against the window's copies.
std::mutex g_frame_mutex;
}  // namespace

void HwLcdReset() {
    g_lcd.off.store(0);
    g_lcd.contrast.store(kContrastAtStart);
    g_lcd.backlight.store(0);
    g_lcd.repaint_posted.store(false);
}

bool HwLcdSetOff(bool off) { return g_lcd.off.exchange(off ? 1 : 0) != (off ? 1 : 0); }
bool HwLcdIsOff() { return g_lcd.off.load() != 0; }
void HwLcdSetContrast(uint8_t contrast) { g_lcd.contrast.store(contrast); }
uint8_t HwLcdContrast() { return g_lcd.contrast.load(); }
int32_t HwLcdSetBacklight(int32_t on) { return g_lcd.backlight.exchange(on); }
int32_t HwLcdBacklight() { return g_lcd.backlight.load(); }

void HwLcdSetFrame(const uint8_t* frame) { g_lcd.frame.store(frame); }
void HwLcdLockFrame() { g_frame_mutex.lock(); }
void HwLcdUnlockFrame() { g_frame_mutex.unlock(); }

void HwLcdCopyFrame(uint8_t* out) {
    g_lcd.repaint_posted.store(false);
    std::lock_guard<std::mutex> lock(g_frame_mutex);
    if (const uint8_t* frame = g_lcd.frame.load()) memcpy(out, frame, kLcdFrameBytes);
    else memset(out, 0, kLcdFrameBytes);
}

bool HwLcdClaimRepaint() { return !g_lcd.repaint_posted.exchange(true); }
void HwLcdRepaintHandled() { g_lcd.repaint_posted.store(false); }
