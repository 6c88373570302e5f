// What both models' battery drivers share: the statistics record, the
// battery items of the device setup request and the hardware hooks.
#include <cstring>

#include "oro_codes.h"
#include "os/services/power/battery.h"
#include "os/services/power/hw_hooks.h"
#include "os/services/power/trace_ids.h"
#include "port/trace.h"

namespace {
// Keeps the statistics record valid by its magic number, with a second copy to restore it from,
// and answers setup queries with fixed figures. The hardware hooks do nothing or only trace.
static constexpr uint32_t kTraceModule = TRACE_MODULE_BATTERY_COMMON;
constexpr int16_t kHighestAfterReset = -100;
constexpr int16_t kLowestAfterReset = 100;

struct StatsState {
    BatteryStats record;
    BatteryStats copy;
    BatteryStats* kept;  // the kept copy of the record, nullptr when there is none
};
StatsState g_stats;
}  // namespace

BatteryStats* OsBatteryStats() { return &g_stats.record; }

// An intact record is left alone. The copy is written only here, so a restore brings back the
// values of a fresh record, not later readings.
void SimBatteryStatsReset() {
    if (g_stats.record.magic == kBatteryStatsMagic) return;
    if (g_stats.kept && g_stats.kept->magic == kBatteryStatsMagic) {
        g_stats.record = *g_stats.kept;
        return;
    }
    memset(&g_stats.record, 0, sizeof g_stats.record);
    g_stats.record.magic = kBatteryStatsMagic;
    g_stats.record.highest_temperature = kHighestAfterReset;
    g_stats.record.lowest_temperature = kLowestAfterReset;
    g_stats.copy = g_stats.record;
    g_stats.kept = &g_stats.copy;
}

// Both steps are needed: with only the magic cleared, the reset would restore the kept copy
// instead of building a new record.
void OsBatteryClearStats() {
    g_stats.record.magic = 0;
    g_stats.kept = nullptr;
    SimBatteryStatsReset();
}

uint32_t SimBatterySetupQuery(uint32_t item, const void*) {
    switch (item) {
        case ORO_SETUP_BATTERY_CHARGE_MA:
            return 500;
        case ORO_SETUP_BATTERY_LOAD_MA:
            return 500;
        case ORO_SETUP_BATTERY_MV:
            return 4100;
        case ORO_SETUP_BATTERY_PRESENT:
            return 1;
        default:
            return 0;
    }
}

void SimHwHookBeforeHalt() {}
void SimHwHookDebugPoll() {}
void SimHwHookDebugDone() {}
void SimHwHookFatal(int32_t value) { TRACE1(value); }
void SimHwHookHalt() { TRACE0(); }

// Leaves the magic 0 and no kept copy, so the temperatures read 0 until SimBatteryStatsReset fills
// in -100 and 100.
void BatteryStatsReset() { g_stats = StatsState{}; }
