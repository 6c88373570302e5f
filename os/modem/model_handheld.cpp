// The handheld's device control: its LED and its storage mode.
#include "oro_power.h"
#include "oro_sys.h"
#include "os/modem/modem_device.h"

void ModemSetLed(int led, int state) { OroSetLed(led, state); }
void ModemRequestStorageMode() { OroRequestStorageMode(); }
