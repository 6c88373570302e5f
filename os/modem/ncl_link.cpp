// NCL framing: the outgoing messages and the transmitter, which writes at
// most 200 bytes at a time and goes on when the serial driver reports the
// transmitter empty; the receiver, which reads the port until it is empty
// and answers framing errors itself.
#include "os/modem/ncl_link.h"

#include <cstring>

#include "oro_serial.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/modem_service.h"
#include "os/modem/ncl_session.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
// Turns messages into escaped, summed frames on the serial port, and incoming bytes back into
// commands. The Send functions build a message through MakeMessage and Enqueue it; StartNext and
// Continue write its first chunk, and each OnTransmitEmpty call writes the next one or finishes
// the message and starts another. In the other direction Process feeds bytes to Scan, which keeps
// its state between calls and leaves a complete frame to EndOfFrame to check and pass to
// NclParseCommand. Framing errors are answered through the same transmitter, so those answers
// queue with the other replies.
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_NCL_LINK;

// The last body byte before the limit can start at position 193 and take two places. A sum that
// starts at 193 needs at most four bytes when escaped, plus EOT, which makes 198.
constexpr uint32_t kChunkBodyLimit = 194;  // body bytes stop here; sum, escapes and EOT fit in 200
constexpr uint32_t kReadChunk = 50;
// Bytes one Process reads before it lets the task's other messages in (the
// rest comes with the next 0x503 or the session's own event 1).
constexpr uint32_t kProcessReadLimit = 4096;
constexpr uint32_t kShortestFrame = 7;  // header and sum

bool NeedsEscape(uint8_t b) {
    return b == ORO_NCL_SOH || b == ORO_NCL_EOT || b == ORO_NCL_DLE || b == ORO_NCL_XON || b == ORO_NCL_XOFF;
}

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

// ---- messages ----

bool NclMessage::IsUnsolicited() const { return KindLetter() == ORO_NCL_KIND_UNSOLICITED; }

void NclMessage::Trace() const {
    const uint8_t* image = Image();
    TRACE4(kind_number_, image[0], Be16(image + 1), Be16(image + 3));
}

// Length and tag go high byte first, unlike the little-endian Z7 arguments: a length of 300 is 01
// 2C. The length counts the body only, not the header or the sum.
void NclMessage::WriteHeader(uint8_t* image, uint8_t kind, uint32_t length, uint16_t tag) {
    image[0] = kind;
    image[1] = uint8_t(length >> 8);
    image[2] = uint8_t(length);
    image[3] = uint8_t(tag >> 8);
    image[4] = uint8_t(tag);
}

// A code below 256 has a body of one byte, a larger one of two, low byte first: 0x3132 becomes 32
// 31.
NclCodeMessage::NclCodeMessage(uint8_t kind, uint16_t tag, uint16_t code, uint32_t action)
    : NclMessage(1, action), count_(code < 256 ? 1 : 2) {
    WriteHeader(image_, kind, count_, tag);
    image_[kNclHeaderBytes] = uint8_t(code);
    image_[kNclHeaderBytes + 1] = uint8_t(code >> 8);
}

const uint8_t* NclCodeMessage::DataAt(uint32_t offset, uint32_t* length) const {
    *length = offset < TotalLength() ? TotalLength() - offset : 0;
    return image_ + offset;
}

NclInlineMessage::NclInlineMessage(uint8_t kind, uint16_t tag, const uint8_t* bytes, uint32_t count,
                                   uint32_t block_length, uint32_t action, uint8_t kind_number)
    : NclMessage(kind_number, action), count_(uint8_t(count > kNclInlineLimit ? kNclInlineLimit : count)) {
    // Uses count_, already cut to kNclInlineLimit, so the announced length matches the bytes
    // stored. The length of a block that follows is included.
    WriteHeader(image_, kind, count_ + block_length, tag);
    if (count_) memcpy(image_ + kNclHeaderBytes, bytes, count_);
}

const uint8_t* NclInlineMessage::DataAt(uint32_t offset, uint32_t* length) const {
    uint32_t total = kNclHeaderBytes + count_;
    *length = offset < total ? total - offset : 0;
    return image_ + offset;
}

NclReferenceMessage::NclReferenceMessage(uint8_t kind, uint16_t tag, const uint8_t* bytes, uint32_t count,
                                         const uint8_t* block, uint32_t block_length, uint32_t action)
    : NclInlineMessage(kind, tag, bytes, count, block_length, action, 3), block_(block), block_length_(block_length) {}

