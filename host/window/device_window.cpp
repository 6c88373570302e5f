// The device window: creation and layout, painting of the skin, keys,
// trackwheel, LED and LCD, the messages of the device side (drained from
// the window queue on the window thread), and the window loop.
#include "host/window/device_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/XKBlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/window/window_api.h"
#include "host/window_host.h"
#include "host/window_queue.h"
#include "hw/lcd.h"
#include "hw/led.h"
#include "os/kernel/debug_output.h"
#include "port/device_thread.h"
#include "port/host_ui.h"

WindowState g_win;

namespace {

constexpr LcdGeometry kLcd{kLcdWidth, kLcdHeight, kLcdBytesPerColumn};
std::vector<SkinPart*> g_controls;

const SkinImage& Image(bool pressed) {
    const int size = g_win.actual_size ? 1 : 0;
    const SkinImage& image = pressed ? g_win.art.pressed[size] : g_win.art.normal[size];
    // Until the rest of the artwork is there (Actual size makes it at once),
    // a pressed key looks as at rest.
    return image.rgb.empty() ? g_win.art.normal[size] : image;
}

// The artwork beyond the first image, drawn once the window is on the screen.
void PaintRest(void*) {
    if (SkinArtComplete(g_win.art)) return;
    SkinPaintRest(kWindowModel, &g_win.art);
    if (g_win.window) g_win.window->redraw();
}

// The skin origin in window coordinates: below the menu bar, and centred
// when the window is wider than the skin (its menu bar needs the room).
int g_skin_left = 0;
int SkinTop() { return g_win.parent ? 0 : kMenuBarHeight; }

// The width the window's own menu bar needs to show every title whole: its
// margins and each title's text with its padding (as the bar lays them out).
int MenuBarWidth() {
    if (g_win.parent || !g_win.menu || !g_win.menu->menu()) return 0;
    int width = 2 * 6;
    for (const Fl_Menu_Item* m = g_win.menu->menu(); m && m->label(); m = m->next())
        width += m->measure(nullptr, g_win.menu) + 16;
    return width;
}

// Draws the part of a skin image that lies under a widget; source_dx moves
// the source rectangle to the right (the pressed trackwheel).
void DrawSkinImage(const SkinImage& image, int x, int y, int w, int h, int source_dx = 0) {
    int sx = x - g_skin_left + source_dx, sy = y - SkinTop();
    if (sx < 0 || sy < 0 || image.rgb.empty()) return;
    w = std::min(w, image.width - sx);
    h = std::min(h, image.height - sy);
    if (w <= 0 || h <= 0) return;
    fl_draw_image(image.At(sx, sy), x, y, w, h, 3, image.width * 3);
}

// Vibrator: the top-level window moves 1 pixel right and back every 50 ms.
void Shake(void*) {
    Fl_Window* top = g_win.window->top_window();
    g_win.shake = (g_win.shake + 1) % 2;
    top->position(top->x() + (g_win.shake == 1 ? 1 : -1), top->y());
    Fl::repeat_timeout(0.05, Shake);
}

void Vibrator(bool on) {
    Fl::remove_timeout(Shake);
    if (on) {
        g_win.shake = 0;
        Fl::add_timeout(0.05, Shake);
    } else if (g_win.shake == 1) {
        Fl_Window* top = g_win.window->top_window();
        top->position(top->x() - 1, top->y());
        g_win.shake = 0;
    }
}

// LED: state 2 blinks, on for the on period and off for the off period.
double Seconds(int ms) { return std::max(ms, 10) / 1000.0; }

void Blink(void*) {
    g_win.led_lit = !g_win.led_lit;
    WindowRedrawControl(kControlLed);
    Fl::add_timeout(Seconds(g_win.led_lit ? HwLedOnPeriod() : HwLedOffPeriod()), Blink);
}

void SetLed(int state) {
    Fl::remove_timeout(Blink);
    if (state == 2) Fl::add_timeout(Seconds(HwLedOnPeriod()), Blink);
    g_win.led_lit = state != 0;
    WindowRedrawControl(kControlLed);
}

// A quit ends the loop; dialogs and boxes still open are closed with it,
// as if cancelled.
void Quit(int value) {
    if (!g_win.quit) g_win.quit_value = value;
    g_win.quit = true;
    std::vector<Fl_Window*> others;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w != g_win.window && w != g_win.window->top_window()) others.push_back(w);
    for (Fl_Window* w : others) w->hide();
}

