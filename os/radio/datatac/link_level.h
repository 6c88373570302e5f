// Level 1 of the DataTAC builds: the radio link to a modem on a COM port,
// or the network simulator.
#pragma once
#include "oro_types.h"

// Link state back to its start: parser and receive slots cleared.
void RadioLinkReset();
// Opens the configured COM port; false when the simulator stands in.
bool RadioLinkOpen();
bool RadioLinkUsesModem();
// One kernel message of level 1 with a modem, or with the simulator.
void RadioLinkModemHandle(const KernelMessage& message);
void RadioLinkSimulatorHandle(const KernelMessage& message);
// Bytes arrived from the COM port (event 1020): one run of the frame parser.
void RadioLinkBytesArrived();

// The bodies of kernel levels 1 and 3.
[[noreturn]] void RadioLinkLevelMain();
[[noreturn]] void RadioProtocolLevelMain();
