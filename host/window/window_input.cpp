// Input of the device window: mouse clicks on the key buttons, PC keys, the
// trackwheel (pressed by the right or middle button or an arrow key,
// dragged with the left button, rolled by the mouse wheel and the Up and
// Down arrows), all turned into device events for the key-input level.
#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include <atomic>
#include <cstring>

#include "host/window/device_window.h"
#include "host/window/input_logic.h"
#include "host/window/window_api.h"
#include "host/window/window_model.h"
#include "host/window_host.h"
#include "hw/tone.h"
#include "os/keypad/key_map.h"
#include "os/keypad/roll_accumulator.h"
#include "port/device_thread.h"

namespace {

// The keypad settings and the key-input level live in the device thread's
// state; they are read here without taking them from the device thread.
int KeyInputLevel() { return g_device.key_input_level.load(std::memory_order_relaxed); }
int RepeatDelay() { return g_device.key_repeat_delay.load(std::memory_order_relaxed); }
int RepeatRate() { return g_device.key_repeat_rate.load(std::memory_order_relaxed); }

void PostKeyCode(int event, uint16_t code) {
    if (!KeyPostAllowed(code, g_win.in_holster, SimDeviceIsOff())) return;
    if (event == KEY_EV_DOWN || event == KEY_EV_HELD || event == KEY_EV_TYPED) SimKeyClick();
    DeviceEvent e = KeyDeviceEvent(event, code);
    SimPostDeviceEvent(KeyInputLevel(), &e);
}

void PostKey(int event, int button) { PostKeyCode(event, SkinKeyCode(button)); }

void Roll(int steps) {
    if (steps == 0) return;
    g_win.rotation += steps > 0 ? steps : -steps;
    WindowRedrawControl(kControlTrackwheel);
    if (AddRoll(g_roll_accumulator, g_roll_outstanding, steps)) {
        DeviceEvent e = RollDeviceEvent(steps > 0 ? KEY_EV_ROLL_UP : KEY_EV_ROLL_DOWN);
        SimPostDeviceEvent(KeyInputLevel(), &e);
    }
}

void PressTrackwheel(uint8_t source) {
    bool post = TrackwheelPress(&g_win.wheel_holders, source);
    WindowRedrawControl(kControlTrackwheel);
    if (post) PostKeyCode(KEY_EV_DOWN, 0xFFFF);
}

void ReleaseTrackwheel(uint8_t source) {
    bool post = TrackwheelRelease(&g_win.wheel_holders, source);
    WindowRedrawControl(kControlTrackwheel);
    if (post) PostKeyCode(KEY_EV_UP, 0xFFFF);
}

void ButtonTimer(void* data);

void StopTimer(int button) { Fl::remove_timeout(ButtonTimer, reinterpret_cast<void*>(intptr_t(button))); }

// A button is drawn pressed and becomes the current one; its timer starts.
void PressLook(int button) {
    g_win.pressed.insert(button);
    g_win.current_button = button;
    g_win.held_sent = false;
    WindowRedrawControl(button);
    StopTimer(button);
    if (int ms = ButtonTimerDelay(button, RepeatDelay()))
        Fl::add_timeout(ms / 1000.0, ButtonTimer, reinterpret_cast<void*>(intptr_t(button)));
}

void ReleaseLook(int button) {
    g_win.pressed.erase(button);
    StopTimer(button);
    WindowRedrawControl(button);
}

void ButtonTimer(void* data) {
    const int button = int(reinterpret_cast<intptr_t>(data));
    const int pc_key = ButtonPcKey(button);
    const bool down = pc_key != 0 && Fl::get_key(pc_key);
    RepeatStep step = ButtonTimerStep(down, button == g_win.current_button, &g_win.held_sent, RepeatRate());
    if (step.restart_ms) Fl::add_timeout(step.restart_ms / 1000.0, ButtonTimer, data);
    if (step.post_held) PostKey(KEY_EV_HELD, button);
    if (step.release && g_win.current_button) {
        g_win.pressed.erase(g_win.current_button);
        WindowRedrawControl(g_win.current_button);
    }
}

bool SystemKey(int key) { return (Fl::event_state() & FL_ALT) || key == FL_F + 10; }

// Keys with the PC's Alt held, and F10, are system keys: they work the
// menus (the host's when embedded) and are no device keys.
int ForwardSystemKey(int event, int key) {
    if (!g_win.parent) return 0;
    g_win.parent->SystemKey(event, key, Fl::event_state());
    return 1;
}

int KeyDown(int key) {
    if (SystemKey(key)) return ForwardSystemKey(FL_KEYDOWN, key);
    const bool first = g_win.pc_keys_down.insert(key).second;
    switch (key) {
        case FL_F + 11:
            if (first) SimRequestSnapshot();
            return 1;
        case FL_Up: Roll(1); return 1;
        case FL_Down: Roll(-1); return 1;
        case FL_Left:
        case FL_Right:
            if (first) {
                const uint8_t source = key == FL_Left ? kWheelLeftArrow : kWheelRightArrow;
                if (g_win.wheel_holders & source) ReleaseTrackwheel(source);
                PressTrackwheel(source);
            }
            return 1;
        default: break;
    }
    if (int button = PcKeyButtonOn(*kWindowModel.skin, key)) {
        // A held key sends its held event from the button timer, not from
        // the keyboard's repeat.
        if (first) {
            PressLook(button);
            PostKey(KEY_EV_DOWN, button);
        }
        return 1;
    }
    // A typed character the device has on a key with ALT.
    const char* text = Fl::event_text();
    if (first && g_win.pc_keyboard && text && strlen(text) == 1) {
        if (uint16_t letter = AltTypedKey(static_cast<unsigned char>(text[0]), kKeyMap)) {
            PostKeyCode(KEY_EV_TYPED, letter);
            return 1;
        }
    }
    if (first) g_win.pc_keys_down.erase(key);
    return 0;
}

int KeyUp(int key) {
    if (g_win.pc_keys_down.erase(key) == 0) return SystemKey(key) ? ForwardSystemKey(FL_KEYUP, key) : 0;
    if (key == FL_Left) ReleaseTrackwheel(kWheelLeftArrow);
    else if (key == FL_Right) ReleaseTrackwheel(kWheelRightArrow);
    else if (int button = PcKeyButtonOn(*kWindowModel.skin, key)) {
        ReleaseLook(button);
        PostKey(KEY_EV_UP, button);
    }
    return 1;
}

void MouseKeyRelease() {
    const int id = g_win.mouse_button;
    g_win.mouse_button = 0;
    ReleaseLook(id);
    PostKey(KEY_EV_UP, id);
    g_win.window->take_focus();
}

int MiddleButton(int event) {
    if (event == FL_PUSH) PressTrackwheel(kWheelMiddleButton);
    else if (event == FL_RELEASE) ReleaseTrackwheel(kWheelMiddleButton);
    return 1;
}

}  // namespace