void HandleMessage(const WindowMessage& m) {
    switch (m.message) {
        case kWindowMsgQuit: Quit(int(m.wparam)); break;
        case kWindowMsgRepaint:
            HwLcdRepaintHandled();
            if (g_win.lcd_area) g_win.lcd_area->redraw();
            break;
        case kWindowMsgVibrator: Vibrator(m.wparam != 0); break;
        case kWindowMsgLed: SetLed(int(m.wparam)); break;
        case kWindowMsgMenuState: WindowSyncMenu(); break;
        case kWindowMsgReset:
            // The reset notice and the flash write-back come after the
            // window is gone; the process then ends with exit code 2.
            g_win.window->hide();
            Fl::flush();
            SimHandleCommonWindowMessage(m.message, m.wparam, m.lparam);
            break;
        default: SimHandleCommonWindowMessage(m.message, m.wparam, m.lparam); break;
    }
}

// Whether a message may be handled while a box of another message is open:
// those that only change what is drawn, and the quit.
bool HandledAtOnce(uint32_t message) {
    return message == kWindowMsgRepaint || message == kWindowMsgVibrator || message == kWindowMsgLed ||
           message == kWindowMsgMenuState || message == kWindowMsgQuit;
}

std::vector<WindowMessage> g_waiting;

// Runs on the window thread after the coalesced wake-up. While a box is
// open (a nested loop inside a message's handling) only drawing messages
// are handled; the others wait for the box, so that notices come one at a
// time and in order.
void Drain(void*) {
    WindowQueueRearm();
    WindowMessage m;
    while (WindowQueueTake(&m)) g_waiting.push_back(m);
    if (g_win.draining) {
        for (size_t i = 0; i < g_waiting.size();) {
            if (HandledAtOnce(g_waiting[i].message)) {
                WindowMessage d = g_waiting[i];
                g_waiting.erase(g_waiting.begin() + long(i));
                HandleMessage(d);
                if (d.sent) WindowQueueDone();
            } else {
                ++i;
            }
        }
        return;
    }
    g_win.draining = true;
    while (!g_waiting.empty()) {
        WindowMessage d = g_waiting.front();
        g_waiting.erase(g_waiting.begin());
        // After a quit no further notice is shown.
        if (!(g_win.quit && d.message == kWindowMsgNotice)) HandleMessage(d);
        if (d.sent) WindowQueueDone();
    }
    g_win.draining = false;
}

void NotifyWindow() { Fl::awake(Drain, nullptr); }

void CloseWindow(Fl_Widget*, void*) {
    // Escape is a device key, never a close request.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    Quit(0);
}

Display* g_display = nullptr;

bool Prepare() {
    static bool prepared = false;
    if (prepared) return true;
    if (!WindowOpenDisplay()) return false;
    // Thread support: other threads wake the loop with Fl::awake.
    Fl::lock();
    WindowInstallBoxes();
    prepared = true;
    return true;
}

