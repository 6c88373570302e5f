// NCL SDU transfer: sends through the radio with the result answered under
// the command's tag, and received SDUs pushed in unsolicited frames or
// announced and fetched with '2'.
#include "os/modem/ncl_sdu.h"

#include <cstring>

#include "oro_radio.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/ncl_link.h"
#include "os/modem/ncl_session.h"
#include "os/modem/ncl_settings.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
// Sends and received SDUs meet here, both tracked by the radio's entry number. SendSdu files the
// command's tag under the entry, and OnTransmitResult later answers with that tag. OnReceived
// queues an entry, which leaves through PushWaiting in push mode or through Fetch in fetch mode.
// An entry stays held while it is queued or fetched, so each way off the list has to see to its
// release. The counts in the shared settings follow both directions.
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_NCL_SDU;

constexpr uint32_t kSendHeaderBytes = 4;  // '1', sub-command, u16 header value
constexpr uint32_t kSendLimit = kSendHeaderBytes + 2048;
constexpr uint32_t kOneShot = 0;
constexpr uint32_t kTicksPerSecond = 100;

// Result 0 becomes the one-character code '1'. A cancelled send gives '1a', and results not listed
// here fall to '2N'.
uint16_t TransmitResultCode(int result) {
    switch (result) {
        case 0: return NclCode('1');
        case RADIO_TX_NETWORK_145: return NclCode('2', 'G');
        case RADIO_TX_NETWORK_144: return NclCode('2', 'O');
        case RADIO_TX_CANCELLED: return NclCode('1', 'a');
        case RADIO_TX_NO_LINK: return NclCode('2', 'A');
        case 255: return NclCode('2', 'B');
        case 256: return NclCode('2', 'C');
        case 257: return NclCode('2', 'D');
        case 258: return NclCode('2', 'H');
        default: return NclCode('2', 'N');
    }
}

// The entry number goes in through the same structure that brings the description back, so it must
// be set after the memset.
bool Describe(int entry, RadioSduDescription* d) {
    memset(d, 0, sizeof *d);
    d->entry = uint8_t(entry);
    return RadioSetup(RadioOptDescribeSdu, intptr_t(d)) == 0;
}

}  // namespace

void NclReleaseEntry(int entry) { RadioSetup(RadioOptReleaseSdu, entry); }

// DropReceived writes the settings' count, so the settings must outlive this object.
NclSduTransfer::~NclSduTransfer() {
    OroKillTimer(kNclTimerWaiting);
    OroKillTimer(kNclTimerRing);
    DropReceived();
}

uint16_t NclSduTransfer::SendSdu(uint16_t tag, const uint8_t* payload, uint32_t length) {
    if (length > kSendLimit) return NclCode('3', 'c');
    if (length < kSendHeaderBytes) return NclCode('3', 'b');
    uint8_t sub = payload[1];
    // The computer sends the value high byte first and the radio's header takes it low byte first:
    // bytes 01 02 make 0x0102 and go on as 02, 01.
    uint32_t header_value = uint32_t(payload[2] << 8 | payload[3]);
    if (sub < 0x40 || sub > 0x47 || header_value > length) return NclCode('3', 'b');
    // Bit 0 of the sub-command fills the third header field and bits 1-2 the fourth, so 0x45 gives
    // 1 and 2.
    SduHeader header{uint8_t(header_value), uint8_t(header_value >> 8), uint8_t(sub & 1), uint8_t((sub >> 1) & 3)};
    int entry = RadioSendSdu(&header, payload + kSendHeaderBytes, int(length - kSendHeaderBytes));
    // The entry indexes tags_, so RADIO_SDU_ENTRIES must not exceed its 7 slots.
    if (entry >= 0 && entry < RADIO_SDU_ENTRIES) {
        tags_[entry] = tag;
        ++settings_->pending;
        return 0;
    }
    switch (entry) {
        case RADIO_ERR_NOT_ON: return NclCode('2', 'G');
        case RADIO_ERR_BAD_SDU: return NclCode('3', 'b');
        case RADIO_ERR_NO_BUFFER: return NclCode('2', 'F');
        default: return NclCode('2', 'N');
    }
}

// Clearing the tag after the answer means a second result for the same entry is only traced, not
// answered twice.
void NclSduTransfer::OnTransmitResult(int entry, int result) {
    if (entry < 0 || entry >= RADIO_SDU_ENTRIES || tags_[entry] == kNclNoTag) {
        TRACE2(entry, result);
        return;
    }
    transmitter_->SendResult(tags_[entry], TransmitResultCode(result));
    tags_[entry] = kNclNoTag;
    // The count is unsigned, and the test keeps it from wrapping to 255.
    if (settings_->pending) --settings_->pending;
}

