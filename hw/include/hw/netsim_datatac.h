// The DataTAC network simulator, which answers the protocol level's KUP
// command frames in place of a radio modem and exchanges SDUs with other
// simulated devices through files in a simulation directory or datagram
// sockets. Radio level 1 runs it when no radio COM port is in use: it hands
// each frame and each control-panel input over, and posts frame-in (504)
// for the receive slot of an answer. The simulator's host threads post
// their frames to level 3 themselves.
#pragma once
#include <cstddef>
#include <cstdint>

// The radio COM port of the /R options: -1 for the simulator.
int DatatacRadioComPort();
bool RadioIsSimulated();

// Set-up at the start of the simulator loop: the lock file and the file
// threads, or the sockets and their reader.
void DatatacSimStart();
// A frame from the protocol level (kernel message 500): the receive slot
// of the answer made, or -1 when there is none.
int DatatacSimOnFrame(const uint8_t* frame, size_t length);
// A control-panel input (501 out of coverage, 502 in coverage {signal
// byte}, 503 success mode {mode}): the slot of the answer, or -1.
int DatatacSimOnPanel(uint16_t code, intptr_t value);
// Ends the simulator's threads and releases its files (tests).
void DatatacSimStop();
// The end of a run: the lock file goes (the threads end with the process).
void DatatacSimEndOfRun();

// What the control panel shows and asks (any thread).
uint32_t DatatacSimLli();
// The simulation directory as the options gave it.
const char* DatatacSimDirectory();
int DatatacSimSentCount();
int DatatacSimReceivedCount();
// "Active" or "Polling..." (reception), "Done" (transmission) and so on.
const char* DatatacSimReceiveActivity();
const char* DatatacSimTransmitActivity();
// Called, on the thread that changed them, whenever the counters or the
// activity texts change; nullptr stops it.
void DatatacSimSetPanelNotify(void (*changed)());
// The panel's check button: the file poller looks for SDUs at once.
void DatatacSimCheckNow();
// Whether the panel is to open at start (an option that selects the simulator).
bool DatatacSimPanelAtStart();
