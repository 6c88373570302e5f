// Kernel level 4 runs the alert task, which also serves the screen refresh
// and the battery re-check for other subsystems.
#include "os/kernel/boot.h"
#include "os/kernel/hooks.h"

void OsLevel4Entry() { g_hooks.AlertTaskMain(); }
