// Input of the device window: for now the window takes the keyboard focus
// and the key click; the keys, the trackwheel and the wheel come next.
#include <FL/Fl.H>
#include <FL/fl_ask.H>

#include <atomic>

#include "host/window/device_window.h"
#include "host/window/window_api.h"

namespace {
std::atomic<bool> g_key_click{true};
}  // namespace

void SimKeyClick() {
    if (g_key_click.load() && !SimDeviceIsOff()) fl_beep(FL_BEEP_DEFAULT);
}
void SimSetKeyClickEnabled(bool on) { g_key_click.store(on); }

void WindowReleaseAll() {}

int WindowHandleInput(int event) {
    if (event == FL_FOCUS || event == FL_UNFOCUS) return 1;
    return g_win.window->Fl_Double_Window::handle(event);
}

int SkinPartHandleInput(SkinPart*, int) { return 0; }