const uint8_t* NclReferenceMessage::DataAt(uint32_t offset, uint32_t* length) const {
    // The message comes in two pieces, header with inline bytes and then the block, so the caller
    // has to ask again after the first. The block is read in place and must stay allocated until
    // the message is destroyed.
    uint32_t head = kNclHeaderBytes + count_;
    if (offset < head) return NclInlineMessage::DataAt(offset, length);
    *length = offset < TotalLength() ? TotalLength() - offset : 0;
    return block_ + (offset - head);
}

// ---- transmitter ----

namespace {

// What a message's action frees or releases once the message is gone.
void ApplyBlockAction(const NclMessage* m) {
    // Release actions carry the entry number in themselves: kAfterReleaseEntry0 + 2 releases entry
    // 2.
    uint32_t action = m->Action();
    if (action == kAfterFreeBlock && m->Block()) {
        OroFree(const_cast<uint8_t*>(m->Block()));
    } else if (action >= kAfterReleaseEntry0 && action <= kAfterReleaseEntryLast) {
        NclReleaseEntry(int(action - kAfterReleaseEntry0));
    }
}

void Destroy(NclMessage* m) {
    ApplyBlockAction(m);
    OsHeapDelete(m);
}

}  // namespace

void NclTransmitter::Enqueue(NclMessage* m) {
    // The message being sent isn't counted, as StartNext has taken it off. One over the limit is
    // destroyed at once and its block action applied, so the caller gives up ownership either way.
    if (queued_ >= kNclTransmitQueueLimit) {
        TRACE2(queued_, m->KindLetter());
        Destroy(m);
        return;
    }
    NclMessage** head = m->IsUnsolicited() ? &unsolicited_head_ : &reply_head_;
    NclMessage** tail = m->IsUnsolicited() ? &unsolicited_tail_ : &reply_tail_;
    m->link = nullptr;
    if (*tail) (*tail)->link = m;
    else *head = m;
    *tail = m;
    ++queued_;
    // OnTransmitEmpty does nothing while idle, so the first message has to be started from here.
    if (!current_) StartNext();
}

void NclTransmitter::StartNext() {
    // Unsolicited messages go before replies, but only between messages: a frame already begun is
    // finished first.
    NclMessage** head = unsolicited_head_ ? &unsolicited_head_ : &reply_head_;
    NclMessage** tail = unsolicited_head_ ? &unsolicited_tail_ : &reply_tail_;
    current_ = *head;
    if (!current_) return;
    *head = current_->link;
    if (!*head) *tail = nullptr;
    --queued_;
    current_->Trace();
    framed_ = 0;
    state_ = 0;
    Continue();
}

void NclTransmitter::Put(uint8_t byte) {
    // Framing and flow control bytes inside the data become DLE and the byte plus
    // ORO_NCL_ESCAPE_ADD, so a bare SOH or EOT on the line marks the edge of a frame.
    if (NeedsEscape(byte)) {
        chunk_[position_++] = ORO_NCL_DLE;
        chunk_[position_++] = uint8_t(byte + ORO_NCL_ESCAPE_ADD);
    } else {
        chunk_[position_++] = byte;
    }
}

void NclTransmitter::Flush() {
    SerialSend(settings_->port, chunk_, position_);
    position_ = 0;
}

// Frames bytes of the current message; stops when a full chunk has been
// written (the rest waits for the transmitter to empty). After the last
// body byte it appends the sum and EOT, unless the chunk filled up on that
// very byte: then the sum waits for the next chunk.
uint32_t NclTransmitter::Frame(const uint8_t* bytes, uint32_t count, bool last) {
    // State 0 means that no frame is open. SOH is written raw and left out of the sum; state 1
    // then holds across chunks, so later chunks go on without a second SOH.
    if (state_ == 0) {
        position_ = 0;
        chunk_[position_++] = ORO_NCL_SOH;
        sum_ = 0;
        state_ = 1;
    }
    uint32_t used = 0;
    for (; used < count; ++used) {
        if (position_ >= kChunkBodyLimit) {
            Flush();
            return used;
        }
        // The sum takes the byte before escaping, because the receiver adds up the bytes after
        // removing the escapes.
        sum_ = uint16_t(sum_ + bytes[used]);
        Put(bytes[used]);
    }
    if (!last) return used;
    if (position_ >= kChunkBodyLimit) {
        Flush();
        return used;
    }
    Put(uint8_t(sum_ >> 8));
    Put(uint8_t(sum_));
    chunk_[position_++] = ORO_NCL_EOT;
    Flush();
    state_ = 0;
    return used;
}

