// What the device status screens show of a serial port: a copy of its
// records, read through the serial hook SerialGetPortStatus.
#pragma once
#include <cstdint>

constexpr int kSerialStatusNotifySlots = 8;

struct SerialPortStatus {
    int32_t attached;        // 1 when a host COM port is behind the port
    int32_t owner;           // the owning task, -1 none
    uint32_t tx_ring_bytes;  // the sizes of the rings
    uint32_t rx_ring_bytes;
    uint32_t baud;
    uint32_t flow_mode;   // 0 none, 1 XON/XOFF, 2 RTS/CTS
    uint32_t rx_waiting;  // received bytes not yet read
    uint32_t tx_pending;  // bytes not yet sent
    uint32_t line_watch;  // 0 off, 1 DSR held off, 2 watching
    // The notify-pattern table (the same for both ports): a slot is free when
    // its task is -1 (any value of 31 or more) and its pattern 0.
    uint32_t notify_pattern[kSerialStatusNotifySlots];
    int32_t notify_task[kSerialStatusNotifySlots];
};
