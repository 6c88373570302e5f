// The two bodies of the Mobitex radio task at level 3: the link to a Mobitex
// radio modem on a host COM port (with its "No Radio" fallback), and the
// built-in network simulator. Each takes the task's kernel messages one at a
// time; the Handle functions are the steps tests drive.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oro_types.h"

// The modem link: never returns.
[[noreturn]] void MobitexModemLinkTask();
[[noreturn]] void MobitexNoRadioTask();
[[noreturn]] void MobitexSimulatorTask();

// Link states.
enum : int {
    kLinkIdle = 4,
    kLinkHanded = 5,      // a transmission was handed to the modem
    kLinkOverdue = 6,     // its result is overdue: a status query was sent
    kLinkBusy = 7,        // the modem reports itself busy
    kLinkResultAcked = 8,
    kLinkNoRadio = 100,
};

// Modem link steps (level 3).
// Opens the port and begins the start-up; false when the port cannot be opened.
bool MobitexModemStartupBegin(int port);
// One message during the start-up: 0 go on, 1 finished, -1 give up ("No Radio").
int MobitexModemStartupHandle(const KernelMessage& message);
// The set-up of the main loop, and one of its messages (with the transmit step).
void MobitexModemMainSetUp();
void MobitexModemHandle(const KernelMessage& message);
void MobitexNoRadioSetUp();
void MobitexNoRadioHandle(const KernelMessage& message);
int MobitexModemLinkState();
uint8_t MobitexModemLevel();
void MobitexModemReset();

// The next complete frame: its type, 0 when none; the payload and its length
// stay valid until the next call.
uint8_t MobitexModemReadFrame(const uint8_t** payload, size_t* length);
// 1 written, 0 not; a payload above 560 bytes is refused.
int MobitexModemWriteFrame(uint8_t type, const uint8_t* payload, size_t length);
// The "Activ" (7) or "Inact" (8) control MPAK as frame 0xB0.
int MobitexSendControlMpak(int kind);

// Simulator steps (level 3).
void MobitexSimulatorStart();
void MobitexSimulatorHandle(const KernelMessage& message);
