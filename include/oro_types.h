// Records shared between the device OS, the API libraries and applications.
// Fields that may hold an address are pointer width; the rest keep the
// device's widths and order.
#ifndef ORO_TYPES_H
#define ORO_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORO_EXPORT __attribute__((visibility("default")))

/* A message between kernel levels; also the layout of a DeviceEvent. */
typedef struct KernelMessage {
    uint16_t code;
    uint16_t sender;   /* bits 0-7 sending level (255 an event), bit 15 reply wanted */
    uintptr_t data[4];
} KernelMessage;

typedef KernelMessage DeviceEvent;

/* Kernel message codes of host events. */
enum {
    KM_KEY_EVENT = 0x4003,
    KM_WHEEL_EVENT = 0x4004,
    KM_MINUTE_TICK = 0x4005,
    KM_HOLSTER = 0x4006,
    KM_SAVE_CONFIG = 0x4008,
    KM_SLEEP_WAKE = 0x4009,
};

/* Key event numbers (data word 0 of a key or wheel event). */
enum {
    KEY_EV_DOWN = 513,
    KEY_EV_HELD = 514,
    KEY_EV_UP = 515,
    KEY_EV_WHEEL_PRESS = 516,
    KEY_EV_WHEEL_RELEASE = 517,
    KEY_EV_ROLL_UP = 518,
    KEY_EV_ROLL_DOWN = 519,
    KEY_EV_MODIFIERS = 520,
    KEY_EV_TYPED = 767,
};

/* An application message: device, event, sub-message and four data words. */
typedef struct AppMessage {
    uint32_t device;
    uint32_t event;
    uint32_t sub;
    uintptr_t data[4];
} AppMessage;

/* The module header every application module exports as OroHeader. */
struct OroHeader {
    intptr_t link;       /* -1 as stored; the next module's header while loaded */
    char magic[4];       /* "ORO" */
    intptr_t entry;      /* task entry; ORO_ENTRY_LANGUAGE, ORO_ENTRY_RESOURCE, or 0 (invalid) */
    uint32_t api_version;
    const char* name;    /* becomes the task name */
    const void* info;    /* task modules: points at the stack size (uint32_t) */
};

typedef struct OroHeader OroModuleHeader;

/* Defines the module's exported header. In C++ the header is declared
 * extern "C" first, so that its definition is not an initialised extern. */
#ifdef __cplusplus
#define ORO_HEADER_LINKAGE extern "C"
#else
#define ORO_HEADER_LINKAGE
#endif
#define ORO_DEFINE_HEADER(entry, name, info)                  \
    ORO_HEADER_LINKAGE ORO_EXPORT struct OroHeader OroHeader; \
    ORO_EXPORT struct OroHeader OroHeader = {-1, {'O', 'R', 'O', 0}, (intptr_t)(entry), ORO_API_VERSION, (name), (info)}

#define ORO_ENTRY_LANGUAGE ((intptr_t)-1)
#define ORO_ENTRY_RESOURCE ((intptr_t)-100)
#define ORO_API_VERSION 0x205

/* A task module's info record: its first word is the stack size. */
typedef struct OroTaskInfo {
    uint32_t stack_size;
} OroTaskInfo;

/* Info record of a language module. */
typedef struct LanguageTable {
    uintptr_t reserved;
    uintptr_t count;               /* number of languages */
    const struct LanguageRecord* const* languages;
} LanguageTable;

typedef struct LanguageRecord {
    uintptr_t reserved[2];
    const char* const* texts;      /* one text per system text id */
} LanguageRecord;

/* Info record of a resource module. */
typedef struct ResourceModuleRecord {
    uint32_t type; /* 1 fonts, 2 tunes */
    uint32_t count;
    uint32_t reserved;
    const void* const* items;      /* LoadedFontEntry* or TuneEntry* */
} ResourceModuleRecord;

typedef struct BitmapDescriptor {
    uint16_t kind; /* 1 stored by column, 0 in bands of 8 rows */
    uint16_t width;
    uint16_t height;
    const uint8_t* bits;
} BitmapDescriptor;

/* The record of OroSetPID and OroGetPID. */
typedef struct PidRecord {
    const char* name;
    uint32_t may_be_foreground;
    const BitmapDescriptor* icon;
} PidRecord;

/* The caller's record of OroGetLoadedAppInfo. */
typedef struct LoadedAppInfoRecord {
    uint32_t words[8]; /* word 0: index (in and out) */
    char name[32];
} LoadedAppInfoRecord;

typedef int32_t (*MessageCallback)(AppMessage* message);

/* Application message devices and system events. */
enum {
    DEVICE_SYSTEM = 1,
    DEVICE_KEYPAD = 2,
    DEVICE_CLOCK = 3,
    DEVICE_TIMER = 4,
    DEVICE_SERIAL = 5,
    DEVICE_RADIO = 6,
    DEVICE_HOLSTER = 7,
    DEVICE_POWER_KEY = 100,
    DEVICE_SERVICE_CHORD = 101,
    DEVICE_TASK_SWITCHER = 0x8000,
};
enum {
    SYS_EV_FOREGROUND = 0x100,
    SYS_EV_BACKGROUND = 0x101,
    SYS_EV_DEVICE_OFF = 0x103,
    SYS_EV_DEVICE_ON = 0x104,
    SYS_EV_LOW_MEMORY = 0x108,
    SYS_EV_CHILD_ENDED = 0x10B,
    SYS_EV_FULL_POWER_OFF = 0x180,
    SYS_EV_STORAGE_MODE = 0x182,
};

/* Holster messages (device 7) and the results of OroHolsterStatus. */
enum { HOLSTER_OUT = 0x700, HOLSTER_IN = 0x701 };

/* Timer types of OroSetTimer: periodic (re-armed, counted from when its
 * message is taken), one-shot (any type but these), an absolute expiry tick
 * (period is the tick). A timer's message is {DEVICE_TIMER, id, 0, 0, 0,
 * type, period}; TIMER_SLEEP is OroSleep's own. */
enum { TIMER_PERIODIC = 1, TIMER_ONE_SHOT = 2, TIMER_ABSOLUTE = 3, TIMER_SLEEP = 5016 };

#ifdef __cplusplus
}
#endif

#endif
