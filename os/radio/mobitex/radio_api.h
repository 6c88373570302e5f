// The application side of the Mobitex radio, inside kernel level 5: the
// seven MPAK slots that hold every packet in transit, the transmit queue
// with at most one MPAK in flight, the bodies of the Radio exports, the
// delivery of the radio's results to the tasks as device-6 messages, and
// the System task's handler of the radio task's reports. Device thread only.
#pragma once
#include <cstdint>

#include "oro_radio_mobitex.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/radio_entries.h"

enum MpakSlotState : uint8_t {
    kSlotNone = 0,
    kSlotReceived = 1,      // "Rx"
    kSlotQueued = 2,        // "TxPend"
    kSlotInFlight = 3,      // "TxSend"
    kSlotSent = 4,          // "Tx"
    kSlotFailed = 5,        // "TxFail"
    kSlotParamRequest = 6,  // "ParmRq"
    kSlotParamReply = 7,    // "ParmRp"
};
constexpr uint8_t kSlotOwnerNetwork = 64;        // owner of an MPAK taken in from the radio
constexpr uint32_t kSlotReserved = 0x80000000u;  // held by the radio side, or waiting for its release
constexpr int kMpakSlotCount = MPAK_SLOTS;
constexpr uint32_t kRadioUserFlag = 0x200;       // TaskRecord flag of a registered task

struct MpakSlot {
    RadioEntryHead head;  // link, owner, state, holders, tick
    uint16_t length;
    uint8_t mpak[MPAK_SLOT_BYTES];
};

// A slot by its tag, or null outside 0-6.
MpakSlot* MobitexSlot(int tag);
int MobitexFreeSlots();
// The slot the search took last (the status screens start after it).
int MobitexLastTakenSlot();
// Radio side: a slot for an MPAK coming in (reserved, bit 31), with the
// receive flow control; -1 when none is free.
int MobitexTakeReceiveSlot();

// What the status screens and the radio side read of the application side.
struct MobitexApiView {
    int radio_state;       // 0 off, 1 on, 2 turning off
    uint8_t battery_gate;  // 0 radio allowed, 3 blocked
    bool rx_stopped;
    int in_flight;         // -1 none
    int owner;             // the privileged owner, -1 none
    uint32_t own_man;
    uint8_t traffic_number;
    MobitexStatus status;  // the API-side copy
};
MobitexApiView MobitexApi();
bool MobitexBatteryGateOpen();

void MobitexApiReset();

// The bodies of the exports (the calling task is g_current_task).
int MobitexRegister();
int MobitexDeregister();
int MobitexSendMpak(MpakHeader* header, const void* data, int length);
int MobitexGetMpak(int tag, MpakHeader* header, void* data);
int MobitexCancelSendMpak(int tag);
int MobitexRequestSkipnum(uint8_t* out4, int skip);
int MobitexStopReception(int tag);
void MobitexResumeReception();
int MobitexGetSignalLevel();
void MobitexGetDetailedInfo(MobitexDetailedInfo* info);
int MobitexGetAvailableNetworks(MobitexNetworks* networks);
void MobitexChangeNetworks(uint32_t network_id, const char* name);
void MobitexAccelerateRetries();
intptr_t MobitexRadioSetup(uint32_t selector, intptr_t value);
// The power worker: 0 off, 1 or 2 on, 3 asks, -1 a trace at level 1; the
// state before the call (0 off, 1 on, 2 on with the battery gate closed).
int MobitexSetPower(int mode);

// For the other OS parts (through the radio hooks).
void MobitexOnRadioResult(const KernelMessage* message);
int MobitexOnMessageTaken(int task, AppMessage* message);
void MobitexRadioStartup();
void MobitexUpdateBatteryGate();
void MobitexNotifyActivity();
void MobitexDeregisterTask(int task);
// Serial line watch: the last four bytes of an unowned port; always 0.
int MobitexSerialSyncHook(int port, uint32_t reg);
// Debug link's statistics command ('p'): the first use starts the counters,
// later ones write and clear those that are not 0.
void MobitexStatisticsDump();
// The device information record's two radio identifiers: the own MAN and
// the radio identity word (words 2 and 3 of the detailed information).
void MobitexDeviceIdentifiers(uint32_t* first, uint32_t* second);
// The clearing of the typed word "clst": the state byte of every free slot.
void MobitexClearFreeSlotStates();
