// The screen refresh: the refresh-pending state, the refresh at level 4
// that copies the visible context into the screen buffer, and the repaint
// messages to the device window.
#include <atomic>
#include <cstring>
#include <mutex>

#include "os/display/display.h"
#include "port/device_thread.h"
#include "os/kernel/kernel.h"
#include "oro_net.h"

extern "C" void KeyDrawLockIndicator() __attribute__((weak));

namespace {
constexpr uint16_t kRefreshEvent = 0x5000;
constexpr int kRefreshLevel = 4;

// Set by every change that must reach the screen; cleared by the refresh
// that takes it.
std::atomic<bool> g_refresh_pending{false};
// Set while a repaint message is on its way to the window.
std::atomic<bool> g_repaint_posted{false};
// Guards the screen buffer against the window's copies.
std::mutex g_screen_mutex;

void PostRepaintOnce() {
    if (!g_repaint_posted.exchange(true)) g_lcd_post_repaint();
}
}  // namespace

void (*g_lcd_post_repaint)() = SimRequestRepaint;
DisplayCounters g_display_counters;

void LcdCountOperation(int operation) {
#if defined(ORO_NET_MOBITEX)
    if (operation == 1) ++g_display_counters.raster_ops;
    else ++g_display_counters.text_draws;
    g_display_counters.last_operation = uint32_t(operation);
#else
    (void)operation;
#endif
}

void LcdSetRefreshPending() { g_refresh_pending.store(true, std::memory_order_relaxed); }

bool LcdRefreshIsPending() { return g_refresh_pending.load(std::memory_order_relaxed); }

void LcdClearRefreshPending() { g_repaint_posted.store(false); }

uint8_t* LcdScreenBufferBeginWrite() {
    g_screen_mutex.lock();
    return g_overlay_context.frame;
}

void LcdScreenBufferEndWrite() { g_screen_mutex.unlock(); }

void LcdCopyScreenBuffer(uint8_t* out) {
    g_repaint_posted.store(false);
    std::lock_guard<std::mutex> lock(g_screen_mutex);
    memcpy(out, g_overlay_context.frame, kScreenBufferBytes);
}

void LcdMarkIfShown(const DisplayContext* ctx) {
    if (g_display.overlay_depth != 0) {
        if (ctx == &g_overlay_context) LcdSetRefreshPending();
    } else if (ctx == g_display.visible) {
        LcdSetRefreshPending();
    }
}

void OsLcdForceRefresh() {
    DisplayContext* ctx = LcdTaskContext();
    if (LcdRefreshIsPending() || ctx == g_display.visible || ctx == &g_overlay_context)
        OsPostKernelEventUnlessQueued(kRefreshLevel, kRefreshEvent);
}

void LcdDisplayChangedCheck() {
    if (LcdRefreshIsPending()) OsPostKernelEventUnlessQueued(kRefreshLevel, kRefreshEvent);
}

void LcdRefreshScreen() {
    DisplayContext* visible = g_display.visible;
    g_refresh_pending.store(false, std::memory_order_relaxed);
    if (visible && visible != &g_overlay_context && g_display.overlay_depth == 0) {
        std::lock_guard<std::mutex> lock(g_screen_mutex);
        memcpy(g_overlay_context.frame, visible->frame, kScreenBufferBytes);
    }
    PostRepaintOnce();
    if (visible && visible->icons && KeyDrawLockIndicator) KeyDrawLockIndicator();
}
