// The real-time clock chip of the simulator: the host's local time.
#include "hw/rtc.h"

#include <ctime>

int SimClockPresent() { return 1; }

void SimClockReadHost(DateTime* out) {
    if (!out) return;
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    out->second = uint8_t(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second reads as 59
    out->minute = uint8_t(local.tm_min);
    out->hour = uint8_t(local.tm_hour);
    out->day = uint8_t(local.tm_mday);
    out->month = uint8_t(local.tm_mon + 1);
    out->weekday = uint8_t(local.tm_wday);
    out->year = uint16_t(local.tm_year + 1900);
}

void SimClockWriteHook(const DateTime*) {}
