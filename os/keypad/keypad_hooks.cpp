// The hooks the key processing provides.
#include "os/kernel/hooks.h"
#include "os/keypad/keypad.h"

// Assigns just the five key entries of h and leaves its others untouched; repeating the call
// stores the same pointers.
void KeypadRegisterHooks(OsHooks& h) {
    h.KeyHandleRawEvent = KeyHandleRawEvent;
    h.KeyResetModifiers = KeyResetModifiers;
    h.KeyOnMessageTaken = KeyOnMessageTaken;
    h.KeyReleaseTask = KeyReleaseTask;
    h.KeyDrawLockIndicator = KeyDrawLockIndicator;
}
