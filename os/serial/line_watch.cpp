// The System task's handling of a port's news, and the line watch of a port
// that no task owns: a computer raising DTR there sees the device drop DSR
// for half a second, raise it for two, and meanwhile the received bytes are
// scanned for the fixed patterns, the radio's start codes and the patterns
// that tasks registered.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "oro_codes.h"
#include "oro_serial.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/serial/serial_port.h"
#include "os/serial/trace_ids.h"
#include "port/host_ui.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_SERIAL_LINE_WATCH;

// The fixed receive patterns, as the shift register holds them.
enum SyncPattern : uint32_t {
    AppLoadProbePattern = 0xF00FAA0E,  // 0E AA 0F F0: a host loader probes for application download
    BatteryTestPattern = 0x243F6A88,   // 88 6A 3F 24
    LoaderLinkPattern = 0x03C9C904,    // 04 C9 C9 03
};

constexpr uint32_t kWatchDsrOffTicks = 50;  // 0.5 s with DSR held off
constexpr uint32_t kWatchOnTicks = 200;     // then 2 s of watching
constexpr uint16_t kLoaderLinkRequest = 0x5013;
constexpr int kDebugLinkLevel = 0;
constexpr int kBatteryTestModeOn = 2;
constexpr uint32_t kTaskLimit = 31;  // a slot's task counts only below this (as an unsigned value)
constexpr int32_t kFreeSlot = -1;

constexpr const char* kLoadProbeTitle = "Application load attempted";
constexpr const char* kLoadProbeText = "Sorry, the ORO Simulator does not support dynamic application loading.";

// The box of the load probe is shown by a thread of its own, one box at a
// time: a modal box on the device thread would stop the device for as long
// as it stands, at the will of whoever is on the line. The thread lives as
// long as the process, so its state is never destroyed.
struct ProbeBoxes {
    std::mutex mutex;
    std::condition_variable cv;
    uint32_t waiting = 0;
    bool thread_running = false;
};
ProbeBoxes* const g_probe_boxes = new ProbeBoxes;

void* ShowProbeBoxes(void*) {
    ProbeBoxes& b = *g_probe_boxes;
    std::unique_lock<std::mutex> lock(b.mutex);
    for (;;) {
        b.cv.wait(lock, [&] { return b.waiting > 0; });
        --b.waiting;
        lock.unlock();
        HostUiBox(kBoxInformation, kLoadProbeTitle, kLoadProbeText);
        lock.lock();
    }
}

void ShowLoadProbeBox() {
    ProbeBoxes& b = *g_probe_boxes;
    std::lock_guard<std::mutex> lock(b.mutex);
    if (!b.thread_running) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, ShowProbeBoxes, nullptr) != 0) {
            TRACE0();
            return;
        }
        pthread_detach(thread);
        b.thread_running = true;
    }
    ++b.waiting;
    b.cv.notify_one();
}

bool SlotFree(const NotifyPatternSlot& s) { return uint32_t(s.task) >= kTaskLimit; }

void FreeSlot(NotifyPatternSlot& s) {
    s.pattern = 0;
    s.task = kFreeSlot;
}

// Frees every slot of the calling task.
void FreeCallerSlots() {
    for (NotifyPatternSlot& s : g_serial.notify)
        if (s.task == g_current_task) FreeSlot(s);
}

// A matched registered pattern wakes its task, unless the device is off and
// may not come on, or a pattern message still waits to be taken.
void NotifyPatternMatch(int port, const NotifyPatternSlot& slot) {
    TRACE3(port, slot.pattern, uint32_t(slot.task));
    if (g_hooks.OsDeviceIsOff() && !g_hooks.OsRequestPowerOn()) return;
    if (g_serial.pattern_notice) {
        TRACE1(slot.pattern);
        return;
    }
    g_serial.pattern_notice = true;
    AppMessage m{DEVICE_SERIAL, SERIAL_EV_PATTERN, slot.pattern, {0, 0, uintptr_t(port), 0}};
    OsPostAppMessage(slot.task, &m);
}

