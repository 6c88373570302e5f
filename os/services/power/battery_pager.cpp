// The pager's AA cell: its classification of the level the menu set, its
// test mode and defaults, its battery events at level 5, its power-on check
// and its status page; and the stubs of what the pager lacks (a charger,
// the battery status word, the storage power-off).
#include "hw/battery.h"
#include "oro_power.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/time_base.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "os/services/power/trace_ids.h"
#include "os/services/status_screens/status_screens.h"
#include "port/device_thread.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_BATTERY_PAGER;
constexpr int kSystemLevel = 5;
constexpr int kAlertLevel = 4;
constexpr uint16_t kBatteryCheckEvent = 0x5004;

// Events the cell posts to level 5.
enum : uint16_t {
    kEvClassChanged = 0x2020,
    kEvReplaceBattery = 0x2004,
    kEvDrained = 0x2005,
    kEvBackToNormal = 0x2006,
    kEvInsertedWrongly = 0x2007,
};

enum CellClass : uint8_t { kCellNormal = 0, kCellLow = 2, kCellDrained = 3 };

struct CellRow {
    CellClass cell_class;
    int32_t first_threshold, second_threshold;
};
constexpr CellRow kNormalRow = {kCellNormal, 4000, 3500};
constexpr CellRow kLowRow = {kCellLow, 3500, 3000};
constexpr CellRow kDrainedRow = {kCellDrained, 4000, 3000};
constexpr int32_t kCellMillivoltsFull = 1500;
constexpr int32_t kCellMillivoltsLow = 800;
constexpr int32_t kCellMillivoltsDrained = 1000;

struct CellState {
    int32_t percent = 100;
    uint8_t cell_class = kCellNormal;
    int32_t first_threshold = 4000, second_threshold = 3500;
    int32_t millivolts = kCellMillivoltsFull;
    int32_t low_notified = 0;
    uint8_t test_mode = 0;
    uint32_t test_mode_end = 0;
    uint8_t second_state = 0;
    uint8_t flag = 0;
};
CellState g_cell;

const char* kReplaceText = "Please replace\nbattery now";
const char* kInsertedWronglyText = "\033Battery inserted\nincorrectly!";
const char* kDrainedText = "Battery drained\nShutting down device";
const char* kTooLowText = "\033Battery too low for\ndevice usage";

void Post(uint16_t code) { OsPostKernelEvent(kSystemLevel, code); }

void Broadcast(uint32_t event) {
    AppMessage m{DEVICE_SYSTEM, event, 0, {0, 0, 0, 0}};
    OsBroadcastMessage(&m);
}

bool TestModeOn() { return g_cell.test_mode != 0; }
}  // namespace

// The defaults, at start and on the battery reset event 0x2009.
void SimBatteryReset() {
    g_cell.cell_class = kCellNormal;
    g_cell.second_state = 0;
    g_cell.first_threshold = kNormalRow.first_threshold;
    g_cell.second_threshold = kNormalRow.second_threshold;
    g_cell.millivolts = kCellMillivoltsFull;
    g_cell.percent = 100;
    g_cell.test_mode = 0;
    g_cell.flag = 0;
}

void SimBatteryUpdate() {
    const uint8_t old_class = g_cell.cell_class;
    const int level = HwBatteryLevel();
    const CellRow& row = level > 0 ? kNormalRow : level == 0 ? kLowRow : kDrainedRow;
    g_cell.percent = level > 0 ? level : 0;
    g_cell.millivolts = level > 0 ? 1000 + 5 * level : level == 0 ? kCellMillivoltsLow : kCellMillivoltsDrained;
    g_cell.first_threshold = row.first_threshold;
    g_cell.second_threshold = row.second_threshold;
    if (level > 0) g_cell.low_notified = 0;
    uint8_t new_class = row.cell_class;
    if (new_class != old_class) Post(kEvClassChanged);
    if (TestModeOn() && int32_t(g_tick_counter - g_cell.test_mode_end) > 0) {
        g_cell.test_mode = 0;
        TRACE0();
    }
    if (TestModeOn()) new_class = kCellNormal;
    g_cell.cell_class = new_class;
    if (OsDeviceIsOff()) {
        if (new_class != old_class && new_class == kCellNormal) Post(kEvBackToNormal);
        return;
    }
    if (new_class == kCellDrained) {
        Post(kEvDrained);
    } else if (new_class == kCellLow && !g_cell.low_notified) {
        Post(kEvReplaceBattery);
        g_cell.low_notified = 1;
    }
}

void SimBatteryTestMode(int32_t value) {
    g_cell.test_mode = value >= 0 ? 1 : 0;
    g_cell.test_mode_end = g_tick_counter + kBatteryTestModeTicks;
    TRACE1(uint32_t(value));
    if (OsDeviceIsOff() && g_cell.cell_class != kCellNormal) Post(kEvBackToNormal);
}

