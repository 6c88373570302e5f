// The NCL session: its start (settings, the start indications), its message
// loop, and the indications of the radio's and the battery's states.
#include "os/modem/ncl_session.h"

#include <cstring>

#include "oro_power.h"
#include "oro_radio.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/ncl_device_control.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
// Runs one session on the serial port as a message loop over a shared NclContext. Start takes over
// bytes left by an earlier session, sets up or adopts the port's settings and sends the first
// indications. Handle then routes each message by device and event to the transmitter, SDU
// transfer, command queue or receiver. It returns false to end the session, with the hand-over
// record telling what comes next.
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_NCL_SESSION;

constexpr uint32_t kOneShot = 0;
// On and off together make 100 ticks, one second at the 100 ticks per second used for the SDU
// timer.
constexpr int32_t kRingOnTicks = 10;
constexpr int32_t kRingOffTicks = 90;
constexpr uint32_t kRawValue68C = 10;
constexpr uint32_t kRawValue68D = 11;
constexpr uint32_t kSystemBatteryOk = 0x107;
constexpr uint32_t kRadioNotice689 = 0x689;  // the radio manager's notice that becomes "F1"
constexpr int kStatusClass = 1;
constexpr int kStatusFlagsByte = 19;
constexpr uint8_t kStatusFlag3 = 0x08;
// The most the data of a notice 0x68C or 0x68D may hold.
constexpr uintptr_t kNoticeDataLimit = 2048;

// An indication goes out only when its mask bit is set. Positions 0 and 1 have the same code for
// both conditions.
struct Indication {
    uint8_t mask;
    uint16_t when_true, when_false;
};
// Callers pass the position as a plain number, so the order must not change. Position 2, for
// example, sends 'E2' for a low battery and 'E4' otherwise.
constexpr Indication kIndications[7] = {
    {kNclMaskG, NclCode('G', '1'), NclCode('G', '1')}, {kNclMaskE, NclCode('E', '1'), NclCode('E', '1')},
    {kNclMaskE, NclCode('E', '2'), NclCode('E', '4')}, {kNclMaskE, NclCode('E', '3'), NclCode('E', '5')},
    {kNclMaskD, NclCode('D', '1'), NclCode('D', '2')}, {kNclMaskD, NclCode('D', '3'), NclCode('D', '4')},
    {kNclMaskC, NclCode('C', '1'), NclCode('C', '2')},
};

// The event goes to the calling task's own queue, so it is handled by the loop once Start has
// returned.
void PostOwn(uint32_t event) {
    AppMessage m{kModemDeviceNcl, event, 0, {0, 0, 0, 0}};
    OroPostMessage(OroGetCurrentTaskID(), &m);
}

}  // namespace

// The default settings word 0x21A holds baud code 3 in bits 3-6, which gives 9600.
uint32_t NclBaudRate(uint32_t code) {
    static constexpr uint32_t kRates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return code < 8 ? kRates[code] : 9600;
}

// The context pointer is the one the NclContext constructor stores in the transmitter. In Z7 mode
// 0 the block passes unchanged.
int NclZ7Scramble(void* context, uint8_t* block, uint32_t length) {
    return Z7Scramble(&static_cast<NclContext*>(context)->z7, block, length);
}

void NclSendStateIndication(NclContext* c, int position, bool condition) {
    const Indication& i = kIndications[position];
    if (c->settings.mask & i.mask) c->transmitter.SendIndication(condition ? i.when_true : i.when_false);
}

// The parts keep pointers to one another and to this context, so it must stay at one address for
// its whole life.
NclContext::NclContext(int port_number)
    : transmitter(&settings), sdu(&settings, &transmitter), receiver(this) {
    settings.port = uint8_t(port_number);
    transmitter.scramble = NclZ7Scramble;
    transmitter.scramble_context = this;
}

// The allocation may fail. Start checks for that, and the loop is not entered without a context.
NclSession::NclSession(int port) : ModemSession(kModemProtocolNcl), context_(OsHeapNew<NclContext>(port)) {}

NclSession::~NclSession() {
    if (!context_) return;
    NclEndRemoteDisplay(context_);
    context_->queue.Clear();
    // Deleting the context also runs the SDU transfer's destructor, which kills its timers and
    // releases the entries still held.
    OsHeapDelete(context_);
}

