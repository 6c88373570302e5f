// The exported entries of the key processing. LcdOnOff enters through a
// plain call gate; the others run on the caller's stack.
#include "oro_keypad.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/call_gates.h"
#include "os/keypad/keypad.h"

extern "C" ORO_EXPORT int KeypadRegister(uint32_t value) { return KeyRegister(value); }
extern "C" ORO_EXPORT void KeypadSetSendKeyUp(int flag) { KeySetSendKeyUp(flag); }
extern "C" ORO_EXPORT int KeypadMessageCount() { return int(g_priority_message_count); }
extern "C" ORO_EXPORT int OroPriorityMessageCount() { return int(g_priority_message_count); }
extern "C" ORO_EXPORT uint32_t OroGetIdleTime() { return KeyIdleSeconds(); }

ORO_PLAIN_GATE(void, LcdOnOff, (int on), KeyLcdOnOff(on))
