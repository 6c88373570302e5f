// The window side without a window: the window messages of the device side
// are handled here, boxes go through the host box layer.
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "host/device_notices.h"
#include "host/window_host.h"
#include "host/window_queue.h"
#include "hw/flash/flash_sim.h"
#include "hw/lcd.h"
#include "hw/tone.h"
#include "port/device_thread.h"
#include "port/host_ui.h"

namespace {
std::atomic<bool> g_snapshot_requested{false};

bool HeadlessPrepare() { return false; }
bool HeadlessCreate(void*, bool) { return true; }
void HeadlessFocus() {}

int HeadlessRun() {
    for (;;) {
        WindowMessage m;
        WindowQueueWait(&m);
        if (m.message == kWindowMsgQuit) {
            // A quit never loses a snapshot asked for before it.
            if (SimSnapshotRequested()) SimTakeRequestedSnapshot();
            return int(m.wparam);
        }
        if (SimSnapshotRequested()) SimTakeRequestedSnapshot();
        SimHandleCommonWindowMessage(m.message, m.wparam, m.lparam);
        if (m.sent) WindowQueueDone();
    }
}
}  // namespace

const WindowHost kHeadlessWindow = {HeadlessPrepare, HeadlessCreate, HeadlessFocus, HeadlessRun};

__attribute__((weak)) const WindowHost* SimDeviceWindowHost() { return nullptr; }

bool SimHandleCommonWindowMessage(unsigned message, unsigned long wparam, long lparam) {
    switch (message) {
        case kWindowMsgNotice:
            HostUiBox(kBoxWarning, "Device Error", SimDeviceNoticeText(int(wparam), lparam).c_str());
            return true;
        case kWindowMsgReset:
            SimToneClose();
            HostUiBox(kBoxInformation, "Pager Reset", "The pager has been reset.  Please start the simulator again.");
            SimFlashWriteBack();
            fflush(nullptr);
            _exit(2);
        case kWindowMsgRepaint:
            // Nothing to draw; the next change may post its repaint again.
            HwLcdRepaintHandled();
            return true;
        case kWindowMsgVibrator:
            return true;
        default:
            return false;
    }
}

void SimRequestSnapshot() {
    g_snapshot_requested.store(true);
    WindowQueuePost(0, 0, 0);
}
bool SimSnapshotRequested() { return g_snapshot_requested.load(); }
void SimTakeRequestedSnapshot() { g_snapshot_requested.store(false); }
