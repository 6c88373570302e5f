// The real-time clock and the alarms.
#include "os/services/clock/clock.h"

#include "hw/rtc.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/services/clock/trace_ids.h"
#include "os/services/power/power.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_CLOCK;
constexpr int kClockLevel = 5;
constexpr uint32_t kTicksPerSecond = 100;
// Indexed by month 1-12; each character's code modulo 7 is the month's term in ClockWeekday. The
// first character only fills index 0.
constexpr char kWeekdayCodes[] = "-bed=pen+mad.";
constexpr uint8_t kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

ClockState g_clock;

// Century years need division by 400: 1900 is not a leap year, 2000 is.
bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool ValidDate(const DateTime& t) {
    if (t.year < CLOCK_FIRST_YEAR || t.year > CLOCK_LAST_YEAR) return false;
    if (t.month < 1 || t.month > 12) return false;
    return t.day >= 1 && t.day <= ClockDaysInMonth(t.month, t.year);
}

bool ValidTime(const DateTime& t) { return t.second < 60 && t.minute < 60 && t.hour <= 23; }

// Kernel timer 13 belongs to level 5 whoever re-arms it.
void ArmMinuteTimer() {
    // The level is switched for this one call, because OsSetTime re-arms the timer from outside
    // the level-5 dispatcher, and it must be put back afterwards.
    int saved = g_kernel.current_level;
    g_kernel.current_level = kClockLevel;
    OsStartKernelTimer(kClockTimerSlot, kMinuteTickEvent, g_clock.minute_base + kTicksPerMinute);
    g_kernel.current_level = saved;
}

void StorePacked() {
    g_clock.packed = ClockPack(g_clock.now);
    g_clock.packed_copy = g_clock.packed;
}

// Reverses ClockPack. Seconds and format are not in the packed value and stay 0, and the weekday
// is worked out again from the date.
DateTime Unpack(uint32_t p) {
    DateTime t{};
    t.year = uint16_t(p >> 20);
    t.month = uint8_t((p >> 16) & 0xF);
    t.day = uint8_t((p >> 11) & 0x1F);
    t.hour = uint8_t((p >> 6) & 0x1F);
    t.minute = uint8_t(p & 0x3F);
    t.weekday = uint8_t(ClockWeekday(t.month, t.day, t.year));
    return t;
}

// The comparison is "at or after", so an alarm passed over by a date or time change, or held back
// by a refused power-on, still counts as due.
bool AlarmDue(int task) { return g_clock.alarm[task] != kNoAlarm && g_clock.packed >= g_clock.alarm[task]; }

void FireAlarm(int task) {
    // Cleared before the post, so an alarm fires once; it is not set again when the post fails.
    g_clock.alarm[task] = kNoAlarm;
    // An alarm is cleared when its task ends; a free slot gets nothing.
    if (!OsTaskLive(task)) return;
    AppMessage m{DEVICE_CLOCK, CLOCK_EV_ALARM, 0, {0, 0, 0, 0}};
    OsPostAppMessageFrom(task, &m, 0);
}

// The alarm check of the minute processing.
void CheckAlarms() {
    // While the device is off, a full power-off or an earlier refusal leaves the alarms in the
    // table untouched.
    if (OsDeviceIsOff() && (OsPowerOffWasFull() || g_clock.alarm_power_on_refused)) return;
    for (int task = 0; task < kClockTaskSlots; ++task) {
        if (!AlarmDue(task)) continue;
        if (OsDeviceIsOff() && !OsRequestPowerOn()) {
            // The alarm stays: it is delivered when the device comes on.
            TRACE1(task);
            g_clock.alarm_power_on_refused = true;
            return;
        }
        FireAlarm(task);
    }
}

