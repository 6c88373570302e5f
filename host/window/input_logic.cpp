/*
 * Turns PC keys, pointer moves and wheel turns into device buttons, roll steps and ready-made
 * device events. The functions keep no state of their own: held flags, holder bits, drag offsets
 * and remainders belong to the caller, who passes the same variable each time. Of these only
 * AddRoll works on atomics, because its count is shared between threads.
 */
#include "host/window/input_logic.h"

#include <FL/Enumerations.H>

#include "host/window/skin_layout.h"

int PcKeyButton(int fl_key) {
    if (fl_key >= 'a' && fl_key <= 'z') return fl_key - 'a' + 'A';
    switch (fl_key) {
        case FL_BackSpace: return kControlBackspace;
        case FL_Enter:
        case FL_KP_Enter: return kControlEnter;
        case FL_Shift_L: return kControlLeftShift;
        case FL_Shift_R: return kControlRightShift;
        case FL_Control_L:
        case FL_Control_R: return kControlAlt;
        case FL_Escape: return kControlEscape;
        case ' ': return kControlSpace;
        case FL_Page_Down: return kControlBacklight;
        case FL_Delete: return kControlDelete;
        default: return 0;
    }
}

int PcKeyButtonOn(const SkinLayout& skin, int fl_key) {
    const int button = PcKeyButton(fl_key);
    // Escape passes without a skin lookup; 0 goes straight back, so the skin is not searched for
    // it.
    if (button == 0 || button == kControlEscape || SkinFind(skin, button)) return button;
    return 0;
}

int ButtonPcKey(int button) {
    if (button >= 'A' && button <= 'Z') return button - 'A' + 'a';
    switch (button) {
        case kControlBackspace: return FL_BackSpace;
        case kControlEnter: return FL_Enter;
        case kControlEscape: return FL_Escape;
        case kControlSpace: return ' ';
        case kControlDelete: return FL_Delete;
        case kControlBacklight: return FL_Page_Down;
        default: return 0;
    }
}

int ButtonTimerDelay(int button, int keypad_delay_ms) {
    // Tested first, so BLight waits 1500 ms even when the keypad delay is 0.
    if (button == kControlBacklight) return 1500;
    if (button == kControlAlt || button == kControlLeftShift || button == kControlRightShift) return 0;
    return keypad_delay_ms > 0 ? keypad_delay_ms : 0;
}

RepeatStep ButtonTimerStep(bool pc_key_down, bool is_current, bool* held_sent, int repeat_ms) {
    RepeatStep step{false, 0, false};
    if (!pc_key_down) {
        step.release = true;
        return step;
    }
    if (!is_current) return step;
    // With an interval of 0 the held event still goes out once, but the timer stays stopped.
    step.restart_ms = repeat_ms > 0 ? repeat_ms : 0;
    if (!*held_sent) {
        step.post_held = true;
        *held_sent = true;
    }
    return step;
}

uint16_t AltTypedKey(int character, const KeyMapRow* map) {
    if (character <= ' ' || character >= 127 || (character >= 'A' && character <= 'Z')) return 0;
    for (const KeyMapRow* row = map; row->plain || row->alt || row->shift; ++row) {
        // A row whose shift entry is no capital letter is passed over and the search goes on.
        if (row->alt == character && row->shift >= 'A' && row->shift <= 'Z') return row->shift;
    }
    return 0;
}

bool KeyPostAllowed(uint16_t keycode, bool in_holster, bool device_off) {
    return keycode == 259 || (!in_holster && !device_off);
}

// holders is a bit set: sources 1 then 4 give true, then false with 5 held; letting go of 1 leaves
// 4 and gives false, and letting go of 4 then gives true.
bool TrackwheelPress(uint8_t* holders, uint8_t source) {
    bool first = *holders == 0;
    *holders = uint8_t(*holders | source);
    return first;
}

bool TrackwheelRelease(uint8_t* holders, uint8_t source) {
    if (!(*holders & source)) return false;
    *holders = uint8_t(*holders & ~source);
    return *holders == 0;
}

int DragSteps(int start_y, int y, int* last_offset) {
    const int offset = start_y - y;
    // Dividing whole offsets, not single moves, keeps slow drags alive: moves of 3 give offsets 3,
    // 6, 9 and steps 0, 0, 1.
    const int steps = offset / 7 - *last_offset / 7;
    *last_offset = offset;
    return steps;
}

int WheelSteps(int* remainder, int delta) {
    *remainder += delta;
    if (*remainder >= 120 || *remainder <= -120) {
        // Division and remainder both round toward zero: 150 gives 1 step and keeps 30, -150 gives
        // -1 and keeps -30.
        const int steps = *remainder / 120;
        *remainder %= 120;
        return steps;
    }
    return 0;
}

bool AddRoll(std::atomic<int32_t>& accumulator, std::atomic<bool>& outstanding, int steps) {
    if (steps == 0) return false;
    // The count goes in before the flag is tested, so an event already under way can take these
    // steps too.
    accumulator.fetch_add(steps);
    return !outstanding.exchange(true);
}

DeviceEvent KeyDeviceEvent(int event, uint16_t keycode) {
    DeviceEvent e{};
    e.code = KM_KEY_EVENT;
    e.data[0] = uintptr_t(event);
    e.data[1] = keycode;
    return e;
}

DeviceEvent RollDeviceEvent(int event) {
    // The roll code stands in both words: it is the event, and the key
    // processing reads it where a key event has its key.
    DeviceEvent e{};
    e.code = KM_WHEEL_EVENT;
    e.data[0] = uintptr_t(event);
    e.data[1] = uintptr_t(event);
    return e;
}

DeviceEvent HolsterDeviceEvent() {
    DeviceEvent e{};
    e.code = KM_HOLSTER;
    return e;
}
