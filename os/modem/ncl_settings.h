// The NCL session's settings: the first part of its context, read by every
// other part of the session.
#pragma once
#include <cstdint>

struct NclRemoteDisplay;

// Settings word bits.
enum : uint32_t {
    kNclFetchMode = 0x1,         // received SDUs fetched with '2'; also checks frame sums
    kNclFlowShift = 1,           // bits 1-2: 0 none, 1 XON/XOFF, 2 hardware
    kNclFlowMask = 0x6,
    kNclBaudShift = 3,           // bits 3-6: the baud code
    kNclBaudMask = 0x78,
    kNclMode400 = 0x80,          // the radio's mode flag 0x400 as set through the session
    kNclMode800 = 0x100,         // mode flag 0x800
    kNclPowerSaveShift = 9,      // bits 9-12
    kNclPowerSaveMask = 0x1E00,
    kNclZ7Open = 0x10000,
    kNclNotice688 = 0x20000,     // last state of radio notice 0x688
    kNclBatteryLow = 0x40000,    // after system event 0x102, until 0x107
    kNclRingLine = 0x80000,      // the RI line
};

constexpr uint32_t kNclDefaultWord = 0x21A;  // push, XON/XOFF, 9,600 baud, power save 1
constexpr uint8_t kNclDefaultMask = 0x30;
constexpr uint8_t kNclDefaultInterval = 5;
constexpr uint32_t kNclDefaultBaudCode = 3;
constexpr uint32_t kNclBaudCodeLimit = 7;

// Indication mask bits.
enum : uint8_t {
    kNclMaskE = 0x01,  // radio and battery states
    kNclMaskD = 0x02,  // coverage and power save
    kNclMaskC = 0x04,
    kNclMaskB = 0x08,  // SDUs waiting (fetch mode)
    kNclMaskA = 0x10,  // pushed SDUs (push mode)
    kNclMaskG = 0x20,  // session start
    kNclMaskBits = 0x3F,
};

struct NclSettings {
    uint32_t word = kNclDefaultWord;
    NclRemoteDisplay* remote = nullptr;
    uint8_t port = 0;
    uint8_t mask = kNclDefaultMask;
    uint8_t interval = kNclDefaultInterval;
    uint8_t received = 0;  // received SDUs waiting for the computer
    uint8_t pending = 0;   // SDUs sent by the computer without a result yet

    bool FetchMode() const { return word & kNclFetchMode; }
    uint32_t Flow() const { return (word & kNclFlowMask) >> kNclFlowShift; }
    uint32_t BaudCode() const { return (word & kNclBaudMask) >> kNclBaudShift; }
    uint32_t PowerSave() const { return (word & kNclPowerSaveMask) >> kNclPowerSaveShift; }
    void SetField(uint32_t mask_bits, uint32_t shift, uint32_t value) {
        word = (word & ~mask_bits) | ((value << shift) & mask_bits);
    }
};

// The baud rate of a baud code (8-15 count as 9,600).
uint32_t NclBaudRate(uint32_t code);