bool Create(void*, bool hidden) {
    if (!Prepare()) return false;
    // Held PC keys send presses only, so a key held down is told from one
    // pressed again.
    XkbSetDetectableAutoRepeat(fl_display, True, nullptr);
    if (!SkinPaint(kWindowModel, &g_win.art)) {
        HostUiBox(kBoxWarning, "Pager Error", "Error creating logical palette--exiting!");
        exit(1);
    }
    HostParent* parent = SimHostParent();
    g_win.parent = parent ? dynamic_cast<HostParentWindow*>(parent) : nullptr;
    const SkinLayout& skin = *kWindowModel.skin;
    const int top = g_win.parent ? 0 : kMenuBarHeight;
    Fl_Group* group = g_win.parent ? g_win.parent->DeviceWindowGroup() : nullptr;
    if (group) Fl_Group::current(group);
    else Fl_Group::current(nullptr);
    int x0 = group ? group->x() : 0, y0 = group ? group->y() : 0;
    g_win.window = new DeviceWindow(x0, y0, skin.width, skin.height + top);
    DeviceWindow* w = g_win.window;
    w->xclass("PagerSim");
    w->color(FL_BLACK);
    w->callback(CloseWindow);
    if (!g_win.parent) g_win.menu = WindowCreateMenu(skin.width);
    g_win.skin_area = new SkinPart(kControlSkin, 0, top, skin.width, skin.height);
    g_controls.clear();
    for (int i = 0; i < skin.count; ++i) {
        const SkinControl& c = skin.controls[i];
        if (c.id == kControlSkin) continue;
        if (c.id == kControlLcd) {
            g_win.lcd_area = new LcdArea(c.rect.x, c.rect.y + top, c.rect.w, c.rect.h);
            continue;
        }
        g_controls.push_back(new SkinPart(c.id, c.rect.x, c.rect.y + top, c.rect.w, c.rect.h));
    }
    w->end();
    if (group) group->end();
    if (!g_win.parent) {
        // The icon, large and small.
        static std::vector<uint8_t> large = SkinIcon(32), small = SkinIcon(16);
        static Fl_RGB_Image large_icon(large.data(), 32, 32, 4), small_icon(small.data(), 16, 16, 4);
        const Fl_RGB_Image* icons[] = {&large_icon, &small_icon};
        w->icons(icons, 2);
    }
    if (g_win.parent) {
        g_win.parent->DeviceWindowCreated(w);
        if (Fl_Menu_Bar* bar = g_win.parent->MenuBar()) WindowMergeMenus(bar);
    }
    WindowSyncMenu();
    WindowSetTitle();
    WindowLayout();
    WindowQueueSetNotifier(NotifyWindow);
    // Whatever was posted before the notifier was there.
    Fl::awake(Drain, nullptr);
    if (!hidden) w->show();
    return true;
}

void Focus() {
    if (g_win.window) g_win.window->take_focus();
}

int Run() {
    while (!g_win.quit || SimSnapshotRequested()) {
        // A snapshot asked for is taken before anything else, also before
        // a quit that followed it.
        if (SimSnapshotRequested()) {
            SimTakeRequestedSnapshot();
            SimSaveSnapshot();
            continue;
        }
        Fl::wait(1e20);
    }
    WindowBoxesStopped();
    Fl::remove_timeout(Shake);
    Fl::remove_timeout(Blink);
    if (!g_win.parent) WindowCloseHelp();
    g_win.window->hide();
    Fl::flush();
    return g_win.quit_value;
}

const WindowHost kDeviceWindow = {Prepare, Create, Focus, Run};

}  // namespace

const WindowHost* SimDeviceWindowHost() { return &kDeviceWindow; }

bool WindowOpenDisplay() {
    if (g_display) return true;
    // A host program that embeds the window has its display open already.
    if (fl_display) {
        g_display = fl_display;
        return true;
    }
    // FLTK ends the process when it cannot open the display itself; asked
    // first, a missing display only means no window.
    g_display = XOpenDisplay(nullptr);
    if (!g_display) return false;
    fl_open_display(g_display);
    return true;
}

SkinPart* WindowControl(int id) {
    for (SkinPart* p : g_controls)
        if (p->id() == id) return p;
    return nullptr;
}

void WindowRedrawControl(int id) {
    if (SkinPart* p = WindowControl(id)) p->redraw();
}

