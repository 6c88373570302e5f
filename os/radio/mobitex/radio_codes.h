// The kernel levels and kernel-message codes of the Mobitex radio: the
// requests that go down to the radio task and the reports that come back
// up to the System task. A message that names an MPAK slot carries the
// slot's index (0-6) in data word 1; every receiver checks it.
#pragma once
#include <cstdint>

constexpr int kTraceLevel = 1;   // receives and traces
constexpr int kRelayLevel = 2;   // the radio request relay
constexpr int kRadioLevel = 3;   // the radio task
constexpr int kSystemLevel = 5;  // the System task and the applications

enum MobitexRequest : uint16_t {
    kReqSkip = 341,          // data word 1: skip index 0-4 in its low byte
    kReqStop = 344,          // battery gate closed: the radio must stop
    kReqTestEnd = 345,       // the test-command task ended (ignored by both radio tasks)
    kReqMayRun = 347,        // battery gate open
    kReqTransmit = 400,      // data word 1: slot
    kReqCancel = 401,        // abandon the MPAK in flight
    kReqTraceOnly = 402,     // traced by level 1; the simulator restarts its fast polling
    kReqOn = 403,
    kReqOff = 404,
    kReqStopReception = 405,
    kReqResumeReception = 406,
    kReqParameter = 407,     // data word 1: slot
    kReqAccelerate = 408,    // ignored by both radio tasks
    kReqChangeNetwork = 501, // data word 1: network id twice; word 2: the 8-byte name, word 3: 1 with a name
    kReqActivity = 0x5005,   // refresh the status
};

enum MobitexReport : uint16_t {
    kRepReceived = 450,      // data word 1: slot
    kRepSent = 451,
    kRepFirstFailure = 452,
    kRepFailedOther = 454,   // other failures (result 251)
    kRepNoCoverage = 455,
    kRepCancelled = 456,
    kRepLastFailure = 466,
    kRepStatus = 467,        // data words 0-3: record words 1-4
    kRepRadioOn = 468,
    kRepRadioOff = 469,
    kRepParameterReply = 470,  // data word 1: slot
    kRepModem131 = 479,      // modem transmit result 131
    kRepRelease = 550,       // data word 1: slot
};

// Device events of the network simulator's host threads to the radio task.
enum MobitexSimEvent : uint16_t {
    kSimRadioOff = 50,
    kSimTransmitDone = 51,
    kSimReceived = 52,       // the received MPAK waits in the simulator's hand-over
    kSimOutOfCoverage = 54,
    kSimInCoverage = 55,     // data word 0: RSSI + 113
    kSimTransmitFailed = 56,
};

// Device events of the modem's COM link.
constexpr uint16_t kModemBytesArrived = 1020;
constexpr uint16_t kModemLinesChanged = 1022;
