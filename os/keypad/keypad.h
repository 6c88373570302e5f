// The key processing of the device OS: the raw key and trackwheel events of
// the device window become keypad application messages (device 2). The
// kernel reaches it through its subsystem hooks (os/kernel/hooks.h):
// KeyHandleRawEvent, KeyResetModifiers, KeyOnMessageTaken, KeyReleaseTask.
// Everything here runs on the device thread, in level 5, except
// KeyDrawLockIndicator, which level 4 also calls.
#pragma once
#include <cstdint>

#include "oro_keypad.h"
#include "oro_types.h"

constexpr int kKeyRegistrations = 10;
constexpr int32_t kNoKeyTask = -1;

enum class ShiftKind : uint8_t { kNone, kLeft, kRight };

// The device-wide modifier and key state.
struct KeypadState {
    bool shift_held = false;
    bool shift_one_shot = false;
    bool alt_held = false;
    bool alt_one_shot = false;
    bool shift_lock = false;
    bool alt_lock = false;
    ShiftKind shift_kind = ShiftKind::kNone;
    uint32_t history = 0;                 // the codes of the last two key events, the newest low
    uint32_t last_key_event = KEY_EV_UP;  // of the last letter key
    bool power_key_down = false;
    int pager_alt_presses = 0;            // ALT downs in a row (the pager's power key)
    bool lcd_forced_off = false;          // LcdOnOff(0)
    uint32_t last_key_tick = 0;
    uint32_t next_radio_tick = 0;
    int32_t listener = kNoKeyTask;        // receives a copy of every key down and up
    int32_t send_key_up = 0;
    bool indicator_drawn = false;
    bool key_held_outstanding = false;    // a key-held message is posted and not yet taken
};

struct KeyRegistration {
    uint32_t value;  // key | modifiers << 16 (bit 0 ALT, bit 1 shift)
    int32_t owner;
};

extern KeypadState g_keypad;
extern KeyRegistration g_key_registrations[kKeyRegistrations];
extern int g_key_registration_count;

// Back to the start state: modifiers cleared, no registrations, no listener.
void KeypadInit();

// The modifier word of the current state (KEY_MOD_* bits; never
// KEY_MOD_KEY_HELD, which only roll messages carry).
uint32_t KeyModifierWord();

// Services of the exported entries.
int KeyRegister(uint32_t value);            // KeypadRegister, for the current task
void KeySetSendKeyUp(int flag);             // KeypadSetSendKeyUp
uint32_t KeyIdleSeconds();                  // OroGetIdleTime
void KeyLcdOnOff(int on);                   // LcdOnOff
void KeySetLcdForcedOff(bool off);

// The task whose registration matches key | (modifiers & 3) << 16, or -1.
int32_t KeyRegisteredOwner(uint32_t key, uint32_t modifiers);
// Frees the registrations of a task.
void KeyReleaseRegistrations(int task);

// For the device setup requests: the calling task becomes the key listener;
// the idle time starts again from now.
void KeySetListener(int task);
void KeyRestartIdleTime();
// Whether the user switched the LCD off (LcdOnOff(0)).
bool KeyLcdForcedOff();

// The signed roll count the window accumulated since the previous take;
// clears the roll-outstanding flag.
int32_t KeyTakeWheelDelta();

// The lock indicator: the 7-column glyph that applies now (nullptr when
// none), and what the next drawing writes (the glyph, seven clear columns
// where a glyph was drawn before, or nullptr for nothing), noting it.
constexpr int kLockIndicatorColumns = 7;
const uint8_t* KeyLockIndicatorGlyph();
const uint8_t* KeyLockIndicatorNextWrite();
// Draws it into the top 8 rows of the last 7 screen columns.
extern "C" {
void KeyDrawLockIndicator();
// The subsystem hooks of the key processing (keypad_hooks.cpp).
void KeyHandleRawEvent(const KernelMessage* message);
void KeyResetModifiers();
int KeyOnMessageTaken(int task, AppMessage* message);
void KeyReleaseTask(int task);
}
