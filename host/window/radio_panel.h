// The radio simulation control panel of this build's network, made at the
// start of a run (with_window false for a run without windows), and the
// radio's part of the end of a run.
#pragma once

void SimRadioPanelInit(void* instance, bool with_window);
void SimRadioEndOfRun();

// The panel's window side, in the builds with the device window (its
// twins without one have none): made once the device window is there.
struct RadioPanelWindow {
    void (*init)();
};
void SimSetRadioPanelWindow(const RadioPanelWindow* panel);