bool NclSession::Start(ModemHandOver* out, ModemHandOver* in) {
    *out = ModemHandOver{0, nullptr, 0};
    if (!context_) {
        TRACE0();
        // Start owns the incoming block even when it fails, so it is freed here and the caller's
        // pointer cleared.
        if (in->block) OroFree(in->block);
        in->block = nullptr;
        return false;
    }
    NclContext& c = *context_;
    if (in->block) {
        c.receiver.TakeOver(in->block, in->length);
        in->block = nullptr;
        // The bytes taken over have already arrived and may be followed by no serial event, so the
        // session asks itself to process them.
        PostOwn(kNclEventReceive);
    }
    NclStored() = NclStoredSettings{kNclDefaultWord, kNclDefaultMask, kNclDefaultInterval, 0};
    NclSettings& s = c.settings;
    ModemPortState& port = ModemAppliedPortState();
    if (in->code == 0) {
        // The task's first session sets the port up.
        uint32_t flow = s.Flow() == 3 ? 1 : s.Flow();
        SerialSettings(s.port, NclBaudRate(s.BaudCode()), 8, SERIAL_PARITY_NONE, 1);
        SerialSetFlowControl(s.port, flow);
        // Kept outside the session, so that a later one can take over the baud code and flow
        // control in the else branch below.
        port = ModemPortState{s.BaudCode(), flow};
        if (SerialGetDTR(s.port) || flow == SERIAL_FLOW_XON_XOFF) {
            RadioDetailedInfo info;
            RadioGetDetailedInfo(&info);
            // Zeroed first, so the flag tested below reads as clear if the query fills nothing in.
            uint8_t status[RADIO_INFO_STATUS_BYTES] = {};
            RadioQueryInfoRecord query{kStatusClass, 0, status, sizeof status};
            RadioSetup(RadioOptQueryInfo, intptr_t(&query));
            // While the mask still has its default 0x30, only position 0, 'G1', passes; the others
            // need mask bits the computer has to set.
            NclSendStateIndication(&c, 0, true);
            // Both codes of position 1 are 'E1', so a false condition could not be told apart and
            // is not sent.
            if (info.status_word) NclSendStateIndication(&c, 1, true);
            NclSendStateIndication(&c, 2, s.word & kNclBatteryLow);
            NclSendStateIndication(&c, 3, s.word & kNclNotice688);
            NclSendStateIndication(&c, 4, info.coverage != 0);
            NclSendStateIndication(&c, 5, info.power_save_mode != 0);
            NclSendStateIndication(&c, 6, status[kStatusFlagsByte] & kStatusFlag3);
        }
    } else {
        // A later session starts from what the port runs at now.
        s.SetField(kNclBaudMask, kNclBaudShift, port.baud_code);
        s.SetField(kNclFlowMask, kNclFlowShift, port.flow);
    }
    // The lock does not carry over between sessions. The cleared chain has mode 0, in which blocks
    // go out unscrambled.
    s.word &= ~kNclZ7Open;
    c.z7 = Z7Chain{};
    return true;
}

