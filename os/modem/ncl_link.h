// The NCL session's link layer: the outgoing messages, the transmitter that
// frames, escapes and sums them and writes them in chunks as the serial
// driver drains, and the receiver that reads the port, removes escapes,
// checks length and sum and hands each good frame to the command parser.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oro_codes.h"

struct NclSettings;
struct NclContext;

// A result or indication code: one or two characters, the first in the low
// byte ("2Z" is '2' | 'Z' << 8).
constexpr uint16_t NclCode(char a, char b = 0) { return uint16_t(uint8_t(a) | uint8_t(b) << 8); }

constexpr uint32_t kNclHeaderBytes = ORO_NCL_HEADER_BYTES;
constexpr uint32_t kNclInlineLimit = 65;
constexpr uint16_t kNclNoTag = ORO_NCL_NO_TAG;

// After-send actions of a message, applied once it has left.
enum : uint32_t {
    kAfterNothing = 0,
    // 1-7: the session's own message {"NCL", action} to its task.
    kAfterSessionEventLast = 7,
    kAfterFreeBlock = 8,       // the referenced block is a heap block
    kAfterReleaseEntry0 = 9,   // 9-15: release received SDU entry action - 9
    kAfterReleaseEntryLast = 15,
};

class NclMessage {
public:
    NclMessage(uint8_t kind_number, uint32_t action) : kind_number_(kind_number), action_(action) {}
    virtual ~NclMessage() = default;
    NclMessage(const NclMessage&) = delete;
    NclMessage& operator=(const NclMessage&) = delete;

    virtual bool IsUnsolicited() const;
    virtual bool HasReference() const { return false; }
    // The bytes from offset on that lie in one piece, and their number.
    virtual const uint8_t* DataAt(uint32_t offset, uint32_t* length) const = 0;
    // Header image, inline bytes and referenced block.
    virtual uint32_t TotalLength() const = 0;
    virtual void Trace() const;

    uint8_t KindLetter() const { return Image()[0]; }
    uint32_t Action() const { return action_; }
    uint8_t KindNumber() const { return kind_number_; }
    virtual const uint8_t* Block() const { return nullptr; }

    NclMessage* link = nullptr;

protected:
    virtual const uint8_t* Image() const = 0;
    // Writes the header image {kind, u16 length, u16 tag}, big-endian.
    static void WriteHeader(uint8_t* image, uint8_t kind, uint32_t length, uint16_t tag);

private:
    uint8_t kind_number_;
    uint32_t action_;
};

// A 1- or 2-byte code as the payload.
class NclCodeMessage final : public NclMessage {
public:
    NclCodeMessage(uint8_t kind, uint16_t tag, uint16_t code, uint32_t action);
    const uint8_t* DataAt(uint32_t offset, uint32_t* length) const override;
    uint32_t TotalLength() const override { return kNclHeaderBytes + count_; }

private:
    const uint8_t* Image() const override { return image_; }
    uint8_t image_[kNclHeaderBytes + 2];
    uint8_t count_;
};

// Up to 65 inline payload bytes, and for the reference kind a block that
// follows them.
class NclInlineMessage : public NclMessage {
public:
    NclInlineMessage(uint8_t kind, uint16_t tag, const uint8_t* bytes, uint32_t count, uint32_t block_length,
                     uint32_t action, uint8_t kind_number = 2);
    const uint8_t* DataAt(uint32_t offset, uint32_t* length) const override;
    uint32_t TotalLength() const override { return kNclHeaderBytes + count_; }

protected:
    const uint8_t* Image() const override { return image_; }
    uint8_t image_[kNclHeaderBytes + kNclInlineLimit];
    uint8_t count_;
};

class NclReferenceMessage final : public NclInlineMessage {
public:
    NclReferenceMessage(uint8_t kind, uint16_t tag, const uint8_t* bytes, uint32_t count, const uint8_t* block,
                        uint32_t block_length, uint32_t action);
    bool HasReference() const override { return true; }
    const uint8_t* DataAt(uint32_t offset, uint32_t* length) const override;
    uint32_t TotalLength() const override { return kNclHeaderBytes + count_ + block_length_; }
    const uint8_t* Block() const override { return block_; }

private:
    const uint8_t* block_;
    uint32_t block_length_;
};

