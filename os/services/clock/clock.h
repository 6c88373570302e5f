// The real-time clock: the date and time to the minute, counted on from the
// device tick by kernel timer 13, and one alarm per task. Runs on the device
// thread: the minute tick in the level-5 dispatcher, the exports in their
// call gates.
#pragma once
#include <cstdint>

#include "oro_clock.h"
#include "oro_types.h"

constexpr int kClockTimerSlot = 13;
constexpr uint16_t kMinuteTickEvent = KM_MINUTE_TICK;  // 0x4005 to level 5
constexpr uint32_t kTicksPerMinute = 6000;
constexpr uint32_t kNoAlarm = 0xFFFFFFFFu;
constexpr int kClockTaskSlots = 31;

struct ClockState {
    // Kept, on the device, in the region that survives a device reset.
    DateTime now;          // second 0 between minute boundaries
    uint32_t minute_base;  // tick of the current minute's start
    uint32_t packed;       // the current minute, packed
    // The copies the alarm functions read.
    uint32_t packed_copy;
    uint8_t format_copy;
    uint32_t alarm[kClockTaskSlots];  // packed minute, kNoAlarm for none
    uint32_t minute_mask;             // bit per task: a minute message waits
    // A power-on for a due alarm was refused while the device was off: the
    // alarms wait for the next power-on instead of asking every minute.
    bool alarm_power_on_refused;
};

// The clock as a run starts, before OsClockInit: no alarms.
void ClockReset();
const ClockState& ClockStateNow();

// year << 20 | month << 16 | day << 11 | hour << 6 | minute; 0xFFFFFFFF for
// month 0. Packed minutes compare in time order.
uint32_t ClockPack(const DateTime& t);
// 0-6 (0 Sunday), or -1 for a month outside 1-12 or a day outside 1-31.
int ClockWeekday(int month, int day, int year);
int ClockDaysInMonth(int month, int year);
// One minute on: the date and time rules of the minute tick.
void ClockAdvanceMinute(DateTime* t);

extern "C" {
void OsClockInit();
void OsClockMinuteTick();
int OsClockOnMessageTaken(int task, AppMessage* message);
// Ticks since 00:00 today (radio status screens).
uint32_t OsTicksSinceMidnight();
// Task end: the task's alarm goes with it.
void OsClockTaskEnded(int task);
// Power-on: alarms that fell due while a power-on was refused are delivered.
void OsClockPoweredOn();
}

// Services of the exports.
void OsGetDateTime(DateTime* out);
int OsSetDate(const DateTime* date);
int OsSetTime(const DateTime* time);
int OsSetAlarmClock(const DateTime* when, int on);
int OsGetAlarm(DateTime* when);
