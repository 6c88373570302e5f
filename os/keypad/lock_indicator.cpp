// The lock indicator: a 7 x 8 glyph in the top right corner of the screen
// that shows the alert task's indicator, the ALT lock, an active ALT or an
// active shift. One byte per column, bit 0 the top row.
#include "os/keypad/keypad.h"
#include "os/keypad/keypad_services.h"

namespace {
constexpr uint8_t kAltLockGlyph[kLockIndicatorColumns] = {0xFF, 0x81, 0xF3, 0xE7, 0xCF, 0x81, 0xFF};
constexpr uint8_t kShiftGlyph[kLockIndicatorColumns] = {0xFF, 0xF7, 0xFB, 0x81, 0xFB, 0xF7, 0xFF};
constexpr uint8_t kAltGlyph[kLockIndicatorColumns] = {0xFF, 0x83, 0xED, 0xED, 0xED, 0x83, 0xFF};
constexpr uint8_t kAlertGlyph1[kLockIndicatorColumns] = {0x20, 0x70, 0x38, 0x1D, 0x0F, 0x07, 0x0F};
constexpr uint8_t kAlertGlyph2[kLockIndicatorColumns] = {0x78, 0x70, 0x78, 0x5C, 0x0E, 0x07, 0x02};
constexpr uint8_t kClearColumns[kLockIndicatorColumns] = {};
}  // namespace

const uint8_t* KeyLockIndicatorGlyph() {
    const KeypadState& s = g_keypad;
    const int alert = g_keypad_services.alert_indicator_state();
    if (alert == 2) return kAlertGlyph2;
    if (alert != 0) return kAlertGlyph1;
    if (s.alt_lock) return kAltLockGlyph;
    if (s.alt_held || s.alt_one_shot) return kAltGlyph;
    if (s.shift_held || s.shift_one_shot || s.shift_lock) return kShiftGlyph;
    return nullptr;
}

const uint8_t* KeyLockIndicatorNextWrite() {
    if (const uint8_t* glyph = KeyLockIndicatorGlyph()) {
        g_keypad.indicator_drawn = true;
        return glyph;
    }
    if (!g_keypad.indicator_drawn) return nullptr;
    g_keypad.indicator_drawn = false;
    return kClearColumns;
}
