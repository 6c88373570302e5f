/* The Keypad family of the device API and the entries that go with the key
 * processing: key registrations, key-up delivery, the keypad message count,
 * the idle time and the user's LCD switch.
 *
 * Keypad messages are device 2: {2, event, character, 0, 0,
 * key << 16 | modifier word, tick}; KEY_EV_* (oro_types.h) are the events.
 * Trackwheel rolls carry the number of steps as their character word. */
#ifndef ORO_KEYPAD_H
#define ORO_KEYPAD_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Key codes besides 'A'-'Z'. */
enum {
    KEY_BACKSPACE = 8,
    KEY_ENTER = 13,
    KEY_ESCAPE = 27,
    KEY_SPACE = 32,
    KEY_DELETE = 127,
    KEY_RIGHT_SHIFT = 256,
    KEY_ALT = 257,
    KEY_LEFT_SHIFT = 258, /* reaches tasks as KEY_RIGHT_SHIFT with KEY_MOD_LEFT_SHIFT */
    KEY_POWER = 259,
    KEY_TRACKWHEEL = 0xFFFF,
};

/* Bits of the modifier word. The pager sets KEY_MOD_SHIFT alone, never the
 * left or right bit. */
enum {
    KEY_MOD_ALT = 0x01,        /* held or one-shot */
    KEY_MOD_SHIFT = 0x02,      /* held or one-shot */
    KEY_MOD_SHIFT_LOCK = 0x04,
    KEY_MOD_KEY_HELD = 0x08,   /* roll messages only: a key is held while the trackwheel rolls */
    KEY_MOD_ALT_LOCK = 0x10,
    KEY_MOD_LEFT_SHIFT = 0x20,
    KEY_MOD_RIGHT_SHIFT = 0x40,
};

/* Set in the event word of the copies the key listener receives. */
#define KEY_LISTENER_COPY 0x80000000u

/* Routes key | modifiers << 16 (bit 0 ALT, bit 1 shift) to the calling task;
 * 1, or 0 when all ten registrations are taken. */
int KeypadRegister(uint32_t value);
/* Key-up messages, and the messages of the modifier keys, are sent only while
 * the flag is 1. */
void KeypadSetSendKeyUp(int flag);
/* The number of keypad and serial messages from the OS not yet taken. */
int KeypadMessageCount(void);
int OroPriorityMessageCount(void);
/* Seconds since the last key event. */
uint32_t OroGetIdleTime(void);
/* Switches the LCD on (non-zero) or off; while it is off by this call the
 * power key reaches applications as an ordinary key. */
void LcdOnOff(int on);

/* KeypadRate is declared in oro_sys.h. */

#ifdef __cplusplus
}
#endif

#endif