enum class Scan { kGoOn, kEnd, kModemStarted };

// One received byte through the shift register and the patterns.
Scan ScanByte(int port, uint8_t byte) {
    uint32_t& reg = g_serial.shift_register[port];
    reg = (reg >> 8) | (uint32_t(byte) << 24);
    if ((reg & 0xFF) == 0) return Scan::kGoOn;
    if (reg == AppLoadProbePattern) ShowLoadProbeBox();
    if (reg == BatteryTestPattern) {
        TRACE1(port);
        g_hooks.SimBatteryTestMode(kBatteryTestModeOn);
    }
    if (reg == LoaderLinkPattern) {
        OsCancelKernelTimer(kSerialWatchTimer + port);
        g_serial.port[port].line_watch = kWatchOff;
        KernelMessage m{kLoaderLinkRequest, 0, {uintptr_t(port), 0, 0, 0}};
        OsPostKernelMessage(kDebugLinkLevel, &m);
        return Scan::kGoOn;
    }
    // The radio's start codes and the registered patterns count only once
    // the device has gone idle after boot.
    if (g_os_phase < 1) return Scan::kGoOn;
    uint32_t code = reg & ORO_MODEM_PROTOCOL_MASK;
    if ((code == ORO_MODEM_PROTOCOL_NCL || code == ORO_MODEM_PROTOCOL_KUP) &&
        g_hooks.RadioStartModemService(port, reg)) {
        TRACE2(port, reg);
        // The start code's bytes and what follows them are the computer's
        // first frame: the modem service gets them all.
        g_hooks.ModemServiceTakeOver(port, reg);
        reg = 0;
        return Scan::kModemStarted;
    }
    if (g_hooks.NetSerialSyncHook(port, reg)) {
        reg = 0;
        return Scan::kEnd;
    }
    for (const NotifyPatternSlot& slot : g_serial.notify) {
        if (slot.pattern != reg || uint32_t(slot.task) >= kTaskLimit) continue;
        reg = 0;
        NotifyPatternMatch(port, slot);
        return Scan::kEnd;
    }
    return Scan::kGoOn;
}

// Takes the received bytes one by one from the ring and scans them; what is
// left when the scan ends is thrown away, unless the modem service starts:
// then it stays in the ring, and so does what arrives until the service
// opens the port (for two seconds at most).
void ScanReceived(int port) {
    SerialPortState* p = &g_serial.port[port];
    HostComPort& h = g_serial.host[port];
    for (;;) {
        uint8_t byte;
        {
            std::lock_guard<std::mutex> lock(h.rx_lock);
            if (SerialRingFill(p->rx) == 0) break;
            byte = p->rx.buffer[p->rx.read];
            p->rx.read = (p->rx.read + 1) & p->rx.mask;
        }
        Scan scan = ScanByte(port, byte);
        if (scan == Scan::kModemStarted) {
            p->line_watch = kWatchHeldForModem;
            OsStartKernelTimer(kSerialWatchTimer + port, uint16_t(kSerialWatchTimer + port),
                               g_tick_counter + kWatchOnTicks);
            break;
        }
        if (scan == Scan::kEnd) {
            std::lock_guard<std::mutex> lock(h.rx_lock);
            p->rx.read = p->rx.write.load();
            break;
        }
    }
    SerialRxTaken(p);
}

}  // namespace

intptr_t SerialRegisterNotifyPattern(const uint32_t* address) {
    if (address) OsCheckAppInBuffer(address, sizeof *address);
    uint32_t pattern = address ? *address : 0;
    if (pattern == 0) {
        FreeCallerSlots();
        return COMM_PATTERN_ALL_FREED;
    }
    NotifyPatternSlot* free_slot = nullptr;
    for (NotifyPatternSlot& s : g_serial.notify) {
        if (SlotFree(s)) {
            if (!free_slot) free_slot = &s;
            continue;
        }
        if (s.pattern == pattern) return s.task == g_current_task ? COMM_PATTERN_ALREADY_YOURS : COMM_PATTERN_TAKEN;
    }
    if (free_slot) {
        free_slot->pattern = pattern;
        free_slot->task = g_current_task;
        return COMM_PATTERN_REGISTERED;
    }
    // A full table drops its oldest entry, whoever registered it.
    for (int i = 0; i + 1 < kSerialNotifySlots; ++i) g_serial.notify[i] = g_serial.notify[i + 1];
    g_serial.notify[kSerialNotifySlots - 1] = {pattern, g_current_task};
    return COMM_PATTERN_OLDEST_DROPPED;
}

