// The hooks the device status screens provide.
#include "os/kernel/hooks.h"
#include "os/services/status_screens/status_screens.h"

void StatusScreensRegisterHooks(OsHooks& h) { h.OsStatusScreensRun = OsStatusScreensRun; }
