// The device's two serial ports: the device-side port records with their
// rings and flow control, the host side of each port, and the driver
// operations that the Serial and Comm API and the line watch stand on.
//
// Everything here runs on the device thread except the port threads (one
// per attached port), which share with it the rings, the flags and the line
// state: the transmit lock guards the transmit ring's read side and its
// resizing, the receive lock the receive ring, the water marks, the line
// errors, the modem changes and the modem status; the flags are atomics.
#pragma once
#include <pthread.h>
#include <atomic>
#include <cstdint>

#include <mutex>

#include "hw/serial_line.h"
#include "oro_types.h"

constexpr int kSerialPorts = 2;
constexpr uint32_t kSerialRingBytes = 2048;        // both rings at attach and after a reset
constexpr uint32_t kSerialRingLargest = 1u << 24;  // larger rings are refused
constexpr uint32_t kSerialStageBytes = 100;        // bytes moved per host call
constexpr uint16_t kSerialPortEvent = 0x1010;      // + port: the port's news, for the System task
constexpr int kSerialNewsLevel = 5;
constexpr int kSerialThreadWakeMs = 1000;  // a port thread wakes at least this often
constexpr int kSerialNotifySlots = 8;
constexpr int kSerialWatchTimer = 11;  // + port: the line watch's kernel timer and event

constexpr uint32_t kSerialDefaultBaud = 9600;
constexpr uint32_t kSerialDefaultDataBits = 8;
constexpr uint32_t kSerialDefaultParity = 0;
constexpr uint32_t kSerialDefaultStopBits = 1;

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// Line errors: the host's bits (kHwError*). Modem changes and the modem
// status: the host's CTS is the peer's RTS, its DSR the peer's DTR.
enum : uint8_t {
    kSerialPeerRtsChanged = 0x08,
    kSerialPeerDtrChanged = 0x10,
    kSerialPeerRtsOn = 0x10,
    kSerialPeerDtrOn = 0x20,
};

enum : uint32_t { kSerialFlowNone = 0, kSerialFlowXonXoff = 1, kSerialFlowRtsCts = 2 };

// The line watch of an unowned port.
// kWatchHeldForModem: the modem service starts on the port; what arrives
// stays in the ring for it until it opens the port.
enum : uint8_t { kWatchOff = 0, kWatchDsrHeldOff = 1, kWatchOn = 2, kWatchHeldForModem = 3 };

// A ring of a power-of-two size; one byte stays free, so that a full ring
// holds size - 1. The device side moves one index, the port thread the other.
struct SerialRing {
    std::atomic<uint32_t> read{0};
    std::atomic<uint32_t> write{0};
    uint32_t size = 0;
    uint32_t mask = 0;
    uint8_t* buffer = nullptr;
};

inline uint32_t SerialRingFill(const SerialRing& r) { return r.size ? (r.write.load() - r.read.load()) & r.mask : 0; }
inline uint32_t SerialRingRoom(const SerialRing& r) { return r.size ? r.size - 1 - SerialRingFill(r) : 0; }

struct SerialPortState {
    int32_t owner;    // task index of the owning task, -1 none
    uint16_t number;  // 0 or 1
    SerialRing tx;
    std::atomic<uint32_t> tx_in_flight;  // bytes handed to the host and not yet sent
    SerialRing rx;
    uint8_t line_errors;    // accumulated kHwError* bits
    uint8_t modem_changes;  // kSerialPeer*Changed
    std::atomic<uint8_t> tx_empty;
    std::atomic<uint8_t> data;  // received bytes arrived
    uint32_t high_water;        // receive fill at which the sender is stopped
    uint32_t low_water;         // receive fill below which it is resumed
    std::atomic<uint32_t> flow_mode;
    std::atomic<uint8_t> throttled;  // the device has stopped the sender
    uint8_t modem_status;            // kSerialPeer*On as last read from the host
    uint8_t line_watch;              // kWatch*
};

