// The DataTAC radio's part of a run on the host: the control panel when
// the run has a window (its window side registers itself), and the network
// simulator's end of the run, with a window or without.
#include "host/window/radio_panel.h"
#include "hw/netsim_datatac.h"

namespace {
const RadioPanelWindow* g_panel_window = nullptr;
}  // namespace

void SimSetRadioPanelWindow(const RadioPanelWindow* panel) { g_panel_window = panel; }

void SimRadioPanelInit(void*, bool with_window) {
    if (!RadioIsSimulated() || !with_window || !g_panel_window) return;
    g_panel_window->init();
}

void SimRadioEndOfRun() { DatatacSimEndOfRun(); }
