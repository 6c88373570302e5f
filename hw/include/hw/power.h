// The device's power state as the OS's power code sets it and the window
// reads it (while off, the window posts only the power key and sounds no
// key click). The OS (os/services) owns this contract; hw/power implements
// it. Any thread.
#pragma once

void HwPowerSetDeviceOn(bool on);
bool HwPowerDeviceIsOn();
