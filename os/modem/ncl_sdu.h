// NCL SDU transfer: command '1' sends an SDU through the radio and answers
// when the radio has its result; received SDUs are pushed to the computer
// or announced and fetched one by one with command '2'.
#pragma once
#include <cstdint>

struct NclSettings;
class NclTransmitter;

struct NclSduNode {
    NclSduNode* link;
    int entry;  // the radio's SDU entry
};

class NclSduTransfer {
public:
    NclSduTransfer(NclSettings* settings, NclTransmitter* transmitter)
        : settings_(settings), transmitter_(transmitter) {}
    // Kills timers 3 and 4 and releases every entry still held.
    ~NclSduTransfer();
    NclSduTransfer(const NclSduTransfer&) = delete;
    NclSduTransfer& operator=(const NclSduTransfer&) = delete;

    // Command '1' (the whole payload): the result code to answer now, or 0
    // when the answer comes with the radio's result.
    uint16_t SendSdu(uint16_t tag, const uint8_t* payload, uint32_t length);
    // Command '2': the result code, or 0 when answered with the SDU.
    uint16_t Fetch(uint16_t tag, const uint8_t* payload, uint32_t length);
    void OnReceived(int entry);
    void OnTransmitResult(int entry, int result);
    void IndicateWaiting();
    void PushWaiting();
    void DropReceived();
    void CancelSends();
    void ReleaseFetched();
    bool Waiting() const { return head_ != nullptr; }

private:
    NclSduNode* TakeHead();

    NclSettings* settings_;
    NclTransmitter* transmitter_;
    NclSduNode* fetched_ = nullptr;
    NclSduNode* head_ = nullptr;
    NclSduNode* tail_ = nullptr;
    uint16_t tags_[7] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};
