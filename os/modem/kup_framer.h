// The KUP session's framer: reads KupFrames from the serial port and writes
// them. Unlike the radio side it fills in the sum of every frame it sends,
// puts four FF bytes before each frame while the computer holds the link
// in standby, and accepts a received frame by a correct non-zero sum or,
// with the sum field 0, by its trailer. It also notices an NCL frame start
// and hands the bytes from there over.
#pragma once
#include <cstdint>

constexpr uint32_t kKupFramerBuffer = 4109;  // the largest frame it accepts
constexpr uint32_t kKupFramerPayloadLimit = 4098;
// Bytes of frames waiting for the transmit ring; a frame that would go
// beyond is dropped.
constexpr uint32_t kKupFramerQueueLimit = 16384;

enum : int {
    kKupFrameReady = 0,
    kKupNeedMore = -1,
    kKupBufferError = -2,
};

class KupFramer {
public:
    explicit KupFramer(int port) : port_(port) {}
    ~KupFramer();
    KupFramer(const KupFramer&) = delete;
    KupFramer& operator=(const KupFramer&) = delete;

    // Sends a frame of type with its payload: 1 when the port took every
    // byte or the rest waits for the transmitter, 0 when it was dropped.
    int SendFrame(uint8_t type, const uint8_t* payload, uint32_t length);
    // The serial driver's transmit-empty message: what waits goes on.
    void OnTransmitEmpty();
    // What waits goes out now, as far as the port takes it (before NCL
    // starts).
    void Drain();
    // kKupFrameReady (Type, Length and Payload describe it until the next
    // call), kKupNeedMore, kKupBufferError, or the NCL code when an NCL
    // frame start came in (HandOver gives the bytes from it on).
    int NextFrame();
    uint8_t Type() const { return type_; }
    uint32_t Length() const { return length_; }
    const uint8_t* Payload() const { return buffer_ + 6; }
    // The first bytes of the session: up to 4,109 of them are kept.
    void TakeOver(const uint8_t* bytes, uint32_t length);
    void HandOver(uint8_t** block, uint32_t* length);
    uint32_t Waiting() const { return queued_ - queued_at_; }

    bool standby = false;

private:
    void Drop(uint32_t count);
    bool Reserve(uint32_t bytes);
    void Append(const uint8_t* bytes, uint32_t count);

    int port_;
    uint8_t buffer_[kKupFramerBuffer];
    uint32_t fill_ = 0;
    uint32_t drop_ = 0;     // bytes to drop from the front at the next receive
    uint32_t no_ncl_ = 0;   // bytes of a rejected frame: no NCL start is looked for in them
    uint8_t type_ = 0;
    uint32_t length_ = 0;
    uint8_t* handover_ = nullptr;
    uint32_t handover_length_ = 0;
    uint8_t* queue_ = nullptr;  // bytes the transmit ring did not take yet
    uint32_t queued_ = 0;
    uint32_t queued_at_ = 0;
    uint32_t capacity_ = 0;  // bytes the queue block holds
};
