// The hooks the serial ports provide.
#include "os/kernel/hooks.h"
#include "os/serial/serial_api.h"
#include "os/serial/serial_port.h"

// Fills the serial entries of the OS hook table, so that callers holding only OsHooks reach the
// ports. OsLineWatchStep alone gets a function of another name.
void SerialRegisterHooks(OsHooks& h) {
    h.SerialInitPorts = SerialInitPorts;
    h.SerialOnPortEvent = SerialOnPortEvent;
    h.OsLineWatchStep = SerialLineWatchTimer;
    h.SerialRepostPending = SerialRepostPending;
    h.SerialOnMessageTaken = SerialOnMessageTaken;
    h.SerialReleaseTask = SerialReleaseTask;
    h.SerialResetAllPorts = SerialResetAllPorts;
    h.SerialGetPortStatus = SerialGetPortStatus;
}
