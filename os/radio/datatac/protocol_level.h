// Kernel level 3 of the DataTAC builds: the protocol between the radio
// manager and the radio modem (or the network simulator in its place).
#pragma once
#include <cstdint>

#include "oro_types.h"

// Kernel message codes of the radio link.
enum RadioLinkCode : uint16_t {
    kLinkFrameOut = 500,  // to level 1: data 0 length, data 2 frame address
    kLinkOutOfCoverage = 501,
    kLinkInCoverage = 502,   // data 0 signal byte (dBm + 113)
    kLinkSuccessMode = 503,  // data 0: 100 all succeed, -1 ask, else a percentage
    kLinkFrameIn = 504,      // to level 3: data 0 slot
    kLinkPoll = 505,         // level 3's kernel timer 1
    kLinkBytesArrived = 1020,
    kLinkLinesChanged = 1022,
};

// Frame types.
enum KupFrameType : uint8_t {
    kKupPowerSaveOn = 0x81,
    kKupPowerSaveOff = 0x82,
    kKupReceiverOff = 0x83,
    kKupReceiverOn = 0x84,
    kKupStatusRequest = 0x85,
    kKupSduAck = 0x87,
    kKupNetworkRequest = 0x88,
    kKupNetworkListRequest = 0x8A,
    kKupTransmitterOn = 0x8B,
    kKupTransmitterOff = 0x8C,
    kKupIdentityRequest = 0x8E,
    kKupChangeNetwork = 0x90,
    kKupCurrentNetwork = 0x91,
    kKupStatus = 0xA0,
    kKupSdu = 0xB0,
    kKupSduInA = 0xB1,
    kKupSduInB = 0xB3,
    kKupNetworkList = 0xD0,
    kKupIdentity = 0xD1,
};

constexpr int kRadioPollTimer = 1;  // level 3's poll timer (kernel timer id)
constexpr uint32_t kRadioPollTicks = 1000;

// Protocol state back to its start.
void RadioProtocolReset();
// Handles one kernel message of level 3 (the body of its loop).
void RadioProtocolHandle(const KernelMessage& message);
// Start-up step on level 3's start (a modem on a COM port is asked at once).
void RadioProtocolStart(bool modem_on_port);

extern "C" {
// Empty: the debug command interpreter's radio-protocol command.
void RadioProtocolDebugHook(const char* text, uint32_t number, uint32_t value);
}

// The start-up step of level 3: 0 none yet, 1-3 requests, 4 running.
int RadioProtocolStep();
bool RadioProtocolModemAlive();