void MinuteProcessing() {
    // Packing comes first because CheckAlarms compares the alarms with the packed minute.
    StorePacked();
    CheckAlarms();
    if (OsDeviceIsOff()) return;
    TRACE2(g_clock.now.hour, g_clock.now.minute);
    AppMessage m{DEVICE_CLOCK, CLOCK_EV_MINUTE, 0, {0, 0, 0, 0}};
    for (int task = 0; task < kClockTaskSlots; ++task) {
        const uint32_t bit = 1u << task;
        // A task has at most one minute message waiting: the bit is set with the post and cleared
        // by OsClockOnMessageTaken. If the post fails the bit is withdrawn, so the next minute
        // tries again.
        if (!OsTaskLive(task) || (g_clock.minute_mask & bit)) continue;
        g_clock.minute_mask |= bit;
        if (!OsPostAppMessageFrom(task, &m, 0)) g_clock.minute_mask &= ~bit;
    }
}
}  // namespace

void ClockReset() {
    g_clock = ClockState{};
    // Zero would be an alarm already due, so the zeroed table must be filled with kNoAlarm.
    for (uint32_t& a : g_clock.alarm) a = kNoAlarm;
}

const ClockState& ClockStateNow() { return g_clock; }

// The fields do not overlap for valid dates, with the larger units in the higher bits. The time
// 14:30 gives 14 << 6 | 30 = 926, and Unpack gets back 926 >> 6 = 14 and 926 & 63 = 30.
uint32_t ClockPack(const DateTime& t) {
    if (t.month == 0) return 0xFFFFFFFFu;
    return uint32_t(t.year) << 20 | uint32_t(t.month) << 16 | uint32_t(t.day) << 11 | uint32_t(t.hour) << 6 |
           uint32_t(t.minute);
}

int ClockDaysInMonth(int month, int year) {
    if (month < 1 || month > 12) return 0;
    return kMonthDays[month] + (month == 2 && LeapYear(year) ? 1 : 0);
}

int ClockWeekday(int month, int day, int year) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
    // January and February count with the year before, because a leap day falls after them and
    // must not shift them.
    int y = month <= 2 ? year - 1 : year;
    int code = kWeekdayCodes[month] % 7;
    return (day + y + y / 4 - y / 100 + y / 400 + code) % 7;
}

// Each early return ends the carry. From 23:59 on 31 December 2023 every step runs and gives 00:00
// on 1 January 2024, the weekday moving on at midnight.
void ClockAdvanceMinute(DateTime* t) {
    t->second = 0;
    if (++t->minute < 60) return;
    t->minute = 0;
    if (++t->hour < 24) return;
    t->hour = 0;
    t->weekday = uint8_t((t->weekday + 1) % 7);
    if (++t->day <= ClockDaysInMonth(t->month, t->year)) return;
    t->day = 1;
    if (++t->month <= 12) return;
    t->month = 1;
    ++t->year;
}

void OsClockInit() {
    const DateTime kept = g_clock.now;
    ClockReset();
    // The format alone is carried over the reset, and it is in place before the host's time is
    // read.
    g_clock.now.format = kept.format;
    SimClockReadHost(&g_clock.now);
    // The base is moved back by the seconds already gone: at second 25 it lies 2500 ticks ago, and
    // the first minute ends 3500 ticks from now.
    g_clock.minute_base = g_tick_counter - uint32_t(g_clock.now.second) * kTicksPerSecond;
    g_clock.now.second = 0;
    g_clock.format_copy = g_clock.now.format;
    ArmMinuteTimer();
    StorePacked();
}

void OsClockMinuteTick() {
    // The new base comes from the old one and not from the tick counter, so a late tick does not
    // make the clock drift.
    g_clock.minute_base += kTicksPerMinute;
    ArmMinuteTimer();
    ClockAdvanceMinute(&g_clock.now);
    MinuteProcessing();
}

int OsClockOnMessageTaken(int task, AppMessage* message) {
    if (message->event == CLOCK_EV_MINUTE && task >= 0 && task < kClockTaskSlots) g_clock.minute_mask &= ~(1u << task);
    return 1;
}

uint32_t OsTicksSinceMidnight() {
    // The unsigned difference stays right when the tick counter wraps. At 01:02 and 500 ticks the
    // sum is 500 + 12000 + 360000 = 372500.
    return (g_tick_counter - g_clock.minute_base) + g_clock.now.minute * kTicksPerMinute +
           g_clock.now.hour * 60u * kTicksPerMinute;
}