// Frames until a chunk has been written; a message whose last chunk has
// gone ends at the next transmit-empty message.
void NclTransmitter::Continue() {
    while (current_) {
        uint32_t total = current_->TotalLength();
        if (framed_ < total) {
            uint32_t n = 0;
            const uint8_t* p = current_->DataAt(framed_, &n);
            // True when this piece reaches the end of the message. With a 10-byte head and a
            // 300-byte block the first piece gives 10 of 310, so no sum follows yet and the loop
            // goes on filling the same chunk from the block.
            bool last = framed_ + n >= total;
            framed_ += Frame(p, n, last);
            if (position_ == 0) return;  // a chunk was written
        } else if (state_ != 0) {
            Frame(nullptr, 0, true);
            return;
        } else {
            return;
        }
    }
}

void NclTransmitter::Finish() {
    NclMessage* m = current_;
    current_ = nullptr;
    uint32_t action = m->Action();
    // In this range the action number is itself the event the task receives, posted once the whole
    // frame has been written.
    if (action >= 1 && action <= kAfterSessionEventLast) {
        AppMessage event{kModemDeviceNcl, action, 0, {0, 0, 0, 0}};
        OroPostMessage(OroGetCurrentTaskID(), &event);
    }
    Destroy(m);
}

void NclTransmitter::OnTransmitEmpty() {
    if (!current_) return;
    if (framed_ < current_->TotalLength() || state_ != 0) {
        Continue();
        return;
    }
    Finish();
    StartNext();
}

// Calls OnTransmitEmpty without waiting for the driver's messages. Finish is followed by
// StartNext, so the loop ends only when both queues are empty as well.
void NclTransmitter::Drain() {
    while (current_) OnTransmitEmpty();
}

void NclTransmitter::Clear() {
    // Discards messages without posting their session events, which only Finish does; block
    // actions still run. A frame cut off in the middle gets no EOT.
    if (current_) Destroy(current_);
    current_ = nullptr;
    for (NclMessage** head : {&unsolicited_head_, &reply_head_}) {
        while (NclMessage* m = *head) {
            *head = m->link;
            Destroy(m);
        }
    }
    unsolicited_tail_ = reply_tail_ = nullptr;
    queued_ = 0;
    state_ = 0;
    position_ = 0;
}

namespace {

// The factory: a reference message for a block, an inline message for
// inline bytes, else a code message. nullptr when out of memory (traced;
// the block's action still frees or releases it).
NclMessage* MakeMessage(uint8_t kind, uint16_t tag, uint16_t code, const uint8_t* bytes, uint32_t count,
                        const uint8_t* block, uint32_t block_length, uint32_t action) {
    NclMessage* m;
    // A block of no bytes travels with no message: it is freed now.
    if (block && block_length == 0 && action == kAfterFreeBlock) {
        OroFree(const_cast<uint8_t*>(block));
        block = nullptr;
        action = kAfterNothing;
    }
    if (block && block_length > 0) m = OsHeapNew<NclReferenceMessage>(kind, tag, bytes, count, block, block_length, action);
    else if (bytes && count > 0) m = OsHeapNew<NclInlineMessage>(kind, tag, bytes, count, 0, action);
    else m = OsHeapNew<NclCodeMessage>(kind, tag, code, action);
    if (!m) {
        TRACE2(kind, tag);
        if (action == kAfterFreeBlock && block) OroFree(const_cast<uint8_t*>(block));
        else if (action >= kAfterReleaseEntry0 && action <= kAfterReleaseEntryLast)
            NclReleaseEntry(int(action - kAfterReleaseEntry0));
    }
    return m;
}

}  // namespace

void NclTransmitter::SendIndication(uint16_t code) {
    if (NclMessage* m = MakeMessage(ORO_NCL_KIND_UNSOLICITED, kNclNoTag, code, nullptr, 0, nullptr, 0, 0)) Enqueue(m);
}