class NclTransmitter {
public:
    explicit NclTransmitter(NclSettings* settings) : settings_(settings) {}
    ~NclTransmitter() { Clear(); }
    NclTransmitter(const NclTransmitter&) = delete;
    NclTransmitter& operator=(const NclTransmitter&) = delete;

    void SendIndication(uint16_t code);
    void SendUnsolicited(uint32_t action, const uint8_t* bytes, uint32_t count, const uint8_t* block,
                         uint32_t block_length);
    void SendResult(uint16_t tag, uint16_t code);
    void SendReply(uint16_t tag, const uint8_t* bytes, uint32_t count);
    void SendReplyWithBlock(uint32_t action, uint16_t tag, const uint8_t* bytes, uint32_t count,
                            const uint8_t* block, uint32_t block_length);
    void SendResultThen(uint32_t action, uint16_t tag, uint16_t code);
    void SendZ7Result(uint16_t tag, uint8_t result, uint8_t letter, uint8_t detail);
    // The block needs four spare bytes when detail is 7: it is scrambled
    // first (the Z7 session's trailer is appended).
    void SendZ7Data(uint32_t action, uint16_t tag, uint8_t result, uint8_t letter, uint8_t detail, uint8_t* block,
                    uint32_t block_length);
    void OnTransmitEmpty();
    // Writes out at once what waits (as far as the port takes it): the
    // computer gets the answers it is owed before another protocol starts.
    void Drain();
    // Destroys every message, applying what their actions free or release.
    void Clear();

    bool Idle() const { return current_ == nullptr; }
    uint32_t Queued() const { return queued_; }
    // The Z7 scrambler of SendZ7Data (the session's lock).
    int (*scramble)(void* context, uint8_t* block, uint32_t length) = nullptr;
    void* scramble_context = nullptr;

private:
    void Enqueue(NclMessage* message);
    void StartNext();
    // Frames what is left of the current message until a chunk is written.
    void Continue();
    uint32_t Frame(const uint8_t* bytes, uint32_t count, bool last);
    void Put(uint8_t byte);
    void Flush();
    void Finish();

    NclSettings* settings_;
    NclMessage* unsolicited_head_ = nullptr;
    NclMessage* unsolicited_tail_ = nullptr;
    NclMessage* reply_head_ = nullptr;
    NclMessage* reply_tail_ = nullptr;
    uint32_t queued_ = 0;
    NclMessage* current_ = nullptr;
    uint32_t framed_ = 0;
    uint8_t state_ = 0;  // 0 idle, 1 body, 2 sum high, 3 sum low, 4 EOT
    uint16_t sum_ = 0;
    uint8_t chunk_[200];
    uint32_t position_ = 0;
};

// Most messages a transmitter keeps waiting; a computer that floods the
// device with commands gets no more answers until they have left.
constexpr uint32_t kNclTransmitQueueLimit = 256;

class NclReceiver {
public:
    explicit NclReceiver(NclContext* context) : context_(context) {}
    ~NclReceiver();
    NclReceiver(const NclReceiver&) = delete;
    NclReceiver& operator=(const NclReceiver&) = delete;

    // Keeps the whole hand-over block (the receiver owns it from now on).
    void TakeOver(uint8_t* block, uint32_t length);
    // Handles the bytes taken over and what the port holds; returns 0, or
    // the KUP code when the computer started speaking KUP (HandOver() then
    // gives the bytes from its frame magic on).
    uint32_t Process();
    // Handles bytes as if read from the port (0 or the KUP code).
    uint32_t Scan(const uint8_t* bytes, uint32_t count);
    // The bytes from the KUP frame magic on (the caller owns the block).
    void HandOver(uint8_t** block, uint32_t* length);

private:
    void EndOfFrame();
    void Store(uint8_t byte);
    uint16_t BufferTag() const;

    NclContext* context_;
    uint8_t* takeover_ = nullptr;
    uint32_t takeover_length_ = 0;
    uint8_t* handover_ = nullptr;
    uint32_t handover_length_ = 0;
    uint8_t chunk_[50];
    uint8_t state_ = 0;  // 0 hunting, 1 in frame, 2 after DLE
    uint8_t frame_[ORO_NCL_FRAME_LIMIT];
    uint32_t fill_ = 0;
    uint32_t shift_ = 0;
};
