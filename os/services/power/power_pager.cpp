// The pager's side of the power code: the power key (three ALT presses)
// only switches the backlight on, for a shorter time; no LED, no
// storage-mode request, and Escape does not end the status screens.
#include "os/services/power/power_model.h"

const PowerModel kPowerModel = {1000, false, 10, false, false};

void PowerModelDeviceOffStep() {}
void PowerModelPowerOnStep() {}
