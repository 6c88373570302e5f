// The bodies of the Serial family's exports (exports_serial.cpp enters them
// through the call gates), and what the serial ports give the rest of the OS
// through their hooks.
#pragma once
#include <cstdint>

#include "oro_serial.h"
#include "os/serial/serial_status.h"

int SerialApiOpen(unsigned port, const SerialSettingsRecord* record, uint32_t size);
int SerialApiSettings(unsigned port, uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits);
void SerialApiSetFlowControl(unsigned port, uint32_t mode);
void SerialApiClose(unsigned port);
int SerialApiRead(unsigned port, void* buffer, uint32_t count);
int SerialApiSend(unsigned port, const void* data, uint32_t count);
void SerialApiStandby(unsigned port, int on);
int SerialApiGetDtr(unsigned port);
void SerialApiSetDsr(unsigned port, int on);
int SerialApiGetRts(unsigned port);
void SerialApiSetCts(unsigned port, int on);
void SerialApiSetRi(unsigned port, int on);
int SerialApiRxCount(unsigned port);
int SerialApiTxCount(unsigned port);
void SerialApiRxFlush(unsigned port);
void SerialApiTxFlush(unsigned port);

// Task end: the ports the task owns are reset, its notify patterns freed.
void SerialReleaseTask(int task);
// A copy of a port's records for the status screens; 0 for a bad port.
int SerialGetPortStatus(int port, SerialPortStatus* status);