// Most cases finish with a return. Only the receive event and serial data break out of the outer
// switch, to reach the receiver at the bottom.
bool NclSession::Handle(const AppMessage& m, ModemHandOver* out) {
    NclContext& c = *context_;
    NclSettings& s = c.settings;
    switch (m.device) {
        case kModemDeviceNcl:
            switch (m.event) {
                case kNclEventReceive: break;  // below
                case kNclEventNextCommand: c.queue.StartNext(); return true;
                // Reached once the notice's data has been sent; only then is the radio manager
                // told that it is done with.
                case kNclEventRelease68C: RadioSetup(RadioOptRawValue, kRawValue68C); return true;
                case kNclEventRelease68D: RadioSetup(RadioOptRawValue, kRawValue68D); return true;
                default: c.queue.Dispatch(m); return true;
            }
            break;
        case DEVICE_SYSTEM:
            if (m.event == SYS_EV_BATTERY_LOW || m.event == kSystemBatteryOk) {
                bool low = m.event == SYS_EV_BATTERY_LOW;
                NclSendStateIndication(&c, 2, low);
                s.word = low ? s.word | kNclBatteryLow : s.word & ~kNclBatteryLow;
            } else if (m.event == SYS_EV_DEVICE_OFF) {
                // The hand-over record stays as Start cleared it, so no protocol or bytes are
                // passed on.
                return false;
            }
            return true;
        case DEVICE_TIMER:
            switch (m.event) {
                case kNclTimerCommand: c.queue.Finish(); break;
                case kNclTimerWaiting: c.sdu.IndicateWaiting(); break;
                // Each firing flips the RI line and sets the timer for the next phase, so the
                // pulse goes on until the timer is killed.
                case kNclTimerRing: {
                    bool on = !(s.word & kNclRingLine);
                    s.word = on ? s.word | kNclRingLine : s.word & ~kNclRingLine;
                    SerialSetRI(s.port, on);
                    OroSetTimer(kNclTimerRing, on ? kRingOnTicks : kRingOffTicks, kOneShot);
                    break;
                }
                default: c.queue.Dispatch(m); break;
            }
            return true;
        case DEVICE_KEYPAD: NclRecordKey(&c, m); return true;
        case DEVICE_SERIAL:
            // DTR going down ends the session.
            if (m.event == SERIAL_EV_DTR && m.sub == 0) return false;
            if (m.event == SERIAL_EV_TX_EMPTY) c.transmitter.OnTransmitEmpty();
            if (m.event != SERIAL_EV_DATA) return true;
            break;  // received data: below
        case DEVICE_RADIO:
            switch (m.event) {
                // The SDU events also go on to the command queue after the switch, unlike the
                // notices below, which return at once.
                case RADIO_EV_SDU_RECEIVED: c.sdu.OnReceived(int(m.sub)); break;
                case RADIO_EV_SDU_SENT: c.sdu.OnTransmitResult(int(m.sub), 0); break;
                case RADIO_EV_SDU_FAILED: c.sdu.OnTransmitResult(int(m.sub), int(intptr_t(m.data[2]))); break;
                case RADIO_EV_OWNER_685: NclSendStateIndication(&c, 4, m.data[0] != 0); return true;
                case RADIO_EV_OWNER_686: NclSendStateIndication(&c, 5, m.data[0] != 0); return true;
                case RADIO_EV_OWNER_687: NclSendStateIndication(&c, 6, m.data[0] != 0); return true;
                case RADIO_EV_OWNER_688:
                    NclSendStateIndication(&c, 3, m.data[0] != 0);
                    // The state is remembered in the settings word even when the mask keeps the
                    // indication back.
                    s.word = m.data[0] ? s.word | kNclNotice688 : s.word & ~kNclNotice688;
                    return true;
                case kRadioNotice689: c.transmitter.SendIndication(NclCode('F', '1')); return true;
                case RADIO_EV_OWNER_68C:
                case RADIO_EV_OWNER_68D: {
                    // The radio manager's words: data 0 the length, data 1 the data.
                    bool c_notice = m.event == RADIO_EV_OWNER_68C;
                    const uint8_t head[3] = {'Z', '7', uint8_t(c_notice ? 'C' : 'A')};
                    // A stated length of 3000 is cut to 2048, and a null data pointer sends the
                    // head alone.
                    uintptr_t length = m.data[0] > kNoticeDataLimit ? kNoticeDataLimit : m.data[0];
                    // The data is not copied here, so its release event is given to the
                    // transmitter as the frame's after-action.
                    c.transmitter.SendUnsolicited(c_notice ? kNclEventRelease68C : kNclEventRelease68D, head,
                                                  sizeof head, reinterpret_cast<const uint8_t*>(m.data[1]),
                                                  m.data[1] ? uint32_t(length) : 0);
                    return true;
                }
                default: break;
            }
            c.queue.Dispatch(m);
            return true;
        default: return true;
    }
    if (c.receiver.Process() == kModemProtocolKup) {
        // Replies still queued must leave before the port passes to the other protocol. The
        // receiver's remaining bytes then go along in the block, which the next session owns.
        c.transmitter.Drain();
        *out = ModemHandOver{kModemProtocolKup, nullptr, 0};
        c.receiver.HandOver(&out->block, &out->length);
        return false;
    }
    return true;
}

void NclSession::Run(ModemHandOver* out, ModemHandOver* in) {
    if (!Start(out, in)) return;
    AppMessage m;
    for (;;) {
        OroGetMessage(&m);
        if (!Handle(m, out)) return;
    }
}
