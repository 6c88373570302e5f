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

#ifdef __cplusplus
}
#endif

#endif
