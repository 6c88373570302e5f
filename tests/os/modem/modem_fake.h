// A small device for the modem service's sessions: the serial port as two
// byte queues with a computer on the far side, the radio as a table of
// what was asked of it, the task's message queue, its timers on a tick
// counter the test moves, and the device heap on malloc with a limit.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "oro_radio.h"
#include "oro_types.h"
#include "tests/support/modem_client.h"

struct FakeSdu {  // a received SDU the radio holds for the service
    uint8_t header = 0;
    Bytes data;
    bool held = false;
};

struct FakeDevice {
    // The serial port.
    Bytes from_pc;                 // what SerialRead hands out
    Bytes to_pc;                   // what SerialSend took
    uint32_t tx_room = 1u << 30;   // what SerialSend takes per call
    bool written = false;          // bytes sent since the last transmit-empty
    uint32_t send_calls = 0;       // SerialSend calls
    int dtr = 1;
    bool opened = false, closed = false;
    int dsr = -1;
    std::vector<std::string> serial_calls;  // settings, flow, standby, RI

    // The radio.
    int radio_state_on = 1;
    std::vector<std::string> radio_calls;  // RadioSetup options and the calls that change things
    std::vector<std::pair<SduHeader, Bytes>> sent;
    int send_result = -100;  // -100: the next free entry
    int next_entry = 0;
    int cancelled = 0;       // what RadioCancelSendSdu returns
    FakeSdu entries[7];
    RadioDetailedInfo info{};
    uint8_t networks[RADIO_INFO_NETWORKS_BYTES] = {};
    std::map<int, Bytes> info_classes;
    int change_network_result = 1;
    int registered = 0, claimed = 0;
    int modem_protocol = 0;
    bool ended = false;

    // The task.
    std::deque<AppMessage> queue;
    std::map<int, uint32_t> timers;  // id -> expiry tick
    uint32_t ticks = 1000;
    std::vector<std::string> device_calls;  // everything else the service did
    std::string pid_name;
    std::vector<std::string> pid_names;  // every name the task took

    // The heap.
    size_t heap_in_use = 0;
    int heap_fail_next = 0;    // this allocation from now fails (1 the next one); 0 none
    bool heap_full = false;    // every allocation fails
    std::map<void*, size_t> blocks;
};

extern FakeDevice g_fake;

// Resets the device: an attached port with DTR up, a radio that is on in
// coverage with one network, an empty queue.
void FakeReset();
// The radio receives an SDU into entry and tells the service.
void FakeReceive(int entry, uint8_t header, const Bytes& data);
void FakePost(const AppMessage& m);
bool FakeTakeMessage(AppMessage* m);
// Fires every timer due at ticks.
void FakeAdvance(uint32_t ticks);
