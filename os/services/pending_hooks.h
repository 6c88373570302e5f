// What the services ask of the radio and the serial ports.
#pragma once
#include <cstdint>

// The radio: task 0's registration for radio events, the power switch
// (mode 0 off, 1 or 2 on, 3 query; returns the previous state 0 off, 1 on,
// 2 on with the battery gate closed), the power-off notices, the start-up
// step, the identifiers of the device information record and the radio
// status screens.
void RadioRegisterTask0();
int RadioSetPowerMode(int mode);
void RadioNotifyPowerOffStart();
void RadioNotifyDeviceOff(uint32_t value);
void RadioStartup();
void RadioDeviceIdentifiers(uint32_t* first, uint32_t* second);
void RadioRunStatusScreens();

// The serial ports: reset at power-off, and what the status screens show.
struct SerialPortView {
    bool attached;        // a /S option put a host port behind it
    bool open;            // a task owns the port, or the debug link uses it
    bool debug_link;      // the debug link's port
    int32_t owner;        // the owning task, -1 none
    uint32_t tx_ring, rx_ring;
};
struct NotifyPatternView {
    uint32_t pattern;     // 0: the slot is free
    int32_t task;
};
constexpr int kStatusNotifySlots = 4;
void SerialResetPortsForPowerOff();
SerialPortView SerialPortStatusView(int port);
NotifyPatternView SerialNotifySlotView(int slot);
