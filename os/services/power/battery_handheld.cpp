// The battery driver of the handheld's rechargeable pack: the level the
// menu set, classified as normal, low or dead with the voltage thresholds
// the power code and the radio's battery gate read.
#include "hw/battery.h"
#include "oro_power.h"
#include "os/kernel/kernel.h"
#include "os/services/alerts/alerts.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "os/services/power/trace_ids.h"
#include "os/services/status_screens/status_screens.h"
#include "port/trace.h"

namespace {
// Turns the level read from the hardware into one of three fixed rows of voltage, thresholds and
// status bits. SimBatteryUpdate stores the row and posts events to level 5 when the class or the
// device's state calls for it. The status word, the condition word, the readings and the status
// page are all derived from that stored row, so they change class only when an update or a reset
// runs.
static constexpr uint32_t kTraceModule = TRACE_MODULE_BATTERY;
constexpr int kPowerLevel = 5;
constexpr uint16_t kEventClassChanged = 0x2020;
constexpr uint16_t kEventBackToNormal = 0x2002;
constexpr uint16_t kEventBatteryLow = 0x2010;
constexpr uint16_t kEventBatteryDead = 0x2011;
constexpr int kLowestNormalLevel = 4;
constexpr int32_t kNotifyAgainAbovePercent = 10;

enum BatteryClass : uint8_t { kClassNormal = 0, kClassLow = 1, kClassDead = 8 };

// The pack's voltage in each class: above both thresholds when normal,
// between them when low, below both when dead.
struct ClassRow {
    BatteryClass battery_class;
    int32_t first_threshold, second_threshold;
    int32_t millivolts;
    uint32_t status;
};
constexpr ClassRow kNormal = {kClassNormal, 4000, 3500, 4100, 0};
constexpr ClassRow kLow = {kClassLow, 3500, 3000, 3300, kBatteryStatusLow};
// Dead carries the low bit as well, so code that tests only kBatteryStatusLow also catches a dead
// pack.
constexpr ClassRow kDead = {kClassDead, 4000, 3000, 0, kBatteryStatusLow | kBatteryStatusDead};

struct HandheldBattery {
    int32_t percent = 100;
    ClassRow row = kNormal;
    // Set once the low event is posted, so that repeated updates in the low class don't post it
    // again.
    bool low_notified = false;
    bool test_mode = false;
    uint32_t test_mode_end = 0;
    bool charging_shown = true;  // hidden while the radio transmits
};
HandheldBattery g_battery;

// Levels from 4 up are normal, 0 to 3 low, and a negative level means dead.
const ClassRow& Classify(int level) {
    if (level >= kLowestNormalLevel) return kNormal;
    if (level >= 0) return kLow;
    return kDead;
}

void Post(uint16_t code) { OsPostKernelEvent(kPowerLevel, code); }
}  // namespace

// Posts the class change whether the device is on or off; the other events depend on that state.
// The old class is read first because the stored row is replaced further down.
void SimBatteryUpdate() {
    const int level = HwBatteryLevel();
    const BatteryClass old_class = g_battery.row.battery_class;
    const ClassRow& row = Classify(level);
    // A dead pack has a negative level, which is reported as 0 percent.
    g_battery.percent = row.battery_class == kClassDead ? 0 : level;
    const bool changed = row.battery_class != old_class;
    if (changed) Post(kEventClassChanged);
    // The signed difference keeps the test right when the tick counter wraps: an end of 0x10 seen
    // at tick 0xFFFFFFF0 gives -32, not yet over. Expiry is noticed only when an update runs.
    if (g_battery.test_mode && int32_t(g_tick_counter - g_battery.test_mode_end) > 0) {
        g_battery.test_mode = false;
        TRACE0();
    }
    g_battery.row = row;
    // The row is already stored here, so a device that is off still has current readings. It is
    // told only of a return to normal, and low_notified stays as it was.
    if (OsDeviceIsOff()) {
        if (changed && row.battery_class == kClassNormal) Post(kEventBackToNormal);
        return;
    }
    // Unlike the low event, this one has no latch: each update that finds the pack dead while the
    // device is on posts it again.
    if (row.battery_class == kClassDead) {
        Post(kEventBatteryDead);
    } else if (row.battery_class == kClassLow) {
        if (!g_battery.low_notified) Post(kEventBatteryLow);
        g_battery.low_notified = true;
    } else if (g_battery.percent > kNotifyAgainAbovePercent) {
        // Levels 4 to 10 are normal but keep the latch, so a level moving around the limit doesn't
        // repeat the notice. Going 3, 8, 3 posts one low event; going 3, 11, 3 posts two.
        g_battery.low_notified = false;
    }
}

// Leaves low_notified and the statistics alone, unlike BatteryReset. The old test_mode_end can
// stay, as it is read only while test mode is on.
void SimBatteryReset() {
    g_battery.percent = 100;
    g_battery.row = kNormal;
    g_battery.test_mode = false;
    g_battery.charging_shown = true;
}

void SimBatteryTestMode(int32_t value) {
    g_battery.test_mode = value >= 0;
    g_battery.test_mode_end = g_tick_counter + kBatteryTestModeTicks;
    TRACE1(uint32_t(value));
}

// Posts the class-changed event only if the visible indication changes; with no charger connected,
// switching it posts nothing.
void OsBatteryShowCharging(int on) {
    // Must be worked out before charging_shown is overwritten, or there would be nothing to
    // compare with.
    const bool was = HwBatteryCharger() && g_battery.charging_shown;
    g_battery.charging_shown = on != 0;
    if ((HwBatteryCharger() && g_battery.charging_shown) != was) Post(kEventClassChanged);
}

