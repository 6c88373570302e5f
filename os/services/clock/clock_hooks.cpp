// The hooks the clock provides.
#include "os/kernel/hooks.h"
#include "os/services/clock/clock.h"

// Date, time and alarm services are not hooked here; applications reach them through the exported
// entries.
void ClockRegisterHooks(OsHooks& h) {
    h.OsClockInit = OsClockInit;
    h.OsClockMinuteTick = OsClockMinuteTick;
    h.OsClockOnMessageTaken = OsClockOnMessageTaken;
    h.OsClockTaskEnded = OsClockTaskEnded;
    h.OsTicksSinceMidnight = OsTicksSinceMidnight;
}
