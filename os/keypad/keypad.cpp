// The keypad driver. Runs in the level-5 dispatcher (with task 0 current),
// which hands it the window's key events (0x4003) and trackwheel events
// (0x4004). It keeps the modifier state (shift and ALT, each held, one-shot
// or locked), maps keys to characters through the key map, routes each
// keypad message to the task that registered the key or to the foreground
// task, handles the power key and the service chords, and tells the radio
// about user activity.
#include "os/keypad/keypad.h"

#include "oro_model.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/keypad/key_map.h"
#include "os/keypad/keypad_services.h"
#include "os/keypad/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_KEYPAD;

#ifdef ORO_MODEL_PAGER
// The pager: no power key (three ALT presses stand for it), no left Shift
// kind in the modifier word, no ALT lock from the left Shift.
constexpr bool kPager = true;
#else
constexpr bool kPager = false;
#endif

constexpr uint32_t kShiftBits = KEY_MOD_SHIFT | KEY_MOD_LEFT_SHIFT | KEY_MOD_RIGHT_SHIFT;
constexpr uint16_t kIndicatorRedrawEvent = 0x5003;  // to level 4
constexpr uint16_t kStatusBoxKeyEvent = 0x2021;     // to level 5: a key press hides the status box
constexpr uint32_t kRadioActivityTicks = 1000;
constexpr uint32_t kPagerPowerPressTicks = 100;
constexpr int kPagerPowerPresses = 3;
constexpr uint32_t kServiceChordConfigFlag = 0x40;
constexpr int kLetterRows = 26;

// Codes of the modifier history: a key event's code, plus one for an up.
enum : uint32_t {
    kCodeKeyDown = 1,
    kCodeKeyUp = 2,
    kCodeShiftDown = 3,
    kCodeShiftUp = 4,
    kCodeAltDown = 5,
    kCodeAltUp = 6,
};
constexpr uint32_t kServiceChordHistory = kCodeAltDown << 16 | kCodeShiftDown;

enum Column { kPlainColumn, kAltColumn, kShiftColumn };

bool AltActive() { return g_keypad.alt_held || g_keypad.alt_one_shot; }
bool ShiftActive() { return g_keypad.shift_held || g_keypad.shift_one_shot; }

bool IsLetter(uint32_t key) { return key >= 'A' && key <= 'Z'; }
bool IsRoll(uint32_t code) { return code == KEY_EV_ROLL_UP || code == KEY_EV_ROLL_DOWN; }

// The key codes the window sends (0 is traced further on).
bool KnownKey(uint32_t key) {
    switch (key) {
        case 0:
        case KEY_BACKSPACE:
        case KEY_ENTER:
        case KEY_ESCAPE:
        case KEY_SPACE:
        case KEY_DELETE:
        case KEY_RIGHT_SHIFT:
        case KEY_ALT:
        case KEY_LEFT_SHIFT:
        case KEY_POWER:
        case KEY_TRACKWHEEL:
            return true;
        default:
            return IsLetter(key);
    }
}

bool KnownKeyEvent(uint32_t event) {
    return event == KEY_EV_DOWN || event == KEY_EV_HELD || event == KEY_EV_UP || event == KEY_EV_TYPED;
}

uint16_t Pick(const KeyMapRow& row, Column column) {
    switch (column) {
        case kAltColumn: return row.alt;
        case kShiftColumn: return row.shift;
        default: return row.plain;
    }
}

// The key map row of a key other than a letter: the row after the letters
// whose plain character is the key code; nullptr when the map has none.
const KeyMapRow* SpecialRow(uint32_t key) {
    for (const KeyMapRow* row = &kKeyMap[kLetterRows]; row->plain != 0; ++row)
        if (row->plain == key) return row;
    return nullptr;
}

AppMessage KeyMessage(uint32_t device, uint32_t event, uint32_t sub, uintptr_t word5, uintptr_t tick) {
    AppMessage m{};
    m.device = device;
    m.event = event;
    m.sub = sub;
    m.data[2] = word5;
    m.data[3] = tick;
    return m;
}

// Posts a message of the OS to a task. False when the task is gone or does
// not take the message (receiving off, or not receiving that device): the
// acceptance test of the message module, made here so that a refused keypad
// message neither raises the count of keypad messages nor leaves a roll
// untaken.
bool PostToTask(int task, const AppMessage& m) {
    if (!OsTaskLive(task)) {
        TRACE2(task, m.event);
        return false;
    }
    TaskRecord& t = g_tasks[task];
    if ((t.flags & kTaskReceivingOff) || (m.device <= 7 && !(t.flags & (1u << (m.device + 3))))) {
        TRACE3(task, m.device, m.event);
        return false;
    }
    // A message handed straight to a waiting task passes the delivery
    // filter when the scheduler resumes that task, as a queued one does when
    // it is taken: the roll count is filled in then.
    OsPostAppMessage(task, &m);
    return true;
}

