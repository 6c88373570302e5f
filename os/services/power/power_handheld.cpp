// The handheld's side of the power code: the power key toggles the
// backlight, the LED, the storage-mode request, the power-on check and the
// battery events of the rechargeable pack.
#include "oro_power.h"
#include "oro_sys.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/time_base.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "os/services/power/power_model.h"
#include "os/services/power/trace_ids.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
// Decides whether the battery allows power-on and turns battery events into status boxes,
// broadcasts and power requests. Events arrive in OsHandleBatteryEvent; a drained battery leads to
// a request posted to task 0, while heat or over-voltage wakes the device through
// OsRequestPowerOn. The shared power code calls the two model steps here at the end of a power-off
// and during power-on.
static constexpr uint32_t kTraceModule = TRACE_MODULE_BATTERY_EVENTS;
constexpr int kAlertLevel = 4;
constexpr uint16_t kBatteryCheckEvent = 0x5004;
constexpr int kTheLed = 1;
constexpr uint32_t kDeviceOffNotice = 80;

void Broadcast(uint32_t event) {
    AppMessage m{DEVICE_SYSTEM, event, 0, {0, 0, 0, 0}};
    OsBroadcastMessage(&m);
}

const char* Text(const char* builtin, int id) { return OsGetSystemText(builtin, id); }
const char* HotText() { return Text("Battery too hot", 69); }
}  // namespace

// The first lighting of 2000 ticks equals the 20 s idle limit, at 100 ticks a second.
const PowerModel kPowerModel = {2000, true, 20, true, true};

void PowerModelDeviceOffStep() {
    OroSetLed(kTheLed, 0);
    g_hooks.RadioNotifyDeviceOff(kDeviceOffNotice);
}

void PowerModelPowerOnStep() {
    OroConfigureLEDs(250, 3000, 3);
    OroSetLed(kTheLed, 0);
}

int OsRequestPowerOn() {
    OsPostKernelEvent(kAlertLevel, kBatteryCheckEvent);
    g_hooks.NetUpdateBatteryGate();
    // On refusal the device stays off, and the box powers the LCD until its timer hides it.
    if (OsBatteryCondition() & kBatteryTooLowForDevice) {
        TRACE0();
        OsShowStatusBox(Text("\033Battery too low for\ndevice usage", 3), 0);
        return 0;
    }
    // Does nothing if the device is already on, so the caller gets 1 in that case too.
    OsPowerOn();
    return 1;
}

void OsHandleBatteryEvent(const KernelMessage* m) {
    g_device.busy_ms = 0;
    // Read once at the start: some events are dropped while the device is off, others switch it on
    // first.
    const bool on = !OsDeviceIsOff();
    switch (m->code) {
        case 0x2001:
        case 0x2002:
            break;
        case 0x2010:
            if (!on) break;
            if (OsBatteryCondition() & kBatteryHot) OsShowStatusBox(HotText(), 1);
            else if (OsBatteryCondition() & kBatteryCold)
                OsShowStatusBox(Text("Battery too cold\nfor radio usage", 70), 1);
            else OsShowStatusBox(Text("Battery too low for\nradio usage", 68), 1);
            Broadcast(SYS_EV_BATTERY_LOW);
            break;
        case 0x2011:
            // The text must be set before the request is posted, because StartPowerOff picks it
            // up.
            OsSetPendingPowerOffText(Text("Battery drained\nShutting down device", 2));
            OsPostPowerOffRequest(0);
            break;
        case 0x2013:
            if (!on) OsRequestPowerOn();
            // Shown even if power-on was refused, replacing the box of that refusal.
            OsShowStatusBox(HotText(), 1);
            break;
        case 0x2014:
            if (!on) OsRequestPowerOn();
            OsShowStatusBox(Text("Battery over voltage\nPossible charger malfunction", 71), 1);
            break;
        case 0x2020:
            if (!on) break;
            TRACE0();
            Broadcast(SYS_EV_CHARGING_CHANGED);
            break;
        case 0x2021:
            OsCancelStatusBox();
            break;
        case 0x2100:
            if (!on) break;
            TRACE0();
            Broadcast(SYS_EV_POWER_SOURCE);
            break;
        // The status box timer armed in power.cpp arrives here under its own number.
        case 14:
            OsHideStatusBox();
            break;
        default:
            TRACE1(m->code);
            break;
    }
}
