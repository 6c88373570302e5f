// The screen refresh: the refresh-pending state, the refresh at level 4
// that copies the visible context into the screen buffer, and the repaint
// messages to the device window.
#include <atomic>
#include <cstring>

#include "hw/lcd.h"
#include "oro_net.h"
#include "os/display/display.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"

namespace {
// Drawing reaches the screen in two steps joined by one atomic flag. LcdMarkIfShown raises the
// flag when the context just drawn is one the screen depends on, and LcdDisplayChangedCheck or
// OsLcdForceRefresh turns it into a single queued kernel event. LcdRefreshScreen then lowers the
// flag, copies the visible frame into the overlay context's frame under the frame lock and posts a
// repaint.
constexpr uint16_t kRefreshEvent = 0x5000;
constexpr int kRefreshLevel = 4;

// Set by every change that must reach the screen; cleared by the refresh
// that takes it.
std::atomic<bool> g_refresh_pending{false};

void PostRepaintOnce() {
    if (HwLcdClaimRepaint()) g_hooks.LcdPostRepaint();
}
}  // namespace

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

// Leaves g_refresh_pending alone: that flag is lowered in LcdRefreshScreen only.
void LcdClearRefreshPending() { HwLcdRepaintHandled(); }

uint8_t* LcdScreenBufferBeginWrite() {
    HwLcdLockFrame();
    return g_overlay_context.frame;
}

void LcdScreenBufferEndWrite() { HwLcdUnlockFrame(); }

void LcdCopyScreenBuffer(uint8_t* out) {
    HwLcdRepaintHandled();
    LcdScreenBufferBeginWrite();
    memcpy(out, g_overlay_context.frame, kScreenBufferBytes);
    LcdScreenBufferEndWrite();
}

void LcdMarkIfShown(const DisplayContext* ctx) {
    // While an overlay is up, changes to the visible context stay in its own frame and need no
    // refresh.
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
    // Lowered before the copy, so a change marked while the copy runs raises it again and gets its
    // own refresh; lowering it afterwards would lose that change.
    g_refresh_pending.store(false, std::memory_order_relaxed);
    // With an overlay up, the copy would wipe the overlay's picture; with the overlay context
    // itself visible, source and destination would be the same frame.
    if (visible && visible != &g_overlay_context && g_display.overlay_depth == 0) {
        LcdScreenBufferBeginWrite();
        memcpy(g_overlay_context.frame, visible->frame, kScreenBufferBytes);
        LcdScreenBufferEndWrite();
    }
    PostRepaintOnce();
    if (visible && visible->icons) g_hooks.KeyDrawLockIndicator();
}