void SimKeyClick() {
    if (HwToneKeyClickAllowed() && !SimDeviceIsOff()) fl_beep(FL_BEEP_DEFAULT);
}

void WindowReleaseAll() {
    for (int key : std::set<int>(g_win.pc_keys_down)) KeyUp(key);
}

int WindowHandleInput(int event) {
    switch (event) {
        case FL_KEYDOWN: return KeyDown(Fl::event_key());
        case FL_KEYUP: return KeyUp(Fl::event_key());
        case FL_FOCUS:
            // The window itself takes the keyboard (its controls do not), also
            // as a child of a host's window.
            return 1;
        case FL_UNFOCUS:
            // Keys released elsewhere would stay down for good.
            WindowReleaseAll();
            return 1;
        case FL_PUSH:
        case FL_DRAG:
        case FL_RELEASE:
            // The middle button presses the trackwheel wherever it is.
            if (Fl::event_button() == FL_MIDDLE_MOUSE) return MiddleButton(event);
            // A left button let go after the middle button took the mouse.
            if (event == FL_RELEASE && Fl::event_button() == FL_LEFT_MOUSE) {
                if (g_win.mouse_button) MouseKeyRelease();
                g_win.dragging = false;
            }
            break;
        case FL_MOUSEWHEEL: {
            // FLTK counts whole notches, downwards positive.
            Roll(WheelSteps(&g_win.wheel_remainder, -Fl::event_dy() * 120));
            return 1;
        }
        default: break;
    }
    return g_win.window->Fl_Double_Window::handle(event);
}

int SkinPartHandleInput(SkinPart* part, int event) {
    const int id = part->id();
    if (id == kControlSkin || id == kControlLed) return 0;
    if (event == FL_FOCUS || event == FL_UNFOCUS) return 0;
    if (event == FL_ENTER || event == FL_LEAVE || event == FL_MOVE) return 1;
    if (event != FL_PUSH && event != FL_DRAG && event != FL_RELEASE) return 0;
    const int button = Fl::event_button();
    if (button == FL_MIDDLE_MOUSE) return MiddleButton(event);
    if (id == kControlTrackwheel) {
        if (button == FL_RIGHT_MOUSE) {
            if (event == FL_PUSH) PressTrackwheel(kWheelRightButton);
            else if (event == FL_RELEASE) ReleaseTrackwheel(kWheelRightButton);
            return 1;
        }
        if (button != FL_LEFT_MOUSE) return 0;
        if (event == FL_PUSH) {
            g_win.dragging = true;
            g_win.drag_start_y = Fl::event_y();
            g_win.drag_last = 0;
        } else if (event == FL_DRAG && g_win.dragging) {
            Roll(DragSteps(g_win.drag_start_y, Fl::event_y(), &g_win.drag_last));
        } else if (event == FL_RELEASE) {
            g_win.dragging = false;
        }
        return 1;
    }
    if (button != FL_LEFT_MOUSE) return 0;
    if (event == FL_PUSH) {
        g_win.mouse_button = id;
        PressLook(id);
        PostKey(KEY_EV_DOWN, id);
    } else if (event == FL_RELEASE && g_win.mouse_button == id) {
        MouseKeyRelease();
    }
    return 1;
}
