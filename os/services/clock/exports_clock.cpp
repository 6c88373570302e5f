// The exported entries of the clock family and their call gates.
#include "os/kernel/call_gates.h"
#include "os/services/clock/clock.h"

ORO_PLAIN_GATE(void, OroGetDateTime, (DateTime * now), OsGetDateTime(now))
ORO_PLAIN_GATE(int, OroSetDate, (const DateTime* date), OsSetDate(date))
ORO_PLAIN_GATE(int, OroSetTime, (const DateTime* time), OsSetTime(time))
ORO_PLAIN_GATE(int, OroSetAlarmClock, (const DateTime* when, int on), OsSetAlarmClock(when, on))
// Not gated: it only reads the alarm table.
extern "C" ORO_EXPORT int OroGetAlarm(DateTime* when) { return OsGetAlarm(when); }
