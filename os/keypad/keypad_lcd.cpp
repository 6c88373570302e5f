// What the key processing does to the LCD controller: the lock indicator's
// columns and the user's LCD switch.
#include "oro_model.h"
#include "os/display/lcd_driver.h"
#include "os/keypad/keypad.h"

void KeyDrawLockIndicator() {
    if (const uint8_t* bytes = KeyLockIndicatorNextWrite())
        SimLcdWriteColumnBytes(kLcdWidth - kLockIndicatorColumns, bytes, kLockIndicatorColumns, 1);
}

void KeyLcdOnOff(int on) {
    if (on) SimLcdPowerOn();
    else SimLcdPowerOff();
    KeySetLcdForcedOff(on == 0);
}