// The pager has no charger.
void OsBatteryShowCharging(int on) { TRACE1(on); }
void SimBatteryPowerOffHook() { TRACE0(); }

int32_t OsBatteryLevel() { return g_cell.percent; }
// The pager's battery status word is always 0.
uint32_t OsBatteryStatus() { return 0; }

// A low cell still serves the radio (the replace-battery notice says it is
// low); a drained one serves nothing.
uint32_t OsBatteryCondition() {
    return g_cell.cell_class == kCellDrained ? kBatteryTooLowForRadio | kBatteryTooLowForDevice : 0;
}

BatteryReadings OsBatteryReadings() {
    BatteryReadings r{};
    r.percent = g_cell.percent;
    r.millivolts = g_cell.millivolts;
    r.battery_class = g_cell.cell_class;
    r.first_threshold = g_cell.first_threshold;
    r.second_threshold = g_cell.second_threshold;
    r.test_mode = TestModeOn();
    r.condition = OsBatteryCondition();
    r.second_state = g_cell.second_state;
    r.flag = g_cell.flag;
    return r;
}

void BatteryReset() {
    g_cell = CellState{};
    BatteryStatsReset();
}

int OsRequestPowerOn() {
    if (g_cell.cell_class != kCellNormal) OsPostKernelEvent(kAlertLevel, kBatteryCheckEvent);
    g_hooks.NetUpdateBatteryGate();
    if (g_cell.cell_class == kCellNormal) {
        OsPowerOn();
        return 1;
    }
    OsShowStatusBox(kTooLowText, 0);
    TRACE1(g_cell.cell_class);
    return 0;
}

void OsHandleBatteryEvent(const KernelMessage* m) {
    g_device.busy_ms = 0;
    const bool on = !OsDeviceIsOff();
    switch (m->code) {
        case kEvReplaceBattery:
            if (!on) break;
            OsShowStatusBox(kReplaceText, 1);
            Broadcast(SYS_EV_BATTERY_LOW);
            break;
        case kEvDrained:
            OsSetPendingPowerOffText(kDrainedText);
            OsPostPowerOffRequest(0);
            break;
        case kEvBackToNormal:
        case 0x2021:
            OsCancelStatusBox();
            break;
        case 14:
            OsHideStatusBox();
            break;
        case kEvInsertedWrongly:
            if (!on) {
                OsShowStatusBox(kInsertedWronglyText, 1);
            } else {
                OsSetPendingPowerOffText(kInsertedWronglyText);
                OsPostPowerOffRequest(0);
            }
            break;
        case kEvClassChanged:
            if (!on) break;
            TRACE0();
            Broadcast(SYS_EV_CHARGING_CHANGED);
            break;
        case 0x2001:
        case 0x2002:
            break;
        default:
            TRACE1(m->code);
            break;
    }
}

void OsStatusBatterySummary(int row) {
    // A negative voltage or level reads 0 on the pager.
    const BatteryReadings r = OsBatteryReadings();
    const StatusVolts v = OsStatusVolts(r.millivolts < 0 ? 0 : r.millivolts);
    OsStatusPrintf(row, "Battery: %d%% %d.%02d V%s", int(r.percent < 0 ? 0 : r.percent), int(v.whole),
                   int(v.hundredths), r.test_mode ? " (Test)" : "");
}

// The cell's page: the cell voltage and level, the transmit counters the
// pager keeps none of, the second state byte and the flag byte, the charger
// state (the pager has no charger hardware unless the flag byte says it was
// tried), test mode and the temperature.
void OsStatusBatteryPage() {
    static const char kChargeStates[] = "OffLowHi ";
    const BatteryReadings r = OsBatteryReadings();
    const StatusVolts v = OsStatusVolts(r.millivolts);
    OsStatusLine(kStatusRows[0], "Battery Status");
    OsStatusPrintf(kStatusRows[1], "AA %s%d.%02d %d%% Txr %d", v.sign, int(v.whole), int(v.hundredths), int(r.percent),
                   0);
    OsStatusPrintf(kStatusRows[2], "Li %d Tx %d Adj %d", int(r.second_state), int(r.flag), 0);
    const int state = r.second_state < 3 ? r.second_state : 0;
    char charge[4] = {kChargeStates[3 * state], kChargeStates[3 * state + 1], kChargeStates[3 * state + 2], 0};
    OsStatusPrintf(kStatusRows[3], "Chg %s%s", r.flag ? "Off-Hw" : charge, r.test_mode ? " (Test)" : "");
    OsStatusPrintf(kStatusRows[4], "Temp %dC%s", int(kBatteryTemperature), r.flag ? " HWoff-tried" : "");
    if (r.condition & kBatteryCold) OsStatusLine(kStatusRows[5], "LI too Cold");
}