struct HostComPort {
    std::atomic<uint8_t> attached;
    HwSerialLine* line;
    std::atomic<uint32_t> baud;  // read by the port thread for its timing
    uint32_t previous_baud;
    uint32_t data_bits;
    uint32_t parity;
    uint32_t stop_bits;
    std::atomic<uint8_t> dtr;  // the host's DTR: the device's DSR output
    std::atomic<uint8_t> rts;  // the host's RTS: the device's CTS output
    pthread_t thread;
    bool thread_started;
    std::mutex tx_lock;
    std::mutex rx_lock;
    // The port thread's own: its staging buffers, the part of the staged
    // bytes the host has not taken yet, and whether anything went out since
    // the transmitter was last found empty.
    uint8_t tx_stage[kSerialStageBytes];
    uint8_t rx_stage[kSerialStageBytes];
    uint32_t tx_stage_begin;
    uint32_t tx_stage_end;
    bool sent_since_empty;
    std::atomic<uint32_t> tx_staged;  // staged bytes not yet taken by the host
    std::atomic<bool> rx_held;        // the receive ring was full while the host held more
    std::atomic<bool> notice_outstanding;
    std::atomic<bool> stop;               // ends the port thread
    std::atomic<uint32_t> host_failures;  // failed host calls of the port thread
    uint32_t host_failures_traced;
};

struct NotifyPatternSlot {
    uint32_t pattern;
    int32_t task;  // -1 free (any value of 31 or more counts as free)
};

struct SerialState {
    SerialPortState port[kSerialPorts];
    HostComPort host[kSerialPorts];
    std::atomic<uint32_t> active_ports;  // bit n: port n opened by a task and not in standby
    NotifyPatternSlot notify[kSerialNotifySlots];
    uint32_t shift_register[kSerialPorts];  // the last four bytes received, oldest in the low byte
    bool pattern_notice;                    // a 0x506 message waits to be taken
    // Tests run the port threads' rounds themselves (attaching starts no
    // thread) and take their news: null hands it to the device thread as the
    // kernel event kSerialPortEvent + port.
    bool manual_rounds;
    void (*post_news)(int port);
};

extern SerialState g_serial;

// Back to the state at load: port threads ended, lines closed, rings
// forgotten (their blocks belong to the heap of the run before).
void SerialReset();

// Boot: the notify table cleared, the ports attached to the COM ports of
// the /S options, the line watch started where a computer holds DTR up.
void SerialInitPorts();

// Driver operations.
int SerialAttachPort(SerialPortState* port, int number, int com);
void SerialResetPort(SerialPortState* port);
void SerialResetAllPorts();
void SerialReleaseTaskPorts(int task);
int SerialApplySettings(SerialPortState* port, uint32_t baud, uint32_t data_bits, uint32_t parity, uint32_t stop_bits);
void SerialSetFlowMode(SerialPortState* port, uint32_t mode);
int SerialSetTxRingSize(SerialPortState* port, uint32_t bytes);
int SerialSetRxRingSize(SerialPortState* port, uint32_t bytes);
int SerialGetPeerDtr(SerialPortState* port);
int SerialGetPeerRts(SerialPortState* port);
void SerialSetDsrLine(SerialPortState* port, int on);
void SerialSetCtsLine(SerialPortState* port, int on);
void SerialRingIndicator(SerialPortState* port, int on);
uint32_t SerialRxPending(SerialPortState* port);
uint32_t SerialTxPending(SerialPortState* port);
void SerialPurgeRx(SerialPortState* port);
void SerialDropTx(SerialPortState* port);
// The device side took bytes from a receive ring: a port thread that left
// bytes in the host for want of room goes on.
void SerialRxTaken(SerialPortState* port);
bool SerialAttached(const SerialPortState* port);
// Traces the host calls that failed on the port thread since the last time.
void SerialTraceHostFailures(SerialPortState* port);

// The port thread: its body, and one round of it after a wait that saw
// `seen` (kHwWait*): line changes, write step, read step, news. A round
// returns how long the next wait may take, in milliseconds.
void SerialPortThread(int port);
int SerialPortRound(int port, uint32_t seen);
// What the port thread waits for besides line changes and wakes.
uint32_t SerialPortWaitWants(int port);

// The line watch (line_watch.cpp).
void SerialClearNotifyTable();
void SerialFreeTaskPatterns(int task);
void SerialStartLineWatch(int port);
void SerialLineWatchTimer(int port);
void SerialOnPortEvent(int port);
// The bodies of CommRegisterNotifyPattern and CommDeRegisterNotifyPattern.
intptr_t SerialRegisterNotifyPattern(const uint32_t* pattern);
intptr_t SerialDeregisterNotifyPattern(const uint32_t* pattern);

// The lazy serial events (serial_api.cpp).
int SerialTakeEvent(int task, AppMessage* message);
void SerialRepostPending();
int SerialOnMessageTaken(int task, AppMessage* message);
void SerialPostNotice(SerialPortState* port);