void SimBatteryPowerOffHook() { TRACE0(); }

int32_t OsBatteryLevel() { return g_battery.percent; }

// The charging bit comes from the charger as the window set it; the class
// bits from the last classification. Nothing here is read-modify-written
// across threads.
uint32_t OsBatteryStatus() {
    // A low pack on the charger gives 0x4001, or 0x4000 while the indication is hidden.
    return g_battery.row.status | (HwBatteryCharger() && g_battery.charging_shown ? kBatteryStatusCharging : 0);
}

// Compares the row's voltage with its own thresholds. Low has 3300 mV, under 3500 but not under
// 3000, so only the radio bit is set; dead has 0 mV and sets both. The hot, cold and over-voltage
// bits are never set here.
uint32_t OsBatteryCondition() {
    uint32_t c = 0;
    if (g_battery.row.millivolts < g_battery.row.first_threshold) c |= kBatteryTooLowForRadio;
    if (g_battery.row.millivolts < g_battery.row.second_threshold) c |= kBatteryTooLowForDevice;
    return c;
}

BatteryReadings OsBatteryReadings() {
    // Zeroing first leaves the pager-only fields second_state and flag at 0.
    BatteryReadings r{};
    r.percent = g_battery.percent;
    r.millivolts = g_battery.row.millivolts;
    r.battery_class = g_battery.row.battery_class;
    r.first_threshold = g_battery.row.first_threshold;
    r.second_threshold = g_battery.row.second_threshold;
    // Taken from the status word, so it reads false while the indication is hidden, even with the
    // charger connected.
    r.charging = (OsBatteryStatus() & kBatteryStatusCharging) != 0;
    r.test_mode = g_battery.test_mode;
    r.condition = OsBatteryCondition();
    return r;
}

void BatteryReset() {
    g_battery = HandheldBattery{};
    BatteryStatsReset();
}

void OsStatusBatterySummary(int row) {
    const BatteryReadings r = OsBatteryReadings();
    const StatusVolts v = OsStatusVolts(r.millivolts);
    OsStatusPrintf(row, "Battery: %d%% %s%d.%02d V%s%s", int(r.percent), v.sign, int(v.whole), int(v.hundredths),
                   AlertStateNow().cut_off_tick ? " RstTx" : "", r.test_mode ? " (Test)" : "");
}

// The pack's page. The simulated pack keeps no history: its counters and
// the temperatures above 50 C read 0.
void OsStatusBatteryPage() {
    const BatteryReadings r = OsBatteryReadings();
    const BatteryStats& stats = *OsBatteryStats();
    const StatusVolts v = OsStatusVolts(r.millivolts);
    const uint32_t status = OsBatteryStatus();
    // Follows the shown indication, so the page gives 0 mA while charging is hidden.
    const int charge_ma = r.charging ? 500 : 0;
    OsStatusLine(kStatusRows[0], "Battery Status");
    OsStatusPrintf(10, "Li-Ion: %s%d.%02d %3d%%%s%s", v.sign, int(v.whole), int(v.hundredths), int(r.percent),
                   r.percent >= 100 ? " Full" : "", r.test_mode ? " (Test)" : "");
    OsStatusPrintf(19, "Raw %s%d.%02d Filt %s%d.%02d Offset %dmV", v.sign, int(v.whole), int(v.hundredths), v.sign,
                   int(v.whole), int(v.hundredths), 0);
    OsStatusPrintf(28, "Tx %s%d.%02dV %ddBm Txr %d", v.sign, int(v.whole), int(v.hundredths), 0, 0);
    // Low comes from the status word and so reads 1 for a dead pack too.
    OsStatusPrintf(37, "Lithium Too: Low %d Hot %d Cold %d", (status & kBatteryStatusLow) ? 1 : 0,
                   (r.condition & kBatteryHot) ? 1 : 0, (r.condition & kBatteryCold) ? 1 : 0);
    OsStatusPrintf(46, "Per: Id %d%d%d Sc %d OverVolt: %d", 0, 0, 0, 0, (r.condition & kBatteryOverVoltage) ? 1 : 0);
    OsStatusPrintf(55, "Charging: %d Mode: C%c Fb: %d", r.charging ? 1 : 0, r.charging ? 'F' : '-', 0);
    OsStatusPrintf(64, "Chg Current: Raw %dmA Net %dmA", charge_ma, charge_ma);
    // Right after a fresh statistics record is built, this shows Max -100 and Min 100, the
    // starting values that a first real reading would replace.
    OsStatusPrintf(73, "Temp Cur %dC Max %dC Min %dC", int(kBatteryTemperature), int(stats.highest_temperature),
                   int(stats.lowest_temperature));
    OsStatusPrintf(82, "Abv 50C %ds 60C %ds", 0, 0);
    OsStatusPrintf(91, "     70C %ds 85C %ds", 0, 0);
    OsStatusPrintf(100, "Li Max %dmV %dmV", int(r.millivolts), int(r.first_threshold));
    OsStatusPrintf(109, "        %dmV %dmV", int(r.second_threshold), 0);
    OsStatusPrintf(118, "Times Chgd %d Dischgd %d", 0, 0);
    OsStatusPrintf(127, "       Fsld %d/%d Malfn %d", 0, 0, 0);
}
