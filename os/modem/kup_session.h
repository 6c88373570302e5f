// The KUP session: the device plays the DataTAC radio modem for the
// computer, which speaks to it in KupFrames exactly as the device's own
// radio protocol level speaks to an external modem; the answers are the
// frames such a modem sends, made with the device's own radio.
#pragma once
#include <cstdint>

#include "oro_types.h"
#include "os/modem/kup_framer.h"
#include "os/modem/modem_service.h"

// Result bytes of the status frame.
enum : uint8_t {
    kKupResultNone = 0,
    kKupResultAccepted = 1,
    kKupResultSent = 2,
    kKupResultBusy = 0x80,
    kKupResultBadSdu = 0x89,
    kKupResultRadioOff = 0x91,
    kKupResultNoBuffer = 0x93,
    kKupResultFailed = 0x94,
    kKupResultCancelled = 0x95,
};

constexpr int kKupQueueSlots = 10;
constexpr int kKupTimerRepeat = 0;        // the SDU at the read index again
constexpr int32_t kKupRepeatTicks = 200;  // two seconds without 0x87

struct KupSduNode {
    uint32_t length;
    uint8_t* block;  // 0, the header byte, then the data
};

struct KupHandler {
    explicit KupHandler(int port) : framer(port), port(port) {}
    ~KupHandler();
    KupHandler(const KupHandler&) = delete;
    KupHandler& operator=(const KupHandler&) = delete;

    KupFramer framer;
    int port;
    KupSduNode* slots[kKupQueueSlots] = {};
    uint32_t read = 0, count = 0;
    uint32_t awaiting = 0;     // an SDU frame waits for 0x87
    uint32_t powered_off = 0;  // after 0x80 only 0x85 is answered
    uint8_t send_result = kKupResultNone;
    uint8_t reported_result = kKupResultNone;
    uint8_t status_flags = 0x40;
    uint8_t sdu_type = 0xB1;
    uint8_t* raw_request = nullptr;  // the payload of the last 0xE0, kept for the radio
};

class KupSession final : public ModemSession {
public:
    explicit KupSession(int port);
    ~KupSession() override;
    void Run(ModemHandOver* out, ModemHandOver* in) override;

    bool Start(ModemHandOver* out, ModemHandOver* in);
    bool Handle(const AppMessage& message, ModemHandOver* out);
    KupHandler* Handler() { return handler_; }

private:
    KupHandler* handler_;
};
