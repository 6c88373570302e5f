/* The power family of the device API: power off and on, the battery, the
 * device information record, the radio's on/off choice and the task
 * switcher; and the peripheral port (handheld builds). */
#ifndef ORO_POWER_H
#define ORO_POWER_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The device information record of OroGetDeviceInfo (64 bytes; every
 * byte not named is 0). */
typedef struct DeviceInfo {
    uint8_t device_type; /* DEVICE_TYPE_* */
    uint8_t network;     /* NETWORK_* */
    uint8_t reserved0[2];
    uint32_t radio_id1; /* the radio's first identifier (LLI, or the MAN) */
    uint8_t reserved1[12];
    uint32_t radio_id2; /* the radio's second identifier (ESN) */
    uint8_t reserved2[16];
    uint32_t hardware_id; /* 0x28C, 0x2A4, 0x88C or 0x8A4 */
    uint8_t reserved3[20];
} DeviceInfo;

enum { DEVICE_TYPE_PAGER = 1, DEVICE_TYPE_HANDHELD = 3 };
enum { NETWORK_MOBITEX = 1, NETWORK_DATATAC = 2 };

/* System messages (device DEVICE_SYSTEM) of the power and battery code. */
enum {
    SYS_EV_BATTERY_LOW = 0x102,      /* the battery is low */
    SYS_EV_CHARGING_CHANGED = 0x109, /* the charging indication changed */
    SYS_EV_POWER_SOURCE = 0x10A,     /* a power-source event of the battery hardware */
};

/* Battery status word bits (OroGetBatteryStatus). */
enum {
    BATTERY_STATUS_CHARGING = 0x0001,
    BATTERY_STATUS_LOW = 0x4000,
    BATTERY_STATUS_DEAD = 0x8000, /* no usable battery */
};

/* RadioOnOff modes (2 also switches on); each call returns the radio's
 * previous state: 0 off, 1 on, 2 on while the battery keeps the
 * transmitter off. */
enum { RADIO_POWER_OFF = 0, RADIO_POWER_ON = 1, RADIO_POWER_QUERY = 3 };

/* Asks task 0 to switch the device off (full: alarms do not wake it);
 * returns 1. */
int OroRequestPowerOff(void);
int OroRequestFullPowerOff(void);
/* Switches the device off for storage (handheld builds); returns 1. */
int OroRequestStorageMode(void);
/* The calling task is waited for (up to 120 s) before the device goes off,
 * until it calls OroPowerDownHandled; 0 while a power-off runs. */
int OroRegisterForPowerDown(void);
void OroPowerDownHandled(void);
/* Shows the task switcher. */
void OroInvokeTaskSwitcher(void);
/* The radio on or off, kept across power-off; 0 while the device is off. */
int RadioOnOff(int mode);
void OroGetDeviceInfo(DeviceInfo* info);
/* The battery level in percent, and the battery status word. */
int OroGetBatteryLevel(void);
uint32_t OroGetBatteryStatus(void);

/* The peripheral port (handheld builds): the simulator has no peripheral. */
int PeripheralGetOwner(void);
int PeripheralRegister(void);
int PeripheralUnregister(void);
int PeripheralPowerSupply(int on);
int PeripheralStatusControl(uint32_t control);
int PeripheralGetId(void);

#ifdef __cplusplus
}
#endif

#endif
