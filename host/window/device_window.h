// The device window on FLTK: the window, its controls and the state they
// share, all on the window thread. The controls are the skin area, the LCD
// area, one button per key, the trackwheel and the LED, each at its row of
// the skin table.
#pragma once
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include <cstdint>
#include <set>

#include "host/window/host_parent_window.h"
#include "host/window/lcd_present.h"
#include "host/window/skin_art.h"
#include "host/window/window_model.h"

class Fl_Menu_Bar;
class Fl_Help_Dialog;

// Height of the standalone window's menu bar; the skin lies below it.
constexpr int kMenuBarHeight = 25;

// Shows its part of the skin image: the whole skin (the skin area) or one
// control's rectangle (keys, trackwheel, LED).
class SkinPart : public Fl_Widget {
public:
    SkinPart(int id, int x, int y, int w, int h) : Fl_Widget(x, y, w, h), id_(id) {}
    int id() const { return id_; }
    void draw() override;
    int handle(int event) override;

private:
    int id_;
};

// The LCD area: the screen buffer in ink and paper, or the skin's own LCD
// glass while the LCD is off.
class LcdArea : public Fl_Widget {
public:
    LcdArea(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    void draw() override;
    void resize(int x, int y, int w, int h) override;
};

class DeviceWindow : public Fl_Double_Window {
public:
    DeviceWindow(int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h) {}
    void draw() override;
    int handle(int event) override;
};

struct WindowState {
    DeviceWindow* window = nullptr;
    HostParentWindow* parent = nullptr;  // embedded in the host's window
    Fl_Menu_Bar* menu = nullptr;         // the window's own, or the host's when embedded
    SkinPart* skin_area = nullptr;
    LcdArea* lcd_area = nullptr;
    SkinArt art;
    bool actual_size = false;
    bool pc_keyboard = true;
    bool in_holster = false;
    int battery_command = kCmdGoodBattery;

    // Keys and the trackwheel.
    std::set<int> pressed;            // buttons drawn pressed
    int current_button = 0;           // the button whose timer runs
    bool held_sent = false;
    int mouse_button = 0;             // the key button the left mouse button holds
    std::set<int> pc_keys_down;       // PC keys down, to tell auto-repeat from a press
    uint8_t wheel_holders = 0;        // TrackwheelSource bits
    bool dragging = false;
    int drag_start_y = 0;
    int drag_last = 0;
    int rotation = 1;                 // trackwheel drawing phase: odd the rest image
    int wheel_remainder = 0;

    // Device side messages.
    bool led_lit = false;
    bool shaking = false;
    int shake = 0;
    bool quit = false;
    int quit_value = 0;
    bool draining = false;

    // The LCD view's cache.
    int cached_contrast = -1;
    int cached_backlight = -1;
    LcdPalette palette;
    LcdScaler scaler;
};
extern WindowState g_win;

// Controls by id (null when the skin has none).
SkinPart* WindowControl(int id);
// Lays the window out at the current size.
void WindowLayout();
// Redraws one control.
void WindowRedrawControl(int id);

// Input (window_input.cpp).
int WindowHandleInput(int event);
int SkinPartHandleInput(SkinPart* part, int event);
// Releases every key and the trackwheel (the window lost the keyboard).
void WindowReleaseAll();

// Menus (window_menu.cpp).
Fl_Menu_Bar* WindowCreateMenu(int width);
void WindowMergeMenus(Fl_Menu_Bar* host_bar);
void WindowSyncMenu();
void WindowMenuCommand(int id);
void WindowSetTitle();

// Dialogs (window_dialogs.cpp).
void WindowInstallBoxes();
void WindowBoxesStopped();
void SimSaveSnapshot();
void WindowShowHelp();
void WindowCloseHelp();
// The display the window and dialogs use; false when none can be opened.
bool WindowOpenDisplay();
