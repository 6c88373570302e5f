// The widgets of the radio simulation control panels, laid out in the
// dialog units of their templates: texts, radio buttons, sliders, framed
// groups, the window (F1 opens the help), its icon and its place beside the
// device window. Window thread.
#pragma once
#include <FL/Enumerations.H>
#include <FL/Fl_Double_Window.H>

class Fl_Box;
class Fl_Button;
class Fl_Group;
class Fl_Round_Button;
class Fl_Slider;
class Fl_Widget;

// Dialog units to pixels.
int PanelX(int dlu);
int PanelY(int dlu);

class PanelWindow : public Fl_Double_Window {
public:
    using Fl_Double_Window::Fl_Double_Window;
    int handle(int event) override;
};

Fl_Box* PanelText(int x, int y, int w, int h, const char* label, Fl_Align align = FL_ALIGN_LEFT);
Fl_Round_Button* PanelRadio(int x, int y, int w, int h, const char* label, Fl_Callback* callback);
Fl_Slider* PanelSlider(int x, int y, int w, int h, double low, double high, Fl_Callback* callback);
Fl_Group* PanelFrame(int x, int y, int w, int h, const char* label);
Fl_Button* PanelButton(int x, int y, int w, int h, const char* label, Fl_Callback* callback);
// The simulator's icon, and the place 120 pixels right and 100 down from
// the device window's corner.
void PanelFinish(Fl_Double_Window* window);
