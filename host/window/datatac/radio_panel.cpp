// The DataTAC radio simulation panel is not part of the simulator yet: the
// menu item stays disabled.
#include "host/window/window_api.h"

void WindowRadioPanelInit(bool) {}
