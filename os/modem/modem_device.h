// The device services the Z7 device control commands reach: the device
// setup requests (OroPagerSetup with the selectors of oro_codes.h), the
// backlight, and the calls only the handheld has.
#pragma once
#include <cstdint>

#include "oro_types.h"

enum class ModemSetup {
    kKeyListener,     // the calling task gets a copy of every key event
    kBatteryCharge,   // the battery's answers: charge current in mA
    kBatteryLoad,     // load current in mA
    kBatteryVoltage,  // pack voltage in mV
    kBatteryPresent,  // 1 when a battery is fitted
    kAppRecord,       // fills the next loaded-application record (48 bytes)
    kConfigFlags,     // the configuration flag word, stored when it changed
    kUnhandledCode,   // a code the device does not handle (answered 0)
};

// The loaded-application record of kAppRecord: the request fills a whole
// LoadedAppInfoRecord; its first 48 bytes (two words and 40 bytes) are
// what the computer gets.
constexpr uint32_t kModemAppRecordQueryBytes = sizeof(LoadedAppInfoRecord);
constexpr uint32_t kModemAppRecordBytes = 48;
constexpr uint32_t kModemAppRecordFlagAt = 8;  // a record whose word here is 0 ends the list

intptr_t ModemDeviceSetup(ModemSetup request, intptr_t argument);
void ModemSetBacklight(int on);
// The handheld's LED and storage mode; nothing in the pager build.
void ModemSetLed(int led, int state);
void ModemRequestStorageMode();
