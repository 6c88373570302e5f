// The radio simulation control panel of this build's network, made at the
// start of a run (with_window false for a run without windows), and the
// radio's part of the end of a run.
#pragma once

void SimRadioPanelInit(void* instance, bool with_window);
void SimRadioEndOfRun();