void NclSduTransfer::OnReceived(int entry) {
    NclSduNode* node = OsHeapNew<NclSduNode>(NclSduNode{nullptr, entry});
    if (!node) {
        // The entry stays held until the radio gives up on it.
        TRACE1(entry);
        return;
    }
    if (tail_) tail_->link = node;
    else head_ = node;
    tail_ = node;
    ++settings_->received;
    // If the mask bit for the current mode is off, nothing is sent and the SDU stays queued.
    if (settings_->FetchMode()) IndicateWaiting();
    else PushWaiting();
}

NclSduNode* NclSduTransfer::TakeHead() {
    NclSduNode* node = head_;
    if (!node) return nullptr;
    head_ = node->link;
    if (!head_) tail_ = nullptr;
    node->link = nullptr;
    return node;
}

// Repeats itself through the one-shot timer, whose event calls this method again. The default
// interval of 5 makes 500 ticks. The repeats end when the list is empty or the mode or mask
// changes, since the early return sets no timer; interval 0 indicates once.
void NclSduTransfer::IndicateWaiting() {
    if (!settings_->FetchMode() || !(settings_->mask & kNclMaskB) || !head_) return;
    transmitter_->SendIndication(NclCode('B', char(settings_->received)));
    if (settings_->interval) OroSetTimer(kNclTimerWaiting, int32_t(settings_->interval * kTicksPerSecond), kOneShot);
}

void NclSduTransfer::PushWaiting() {
    if (settings_->FetchMode() || !(settings_->mask & kNclMaskA)) return;
    while (NclSduNode* node = TakeHead()) {
        int entry = node->entry;
        OsHeapDelete(node);
        if (settings_->received) --settings_->received;
        RadioSduDescription d;
        if (!Describe(entry, &d)) {
            TRACE1(entry);
            continue;
        }
        const uint8_t head[4] = {'A', '@', 0, d.header};
        // The data still belongs to the radio's entry, so the release travels with the frame as
        // its after-action instead of being done here.
        transmitter_->SendUnsolicited(kAfterReleaseEntry0 + uint32_t(entry), head, sizeof head, d.data, d.length);
    }
}

void NclSduTransfer::ReleaseFetched() {
    if (!fetched_) return;
    NclReleaseEntry(fetched_->entry);
    OsHeapDelete(fetched_);
    // Cleared so that a second call, as from DropReceived after a fetch, releases nothing twice.
    fetched_ = nullptr;
}

void NclSduTransfer::DropReceived() {
    ReleaseFetched();
    while (NclSduNode* node = TakeHead()) {
        NclReleaseEntry(node->entry);
        OsHeapDelete(node);
    }
    settings_->received = 0;
}

// The tags stay filed, so a cancelled result that the radio reports afterwards is still answered,
// with '1a'.
void NclSduTransfer::CancelSends() { RadioCancelSendSdu(-1); }

// '@' moves on to the next SDU and gives up the previous one, while 'A' sends the one already
// fetched again. If describing or copying fails, fetched_ is kept and 'A' can try again.
uint16_t NclSduTransfer::Fetch(uint16_t tag, const uint8_t* payload, uint32_t length) {
    if (length != 2 || (payload[1] != '@' && payload[1] != 'A')) return NclCode('3', 'b');
    if (!settings_->FetchMode()) return NclCode('2', 'K');
    if (payload[1] == '@') {
        // The count is of the SDUs still waiting: the one fetched now leaves it.
        ReleaseFetched();
        if (settings_->received) --settings_->received;
        fetched_ = TakeHead();
    }
    if (!fetched_) return NclCode('2', 'L');
    if (!head_) OroKillTimer(kNclTimerWaiting);
    RadioSduDescription d;
    if (!Describe(fetched_->entry, &d)) return NclCode('2', 'N');
    uint8_t* copy = nullptr;
    if (d.length) {
        copy = static_cast<uint8_t*>(OroMalloc(d.length));
        if (!copy) return NclCode('2', 'N');
        // The reply gets its own copy because the next '@' releases the entry the data lies in.
        memcpy(copy, d.data, d.length);
    }
    const uint8_t head[5] = {'1', 'A', '@', 0, d.header};
    transmitter_->SendReplyWithBlock(kAfterFreeBlock, tag, head, sizeof head, copy, d.length);
    return 0;
}
