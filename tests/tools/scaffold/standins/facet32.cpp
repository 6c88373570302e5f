// Test stand-in for Facet32: reports each call on the debugger output. A
// trackwheel press picks the menu's last entry.
#include "Facet32.h"

#include "oro_keypad.h"

void UiEngine::Start() { OroDebugPrintf("Facet32: engine started"); }

// The screen has to be opened before the loop, or no message would be fetched. A handler ends the
// loop by calling Close, which takes effect once its Dispatch returns.
void UiEngine::Run(Screen& screen) {
    OroDebugPrintf("Facet32: showing \"%s\"", screen.Title());
    screen.Open();
    while (screen.IsOpen()) {
        AppMessage message;
        OroGetMessage(&message);
        screen.Dispatch(message);
    }
    OroDebugPrintf("Facet32: \"%s\" closed", screen.Title());
}

void Screen::Close() { open_ = false; }
void Screen::Redraw() { OroDebugPrintf("Facet32: redraw \"%s\"", title_); }

void Screen::Dispatch(const AppMessage& m) {
    switch (m.device) {
        case DEVICE_KEYPAD:
            // A handler that returns true here keeps the message from both the menu and
            // KeyHandler.
            if (KeypadMessage(m)) return;
            // The upper half of data[2] is compared with the key, the lower half goes on as
            // modifiers. Entry 0 is the separator, so a menu needs two entries to be picked from:
            // with 3, entry 2 is chosen.
            if (m.event == KEY_EV_DOWN && (m.data[2] >> 16) == KEY_TRACKWHEEL && menu_count_ > 1) {
                MenuSelected(menu_count_ - 1);
                return;
            }
            if (m.event == KEY_EV_DOWN) KeyHandler(int(m.sub), int(m.data[2] & 0xFFFF));
            return;
        case DEVICE_TIMER:
            TimerMessage(m);
            return;
        case DEVICE_SYSTEM:
            SystemMessage(m);
            return;
        default:
            UserMessage(m);
            return;
    }
}

void Screen::MenuSelected(int entry) { OroDebugPrintf("Facet32: menu entry %d", entry); }
bool Screen::KeyHandler(int, int) { return false; }
bool Screen::KeypadMessage(const AppMessage&) { return false; }
bool Screen::TimerMessage(const AppMessage&) { return false; }
bool Screen::SystemMessage(const AppMessage&) { return false; }
bool Screen::UserMessage(const AppMessage&) { return false; }
