// The time stamp of an MPAK: minutes since 1 January 1985 00:00 on the wall
// clock, in 24 bits (bytes 8-10 of a PSUBCOM MPAK, big-endian). The network
// writes it; the device reads it back into a date. The 24-bit count wrapped
// in November 2016, so the network writes the count modulo 2^24 and a reader
// places a stamp in the 2^24-minute window that begins on 1 January 2000: a
// stamp below that date's count lies in the second era (2016-2048).
#pragma once
#include <cstdint>
#include <ctime>

constexpr uint32_t kStampEra = 1u << 24;
constexpr uint32_t kStampWindowStart = 5478u * 1440u;  // 1 January 2000

struct MpakDate {
    int year, month, day, hour, minute;
};

// Days since 1 January 1970 of a proleptic Gregorian date, and back.
constexpr int64_t MpakDaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline void MpakCivilFromDays(int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

constexpr int64_t kStampDay1985 = MpakDaysFromCivil(1985, 1, 1);

// The stamp of a wall-clock date (wrapped to 24 bits).
constexpr uint32_t MpakStampOf(const MpakDate& d) {
    return uint32_t((MpakDaysFromCivil(d.year, d.month, d.day) - kStampDay1985) * 1440 + d.hour * 60 + d.minute) &
           (kStampEra - 1);
}

// The date of a stamp, within the window above.
inline MpakDate MpakDateOf(uint32_t stamp) {
    uint64_t e = stamp & (kStampEra - 1);
    if (e < kStampWindowStart) e += kStampEra;
    MpakDate d{};
    const uint32_t in_day = uint32_t(e % 1440);
    d.minute = int(in_day % 60);
    d.hour = int(in_day / 60);
    MpakCivilFromDays(kStampDay1985 + int64_t(e / 1440), &d.year, &d.month, &d.day);
    return d;
}

// The stamp of the host's local time now.
inline uint32_t MpakStampNow() {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return MpakStampOf(MpakDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min});
}
