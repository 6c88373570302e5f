/*
 * Keeps the event ring, the counters and the roaming history in one static record. The writers
 * hold an InterruptMask for their whole update; the readers take none. RfProfileInit has to run
 * first: it fills the ring with spaces, so an early read gives blanks and not a string cut short
 * by zeros.
 */
#include "os/radio/mobitex/rf_profile.h"

#include <cstring>

#include "os/kernel/kernel.h"

namespace {
struct RfProfile {
    char ring[kProfileRingBytes];
    int position;
    int32_t counters[kProfileCounters];
    uint32_t accounting_tick;
    int counted_state;
    bool suspended;
    RfHistoryRecord history[kHistoryRecords];
    int current;
};
RfProfile g_profile;
}  // namespace

void RfProfileInit() {
    InterruptMask mask;
    g_profile.current = kHistoryRecords - 1;
    g_profile.history[g_profile.current].number = 0;
    memset(g_profile.ring, ' ', sizeof g_profile.ring);
    g_profile.position = 0;
    memset(g_profile.counters, 0, sizeof g_profile.counters);
    g_profile.suspended = true;
}

void RfProfileResetTimes() {
    InterruptMask mask;
    memset(g_profile.counters, 0, sizeof g_profile.counters);
    // The radio-state values the counters follow are never set in these
    // builds: the counting starts from state 0 and stays suspended.
    g_profile.accounting_tick = g_tick_counter;
    g_profile.counted_state = 0;
}

// The high byte goes in first and a zero byte is skipped, so a one-character code takes one place
// in the ring.
void RfProfileEvent(uint16_t code) {
    InterruptMask mask;
    for (int shift = 8; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xFF);
        if (!c) continue;
        g_profile.ring[g_profile.position] = c;
        g_profile.position = (g_profile.position + 1) % kProfileRingBytes;
    }
}

void RfProfileLastEvents(char* buffer, int n) {
    if (n < 0) n = 0;
    if (n > kProfileRingBytes) n = kProfileRingBytes;
    // With position 3 and n 5 the copy starts at (3 - 5 + 127) % 127 = 125; adding the ring size
    // keeps the index from going negative.
    for (int i = 0; i < n; ++i)
        buffer[i] = g_profile.ring[(g_profile.position - n + i + kProfileRingBytes) % kProfileRingBytes];
    buffer[n] = '\0';
}

int32_t RfProfileCounter(int index) {
    return index >= 0 && index < kProfileCounters ? g_profile.counters[index] : 0;
}

// The mask wraps an index into 0-15 (-1 gives 15), which needs kHistoryRecords to be a power of
// two.
const RfHistoryRecord& RfProfileHistory(int index) { return g_profile.history[index & (kHistoryRecords - 1)]; }

int RfProfileHistoryCurrent() { return g_profile.current; }
