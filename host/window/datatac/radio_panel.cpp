// The DataTAC radio simulation control panel: a modeless window that
// steers the network simulator (coverage, signal strength, how
// transmissions succeed, a poll for SDUs now) and shows the LLI, the
// simulation directory, the SDU counters and the activity texts. It talks
// to the device only by posting device events to radio level 1; its own
// choices outlive the window, so that showing it again shows what the
// simulator keeps.
#include "host/window/radio_panel.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "host/window/device_window.h"
#include "host/window/panel_widgets.h"
#include "host/window/window_api.h"
#include "hw/netsim_datatac.h"
#include "port/device_thread.h"

namespace {
// Panel inputs to radio level 1.
constexpr uint16_t kOutOfCoverage = 501;
constexpr uint16_t kInCoverage = 502;
constexpr uint16_t kSuccessMode = 503;
constexpr int kRadioLinkLevel = 1;
constexpr int kSignalOffset = 113;
constexpr int kAllSucceed = 100;
constexpr int kAskUser = -1;


enum SuccessChoice { kChoiceAll = 0, kChoiceRandom = 1, kChoicePrompt = 2 };

// What the panel has chosen; kept while the window comes and goes.
struct PanelChoices {
    int signal_dbm = -100;
    int success_percent = 50;
    bool in_coverage = true;
    int success = kChoiceAll;
};

struct PanelWidgets {
    Fl_Double_Window* window = nullptr;
    Fl_Round_Button* out_of_coverage = nullptr;
    Fl_Round_Button* in_coverage = nullptr;
    Fl_Box* rssi = nullptr;
    Fl_Slider* signal = nullptr;
    Fl_Box* activity = nullptr;
    Fl_Box* received = nullptr;
    Fl_Round_Button* choice[3] = {};
    Fl_Box* percent = nullptr;
    Fl_Slider* success = nullptr;
    Fl_Box* transmit = nullptr;
    Fl_Box* sent = nullptr;
};

PanelChoices g_choices;
PanelWidgets g_panel;
std::atomic<bool> g_update_pending{false};
std::string g_rssi_text, g_percent_text, g_lli_text, g_received_text, g_sent_text;

void Post(uint16_t code, intptr_t value) {
    DeviceEvent e{};
    e.code = code;
    e.data[0] = uintptr_t(value);
    SimPostDeviceEvent(kRadioLinkLevel, &e);
}

void PostCoverage() {
    if (g_choices.in_coverage) Post(kInCoverage, g_choices.signal_dbm + kSignalOffset);
    else Post(kOutOfCoverage, 0);
}

int SuccessMode() {
    switch (g_choices.success) {
        case kChoiceRandom:
            return g_choices.success_percent;
        case kChoicePrompt:
            return kAskUser;
        default:
            return kAllSucceed;
    }
}

void ShowRssi() {
    char text[32];
    snprintf(text, sizeof text, "RSSI = %d dBm", g_choices.signal_dbm);
    g_rssi_text = text;
    g_panel.rssi->label(g_rssi_text.c_str());
}

void ShowPercent() {
    char text[16];
    snprintf(text, sizeof text, "%d%%", g_choices.success_percent);
    g_percent_text = text;
    g_panel.percent->label(g_percent_text.c_str());
}

// The counters and activity texts as the simulator has them (window thread).
void ShowSimulatorState(void* = nullptr) {
    g_update_pending.store(false);
    if (!g_panel.window) return;
    g_received_text = std::to_string(DatatacSimReceivedCount());
    g_sent_text = std::to_string(DatatacSimSentCount());
    g_panel.received->label(g_received_text.c_str());
    g_panel.sent->label(g_sent_text.c_str());
    g_panel.activity->label(DatatacSimReceiveActivity());
    g_panel.transmit->label(DatatacSimTransmitActivity());
}

// Called by the simulator on whichever thread changed its counters or texts.
void SimulatorChanged() {
    if (!g_update_pending.exchange(true)) Fl::awake(ShowSimulatorState, nullptr);
}

void OnCoverage(Fl_Widget* w, void*) {
    g_choices.in_coverage = w == g_panel.in_coverage;
    PostCoverage();
}

void OnSignal(Fl_Widget*, void*) {
    int value = int(g_panel.signal->value());
    if (value == g_choices.signal_dbm) return;
    g_choices.signal_dbm = value;
    ShowRssi();
    if (g_choices.in_coverage) Post(kInCoverage, value + kSignalOffset);
}

void OnSuccessChoice(Fl_Widget* w, void*) {
    for (int i = 0; i < 3; ++i)
        if (w == g_panel.choice[i]) g_choices.success = i;
    Post(kSuccessMode, SuccessMode());
}

void OnSuccessSlider(Fl_Widget*, void*) {
    int value = int(g_panel.success->value());
    if (value == g_choices.success_percent) return;
    g_choices.success_percent = value;
    ShowPercent();
    if (g_choices.success == kChoiceRandom) Post(kSuccessMode, value);
}

void OnCheckNow(Fl_Widget*, void*) { DatatacSimCheckNow(); }
void OnHelp(Fl_Widget*, void*) { WindowShowHelp(); }

// The close box destroys the panel; the next show creates it again.
void OnClose(Fl_Widget*, void*) {
    Fl_Double_Window* w = g_panel.window;
    g_panel = PanelWidgets{};
    w->hide();
    Fl::delete_widget(w);
}

void Create() {
    auto* w = new PanelWindow(PanelX(255), PanelY(208), "DataTAC Simulation Control Panel");
    w->xclass("RadSimD");
    g_panel.window = w;
    char lli[9];
    snprintf(lli, sizeof lli, "%08X", DatatacSimLli());
    g_lli_text = lli;
    PanelText(5, 5, 40, 11, "LLI number:");
    PanelText(47, 5, 46, 11, g_lli_text.c_str());
    PanelText(111, 5, 70, 11, "Simulation Directory:");
    const char* dir = DatatacSimDirectory();
    Fl_Box* d = PanelText(181, 5, 71, 11, dir && *dir ? dir : "(current directory)");
    d->tooltip(d->label());

    Fl_Group* reception = PanelFrame(5, 20, 245, 82, "SDU Reception");
    {
        Fl_Group* coverage = new Fl_Group(PanelX(10), PanelY(31), PanelX(236), PanelY(16));
        g_panel.out_of_coverage = PanelRadio(17, 33, 79, 13, "Out of coverage", OnCoverage);
        g_panel.in_coverage = PanelRadio(128, 33, 55, 13, "In coverage:", OnCoverage);
        coverage->end();
        g_panel.rssi = PanelText(185, 33, 61, 13, "RSSI = -100 dBm");
        g_panel.signal = PanelSlider(132, 48, 92, 16, -120, -50, OnSignal);
        PanelButton(14, 57, 90, 17, "Check for SDUs now", OnCheckNow);
        PanelText(122, 64, 47, 13, "-120 dBm", FL_ALIGN_CENTER);
        PanelText(196, 64, 42, 14, "-50 dBm", FL_ALIGN_CENTER);
        PanelText(15, 85, 49, 10, "Active Status:");
        g_panel.activity = PanelText(69, 85, 47, 10, "Active");
        PanelText(116, 85, 68, 10, "Received SDUs:", FL_ALIGN_RIGHT);
        g_panel.received = PanelText(195, 85, 36, 10, "0");
    }
    reception->end();

    Fl_Group* transmission = PanelFrame(5, 107, 245, 78, "SDU Transmission");
    {
        Fl_Group* choices = new Fl_Group(PanelX(10), PanelY(115), PanelX(236), PanelY(34));
        g_panel.choice[kChoiceAll] = PanelRadio(15, 117, 96, 17, "All transmits succeed", OnSuccessChoice);
        g_panel.choice[kChoiceRandom] = PanelRadio(130, 117, 76, 17, "Random success:", OnSuccessChoice);
        g_panel.choice[kChoicePrompt] = PanelRadio(15, 136, 86, 10, "Prompt for Tx success", OnSuccessChoice);
        choices->end();
        g_panel.percent = PanelText(211, 117, 31, 17, "50%");
        g_panel.success = PanelSlider(131, 136, 97, 16, 0, 100, OnSuccessSlider);
        PanelText(123, 152, 36, 13, "0%", FL_ALIGN_CENTER);
        PanelText(197, 152, 42, 14, "100%", FL_ALIGN_CENTER);
        PanelText(17, 169, 55, 8, "Transmit Status:");
        g_panel.transmit = PanelText(82, 169, 43, 8, "Done");
        PanelText(127, 169, 51, 8, "Sent SDUs:", FL_ALIGN_RIGHT);
        g_panel.sent = PanelText(189, 169, 42, 8, "0");
    }
    transmission->end();
    PanelButton(200, 190, 50, 14, "Help", OnHelp);
    w->end();
    w->callback(OnClose);
    PanelFinish(w);
}

// Buttons and sliders as the panel's choices stand (not reset to the
// defaults: the simulator keeps its coverage and success mode).
void ShowChoices() {
    g_panel.in_coverage->value(g_choices.in_coverage);
    g_panel.out_of_coverage->value(!g_choices.in_coverage);
    for (int i = 0; i < 3; ++i) g_panel.choice[i]->value(g_choices.success == i);
    g_panel.signal->value(g_choices.signal_dbm);
    g_panel.success->value(g_choices.success_percent);
    ShowRssi();
    ShowPercent();
    ShowSimulatorState();
}

void Show() {
    if (!g_panel.window) Create();
    ShowChoices();
    g_panel.window->show();
}
}  // namespace

namespace {
void InitWithWindow() {
    DatatacSimSetPanelNotify(SimulatorChanged);
    SimSetRadioPanel(Show);
    // Shown once the window loop runs, over the device window.
    if (DatatacSimPanelAtStart()) Fl::awake([](void*) { Show(); }, nullptr);
}

// The panel is there from the moment the OS build is loaded.
const RadioPanelWindow kPanelWindow = {InitWithWindow};
const bool g_panel_window_set = (SimSetRadioPanelWindow(&kPanelWindow), true);
}  // namespace
