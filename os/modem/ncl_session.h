// The NCL session: the device's own framed command set on the serial port.
// Its context holds the settings, the transmitter, the SDU transfer, the
// command queue, the receiver and the Z7 lock; the message loop hands each
// part its messages.
#pragma once
#include <cstdint>

#include "oro_types.h"
#include "os/modem/modem_service.h"
#include "os/modem/ncl_link.h"
#include "os/modem/ncl_queue.h"
#include "os/modem/ncl_sdu.h"
#include "os/modem/ncl_settings.h"
#include "os/modem/z7_scrambler.h"

// The session's own events {"NCL", event}.
enum : uint32_t {
    kNclEventReceive = 1,      // process received bytes
    kNclEventNextCommand = 2,  // start the next queued command
    kNclEventCommandStep3 = 3, // 3-5: steps of running commands
    kNclEventCommandStep4 = 4,
    kNclEventCommandStep5 = 5,
    kNclEventRelease68C = 6,   // the data of notices 0x68C and 0x68D has been sent
    kNclEventRelease68D = 7,
};

// Application timers of the session.
enum : int {
    kNclTimerCommand = 1,    // a command's time limit
    kNclTimerBaud = 2,       // the pause after a baud change
    kNclTimerWaiting = 3,    // the SDU-waiting indication again
    kNclTimerRing = 4,       // the RI pulse
};

struct NclContext {
    explicit NclContext(int port_number);

    NclSettings settings;
    NclTransmitter transmitter;
    NclSduTransfer sdu;
    NclCommandQueue queue;
    NclReceiver receiver;
    Z7Chain z7{};
};

class NclSession final : public ModemSession {
public:
    explicit NclSession(int port);
    ~NclSession() override;
    void Run(ModemHandOver* out, ModemHandOver* in) override;

    // The session's start before its loop; false when it ends at once.
    bool Start(ModemHandOver* out, ModemHandOver* in);
    // One message of the loop; false when the session ends (out says how).
    bool Handle(const AppMessage& message, ModemHandOver* out);
    NclContext* Context() { return context_; }

private:
    NclContext* context_;
};

// A good command frame from the receiver.
void NclParseCommand(NclContext* context, uint8_t kind, uint16_t tag, const uint8_t* payload, uint32_t length);
// Drops the session's hold on a received SDU entry.
void NclReleaseEntry(int entry);
// An indication of position 0-6 of the session-start list, sent when its
// mask bit is set.
void NclSendStateIndication(NclContext* context, int position, bool condition);
// The scrambler of the session's Z7 lock, for the transmitter.
int NclZ7Scramble(void* context, uint8_t* block, uint32_t length);
