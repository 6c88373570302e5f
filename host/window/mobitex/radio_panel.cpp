// The Mobitex radio simulation control panel is not built yet: no panel,
// nothing to end.
#include "host/window/radio_panel.h"

void SimRadioPanelInit(void*, bool) {}
void SimRadioEndOfRun() {}
