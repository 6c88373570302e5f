/*
 * Builds the FLTK controls of the panels from positions given in dialog units. The helpers convert
 * their coordinates through PanelX and PanelY and return widgets made with new, which join
 * whichever FLTK group is current at that moment. FLTK keeps label pointers without copying, so
 * the strings must outlive the widgets. PanelFinish then gives the window its icon and, if a
 * device window exists, its place.
 */
#include "host/window/panel_widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>

#include <vector>

#include "host/window/device_window.h"
#include "host/window/skin_art.h"

namespace {
constexpr int kLabelSize = 10;
constexpr int kOffsetX = 120;  // from the device window
constexpr int kOffsetY = 100;
}  // namespace

// Multiplying before the integer division keeps the fraction until the end: 5 units give 35 / 4 =
// 8 pixels across.
int PanelX(int dlu) { return dlu * 7 / 4; }
int PanelY(int dlu) { return dlu * 8 / 5; }

int PanelWindow::handle(int event) {
    if (event == FL_KEYBOARD && Fl::event_key() == FL_F + 1) {
        WindowShowHelp();
        return 1;
    }
    return Fl_Double_Window::handle(event);
}

Fl_Box* PanelText(int x, int y, int w, int h, const char* label, Fl_Align align) {
    auto* b = new Fl_Box(PanelX(x), PanelY(y), PanelX(w), PanelY(h), label);
    b->align(align | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    b->labelsize(kLabelSize);
    return b;
}

Fl_Round_Button* PanelRadio(int x, int y, int w, int h, const char* label, Fl_Callback* callback) {
    auto* b = new Fl_Round_Button(PanelX(x), PanelY(y), PanelX(w), PanelY(h), label);
    b->type(FL_RADIO_BUTTON);
    b->labelsize(kLabelSize);
    b->callback(callback);
    return b;
}

Fl_Slider* PanelSlider(int x, int y, int w, int h, double low, double high, Fl_Callback* callback) {
    auto* s = new Fl_Slider(PanelX(x), PanelY(y), PanelX(w), PanelY(h));
    s->type(FL_HOR_NICE_SLIDER);
    s->bounds(low, high);
    s->step(1);
    s->callback(callback);
    s->when(FL_WHEN_CHANGED);
    return s;
}

// The Fl_Group constructor makes the new group current, so widgets created next become its
// children until end() is called.
Fl_Group* PanelFrame(int x, int y, int w, int h, const char* label) {
    auto* g = new Fl_Group(PanelX(x), PanelY(y), PanelX(w), PanelY(h), label);
    g->box(FL_ENGRAVED_FRAME);
    g->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    g->labelsize(kLabelSize);
    return g;
}

Fl_Button* PanelButton(int x, int y, int w, int h, const char* label, Fl_Callback* callback) {
    auto* b = new Fl_Button(PanelX(x), PanelY(y), PanelX(w), PanelY(h), label);
    b->labelsize(kLabelSize);
    b->callback(callback);
    return b;
}

void PanelFinish(Fl_Double_Window* w) {
    // The image refers to these bytes without copying them, so both are static and are built once,
    // on the first call.
    static std::vector<uint8_t> icon = SkinIcon(32);
    static Fl_RGB_Image icon_image(icon.data(), 32, 32, 4);
    w->icon(&icon_image);
    if (g_win.window) {
        // The device window may be a child of a host's window; only the top window's position is
        // in screen coordinates.
        Fl_Window* top = g_win.window->top_window();
        w->position(top->x() + kOffsetX, top->y() + kOffsetY);
    }
}