void PostModifierMessage(uint32_t key, uint32_t modifiers, uintptr_t tick) {
    PostToTask(g_foreground_task, KeyMessage(DEVICE_KEYPAD, KEY_EV_MODIFIERS, key, modifiers, tick));
}

void RunServiceChord(uint32_t key, const AppMessage& m) {
    const KeypadServices& svc = g_keypad_services;
    switch (key) {
        case KEY_BACKSPACE:
            OsFatalError("User requested halt", 31, 0);
            break;
        case 'D':
            if (g_app_switch_locked) TRACE0();
            else svc.write_crash_dump();
            break;
        case 'Q':
            KeyToggleConfigFlag(kServiceChordConfigFlag);
            svc.speaker_beep(2500, 5, 20, 100);
            svc.save_config_flags();
            svc.speaker_beep(2500, 5, 20, 100);
            break;
        case 'B':
        case 'R':
        case 'S':
        case 'V':
            PostToTask(0, KeyMessage(DEVICE_SERVICE_CHORD, key == 'V' ? 'B' : key, 0, m.data[2], m.data[3]));
            break;
        default:
            TRACE1(key);
            break;
    }
}

// The keypad message of an event outside chord mode, posted to the task the
// key is routed to.
void BuildAndRoute(uint32_t key, uint32_t event, AppMessage m, uint32_t modifiers) {
    KeypadState& s = g_keypad;
    const bool alt_lock_exempt = key == KEY_BACKSPACE || key == KEY_ENTER || key == KEY_SPACE;
    Column column = kPlainColumn;
    if (ShiftActive() || s.shift_lock) column = kShiftColumn;
    if (AltActive() || s.alt_lock) column = kAltColumn;
    if (s.alt_lock && alt_lock_exempt) column = kPlainColumn;
    if (s.alt_lock && (alt_lock_exempt || IsRoll(key))) modifiers &= kShiftBits | KEY_MOD_SHIFT_LOCK;

    uint32_t character = 0;
    if (key == 0) {
        TRACE1(event);
        event = KEY_EV_UP;
    } else if (IsLetter(key)) {
        s.last_key_event = event;
        character = Pick(kKeyMap[key - 'A'], column);
    } else if (key == KEY_RIGHT_SHIFT || key == KEY_ALT) {
        event = KEY_EV_UP;
    } else if (key == KEY_POWER) {
        character = KEY_POWER;
    } else if (key == KEY_TRACKWHEEL) {
        event = event == KEY_EV_DOWN ? KEY_EV_WHEEL_PRESS : event == KEY_EV_UP ? KEY_EV_WHEEL_RELEASE : KEY_EV_UP;
    } else if (IsRoll(key)) {
        event = key;
        if (s.last_key_event != KEY_EV_UP) modifiers |= KEY_MOD_KEY_HELD;
    } else if (const KeyMapRow* row = SpecialRow(key)) {
        character = Pick(*row, column);
    } else {
        TRACE1(key);  // the pager's Escape and Delete have no row
    }

    m.event = event;
    m.sub = character;
    m.data[2] = (m.data[2] & ~uintptr_t(0xFFFF)) | modifiers;
    if (event == KEY_EV_UP && s.send_key_up != 1) return;

    int task = KeyRegisteredOwner(key, modifiers);
    if (task == kNoKeyTask || !OsTaskLive(task)) task = g_foreground_task;
    const bool posted = PostToTask(task, m);
    if (IsRoll(key) && !posted) KeyTakeWheelDelta();  // nobody takes it: let the window post the next roll
    if (posted && event == KEY_EV_HELD) s.key_held_outstanding = true;
}

// The modifier state machine, on every event that gets this far.
void StepModifiers(uint32_t key, uint32_t event) {
    KeypadState& s = g_keypad;
    uint32_t code = key == KEY_RIGHT_SHIFT ? kCodeShiftDown : key == KEY_ALT ? kCodeAltDown : kCodeKeyDown;
    if (event == KEY_EV_UP) ++code;
    s.history = s.history << 16 | code;
    switch (code) {
        case kCodeKeyDown:
            s.alt_one_shot = false;
            s.shift_one_shot = false;
            break;
        case kCodeShiftDown:
            s.shift_held = true;
            if (s.alt_lock) {
                s.alt_lock = false;
            } else if (AltActive()) {
                if (!kPager && s.shift_kind == ShiftKind::kLeft) s.alt_lock = !s.alt_lock;
                else s.shift_lock = !s.shift_lock;
                s.alt_one_shot = false;
            } else if (s.shift_lock) {
                s.shift_lock = false;
                s.shift_one_shot = false;
            } else {
                s.shift_one_shot = !s.shift_one_shot;
            }
            break;
        case kCodeShiftUp:
            s.shift_held = false;
            break;
        case kCodeAltDown:
            s.alt_held = true;
            if (s.alt_lock) s.alt_lock = false;
            else if (s.shift_held) s.shift_lock = false;
            else s.alt_one_shot = !s.alt_one_shot;
            s.shift_one_shot = false;
            break;
        case kCodeAltUp:
            s.alt_held = false;
            break;
        default:  // an ordinary key up changes nothing
            break;
    }
}

