/* The clock family of the device API: the date and time of day, kept to the
 * minute by the device, and one alarm per task. */
#ifndef ORO_CLOCK_H
#define ORO_CLOCK_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The date and time record of every clock call (10 bytes). */
typedef struct DateTime {
    uint8_t second;  /* 0-59 */
    uint8_t minute;  /* 0-59 */
    uint8_t hour;    /* 0-23 */
    uint8_t day;     /* 1-31 */
    uint8_t month;   /* 1-12 */
    uint8_t weekday; /* 0-6, 0 = Sunday */
    uint16_t year;   /* 1998-2099 when set through the API */
    uint8_t format;  /* stored by OroSetTime and returned unchanged */
    uint8_t spare;
} DateTime;

/* Clock messages (device DEVICE_CLOCK): a task's alarm, and the minute
 * message every task gets at each minute boundary (no second one while the
 * first waits). */
enum {
    CLOCK_EV_ALARM = 0x300,
    CLOCK_EV_MINUTE = 0x301,
};

/* The first and last year OroSetDate and OroSetAlarmClock accept. */
enum { CLOCK_FIRST_YEAR = 1998, CLOCK_LAST_YEAR = 2099 };

/* Fills the record with the date and time now. */
void OroGetDateTime(DateTime* now);
/* Sets year, month and day (the weekday follows); 1 when set, 0 when the
 * date is not valid. */
int OroSetDate(const DateTime* date);
/* Sets second, minute, hour and the format byte; 1 when set, 0 when not
 * valid. */
int OroSetTime(const DateTime* time);
/* Sets (on != 0) or clears (on == 0) the calling task's alarm. A new alarm
 * must be a valid date and time after the current minute; 1 when set or
 * cleared, 0 when refused. The alarm comes as {DEVICE_CLOCK, CLOCK_EV_ALARM}
 * and is cleared when it fires or when its task ends. */
int OroSetAlarmClock(const DateTime* when, int on);
/* The task whose alarm comes first after the current minute, with the alarm
 * in the record (second 0); 0 and the record unchanged when there is none. */
int OroGetAlarm(DateTime* when);

#ifdef __cplusplus
}
#endif

#endif
