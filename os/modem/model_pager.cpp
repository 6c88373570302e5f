// The pager has neither the LED call nor the storage-mode request: the Z7
// device control commands for them do nothing there.
#include "os/modem/modem_device.h"

void ModemSetLed(int, int) {}
void ModemRequestStorageMode() {}
