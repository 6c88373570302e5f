// The radio side of the Mobitex radio, kernel levels 1-3: the trace level,
// the request relay and the radio task (the modem link or the network
// simulator), with the radio's status record, its network table and
// identity, the synchronous information requests of the application side
// and the reports to the System task. Device thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oro_types.h"

// Status-word bits.
enum : uint32_t {
    kStatusRegistered = 1u << 2,  // registration valid
    kStatusCoverage = 1u << 4,
    kStatusAlive = 1u << 6,
    kStatusTxKilled = 1u << 7,
    kStatusFromModem = 1u << 10,  // set whenever a modem status arrived
    kStatusGroupList = 1u << 11,
};

// The radio status record.
struct MobitexStatus {
    uint32_t report;  // 467
    uint32_t reason;
    uint16_t first_channel;
    uint16_t channel;
    uint8_t rssi;     // dBm + 113, signed
    uint8_t base;
    uint8_t area;
    uint8_t spare;
    uint32_t word;
};
// Status reasons of report 467.
enum : uint32_t { kReasonCell = 1, kReasonCoverage = 2, kReasonRssi = 0x0A0A };

// The record as report 467 carries it: data words 0-3 = record words 1-4.
void MobitexStatusToWords(const MobitexStatus& s, uintptr_t words[4]);
MobitexStatus MobitexStatusFromWords(const uintptr_t words[4]);
bool MobitexInCoverage(const MobitexStatus& s);
int MobitexRssiDbm(const MobitexStatus& s);  // in coverage: byte - 113; else -256

constexpr int kNetworkEntries = 10;
constexpr size_t kNetworkNameBytes = 8;
struct MobitexNetwork {
    char name[kNetworkNameBytes];  // no terminator when eight long
    uint16_t id;
    uint16_t second_id;
};

// The radio task's own states.
enum MobitexTaskState : int { kRadioTaskOn = 0, kRadioTaskTurningOff = 1, kRadioTaskOff = 2 };

struct MobitexRadioSide {
    int task_state = kRadioTaskOff;
    MobitexStatus status = {467, 0, 0, 0, 0, 0, 0, 0, 0};
    MobitexStatus last_reported = {467, 0, 0, 0, 0, 0, 0, 0, 0};
    bool usable = false;  // the battery gate is open
    MobitexNetwork networks[kNetworkEntries] = {};
    int network_count = 0;
    int current_network = 0;
    bool fixed_networks = false;
    char network_name[kNetworkNameBytes + 1] = {};  // the network in use, terminated
    uint32_t own_man = 0;   // 0 until known
    uint32_t identity = 0;  // the radio identity word
    uint8_t identity_byte3 = 0;
    int in_flight = -1;     // the slot of the MPAK in flight
    int skip_index = 0;     // the relay's copy (0-4)
    uint8_t test_record[15] = {};
};

MobitexRadioSide& MobitexRadio();
void MobitexRadioTaskReset();

// The level entries.
[[noreturn]] void MobitexTraceLevelMain();
[[noreturn]] void MobitexRelayLevelMain();
[[noreturn]] void MobitexRadioTaskMain();
// One message at the relay (tests drive it directly).
void MobitexRelayHandle(KernelMessage& message);

// Posts a report {code, data word 1 = the slot in flight} to level 5 and
// forgets the MPAK in flight; with none in flight only a trace record.
void MobitexReportResult(uint16_t code);
// Posts a report with its data words to level 5.
void MobitexReport(uint16_t code, uintptr_t w0, uintptr_t w1, uintptr_t w2, uintptr_t w3);
// The status refresh of the radio side: usable, the coverage event codes,
// report 467 with its reason, then the record as last reported.
void MobitexStatusRefresh();
// 1 when the MPAK in flight may go on the air; else its report is made.
int MobitexPreSendCheck();
// The slot in data word 1 of a request, when it is the one the application
// side put in flight (-1 otherwise, traced).
int MobitexTransmitSlot(const KernelMessage& request);
// The current network by the high half of data word 1 of 501 and, when the
// request carries a name, by that name too: its index, or -1.
int MobitexFindNetwork(const KernelMessage& request);
void MobitexSetNetworkName(const char* name8);

// Information requests, answered in place in a record of the kernel-message
// layout (record.code is code). buffer/size: the buffer of 470, 473-478 and
// 481 (at least the size the request writes), or null; name: the 8 bytes of
// 472's name, or null.
enum : uint16_t {
    kInfoStatus = 467,
    kInfoNetworkList = 470,
    kInfoIdentity = 471,
    kInfoNetwork = 472,
    kInfoPlaceholderFirst = 473,
    kInfoPlaceholderLast = 478,
    kInfoSkip = 480,
    kInfoNetworks = 481,
    kInfoClass17 = 511,
};
constexpr size_t kNetworkListBytes = 253;
constexpr size_t kPlaceholderBytes = 32;
constexpr size_t kNetworksRecordBytes = 132;
// The size of the buffer a request writes (0 for none).
size_t MobitexInfoBufferSize(uint16_t code);
void MobitexRadioInfo(KernelMessage* record, uint16_t code, uint8_t* buffer, size_t size, char* name);

// The fatal stop "Radio failure m=?? l=???".
void MobitexFatalRadioFailure(uint32_t trace_code);
uint32_t RadioChannelToHz(uint16_t channel);

// Debug link hooks: the radio-manager command, and the radio-protocol
// command (a text beginning with 'p' keeps its two values and the twelve
// characters behind the 'p' as the test record).
void MobitexDebugRadioManager();
void MobitexDebugRadioProtocol(const char* text, uint32_t number, uint32_t value);