intptr_t SerialDeregisterNotifyPattern(const uint32_t* address) {
    if (address) OsCheckAppInBuffer(address, sizeof *address);
    uint32_t pattern = address ? *address : 0;
    if (pattern == 0) {
        FreeCallerSlots();
        return COMM_PATTERN_ALL_FREED;
    }
    for (NotifyPatternSlot& s : g_serial.notify) {
        if (SlotFree(s) || s.pattern != pattern) continue;
        if (s.task != g_current_task) return COMM_PATTERN_NOT_YOURS;
        FreeSlot(s);
        return COMM_PATTERN_DEREGISTERED;
    }
    return COMM_PATTERN_UNKNOWN;
}

void SerialClearNotifyTable() {
    for (NotifyPatternSlot& s : g_serial.notify) FreeSlot(s);
}

void SerialFreeTaskPatterns(int task) {
    for (NotifyPatternSlot& s : g_serial.notify)
        if (s.task == task) FreeSlot(s);
}

void SerialStartLineWatch(int port) {
    SerialPortState* p = &g_serial.port[port];
    if (p->line_watch != kWatchOff) return;
    g_serial.active_ports |= 1u << port;
    OsCancelKernelTimer(kSerialWatchTimer + port);
    SerialSetDsrLine(p, 0);
    p->line_watch = kWatchDsrHeldOff;
    TRACE1(port);
    OsStartKernelTimer(kSerialWatchTimer + port, uint16_t(kSerialWatchTimer + port),
                       g_tick_counter + kWatchDsrOffTicks);
}

void SerialLineWatchTimer(int port) {
    SerialPortState* p = &g_serial.port[port];
    if (p->owner != -1) return;
    if (p->line_watch == kWatchDsrHeldOff) {
        TRACE1(port);
        SerialSetDsrLine(p, 1);
        p->line_watch = kWatchOn;
        OsStartKernelTimer(kSerialWatchTimer + port, uint16_t(kSerialWatchTimer + port),
                           g_tick_counter + kWatchOnTicks);
        return;
    }
    TRACE2(port, p->line_watch);
    // Bytes kept for a modem service that never opened the port go now:
    // left in the ring, they would hide from the watch what comes next.
    if (p->line_watch == kWatchHeldForModem) SerialPurgeRx(p);
    g_serial.active_ports &= ~(1u << port);
    p->line_watch = kWatchOff;
}

void SerialOnPortEvent(int port) {
    SerialPortState* p = &g_serial.port[port];
    HostComPort& h = g_serial.host[port];
    SerialTraceHostFailures(p);
    if (p->owner != -1) {
        SerialPostNotice(p);
        return;
    }
    TRACE1(port);
    // Cleared before the news is looked at, so that news arriving meanwhile
    // raises a notice of its own.
    h.notice_outstanding = false;
    bool dtr_changed;
    {
        std::lock_guard<std::mutex> lock(h.rx_lock);
        dtr_changed = p->modem_changes & kSerialPeerDtrChanged;
        p->modem_changes &= uint8_t(~kSerialPeerDtrChanged);
    }
    if (dtr_changed) {
        if (SerialGetPeerDtr(p)) SerialStartLineWatch(port);
        else SerialSetDsrLine(p, 0);
        return;
    }
    if (p->line_watch == kWatchOff) {
        SerialPurgeRx(p);
        return;
    }
    if (p->line_watch == kWatchHeldForModem) return;
    if (p->data.exchange(0)) ScanReceived(port);
}
