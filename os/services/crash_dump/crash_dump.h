// The crash dump: the device's last moments written into the fixed flash
// sector's 8 KB unit at 0xA000 (layout in oro_codes.h), so that they can be
// read out of the flash image after the reset: version and build, the time,
// the latest trace records, then the kernel and task dumps as records. The
// unit's first 128 bytes (the configuration block with the device
// password) are carried over.
#pragma once
#include <cstdint>

extern "C" void OsWriteCrashDump();

// How often the kept bytes are programmed back before the dump gives up
// on them (and says so).
constexpr int kCrashDumpKeepAttempts = 3;
