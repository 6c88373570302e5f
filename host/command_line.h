// The simulator's command-line settings. Written once by SimParseCommandLine
// before the device thread starts, read afterwards.
#pragma once
#include <cstdint>
#include <string>

#include "hw/flash.h"

constexpr int kMaxAppParameters = 16;

struct SimCommandLine {
    // /AP texts: heap copies owned by the settings (c must start zeroed).
    const char* app_parameters[kMaxAppParameters];
    int app_parameter_count;
    int os_sectors;          // /A<n>: 2-64, 0 not given
    bool sound_off;          // /B
    bool load_order_check;   // cleared by /C
    int fs_sectors;          // /D<n>: 2-512, 0 not given
    bool erase_alloc_log;    // /E
    int flash_kb;            // /F<kb>
    bool hidden;             // /HI
    bool flash_timing;       // /L, /L-, /LN
    int heap_check_level;    // /M<n>: 0-4
    bool delete_image;       // /N: start with a fresh image (the file is cleared once its lock is taken)
    int prompt_mode;         // 1 prompt when no module named, bit 1 always, 0 never
    int serial_com[2];       // /S: host COM number of device ports 0 and 1, -1 none
    int serial_s_count;      // how many /S options were given
    uint32_t relocation_mask;  // /T
};

extern SimCommandLine g_cmdline;

// Relocation-test mask bits (/T letters): the flash's relocation reasons.
enum : uint32_t {
    kRelocW = kRelocReasonDatabase,
    kRelocY = kRelocReasonPump,
    kRelocM = kRelocReasonHeap,
    kRelocG = kRelocOften,
    kRelocA = kRelocReasonSetup,
};

void SimCommandLineDefaults(SimCommandLine* c);
