// The DataTAC radio manager inside kernel level 5: the pool of seven SDU
// buffers, the transmit queue, the radio events from the protocol level,
// the application messages of device 6, and (radio_state.cpp) the radio's
// power, network and mode changes with RadioSetup. Device thread only.
#pragma once
#include <cstdint>

#include "oro_radio.h"
#include "oro_types.h"
#include "os/radio/radio_entries.h"

constexpr int kSduEntries = RADIO_SDU_ENTRIES;
constexpr int kSduMaxLength = RADIO_SDU_MAX_LENGTH;
constexpr int kSduSendReserve = 4;  // a send needs four free entries: three stay for reception

// The part of an SDU entry that travels to the protocol level.
struct SduDescriptor {
    uint8_t flags;   // bit 7 given by an application; bit 0 header byte 2; bits 1-2 header byte 3
    uint8_t header;  // the header byte carried on air
    uint8_t reserved[4];
    uint16_t length;
    uint8_t data[kSduMaxLength];
};

struct SduBuffer {
    RadioEntryHead head;
    SduDescriptor descriptor;
};

constexpr uint8_t kSduFlagFromApplication = 0x80;

// Kernel levels of the DataTAC radio.
constexpr int kRadioLinkLevel = 1;
constexpr int kRadioProtocolLevel = 3;
constexpr int kRadioManagerLevel = 5;

// Primitives, manager to protocol level (value in data word 0).
enum RadioPrimitiveCode : uint16_t {
    kPrimSendSdu = 309,  // data 1: the SduDescriptor
    kPrimCancelSdu = 310,
    kPrimPowerSave = 339,
    kPrimOnOff = 343,
    kPrimMode400 = 344,
    kPrimMode800 = 345,
    kPrimNetwork = 346,
    kPrimMode1000 = 347,
    kPrimPowerModule = 348,
    kPrimPowerOffStart = 349,
    kPrimRawBuffer = 350,
    kPrimRawRequest = 353,
    kPrimActivity = 361,
    kPrimSetup363 = 363,
    kPrimGateOpen = 365,
    kPrimGateClosed = 366,
};

// Radio events, protocol level to the manager (data 0 value, 1 pointer, 2 extra).
enum RadioEventCode : uint16_t {
    kEvSduStatus400 = 400,
    kEvTransmitResult = 401,
    kEvSduReceived = 402,
    kEvNetworkDone = 403,
    kEvOnOffDone = 404,
    kEvMode400Done = 405,
    kEvMode800Done = 406,
    kEvOwner407 = 407,
    kEvOwner408 = 408,
    kEvOwner409 = 409,
    kEvOwner410 = 410,
    kEvOwner411 = 411,
    kEvStatus = 412,
    kEvOwner413 = 413,
    kEvOwner414 = 414,
    kEvOwner415 = 415,
    kEvSduStatus416 = 416,
};

// Radio states.
enum RadioStateCode : uint32_t {
    kRadioOff = 0,
    kRadioOn = 1,
    kRadioMode400 = 0x100,
    kRadioMode800 = 0x200,
    kRadioTurningOn = 0x300,
    kRadioTurningOff = 0x1000,
};

// ---- radio_manager.cpp ----
void RadioManagerReset();
// Level 3: an entry for an incoming SDU, or nullptr when none is free.
SduDescriptor* SduAllocateReceived();
// A radio event from level 5's dispatcher; 0 for codes outside 400-416.
int RadioOnProtocolEvent(const KernelMessage* message);
// A device-6 message being taken by task; 0 when it is swallowed.
int RadioOnMessageTaken(AppMessage* message, int task);
// Reads the status record into the cache; with broadcast, tells the tasks
// of a changed signal or base station; then copies it to the previous copy.
void RadioStatusCheck(bool broadcast);
// Cancels every queued SDU of every task (0x603 result 253).
void RadioCancelAllQueued();
// Broadcast of device-6 messages to live registered tasks.
void RadioBroadcast(const AppMessage& message, uint32_t exclude, uint32_t* pending);
void RadioBroadcastEvent(uint32_t event);
void RadioBroadcastSignal();
// A notice to the privileged owner (nothing when there is none).
void RadioNotifyOwner(uint32_t event, uint32_t sub, uintptr_t data0, uintptr_t data1);
int RadioPrivilegedOwner();
void RadioSetPrivilegedOwner(int task);
bool RadioTaskRegistered(int task);
// The signal in dBm, or -256 out of coverage, from the status cache.
int RadioSignalDbm();
// The fatal Radio Failure of a broken invariant, named by the trace code
// of the failing check.
void RadioFailure(uint32_t trace_code);
// The text of the Radio Failure screen for a trace code (24 characters at most).
void RadioFailureText(const char* model, uint32_t trace_code, char* out, size_t out_bytes);
constexpr int kRadioFailureTextId = 72;
constexpr uint16_t kRadioFailureError = 110;

// Read-only views for the status screens and the modem service.
const SduBuffer* RadioSduEntry(int index);
int RadioSduLastAllocated();

// Services of the exports, for the calling task (g_current_task).
int RadioRegisterService();
int RadioDeregisterService(int task);
int RadioSendSduService(const SduHeader* header, const void* data, int length);
int RadioGetSduService(int entry, SduHeader* header, void* data);
int RadioCancelSendSduService(int entry);
void RadioStopReceptionService(int entry);
void RadioResumeReceptionService();
void RadioGetDetailedInfoService(RadioDetailedInfo* info);
int RadioGetAvailableNetworksService(void* buffer);
// Drops task's hold on an entry (as when it takes 0x602/0x603).
void RadioReleaseHold(int entry, int task);
// At a task's end: its registration, and every hold it still has.
void RadioDeregisterTask(int task);
int RadioDescribeSdu(RadioSduDescription* record);

// ---- radio_state.cpp ----
void RadioStateReset();
uint32_t RadioCurrentState();
bool RadioStateIsOn();
bool RadioBatteryGateOpen();
uint16_t RadioRequestedMode();
// Acknowledgements of the protocol level.
void RadioOnNetworkDone(uintptr_t value);
void RadioOnOnOffDone(uintptr_t value);
void RadioOnMode400Done(uintptr_t value);
void RadioOnMode800Done(uintptr_t value);
int RadioChangeNetworksService(const char* name);
int RadioChangePowerSaveService(int mode);
intptr_t RadioSetupService(uint32_t option, intptr_t value);
int RadioSetPower(int mode);
void RadioStartup();
void RadioUpdateBatteryGate();
void RadioNotifyActivity();
void RadioNotifyPowerOffStart();
void RadioNotifyDeviceOff(uint32_t value);
int RadioStartModemService(int port, uint32_t code);
// The serial port the modem service was started on.
int RadioModemServicePort();
// The modem service task has ended (its id is free again).
void RadioModemServiceEnded(int task);
// The identifiers of DeviceInfo: the LLI and the ESN.
void RadioDeviceIdentifiers(uint32_t* first, uint32_t* second);

// ---- protocol_level.cpp ----
// The radio information of a class into buffer (size bytes); the number of
// bytes written, 0 when there is nothing or the buffer is too small, -1
// for class 17.
int RadioQueryInfo(void* buffer, uint32_t size, int info_class);
// The length a class writes (0 or -1 as RadioQueryInfo returns them).
int RadioInfoClassLength(int info_class);
