/* The alert family of the device API: beeps, tunes, the vibrator and the
 * key click. */
#ifndef ORO_ALERT_H
#define ORO_ALERT_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How the device calls for attention (9 bytes). */
typedef struct AlertConfiguration {
    uint8_t duty;                /* % of each tone period at the high level: 1-99 */
    uint8_t first_volume;        /* % for the first repetition: 1-100 */
    uint8_t last_volume;         /* % for the last repetition: 1-100 */
    uint8_t repetitions;         /* 1-255 */
    uint8_t vibrate_time;        /* in 100 ms */
    uint8_t vibrate_mode;        /* ALERT_VIBRATE_CONTINUOUS, any other value pulsed */
    uint8_t type_in_holster;     /* ALERT_* */
    uint8_t type_out_of_holster; /* ALERT_* */
    uint8_t pause;               /* between repetitions, in 100 ms */
} AlertConfiguration;

/* Alert types. */
enum {
    ALERT_NONE = 0,
    ALERT_TUNE = 1,
    ALERT_VIBRATE = 2,
    ALERT_VIBRATE_AND_TUNE = 3,
    ALERT_VIBRATE_THEN_TUNE = 4,
};
enum { ALERT_VIBRATE_CONTINUOUS = 1 };

/* OroAlertNotify's tune that stops a running alert. */
#define ALERT_STOP (-1)
/* OroAlertNotify's repetition cap that leaves the configured repetitions. */
#define ALERT_NO_CAP 0xFFFFFFFFu

/* A note of a tune: frequency in Hz (0 a rest) and duration in ms. */
typedef struct TuneNote {
    uint16_t frequency;
    uint16_t duration;
} TuneNote;

/* A tune; a resource module of type 2 lists its tunes as TuneEntry records,
 * numbered after the six built-in ones. */
typedef struct TuneEntry {
    uint16_t note_count;
    const char* name;
    const TuneNote* notes;
} TuneEntry;

/* One tone; dropped while a tune plays. */
void OroSpeakerBeep(uint32_t frequency_hz, uint32_t duration_ms, uint32_t duty_percent, uint32_t volume_percent);
/* Plays tune (1 and up) with the stored configuration, at most cap times;
 * ALERT_STOP stops the running alert. */
void OroAlertNotify(int tune, uint32_t cap);
/* The same with the caller's own configuration (copied at the call). */
void OroTestAlert(int tune, const AlertConfiguration* configuration);
void OroGetAlertConfiguration(AlertConfiguration* configuration);
/* Stores the configuration, each field within its range. */
void OroSetAlertConfiguration(const AlertConfiguration* configuration);
/* The six built-in tunes and the loaded ones. */
int OroGetNumberOfTunes(void);
/* 0 and the name of tune n (1 and up), or -1 when there is no tune n. */
int OroGetTuneName(int n, const char** name);
/* The click of a key press: on (the default) or off. */
void KeypadBeep(int on);

#ifdef __cplusplus
}
#endif

#endif