void OsClockTaskEnded(int task) {
    if (task < 0 || task >= kClockTaskSlots) return;
    g_clock.alarm[task] = kNoAlarm;
    g_clock.minute_mask &= ~(1u << task);
}

void OsClockPoweredOn() {
    if (!g_clock.alarm_power_on_refused) return;
    // Cleared before the check, since CheckAlarms sets the flag again if another power-on is
    // refused.
    g_clock.alarm_power_on_refused = false;
    CheckAlarms();
}

void OsGetDateTime(DateTime* out) {
    OsCheckAppOutBuffer(out, sizeof *out);
    if (!out) return;
    *out = g_clock.now;
    uint32_t second = (g_tick_counter - g_clock.minute_base) / kTicksPerSecond;
    // When the minute tick is late the base is over a minute old: 6100 ticks give 61, reported as
    // 59 so that the seconds stay in range.
    if (second > 59) {
        TRACE1(second);
        second = 59;
    }
    out->second = uint8_t(second);
}

int OsSetDate(const DateTime* date) {
    OsCheckAppInBuffer(date, sizeof *date);
    if (!date) return 0;
    // Starting from the current record keeps the time and format; only the date is taken from the
    // caller, and the weekday is derived from it.
    DateTime d = g_clock.now;
    d.year = date->year;
    d.month = date->month;
    d.day = date->day;
    if (!ValidDate(d)) return 0;
    d.weekday = uint8_t(ClockWeekday(d.month, d.day, d.year));
    g_clock.now = d;
    SimClockWriteHook(&g_clock.now);
    // Runs at once instead of at the next tick, so alarms the new date has passed are delivered
    // now.
    MinuteProcessing();
    return 1;
}

int OsSetTime(const DateTime* time) {
    OsCheckAppInBuffer(time, sizeof *time);
    if (!time) return 0;
    if (!ValidTime(*time)) return 0;
    // Seconds live only in the base: setting second 40 puts it 4000 ticks back, and the timer must
    // be re-armed to match.
    g_clock.minute_base = g_tick_counter - uint32_t(time->second) * kTicksPerSecond;
    ArmMinuteTimer();
    g_clock.now.second = 0;
    g_clock.now.minute = time->minute;
    g_clock.now.hour = time->hour;
    g_clock.now.format = time->format;
    g_clock.format_copy = time->format;
    SimClockWriteHook(time);
    MinuteProcessing();
    return 1;
}

int OsSetAlarmClock(const DateTime* when, int on) {
    const int task = g_current_task;
    // Task 0 is the OS: OroGetAlarm's result 0 means "no alarm".
    if (task <= 0 || task >= kClockTaskSlots) {
        TRACE1(task);
        return 0;
    }
    // Cancelling comes before the checks of when, which is not looked at and may be null.
    if (!on) {
        g_clock.alarm[task] = kNoAlarm;
        return 1;
    }
    OsCheckAppInBuffer(when, sizeof *when);
    if (!when) return 0;
    if (!ValidDate(*when) || !ValidTime(*when)) return 0;
    uint32_t packed = ClockPack(*when);
    // Packing drops the seconds, so an alarm for the current minute is refused; the next minute is
    // the earliest possible.
    if (packed <= g_clock.packed_copy) return 0;
    g_clock.alarm[task] = packed;
    return 1;
}

int OsGetAlarm(DateTime* when) {
    int best = 0;
    uint32_t earliest = kNoAlarm;
    for (int task = 1; task < kClockTaskSlots; ++task) {
        uint32_t a = g_clock.alarm[task];
        // Finds the earliest alarm of any task, not just the caller's. Overdue alarms still
        // waiting are passed over, and on a tie the lowest task number wins.
        if (a != kNoAlarm && a > g_clock.packed_copy && a < earliest) {
            earliest = a;
            best = task;
        }
    }
    if (best == 0) return 0;
    OsCheckAppOutBuffer(when, sizeof *when);
    if (!when) return 0;
    DateTime t = Unpack(earliest);
    t.format = g_clock.format_copy;
    *when = t;
    return best;
}