void NclTransmitter::SendUnsolicited(uint32_t action, const uint8_t* bytes, uint32_t count, const uint8_t* block,
                                     uint32_t block_length) {
    if (NclMessage* m =
            MakeMessage(ORO_NCL_KIND_UNSOLICITED, kNclNoTag, 0, bytes, count, block, block_length, action))
        Enqueue(m);
}

void NclTransmitter::SendResult(uint16_t tag, uint16_t code) { SendResultThen(kAfterNothing, tag, code); }

void NclTransmitter::SendResultThen(uint32_t action, uint16_t tag, uint16_t code) {
    if (NclMessage* m = MakeMessage(ORO_NCL_KIND_REPLY, tag, code, nullptr, 0, nullptr, 0, action)) Enqueue(m);
}

void NclTransmitter::SendReply(uint16_t tag, const uint8_t* bytes, uint32_t count) {
    SendReplyWithBlock(kAfterNothing, tag, bytes, count, nullptr, 0);
}

void NclTransmitter::SendReplyWithBlock(uint32_t action, uint16_t tag, const uint8_t* bytes, uint32_t count,
                                        const uint8_t* block, uint32_t block_length) {
    if (NclMessage* m = MakeMessage(ORO_NCL_KIND_REPLY, tag, 0, bytes, count, block, block_length, action)) Enqueue(m);
}

void NclTransmitter::SendZ7Result(uint16_t tag, uint8_t result, uint8_t letter, uint8_t detail) {
    const uint8_t bytes[5] = {'Z', '7', result, letter, detail};
    SendReply(tag, bytes, sizeof bytes);
}

void NclTransmitter::SendZ7Data(uint32_t action, uint16_t tag, uint8_t result, uint8_t letter, uint8_t detail,
                                uint8_t* block, uint32_t block_length) {
    if (detail == 7 && block && scramble) {
        // Runs before the message is built, since the header needs the final length. The result is
        // taken from the same block; a negative return keeps the old length.
        int scrambled = scramble(scramble_context, block, block_length);
        if (scrambled >= 0) block_length = uint32_t(scrambled);
    }
    if (letter == 0) {
        const uint8_t bytes[3] = {'Z', '0', result};
        SendReplyWithBlock(action, tag, bytes, sizeof bytes, block, block_length);
        return;
    }
    const uint8_t bytes[5] = {'Z', '7', result, letter, detail};
    SendReplyWithBlock(action, tag, bytes, sizeof bytes, block, block_length);
}

// ---- receiver ----

NclReceiver::~NclReceiver() {
    if (takeover_) OroFree(takeover_);
    if (handover_) OroFree(handover_);
}

// Takes ownership of a block whose bytes Process scans before it reads the port. An earlier block
// not yet scanned is freed and replaced; nullptr just drops it.
void NclReceiver::TakeOver(uint8_t* block, uint32_t length) {
    if (takeover_) OroFree(takeover_);
    takeover_ = block;
    takeover_length_ = block ? length : 0;
}

void NclReceiver::HandOver(uint8_t** block, uint32_t* length) {
    *block = handover_;
    *length = handover_length_;
    handover_ = nullptr;
    handover_length_ = 0;
}

uint32_t NclReceiver::Process() {
    if (takeover_) {
        uint8_t* block = takeover_;
        uint32_t length = takeover_length_;
        takeover_ = nullptr;
        takeover_length_ = 0;
        uint32_t result = Scan(block, length);
        OroFree(block);
        if (result) return result;
    }
    uint32_t read = 0;
    // The limit is tested between reads, so full reads of 50 bytes stop after 82 of them, at 4,100
    // bytes.
    while (read < kProcessReadLimit) {
        int n = SerialRead(context_->settings.port, chunk_, kReadChunk);
        if (n <= 0) return 0;
        read += uint32_t(n);
        if (uint32_t result = Scan(chunk_, uint32_t(n))) return result;
    }
    // More may wait: go on after the task's other messages.
    AppMessage again{kModemDeviceNcl, kNclEventReceive, 0, {0, 0, 0, 0}};
    OroPostMessage(OroGetCurrentTaskID(), &again);
    return 0;
}

uint16_t NclReceiver::BufferTag() const {
    // The tag as far as it has arrived (high byte first).
    uint16_t tag = 0;
    if (fill_ > 3) tag = uint16_t(frame_[3] << 8);
    if (fill_ > 4) tag = uint16_t(tag | frame_[4]);
    return tag;
}

