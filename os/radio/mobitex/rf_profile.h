// The RF usage profile: a ring of the radio's two-character event codes
// (the "Profile String"), the time counters of "RF Usage Profile" and the
// roaming history, written by the radio task and read by the status
// screens. Every write masks the emulated interrupts.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kProfileRingBytes = 127;
constexpr int kProfileCounters = 31;
constexpr int kHistoryRecords = 16;

// An event code from its one or two characters, the first in the high byte.
constexpr uint16_t RfCode(const char* s) { return s[1] ? uint16_t(uint8_t(s[0]) << 8 | uint8_t(s[1])) : uint8_t(s[0]); }

struct RfHistoryRecord {
    uint16_t number;  // 0: empty
    uint32_t tick;    // start tick of the current record, duration of the others
    uint8_t base, area;
    uint8_t values[6];
};

void RfProfileInit();
void RfProfileResetTimes();
void RfProfileEvent(uint16_t code);
// The last n characters (n <= 127), oldest first, and a zero after them.
void RfProfileLastEvents(char* buffer, int n);
int32_t RfProfileCounter(int index);
// The history records, newest first; the index of the current one.
const RfHistoryRecord& RfProfileHistory(int index);
int RfProfileHistoryCurrent();
