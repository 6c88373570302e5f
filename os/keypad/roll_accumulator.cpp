// The trackwheel roll steps shared with the window thread.
//
// The window adds the steps of a roll to the accumulator and then sets the
// outstanding flag, posting a roll event only when the flag was clear. The
// take below clears the flag before it empties the accumulator, so steps
// added during a take either go with this take or find the flag clear and
// post an event of their own: no step is left behind without an event (at
// worst a later roll message carries a count of 0).
#include "os/keypad/keypad.h"
#include "os/keypad/roll_accumulator.h"

std::atomic<int32_t> g_roll_accumulator{0};
std::atomic<bool> g_roll_outstanding{false};

int32_t KeyTakeWheelDelta() {
    g_roll_outstanding.store(false);
    return g_roll_accumulator.exchange(0);
}