// The power key (handheld) or three ALT presses in a row (pager); true when
// the event ends here.
bool HandlePowerKey(uint32_t key, uint32_t event, const AppMessage& m, uint32_t tick, uint32_t previous_tick) {
    KeypadState& s = g_keypad;
    AppMessage power = m;
    power.device = DEVICE_POWER_KEY;
    if (!kPager) {
        if (key != KEY_POWER || s.lcd_forced_off) return false;
        if (event == KEY_EV_DOWN) {
            s.power_key_down = true;
        } else if (event == KEY_EV_HELD) {
            s.power_key_down = false;
            g_keypad_services.request_full_power_off();
        } else if (event == KEY_EV_UP) {
            if (s.power_key_down) PostToTask(0, power);
            s.power_key_down = false;
        }
        return true;
    }
    if (key != KEY_ALT) {
        s.pager_alt_presses = 0;
        return false;
    }
    if (event != KEY_EV_DOWN || s.lcd_forced_off) return false;
    if (int32_t(tick - previous_tick) > int32_t(kPagerPowerPressTicks)) s.pager_alt_presses = 0;
    if (++s.pager_alt_presses < kPagerPowerPresses) return false;
    s.pager_alt_presses = 0;
    PostToTask(0, power);
    return !s.alt_one_shot;
}
}  // namespace

KeypadState g_keypad;

void KeypadInit() {
    g_keypad = KeypadState{};
    for (KeyRegistration& r : g_key_registrations) r = KeyRegistration{0, kNoKeyTask};
    g_key_registration_count = 0;
}

uint32_t KeyModifierWord() {
    const KeypadState& s = g_keypad;
    uint32_t word = 0;
    if (AltActive()) word |= KEY_MOD_ALT;
    if (ShiftActive()) {
        word |= KEY_MOD_SHIFT;
        if (!kPager && s.shift_kind == ShiftKind::kLeft) word |= KEY_MOD_LEFT_SHIFT;
        if (!kPager && s.shift_kind == ShiftKind::kRight) word |= KEY_MOD_RIGHT_SHIFT;
    }
    if (s.shift_lock) word |= KEY_MOD_SHIFT_LOCK;
    if (s.alt_lock) word |= KEY_MOD_ALT_LOCK;
    return word;
}

void KeySetSendKeyUp(int flag) { g_keypad.send_key_up = flag; }
uint32_t KeyIdleSeconds() { return (g_tick_counter - g_keypad.last_key_tick) / 100; }
void KeyRestartIdleTime() { g_keypad.last_key_tick = g_tick_counter; }
void KeySetLcdForcedOff(bool off) { g_keypad.lcd_forced_off = off; }
bool KeyLcdForcedOff() { return g_keypad.lcd_forced_off; }
void KeySetListener(int task) { g_keypad.listener = task; }

