// The Mobitex radio simulation control panel ("RadSimM"): coverage and
// RSSI, the success mode of transmissions, the check for MPAKs, and the
// simulator's MAN, directory, counters and activity texts. It runs on the
// window thread and steers the network simulator (hw/netsim_mobitex.h);
// the simulator's threads tell it what changed through Fl::awake.
#include "host/window/radio_panel.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>

#include <atomic>
#include <cstdio>
#include <string>

#include "host/window/device_window.h"
#include "host/window/panel_widgets.h"
#include "host/window/window_api.h"
#include "hw/netsim_mobitex.h"

namespace {
// The fixed end labels in Create repeat these limits, so both must change together.
constexpr int kRssiLowest = -120, kRssiHighest = -50;
constexpr double kAttachRetrySeconds = 0.1;


// One instance lives for the whole program, while the widget pointers hold only as long as window
// is set: deleting the window deletes its children. Simulator threads touch only update_posted;
// the rest belongs to the window thread.
struct Panel {
    Fl_Double_Window* window = nullptr;
    Fl_Round_Button* in_coverage = nullptr;
    Fl_Round_Button* out_of_coverage = nullptr;
    Fl_Round_Button* all_succeed = nullptr;
    Fl_Round_Button* random_success = nullptr;
    Fl_Round_Button* prompt = nullptr;
    Fl_Slider* rssi = nullptr;
    Fl_Slider* percent = nullptr;
    Fl_Box* rssi_text = nullptr;     // 1020
    Fl_Box* percent_text = nullptr;  // 1021
    Fl_Box* received = nullptr;      // 3010
    Fl_Box* sent = nullptr;          // 3011
    Fl_Box* transmit = nullptr;      // 3013
    Fl_Box* man = nullptr;           // 3014
    Fl_Box* active = nullptr;        // 3015
    Fl_Box* directory = nullptr;     // 3016
    // In order: RSSI, percentage, received, sent, transmit status, active status, MAN. label()
    // keeps just the pointer, so the strings must live as long as the boxes show them.
    std::string texts[7];            // the labels the boxes show
    int rssi_value = -83;
    int percent_value = 50;
    bool covered = true;
    bool random = false;
    MobitexSim* attached = nullptr;
    std::atomic<bool> update_posted{false};
};
Panel g_panel;

MobitexSim* Sim() { return MobitexSimDefault(); }

void SetText(Fl_Box* box, std::string* keep, const std::string& text) {
    if (*keep == text) return;
    *keep = text;
    // Set again after each change, because assigning the string may move its characters.
    box->label(keep->c_str());
    box->redraw();
}

void ShowRssi() {
    char text[32];
    snprintf(text, sizeof text, "RSSI = %d dBm", g_panel.rssi_value);
    SetText(g_panel.rssi_text, &g_panel.texts[0], text);
}

void ShowPercent() {
    char text[16];
    snprintf(text, sizeof text, "%d%%", g_panel.percent_value);
    SetText(g_panel.percent_text, &g_panel.texts[1], text);
}

// What the simulator shows: its counters and activity texts.
void Update(void*) {
    // Cleared before the counters are read, so a change during the reading posts a new update and
    // is not lost.
    g_panel.update_posted.store(false);
    // An update posted earlier can still arrive after OnClose.
    if (!g_panel.window) return;
    MobitexSimView v = MobitexSimViewOf(Sim());
    SetText(g_panel.received, &g_panel.texts[2], std::to_string(v.received));
    SetText(g_panel.sent, &g_panel.texts[3], std::to_string(v.sent));
    // An empty status leaves the label as it was, such as Transmit Done from Create.
    if (!v.transmit_status.empty()) SetText(g_panel.transmit, &g_panel.texts[4], v.transmit_status);
    if (!v.active_status.empty()) SetText(g_panel.active, &g_panel.texts[5], v.active_status);
}

// Simulator threads: the panel is brought up to date on the window thread.
void Changed(void*) {
    // A burst of changes posts one Update; the next is posted only after that one has begun.
    if (!g_panel.update_posted.exchange(true)) Fl::awake(Update, nullptr);
}

// The simulator starts with the radio task; until then the panel waits for it.
void Attach(void*) {
    MobitexSim* sim = Sim();
    if (!sim) {
        Fl::repeat_timeout(kAttachRetrySeconds, Attach);
        return;
    }
    // Each Show comes through here, so the notify function is set only for a simulator that does
    // not have it yet.
    if (g_panel.attached != sim) {
        g_panel.attached = sim;
        MobitexSimSetPanelNotify(sim, Changed, nullptr);
    }
    Update(nullptr);
}

void OnCoverage(Fl_Widget* w, void*) {
    bool in = w == g_panel.in_coverage;
    g_panel.covered = in;
    // The RSSI goes along because OnRssi holds back slider moves made out of coverage.
    MobitexSimPanelCoverage(Sim(), in, g_panel.rssi_value);
}

void OnRssi(Fl_Widget*, void*) {
    int v = int(g_panel.rssi->value());
    if (v == g_panel.rssi_value) return;
    g_panel.rssi_value = v;
    ShowRssi();
    if (g_panel.covered) MobitexSimPanelRssi(Sim(), v);
}

void OnMode(Fl_Widget* w, void*) {
    g_panel.random = w == g_panel.random_success;
    // The two constants name fixed modes; every other number is a success percentage, so Random
    // with the slider at 50 sends 50.
    int mode = w == g_panel.all_succeed ? kSimAllSucceed : w == g_panel.prompt ? kSimPrompt : g_panel.percent_value;
    MobitexSimPanelSuccessMode(Sim(), mode);
}

void OnPercent(Fl_Widget*, void*) {
    int v = int(g_panel.percent->value());
    if (v == g_panel.percent_value) return;
    g_panel.percent_value = v;
    ShowPercent();
    // In the other modes the value is only kept, and OnMode sends it once Random is chosen.
    if (g_panel.random) MobitexSimPanelSuccessMode(Sim(), v);
}

void OnCheck(Fl_Widget*, void*) { MobitexSimCheckNow(Sim()); }
void OnHelp(Fl_Widget*, void*) { WindowShowHelp(); }

// Closing forgets the panel; the menu command makes a new one.
void OnClose(Fl_Widget* w, void*) {
    // Taken back first, so the simulator stops reporting to a panel that is going away.
    if (g_panel.attached) MobitexSimSetPanelNotify(g_panel.attached, nullptr, nullptr);
    g_panel.attached = nullptr;
    Fl::remove_timeout(Attach);
    w->hide();
    // Deletion is put off until the event loop runs, because this is the window's own callback.
    Fl::delete_widget(w);
    g_panel.window = nullptr;
}

void Create() {
    // Keeps the new window from becoming a child of a group left open elsewhere.
    Fl_Group::current(nullptr);
    auto* w = new PanelWindow(PanelX(255), PanelY(208), "Mobitex Simulation Control Panel");
    w->xclass("RadSimM");
    w->callback(OnClose);
    PanelText(5, 5, 46, 11, "MAN number:");
    g_panel.man = PanelText(52, 5, 55, 11, "");
    PanelText(111, 5, 70, 11, "Simulation Directory:");
    g_panel.directory = PanelText(181, 5, 72, 11, "");

    // The frame's group stays open until end(), so widgets made meanwhile are its children. Radio
    // buttons exclude each other within one group, which keeps coverage apart from the
    // transmission modes.
    PanelFrame(5, 20, 245, 82, "MPAK Reception");
    g_panel.out_of_coverage = PanelRadio(17, 33, 79, 13, "Out of coverage", OnCoverage);
    g_panel.in_coverage = PanelRadio(128, 33, 55, 13, "In coverage:", OnCoverage);
    g_panel.rssi_text = PanelText(185, 33, 61, 13, "");
    g_panel.rssi = PanelSlider(132, 48, 92, 16, kRssiLowest, kRssiHighest, OnRssi);
    PanelButton(14, 57, 90, 17, "Check for MPAKs now", OnCheck);
    PanelText(122, 64, 47, 13, "-120 dBm", FL_ALIGN_CENTER);
    PanelText(196, 64, 42, 14, "-50 dBm", FL_ALIGN_CENTER);
    PanelText(15, 85, 49, 10, "Active Status:");
    g_panel.active = PanelText(65, 85, 55, 10, "Active");
    PanelText(116, 85, 68, 10, "Received MPAKs:", FL_ALIGN_RIGHT);
    g_panel.received = PanelText(195, 85, 36, 10, "0");
    Fl_Group::current()->end();

    PanelFrame(5, 107, 245, 78, "MPAK Transmission");
    g_panel.all_succeed = PanelRadio(15, 117, 96, 17, "All transmits succeed", OnMode);
    g_panel.random_success = PanelRadio(130, 117, 76, 17, "Random success:", OnMode);
    g_panel.percent_text = PanelText(211, 117, 31, 17, "");
    g_panel.prompt = PanelRadio(15, 136, 86, 10, "Prompt for Tx success", OnMode);
    g_panel.percent = PanelSlider(131, 136, 97, 16, 0, 100, OnPercent);
    PanelText(123, 152, 36, 13, "0%", FL_ALIGN_CENTER);
    PanelText(197, 152, 42, 14, "100%", FL_ALIGN_CENTER);
    PanelText(17, 169, 55, 8, "Transmit Status:");
    g_panel.transmit = PanelText(74, 169, 56, 8, "Transmit Done");
    PanelText(127, 169, 51, 8, "Sent MPAKs:", FL_ALIGN_RIGHT);
    g_panel.sent = PanelText(189, 169, 42, 8, "0");
    Fl_Group::current()->end();

    PanelButton(200, 190, 50, 14, "Help", OnHelp);
    w->end();
    // The boxes are new: a kept text equal to the coming one would make SetText skip it and leave
    // the label as created.
    for (std::string& t : g_panel.texts) t.clear();
    g_panel.window = w;
    PanelFinish(w);
}

void Show() {
    if (!g_panel.window) Create();
    Panel& p = g_panel;
    char text[32];
    snprintf(text, sizeof text, "%d", int(MobitexSimOwnMan()));
    SetText(p.man, &p.texts[6], text);
    const char* d = MobitexSimDirectory();
    p.directory->copy_label(*d ? d : "(current directory)");
    // The tooltip shares the label's characters and must be set again whenever the label changes.
    p.directory->tooltip(p.directory->label());
    // Every show starts from the default choices; the simulator keeps its own.
    p.in_coverage->setonly();
    // setonly() and value() run no callbacks, so these defaults are not sent to the simulator.
    p.all_succeed->setonly();
    p.covered = true;
    p.random = false;
    if (MobitexSim* sim = Sim()) {
        MobitexSimView v = MobitexSimViewOf(sim);
        p.rssi_value = v.rssi_dbm;
        // Only a percentage is taken over; a fixed mode leaves the slider's last value.
        if (v.success_mode != kSimAllSucceed && v.success_mode != kSimPrompt) p.percent_value = v.success_mode;
    }
    p.rssi->value(p.rssi_value);
    p.percent->value(p.percent_value);
    ShowRssi();
    ShowPercent();
    p.window->show();
    // Comes after Create, as Update does nothing while window is null.
    Attach(nullptr);
}
}  // namespace

namespace {
void InitWithWindow() {
    SimSetRadioPanel(Show);
    // Shown once the window loop runs, over the device window.
    if (MobitexSimPanelEnabled()) Fl::awake([](void*) { Show(); }, nullptr);
}

// The panel is there from the moment the OS build is loaded.
const RadioPanelWindow kPanelWindow = {InitWithWindow};
// The comma expression runs the registration while static objects are set up; the bool exists only
// to give that call a place.
const bool g_panel_window_set = (SimSetRadioPanelWindow(&kPanelWindow), true);
}  // namespace
