// Until the radio and the serial ports are built: a radio that is off and
// ports that are not attached.
#include "os/services/pending_hooks.h"

void RadioRegisterTask0() {}
int RadioSetPowerMode(int) { return 0; }
void RadioNotifyPowerOffStart() {}
void RadioNotifyDeviceOff(uint32_t) {}
void RadioStartup() {}
void RadioDeviceIdentifiers(uint32_t* first, uint32_t* second) {
    *first = 0;
    *second = 0;
}
void RadioRunStatusScreens() {}
void SerialResetPortsForPowerOff() {}
SerialPortView SerialPortStatusView(int) { return SerialPortView{false, false, false, -1, 0, 0}; }
NotifyPatternView SerialNotifySlotView(int) { return NotifyPatternView{0, -1}; }