void KeyHandleRawEvent(const KernelMessage* raw) {
    if (!raw) return;
    KeypadState& s = g_keypad;
    const KeypadServices& svc = g_keypad_services;
    const bool wheel = raw->code == KM_WHEEL_EVENT;
    uint32_t event = uint32_t(raw->data[0]);
    // A roll's key is its roll code.
    uint32_t key = wheel ? event : uint32_t(raw->data[1]);
    const uint32_t tick = uint32_t(raw->data[2]);

    if (!wheel && event == KEY_EV_DOWN) {
        InterruptMask mask;
        if (g_device.pending_key_downs > 0) --g_device.pending_key_downs;
    }
    if (wheel ? !IsRoll(event) : !(KnownKeyEvent(event) && KnownKey(key))) {
        TRACE3(raw->code, event, raw->data[1]);
        if (wheel) KeyTakeWheelDelta();
        return;
    }
    if (svc.power_off_running()) {
        KeyTakeWheelDelta();
        TRACE2(event, key);
        return;
    }

    AppMessage m = KeyMessage(DEVICE_KEYPAD, 0, 0, 0, tick);
    if (s.listener != kNoKeyTask && (event == KEY_EV_DOWN || event == KEY_EV_UP)) {
        AppMessage copy = m;
        copy.event = event | KEY_LISTENER_COPY;
        copy.sub = key;
        PostToTask(s.listener, copy);
    }

    if (svc.device_off()) {
        KeyTakeWheelDelta();
        const uint32_t power_key = kPager ? KEY_TRACKWHEEL : KEY_POWER;
        if (event == KEY_EV_DOWN && key == power_key) svc.request_power_on();
        else TRACE2(event, key);
        return;
    }

    if (event != KEY_EV_HELD && event != KEY_EV_UP && svc.alert_sounding()) svc.alert_notify(-1, 0);

    if (svc.power_status_box_shown()) {
        // The modifier keys and the power key (the pager's ALT) pass.
        const uint32_t power_key = kPager ? KEY_ALT : KEY_POWER;
        if (event == KEY_EV_DOWN && key != power_key) OsPostKernelEvent(5, kStatusBoxKeyEvent);
        if (key < KEY_RIGHT_SHIFT || key > power_key) {
            KeyTakeWheelDelta();
            return;
        }
    }

    uint32_t before = KeyModifierWord();
    const uint32_t message_key = key;
    m.data[2] = uintptr_t(message_key) << 16 | before;
    const uint32_t previous_tick = s.last_key_tick;
    s.last_key_tick = tick;

    if (HandlePowerKey(key, event, m, tick, previous_tick)) return;

    if (key == KEY_RIGHT_SHIFT) {
        s.shift_kind = ShiftKind::kRight;
    } else if (key == KEY_LEFT_SHIFT) {
        s.shift_kind = ShiftKind::kLeft;
        key = KEY_RIGHT_SHIFT;
    }

    if (event == KEY_EV_TYPED) {
        // A character typed on the PC that the key map has in the ALT column:
        // the device sees ALT (one-shot) and then that key.
        if (!AltActive() && !s.alt_lock) {
            PostModifierMessage(key, KEY_MOD_ALT | (s.shift_lock ? KEY_MOD_SHIFT_LOCK : 0), tick);
            s.alt_one_shot = true;
            s.last_key_event = KEY_EV_UP;
            // The key goes on as after a real ALT press: it carries the ALT
            // bit, and the end of the one-shot is reported as a change.
            before = KeyModifierWord();
            m.data[2] = uintptr_t(message_key) << 16 | before;
        }
        event = KEY_EV_DOWN;
    }

    if (s.alt_held && s.shift_held) {
        // Chord mode: no keypad messages.
        KeyTakeWheelDelta();
        if (event == KEY_EV_DOWN) {
            if (s.history == kServiceChordHistory) RunServiceChord(key, m);
            s.shift_lock = false;
            s.alt_lock = false;
        }
    } else {
        BuildAndRoute(key, event, m, before);
    }

    StepModifiers(key, event);

    const uint32_t after = KeyModifierWord();
    if (after != before) {
        OsPostKernelEvent(4, kIndicatorRedrawEvent);
        PostModifierMessage(key, after, tick);
    }

    if (int32_t(tick - s.next_radio_tick) > 0) {
        s.next_radio_tick = tick + kRadioActivityTicks;
        svc.radio_activity();
    }
}

void KeyResetModifiers() {
    KeypadState& s = g_keypad;
    const uint32_t before = KeyModifierWord();
    s.alt_one_shot = false;
    s.shift_one_shot = false;
    s.alt_held = false;
    s.shift_held = false;
    s.shift_lock = false;
    s.alt_lock = false;
    s.last_key_event = KEY_EV_UP;
    if (KeyModifierWord() == before) return;
    OsPostKernelEvent(4, kIndicatorRedrawEvent);
    PostModifierMessage(0, 0, 0);
}

int KeyOnMessageTaken(int, AppMessage* message) {
    if (!message) return 1;
    if (message->event == KEY_EV_HELD) {
        g_keypad.key_held_outstanding = false;
    } else if (IsRoll(message->event)) {
        const int32_t delta = KeyTakeWheelDelta();
        const uint32_t steps = delta < 0 ? uint32_t(-int64_t(delta)) : uint32_t(delta);
        message->event = delta < 0 ? KEY_EV_ROLL_DOWN : KEY_EV_ROLL_UP;
        message->sub = steps > 0xFFFF ? 0xFFFF : steps;
    }
    return 1;
}

void KeyReleaseTask(int task) {
    KeyReleaseRegistrations(task);
    if (g_keypad.listener == task) g_keypad.listener = kNoKeyTask;
}
