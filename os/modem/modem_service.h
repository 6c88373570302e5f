// The modem service: one device task that lets a computer on a device serial
// port use the radio as its radio modem, running NCL and KUP sessions one
// after the other on the port (DataTAC builds only). Its sessions are small
// objects on the device heap that drive themselves by application messages
// posted to their own task.
#pragma once
#include <cstdint>

#include "oro_codes.h"
#include "oro_types.h"

constexpr uint32_t kModemProtocolNcl = ORO_MODEM_PROTOCOL_NCL;
constexpr uint32_t kModemProtocolKup = ORO_MODEM_PROTOCOL_KUP;
constexpr uint32_t kModemProtocolMask = ORO_MODEM_PROTOCOL_MASK;

// The device words of the sessions' own messages: the three letters, the
// first in the low byte.
constexpr uint32_t kModemDeviceNcl = 'N' | 'C' << 8 | 'L' << 16;
constexpr uint32_t kModemDeviceKup = 'K' | 'U' << 8 | 'P' << 16;

// Received bytes that one session hands to the next: the protocol code the
// next session speaks (0: none, or the task's first session), and a device
// heap block of bytes not yet consumed (or nullptr).
struct ModemHandOver {
    uint32_t code;
    uint8_t* block;
    uint32_t length;
};

class ModemSession {
public:
    explicit ModemSession(uint32_t protocol) : code(protocol) {}
    virtual ~ModemSession() = default;
    ModemSession(const ModemSession&) = delete;
    ModemSession& operator=(const ModemSession&) = delete;
    // Runs the session until it ends; out names the protocol to go on with
    // (code 0: the task ends) and its hand-over block.
    virtual void Run(ModemHandOver* out, ModemHandOver* in) = 0;

    uint32_t code;  // the protocol it was made for
};

// The port's line settings as the last session applied them, so that the
// next session starts from what the port really runs at.
struct ModemPortState {
    uint32_t baud_code;  // the NCL baud codes: 3 is 9,600
    uint32_t flow;       // 0 none, 1 XON/XOFF
};

// The device-wide copy of NCL settings that '5' 'F' stores and the
// restore-stored commands read; back to its defaults at each NCL session
// start.
struct NclStoredSettings {
    uint32_t word;
    uint8_t mask;
    uint8_t interval;
    uint32_t flags;  // no command sets it
};

void ModemReset();
// The task entry RadioStartModemService starts.
void ModemServiceTask();
// The bytes of a modem start code the line watch received on port (the
// four bytes of its register, the oldest in the low byte): the first
// session of the task started on that port begins with them.
void ModemServiceTakeOver(int port, uint32_t shift_register);

// The session factory and the destruction by protocol code.
ModemSession* ModemMakeSession(int port, uint32_t code);
void ModemDestroySession(ModemSession* session);

ModemPortState& ModemAppliedPortState();
NclStoredSettings& NclStored();