void NclReceiver::Store(uint8_t byte) {
    if (fill_ >= ORO_NCL_FRAME_LIMIT) {
        context_->transmitter.SendResult(BufferTag(), NclCode('3', 'c'));
        state_ = 0;
        return;
    }
    frame_[fill_++] = byte;
}

uint32_t NclReceiver::Scan(const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        // Bare ones are not data: a sender escapes those, and they arrive through the DLE branch.
        if (b == ORO_NCL_XON || b == ORO_NCL_XOFF) continue;  // the port's flow control
        switch (state_) {
            case 0:
                if (b == ORO_NCL_SOH) {
                    fill_ = 0;
                    shift_ = 0;
                    state_ = 1;
                    break;
                }
                // Holds the latest four bytes seen outside a frame, newest on top: 01 02 03 04
                // gives 0x04030201. They may come from different reads.
                shift_ = (shift_ >> 8) | uint32_t(b) << 24;
                if ((shift_ & kModemProtocolMask) == kModemProtocolKup) {
                    // The magic and what follows it, from the type byte on.
                    uint32_t rest = count - i;
                    // The three bytes before this one may have come in an earlier read, so they
                    // are put back from constants. With 50 bytes read and the match at index 10,
                    // 40 are copied and the block has 43.
                    handover_length_ = rest + 3;
                    handover_ = static_cast<uint8_t*>(OroMalloc(handover_length_));
                    if (handover_) {
                        handover_[0] = 0x9D;
                        handover_[1] = 0xAE;
                        handover_[2] = 0xBF;
                        memcpy(handover_ + 3, bytes + i, rest);
                    } else {
                        TRACE1(handover_length_);
                        handover_length_ = 0;
                    }
                    shift_ = 0;
                    return kModemProtocolKup;
                }
                break;
            case 1:
                // A raw SOH is taken as a new start, so the unfinished frame is dropped without an
                // answer.
                if (b == ORO_NCL_SOH) fill_ = 0;
                else if (b == ORO_NCL_DLE) state_ = 2;
                else if (b == ORO_NCL_EOT) EndOfFrame();
                else Store(b);
                break;
            default:
                if (b == ORO_NCL_SOH) {
                    fill_ = 0;
                    state_ = 1;
                } else if (b == ORO_NCL_SOH + ORO_NCL_ESCAPE_ADD || b == ORO_NCL_EOT + ORO_NCL_ESCAPE_ADD ||
                           b == ORO_NCL_DLE + ORO_NCL_ESCAPE_ADD || b == ORO_NCL_XON + ORO_NCL_ESCAPE_ADD ||
                           b == ORO_NCL_XOFF + ORO_NCL_ESCAPE_ADD) {
                    // Set before Store, which puts the state back to 0 when the frame is full; in
                    // the other order that reset would be lost.
                    state_ = 1;
                    Store(uint8_t(b - ORO_NCL_ESCAPE_ADD));
                } else {
                    // An answer goes out only when more bytes than a header and sum had been
                    // collected; a shorter frame is dropped silently.
                    if (fill_ > kShortestFrame) context_->transmitter.SendResult(BufferTag(), NclCode('3', 'b'));
                    state_ = 0;
                }
                break;
        }
    }
    return 0;
}

void NclReceiver::EndOfFrame() {
    state_ = 0;
    if (fill_ <= kShortestFrame) return;
    uint32_t length = Be16(frame_ + 1);
    uint16_t tag = Be16(frame_ + 3);
    // fill_ counts header, body and sum: with a body of 4 bytes it is 11, and the header must say
    // 4.
    if (length != fill_ - kShortestFrame) {
        context_->transmitter.SendResult(tag, NclCode('3', 'b'));
        return;
    }
    uint16_t sum = 0;
    for (uint32_t i = 0; i < fill_ - 2; ++i) sum = uint16_t(sum + frame_[i]);
    // The sum is computed in either case but decides only when FetchMode() is true.
    if (context_->settings.FetchMode() && sum != Be16(frame_ + fill_ - 2)) {
        context_->transmitter.SendResult(tag, NclCode('2', 'Z'));
        return;
    }
    // The body pointer leads into frame_, which the next frame overwrites, so whatever is needed
    // later has to be copied.
    NclParseCommand(context_, frame_[0], tag, frame_ + kNclHeaderBytes, length);
}