void WindowLayout() {
    if (g_win.actual_size) PaintRest(nullptr);
    const SkinLayout& skin = *kWindowModel.skin;
    const bool half = g_win.actual_size;
    const SkinRect whole = SkinScaled({0, 0, skin.width, skin.height}, half);
    const int top = SkinTop();
    DeviceWindow* w = g_win.window;
    int wx = w->x(), wy = w->y();
    // At Actual size the skin is narrower than the menu bar: the window
    // keeps the bar whole, so that every menu is there for the mouse.
    const int ww = std::max(whole.w, MenuBarWidth()), wh = whole.h + top;
    const int left = (ww - whole.w) / 2;
    g_skin_left = left;
    if (!g_win.parent) {
        // Kept inside the desktop, whose bottom is taken 30 pixels higher.
        int sx, sy, sw, sh;
        Fl::screen_work_area(sx, sy, sw, sh, wx, wy);
        sh -= 30;
        wx = std::max(sx, std::min(wx, sx + sw - ww));
        wy = std::max(sy, std::min(wy, sy + sh - wh));
    }
    w->resize(wx, wy, ww, wh);
    if (g_win.menu) g_win.menu->resize(0, 0, ww, kMenuBarHeight);
    g_win.skin_area->resize(left, top, whole.w, whole.h);
    for (int i = 0; i < skin.count; ++i) {
        const SkinControl& c = skin.controls[i];
        SkinRect r = SkinScaled(c.rect, half);
        if (c.id == kControlLcd) g_win.lcd_area->resize(r.x + left, r.y + top, r.w, r.h);
        else if (SkinPart* p = WindowControl(c.id)) p->resize(r.x + left, r.y + top, r.w, r.h);
    }
    if (g_win.parent) g_win.parent->FitDeviceWindow(ww, wh);
    w->redraw();
}

void SkinPart::draw() {
    if (id_ == kControlSkin) {
        DrawSkinImage(Image(false), x(), y(), w(), h());
        return;
    }
    bool pressed_look = g_win.pressed.count(id_) != 0;
    int dx = 0;
    if (id_ == kControlTrackwheel) {
        // The rotation phase picks the image; pressed, the picture moves.
        pressed_look = g_win.rotation % 2 == 0;
        if (g_win.wheel_holders) dx = g_win.actual_size ? 1 : 2;
    } else if (id_ == kControlLed) {
        pressed_look = g_win.led_lit;
    }
    DrawSkinImage(Image(pressed_look), x(), y(), w(), h(), dx);
}

int SkinPart::handle(int event) { return SkinPartHandleInput(this, event); }

void LcdArea::resize(int x, int y, int w, int h) {
    Fl_Widget::resize(x, y, w, h);
    LcdPrepareScaler(kLcd, w, h, &g_win.scaler);
}

void LcdArea::draw() {
    if (HwLcdIsOff() || g_win.scaler.dest_w != w() || g_win.scaler.dest_h != h()) {
        DrawSkinImage(Image(false), x(), y(), w(), h());
        return;
    }
    const int contrast = HwLcdContrast();
    const int backlight = HwLcdBacklight() != 0;
    if (contrast != g_win.cached_contrast || backlight != g_win.cached_backlight) {
        LcdPreparePalette(LcdComputeColours(contrast, backlight), &g_win.palette);
        g_win.cached_contrast = contrast;
        g_win.cached_backlight = backlight;
    }
    static uint8_t frame[kLcdFrameBytes];
    static uint8_t rows[kLcdHeight * LcdRowBytes(kLcd)];
    static std::vector<uint8_t> rgb;
    HwLcdCopyFrame(frame);
    LcdColumnsToRows(frame, kLcd, rows);
    rgb.resize(size_t(w()) * size_t(h()) * 3);
    LcdStretchRows(rows, g_win.scaler, g_win.palette, rgb.data());
    fl_draw_image(rgb.data(), x(), y(), w(), h(), 3, w() * 3);
    static bool first = true;
    if (first) OsDebugVerbose("Window: first LCD frame drawn\n");
    first = false;
}

void DeviceWindow::draw() {
    Fl_Double_Window::draw();
    static bool rest_asked = false;
    if (!rest_asked) Fl::add_timeout(0.0, PaintRest);
    rest_asked = true;
}

int DeviceWindow::handle(int event) {
    if (event == FL_FOCUS || event == FL_SHOW) {
        // Activation: the LCD colours are worked out afresh.
        g_win.cached_contrast = -1;
        if (g_win.lcd_area) g_win.lcd_area->redraw();
    }
    return WindowHandleInput(event);
}
