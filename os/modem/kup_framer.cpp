// The KUP framer of the modem service.
#include "os/modem/kup_framer.h"

#include <cstring>

#include "hw/kup_frame.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "os/modem/modem_service.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_KUP_FRAMER;

constexpr uint8_t kNclStart[3] = {0x01, 0x41, 0x00};
constexpr uint8_t kStandbyPrefix[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kLowestType = 0x76;  // below: answers of a modem, not commands
constexpr uint32_t kHeader = 6;
constexpr uint32_t kSumAndTrailer = 5;

}  // namespace

KupFramer::~KupFramer() {
    if (handover_) OroFree(handover_);
    if (queue_) OroFree(queue_);
}

// Makes room for bytes more behind what waits for the port; the block is
// kept for the next frames, so that a session grows it once.
bool KupFramer::Reserve(uint32_t bytes) {
    if (queued_at_) {
        // What has gone leaves the front, so that the block never holds
        // more than the queue's limit.
        memmove(queue_, queue_ + queued_at_, Waiting());
        queued_ -= queued_at_;
        queued_at_ = 0;
    }
    if (queued_ + bytes <= capacity_) return true;
    uint8_t* grown = static_cast<uint8_t*>(OroRealloc(queue_, queued_ + bytes));
    if (!grown) {
        TRACE2(queued_, bytes);
        return false;
    }
    queue_ = grown;
    capacity_ = queued_ + bytes;
    return true;
}

void KupFramer::Append(const uint8_t* bytes, uint32_t count) {
    memcpy(queue_ + queued_, bytes, count);
    queued_ += count;
}

int KupFramer::SendFrame(uint8_t type, const uint8_t* payload, uint32_t length) {
    if (!payload && length) {
        TRACE1(type);
        return 0;
    }
    uint32_t total = length + kHeader + kSumAndTrailer + (standby ? sizeof kStandbyPrefix : 0);
    if (Waiting() + total > kKupFramerQueueLimit) {
        TRACE2(type, Waiting());
        return 0;
    }
    uint8_t header[kHeader] = {kKupMagic[0], kKupMagic[1], kKupMagic[2], type, uint8_t(length >> 8), uint8_t(length)};
    uint16_t sum = 0;
    for (uint8_t b : header) sum = uint16_t(sum + b);
    for (uint32_t i = 0; i < length; ++i) sum = uint16_t(sum + payload[i]);
    const uint8_t trailer[kSumAndTrailer] = {uint8_t(sum >> 8), uint8_t(sum), kKupTrailer[0], kKupTrailer[1],
                                             kKupTrailer[2]};
    // The whole frame is queued and handed to the port in one piece, so that
    // it leaves in one write rather than one per part; while bytes wait for
    // the transmit-empty message, it queues behind them.
    const bool idle = Waiting() == 0;
    if (!Reserve(total)) return 0;  // none of the frame goes out
    if (standby) Append(kStandbyPrefix, sizeof kStandbyPrefix);
    Append(header, kHeader);
    if (length) Append(payload, length);
    Append(trailer, kSumAndTrailer);
    if (idle) OnTransmitEmpty();
    return 1;
}

void KupFramer::OnTransmitEmpty() {
    if (!Waiting()) return;
    int n = SerialSend(port_, queue_ + queued_at_, Waiting());
    if (n > 0) queued_at_ += uint32_t(n);
    if (!Waiting()) queued_ = queued_at_ = 0;
}

void KupFramer::Drain() {
    OnTransmitEmpty();
    queued_ = queued_at_ = 0;
}

void KupFramer::TakeOver(const uint8_t* bytes, uint32_t length) {
    if (length > kKupFramerBuffer - fill_) {
        TRACE1(length);
        length = kKupFramerBuffer - fill_;
    }
    memcpy(buffer_ + fill_, bytes, length);
    fill_ += length;
}

void KupFramer::HandOver(uint8_t** block, uint32_t* length) {
    *block = handover_;
    *length = handover_length_;
    handover_ = nullptr;
    handover_length_ = 0;
}

void KupFramer::Drop(uint32_t count) {
    drop_ += count;
}

int KupFramer::NextFrame() {
    for (;;) {
        if (drop_) {
            if (drop_ > fill_) return kKupBufferError;
            memmove(buffer_, buffer_ + drop_, fill_ - drop_);
            fill_ -= drop_;
            no_ncl_ = no_ncl_ > drop_ ? no_ncl_ - drop_ : 0;
            drop_ = 0;
        }
        if (fill_ < kKupFramerBuffer) {
            int n = SerialRead(port_, buffer_ + fill_, kKupFramerBuffer - fill_);
            if (n > 0) fill_ += uint32_t(n);
        }
        uint32_t at = 0;
        bool start = false;
        for (; at + 3 <= fill_; ++at) {
            if (memcmp(buffer_ + at, kKupMagic, 3) == 0) {
                start = true;
                break;
            }
            if (at >= no_ncl_ && memcmp(buffer_ + at, kNclStart, 3) == 0) {
                handover_length_ = fill_ - at;
                handover_ = static_cast<uint8_t*>(OroMalloc(handover_length_));
                if (handover_) {
                    memcpy(handover_, buffer_ + at, handover_length_);
                } else {
                    TRACE1(handover_length_);
                    handover_length_ = 0;
                }
                fill_ = 0;
                no_ncl_ = 0;
                return int(kModemProtocolNcl);
            }
        }
        if (at > 0) {
            Drop(at);
            continue;
        }
        if (!start || fill_ < kHeader) return kKupNeedMore;
        uint32_t length = KupGet16(buffer_ + 4);
        if (buffer_[3] < kLowestType || length > kKupFramerPayloadLimit) {
            Drop(3);
            continue;
        }
        if (fill_ < length + 8) return kKupNeedMore;
        uint16_t sum_field = KupGet16(buffer_ + kHeader + length);
        if (sum_field != 0) {
            uint16_t sum = 0;
            for (uint32_t i = 0; i < kHeader + length; ++i) sum = uint16_t(sum + buffer_[i]);
            if (sum == sum_field) {
                type_ = buffer_[3];
                length_ = length;
                Drop(length + 8);  // the trailer that follows goes with the next scan
                return kKupFrameReady;
            }
        } else {
            if (fill_ < length + 11) return kKupNeedMore;
            if (memcmp(buffer_ + kHeader + length + 2, kKupTrailer, 3) == 0) {
                type_ = buffer_[3];
                length_ = length;
                Drop(length + 11);
                return kKupFrameReady;
            }
        }
        // A frame that does not verify: the search goes on behind its
        // magic, but what it carried is no NCL start.
        no_ncl_ = length + 8;
        Drop(3);
    }
}
