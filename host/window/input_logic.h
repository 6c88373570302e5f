// The device window's input rules, apart from FLTK: which PC key is which
// device key, when a held button sends its held event, who holds the
// trackwheel, and how drags, wheel turns and rolls become roll steps.
#pragma once
#include <atomic>
#include <cstdint>

#include "host/window/skin_layout.h"
#include "oro_types.h"
#include "os/keypad/key_map.h"

// The key button a PC key stands for (FLTK key symbols), or 0 for a key
// the device has no button for. Both Ctrl keys stand for Alt.
int PcKeyButton(int fl_key);
// The same for the model whose skin is given: only its own keys, and
// Escape, which every model takes from the PC keyboard (the pager has no
// Delete, BLight or left Shift).
int PcKeyButtonOn(const SkinLayout& skin, int fl_key);
// The PC key whose being held keeps a button repeating, or 0 (Alt and the
// Shifts do not repeat).
int ButtonPcKey(int button);
// How long a button waits before its first check: 1500 ms for BLight, the
// keypad repeat delay for other repeating keys, 0 (no timer) for Alt, the
// Shifts and while the delay is 0.
int ButtonTimerDelay(int button, int keypad_delay_ms);

// One expiry of a button's timer. The timer is stopped first; while the PC
// key of the button is still down and the button is still the current one
// it restarts with the repeat interval and sends the held event the first
// time only; once the PC key is up, the button is released (no event).
struct RepeatStep {
    bool post_held;
    int restart_ms;  // 0: the timer stays stopped
    bool release;
};
RepeatStep ButtonTimerStep(bool pc_key_down, bool is_current, bool* held_sent, int repeat_ms);

// The character a PC key typed, looked up in the ALT column of the key map
// (rows ended by a zero row): the upper-case letter of the row that holds
// it, or 0. Letters, blanks and control characters are never looked up.
uint16_t AltTypedKey(int character, const KeyMapRow* map);

// Whether a key event of keycode is posted: in the holster and while the
// device is off only BLight (259) is.
bool KeyPostAllowed(uint16_t keycode, bool in_holster, bool device_off);

// The sources that can hold the trackwheel pressed.
enum TrackwheelSource : uint8_t {
    kWheelRightButton = 1,
    kWheelMiddleButton = 2,
    kWheelLeftArrow = 4,
    kWheelRightArrow = 8,
};
// A source presses: true when the press is to be posted (no source held it).
bool TrackwheelPress(uint8_t* holders, uint8_t source);
// A source lets go: true when the release is to be posted (the source held
// it and no other source still does).
bool TrackwheelRelease(uint8_t* holders, uint8_t source);

// Trackwheel drag: the offset is how far the pointer moved up from where
// the drag started. Returns the roll steps to post (positive up) when
// offset / 7 changed since the last move, and remembers the offset.
int DragSteps(int start_y, int y, int* last_offset);
// Mouse wheel: the delta (120 a notch, positive away from the user) is
// added to the remainder; whole notches come out as roll steps (positive
// up) and the rest stays.
int WheelSteps(int* remainder, int delta);

// Adds roll steps (positive up) to the roll accumulator shared with the
// device thread. True when a roll event is to be posted: only one is
// outstanding at a time, and the device takes the whole count with it.
bool AddRoll(std::atomic<int32_t>& accumulator, std::atomic<bool>& outstanding, int steps);

// The device events the window posts.
DeviceEvent KeyDeviceEvent(int event, uint16_t keycode);
DeviceEvent RollDeviceEvent(int event);
DeviceEvent HolsterDeviceEvent();
