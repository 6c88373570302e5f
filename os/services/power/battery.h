// The battery driver: the simulated battery's level (hw/battery.h)
// classified into the classes and readings the power code, the radio's
// battery gate and the status screens use, the battery test mode and the
// battery statistics record. Each model has its own classification: the
// handheld's rechargeable pack (battery_handheld.cpp), the pager's AA cell
// (battery_pager.cpp). Device thread only.
#pragma once
#include <cstdint>

#include "oro_types.h"

// Battery status word bits (OroGetBatteryStatus).
constexpr uint32_t kBatteryStatusCharging = 0x0001;
constexpr uint32_t kBatteryStatusLow = 0x4000;
constexpr uint32_t kBatteryStatusDead = 0x8000;

// Battery condition word: 0 when the battery serves the device and the
// radio; read by the power code and the radio's battery gate.
enum : uint32_t {
    kBatteryTooLowForRadio = 0x01,
    kBatteryTooLowForDevice = 0x02,
    kBatteryHot = 0x04,
    kBatteryCold = 0x08,
    kBatteryOverVoltage = 0x10,
};

constexpr uint32_t kBatteryTestModeTicks = 180000;  // 30 minutes

// What the battery status pages show.
struct BatteryReadings {
    int32_t percent;
    int32_t millivolts;
    uint8_t battery_class;
    int32_t first_threshold;   // mV: below it the radio may not transmit
    int32_t second_threshold;  // mV: below it the device may not run
    bool charging;
    bool test_mode;
    uint32_t condition;
    // Pager only: the second state byte and the flag byte of the cell.
    uint8_t second_state;
    uint8_t flag;
};

// The battery statistics record (42 bytes), kept for the status screens.
constexpr uint32_t kBatteryStatsMagic = 0x93FB573C;
struct __attribute__((packed)) BatteryStats {
    uint32_t magic;
    int16_t highest_temperature;  // -100 after a reset
    int16_t lowest_temperature;   // 100 after a reset
    uint8_t rest[34];
};
static_assert(sizeof(BatteryStats) == 42);

extern "C" {
// Level 4, event 0x5004: classify the level the menu set.
void SimBatteryUpdate();
// Level 4, event 0x2009: the battery's start state.
void SimBatteryReset();
}
// Test mode: a value of 0 or more switches it on, a negative value off; it
// lasts 30 minutes from now either way.
void SimBatteryTestMode(int32_t value);
// The charging indication (status bit 0): hidden while the radio
// transmits, shown again from the charger's state afterwards.
void OsBatteryShowCharging(int on);
void SimBatteryPowerOffHook();
// Builds a fresh statistics record unless it holds its magic (from the kept
// copy when that holds it).
void SimBatteryStatsReset();
// The status screens' "cbat": the record's magic and its kept copy are
// cleared, then SimBatteryStatsReset.
void OsBatteryClearStats();
BatteryStats* OsBatteryStats();
// The battery and hardware items of the device setup request.
uint32_t SimBatterySetupQuery(uint32_t item, const void* record);

int32_t OsBatteryLevel();
uint32_t OsBatteryStatus();
uint32_t OsBatteryCondition();
BatteryReadings OsBatteryReadings();

// The battery as a run starts (before the first 0x2009), with the
// statistics record cleared.
void BatteryReset();
void BatteryStatsReset();

// The battery's temperature as the simulated pack reports it.
constexpr int32_t kBatteryTemperature = 25;
