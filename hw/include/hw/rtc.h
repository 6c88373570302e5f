// The host side of the real-time clock: the host's local time as the date
// and time the clock starts from. Any thread.
#pragma once
#include "oro_clock.h"

// 1: the host always has a clock.
int SimClockPresent();
// Second, minute, hour, day, month (1-12), weekday (0 Sunday) and year of
// the host's local time now; the format and spare bytes are left alone.
void SimClockReadHost(DateTime* out);
// Called when the device sets its date or time; the host's clock is not
// changed.
void SimClockWriteHook(const DateTime* set);
