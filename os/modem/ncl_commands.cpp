// The NCL command queue and its command objects: settings, radio modes and
// power, clearing, restoring, reset and power off, network changes and the
// raw radio requests.
#include <cstring>

#include "oro_power.h"
#include "oro_radio.h"
#include "oro_serial.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/modem_service.h"
#include "os/modem/ncl_session.h"
#include "os/modem/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_MODEM_NCL_QUEUE;

constexpr uint32_t kOneShot = 0;
constexpr int32_t kBaudPauseTicks = 50;  // the next command waits for the new rate to settle

// Accepts null because a command's first Step comes with no message; the three matchers then
// return false.
bool IsSessionEvent(const AppMessage* m, uint32_t event) {
    return m && m->device == kModemDeviceNcl && m->event == event;
}

// Radio notices carry their result in data[0], which the waiting commands read once the event
// number matches.
bool IsRadioNotice(const AppMessage* m, uint32_t event) { return m && m->device == DEVICE_RADIO && m->event == event; }

bool IsTimer(const AppMessage* m, int id) { return m && m->device == DEVICE_TIMER && m->event == uint32_t(id); }

NclSettings& Settings(NclContext* c) { return c->settings; }

}  // namespace

// ---- answers ----

void NclCommand::AnswerDone(uint32_t then) {
    // Parts of a composite carry kNclNoTag, so they stay silent and the composite around them
    // gives the one answer.
    if (tag == kNclNoTag) return;
    // The Z7 answer is sent without the follow-up event: then is used only in the plain form. A
    // command that must act after a Z7 answer has left sends that answer itself through
    // SendReplyWithBlock.
    if (z7_form) context->transmitter.SendZ7Result(tag, '1', '5', 0);
    else context->transmitter.SendResultThen(then, tag, NclCode('1'));
}

void NclCommand::AnswerCode(uint16_t code) {
    if (tag != kNclNoTag) context->transmitter.SendResult(tag, code);
}

// The order of the arguments differs from SendZ7Result: here detail comes before letter, so that
// the letter can be left to its default.
void NclCommand::AnswerZ7(uint8_t result, uint8_t detail, uint8_t letter) {
    if (tag != kNclNoTag) context->transmitter.SendZ7Result(tag, result, letter, detail);
}

// ---- the queue ----

void NclCommandQueue::Enqueue(NclCommand* command) {
    // The command must not be null, and the NclMake functions can return null, so the caller has
    // to check first. From here on the queue owns the command and deletes it in Finish or Clear.
    command->link = nullptr;
    if (tail_) tail_->link = command;
    else head_ = command;
    tail_ = command;
    // While a command runs, Finish posts the message for the next one. When none runs, each
    // Enqueue posts its own, so two quick calls can leave more messages than commands; StartNext
    // ignores the surplus.
    if (!running_) {
        AppMessage next{kModemDeviceNcl, kNclEventNextCommand, 0, {0, 0, 0, 0}};
        OroPostMessage(OroGetCurrentTaskID(), &next);
    }
}

// Handles kNclEventNextCommand. It returns at once when a command is still running or the queue is
// empty, so a late or extra message does no harm.
void NclCommandQueue::StartNext() {
    if (running_ || !head_) return;
    running_ = head_;
    head_ = running_->link;
    if (!head_) tail_ = nullptr;
    // The command is fully unlinked before its first Step, so a command enqueued from within that
    // Step joins the remaining list and not the running one.
    running_->link = nullptr;
    // The timer is set before the first Step because a command may be done at once; Finish then
    // stops it. Set afterwards, it would go on running with no command to guard.
    OroSetTimer(kNclTimerCommand, kNclCommandTicks, kOneShot);
    // Step(nullptr) starts a command, and later calls bring it messages. Returning true means done
    // and leads to its deletion; false means it waits for a message.
    if (running_->Step(nullptr)) Finish();
}

void NclCommandQueue::Dispatch(const AppMessage& message) {
    // Every message given to the queue goes to the running command, which must pick out its own
    // and return false for the rest.
    if (running_ && running_->Step(&message)) Finish();
}

void NclCommandQueue::Finish() {
    OroKillTimer(kNclTimerCommand);
    if (running_) {
        TRACE2(running_->class_number, running_->tag);
        // The command is deleted here, so nothing may touch it after its Step has returned true.
        OsHeapDelete(running_);
        running_ = nullptr;
    }
    // The next command is started by a message and not by a direct call, so a row of commands that
    // end at once does not nest StartNext inside Finish.
    if (head_) {
        AppMessage next{kModemDeviceNcl, kNclEventNextCommand, 0, {0, 0, 0, 0}};
        OroPostMessage(OroGetCurrentTaskID(), &next);
    }
}

void NclCommandQueue::Clear() {
    OroKillTimer(kNclTimerCommand);
    // A deleted baud rate command may have set this timer; left running, its expiry could end the
    // pause of a later baud change too early.
    OroKillTimer(kNclTimerBaud);
    if (running_) OsHeapDelete(running_);
    running_ = nullptr;
    // The waiting commands are dropped without an answer. A kNclEventNextCommand already posted is
    // not taken back; StartNext finds the queue empty and returns.
    while (NclCommand* c = head_) {
        head_ = c->link;
        OsHeapDelete(c);
    }
    tail_ = nullptr;
}

// ---- command classes ----

namespace {

// Class 1: the indication mask.
class MaskCommand final : public NclCommand {
public:
    MaskCommand(NclContext* c, uint16_t tag, uint8_t bits, int32_t value, bool z7)
        : NclCommand(1, c, tag, z7), bits_(bits), value_(value) {}
    bool Step(const AppMessage*) override {
        NclSettings& s = Settings(context);
        // The two marker values are resolved when the command runs, not when it is made, so a
        // stored value changed by an earlier command in the queue is the one used.
        uint8_t value = value_ == kNclValueStored    ? NclStored().mask
                        : value_ == kNclValueDefault ? kNclDefaultMask
                                                     : uint8_t(value_);
        uint8_t old = s.mask;
        // Only the bits in bits_ change. With mask 0x05, bits_ 0x03 and value 0x02, 0x04 is kept
        // and 0x02 added, giving 0x06 before kNclMaskBits cuts it; changed is then 0x03 if that
        // cut removes nothing.
        s.mask = uint8_t(((s.mask & ~bits_) | (value & bits_)) & kNclMaskBits);
        uint8_t changed = old ^ s.mask;
        // Acts only on bits that really changed, so setting the same mask again neither pushes
        // SDUs nor indicates them a second time.
        if (changed & kNclMaskA) context->sdu.PushWaiting();
        if (changed & kNclMaskB) {
            if (s.mask & kNclMaskB) context->sdu.IndicateWaiting();
            else OroKillTimer(kNclTimerWaiting);
        }
        AnswerDone();
        return true;
    }

private:
    uint8_t bits_;
    int32_t value_;
};

// Class 2: push or fetch mode.
class ReceiveModeCommand final : public NclCommand {
public:
    ReceiveModeCommand(NclContext* c, uint16_t tag, int32_t value, bool z7)
        : NclCommand(2, c, tag, z7), value_(value) {}
    bool Step(const AppMessage*) override {
        NclSettings& s = Settings(context);
        bool fetch = value_ == kNclValueStored ? (NclStored().word & kNclFetchMode) != 0
                     : value_ == kNclValueDefault ? false
                                                  : value_ != 0;
        bool was = s.FetchMode();
        // The new mode is in the settings before the sdu calls below, which therefore run with it
        // in force.
        s.word = fetch ? s.word | kNclFetchMode : s.word & ~kNclFetchMode;
        // Only a real change of mode has an effect beyond the answer: entering fetch mode
        // announces what is waiting.
        if (fetch && !was) {
            context->sdu.IndicateWaiting();
        } else if (!fetch && was) {
            // Leaving fetch mode first stops the repeated indication and releases what was
            // fetched, then pushes the waiting SDUs to the computer.
            OroKillTimer(kNclTimerWaiting);
            context->sdu.ReleaseFetched();
            context->sdu.PushWaiting();
        }
        AnswerDone();
        return true;
    }

private:
    int32_t value_;
};

// Class 3: the port's flow control, changed once the answer has left.
class FlowControlCommand final : public NclCommand {
public:
    FlowControlCommand(NclContext* c, uint16_t tag, int32_t value, bool z7)
        : NclCommand(3, c, tag, z7), value_(value) {}
    bool Step(const AppMessage* m) override {
        NclSettings& s = Settings(context);
        if (!m) {
            // The value becomes a flow code: the stored field shifted down, 1 (XON/XOFF) as the
            // default, or the number given. A negative number that is not a marker turns into a
            // large unsigned one and fails the range check below.
            flow_ = value_ == kNclValueStored    ? (NclStored().word & kNclFlowMask) >> kNclFlowShift
                    : value_ == kNclValueDefault ? 1u
                                                 : uint32_t(value_);
            if (flow_ >= 2) {
                if (z7_form) AnswerZ7('2', 15);
                else AnswerCode(NclCode('2', 'I'));
                return true;
            }
            // With nothing to change the port is left alone and the answer can go out in the
            // ordinary way.
            if (flow_ == s.Flow()) {
                AnswerDone();
                return true;
            }
            // Without a tag there is no answer to wait for, so the change is made at once.
            if (tag == kNclNoTag) return Apply();
            // The answer must leave under the old flow control. Both forms therefore name
            // kNclEventCommandStep4 as the event that follows the answer, and the port is changed
            // only when that event comes back.
            if (z7_form) {
                // The same result, letter and detail that AnswerDone gives, built by hand because
                // this call can name a follow-up event.
                const uint8_t done[5] = {'Z', '7', '1', '5', 0};
                context->transmitter.SendReplyWithBlock(kNclEventCommandStep4, tag, done, sizeof done, nullptr, 0);
            } else {
                context->transmitter.SendResultThen(kNclEventCommandStep4, tag, NclCode('1'));
            }
            return false;
        }
        if (IsSessionEvent(m, kNclEventCommandStep4)) return Apply();
        return false;
    }

private:
    bool Apply() {
        NclSettings& s = Settings(context);
        s.SetField(kNclFlowMask, kNclFlowShift, flow_);
        SerialSetFlowControl(s.port, flow_);
        // Recorded outside the session as well, so that the next session on the port knows the
        // flow control in force.
        ModemAppliedPortState().flow = flow_;
        return true;
    }
    int32_t value_;
    uint32_t flow_ = 0;
};

// Class 4: the baud rate, changed once the answer has left; the next
// command starts half a second later.
class BaudRateCommand final : public NclCommand {
public:
    BaudRateCommand(NclContext* c, uint16_t tag, int32_t value, bool z7) : NclCommand(4, c, tag, z7), value_(value) {}
    bool Step(const AppMessage* m) override {
        NclSettings& s = Settings(context);
        if (!m) {
            code_ = value_ == kNclValueStored    ? (NclStored().word & kNclBaudMask) >> kNclBaudShift
                    : value_ == kNclValueDefault ? kNclDefaultBaudCode
                                                 : uint32_t(value_);
            // Code 0 is refused before anything is sent or changed: as 2I in the plain form, as
            // result 2 with detail 15 in the Z7 form.
            if (code_ == 0) {
                if (z7_form) AnswerZ7('2', 15);
                else AnswerCode(NclCode('2', 'I'));
                return true;
            }
            // The same rate needs neither a change of the port nor the pause, so the command is
            // done at once.
            if (code_ == s.BaudCode()) {
                AnswerDone();
                return true;
            }
            // With no answer to send, the rate changes now, but the command still waits for the
            // pause timer before it is done.
            if (tag == kNclNoTag) {
                Apply();
                return false;
            }
            // The computer must receive this answer at the old rate, so the change waits for
            // kNclEventCommandStep5, which follows the answer.
            if (z7_form) {
                const uint8_t done[5] = {'Z', '7', '1', '5', 0};
                context->transmitter.SendReplyWithBlock(kNclEventCommandStep5, tag, done, sizeof done, nullptr, 0);
            } else {
                context->transmitter.SendResultThen(kNclEventCommandStep5, tag, NclCode('1'));
            }
            return false;
        }
        if (IsSessionEvent(m, kNclEventCommandStep5)) {
            Apply();
            return false;
        }
        // The command ends only when the pause timer expires. Until then it stays the running
        // command, which is what keeps the next one from starting.
        return IsTimer(m, kNclTimerBaud);
    }

private:
    void Apply() {
        NclSettings& s = Settings(context);
        s.SetField(kNclBaudMask, kNclBaudShift, code_);
        SerialSettings(s.port, NclBaudRate(code_), 8, SERIAL_PARITY_NONE, 1);
        ModemAppliedPortState().baud_code = code_;
        // 50 ticks are half a second. The timer is one-shot, and its expiry is the message that
        // ends Step.
        OroSetTimer(kNclTimerBaud, kBaudPauseTicks, kOneShot);
    }
    int32_t value_;
    uint32_t code_ = 0;
};

// Class 5: the radio's power-save mode.
class PowerSaveCommand final : public NclCommand {
public:
    PowerSaveCommand(NclContext* c, uint16_t tag, int32_t value, bool z7) : NclCommand(5, c, tag, z7), value_(value) {}
    bool Step(const AppMessage*) override {
        NclSettings& s = Settings(context);
        uint32_t mode = value_ == kNclValueStored ? (NclStored().word & kNclPowerSaveMask) >> kNclPowerSaveShift
                        : value_ == kNclValueDefault ? 1u
                                                     : uint32_t(value_);
        // The radio gets the mode at once and no notice is awaited. The session's word is updated
        // too, so a later store command copies the mode in use.
        RadioSetup(RadioOptPowerSave, intptr_t(mode));
        s.SetField(kNclPowerSaveMask, kNclPowerSaveShift, mode);
        AnswerDone();
        return true;
    }

private:
    int32_t value_;
};

// Class 6: one of the radio's mode flags 0x800 (kind 0) and 0x400 (kind 1),
// or the radio on or off (kind 2); done when the radio's notice comes.
class RadioModeCommand final : public NclCommand {
public:
    RadioModeCommand(NclContext* c, uint16_t tag, int kind, int32_t value, bool z7)
        : NclCommand(6, c, tag, z7), kind_(kind), value_(value) {}
    bool Step(const AppMessage* m) override {
        NclSettings& s = Settings(context);
        // Indexed by kind_, so the order must stay 0x800, 0x400, power.
        static constexpr uint32_t kNotice[3] = {RADIO_EV_OWNER_MODE800, RADIO_EV_OWNER_MODE400,
                                                RADIO_EV_OWNER_POWER};
        if (!m) {
            // For the power request, value_ is a plain switch: zero turns the radio off and
            // anything else turns it on.
            if (kind_ == 2) {
                RadioSetup(RadioOptPower, value_ ? 1 : 0);
                return false;
            }
            flags_ = value_ == kNclValueStored ? NclStored().word & (kNclMode400 | kNclMode800)
                     : value_ == kNclValueDefault || value_ == 0 ? 0u
                                                                  : uint32_t(kNclMode400 | kNclMode800);
            // Of the two flags taken above, only the command's own is kept. If the stored word
            // holds just kNclMode400, kind 1 asks the radio for 1 and kind 0 asks for 0.
            flags_ &= kind_ == 1 ? kNclMode400 : kNclMode800;
            RadioSetup(kind_ == 1 ? RadioOptMode400 : RadioOptMode800, flags_ ? 1 : 0);
            return false;
        }
        // Other messages, among them the notice for another kind, leave the command waiting.
        if (!IsRadioNotice(m, kNotice[kind_])) return false;
        uintptr_t result = m->data[0];
        // The power request answers in the Z7 form whatever z7_form says, with the radio's result
        // cut to one byte as the detail.
        if (kind_ == 2) {
            AnswerZ7(result == 0 ? '1' : '2', uint8_t(result));
            return true;
        }
        uint32_t bit = kind_ == 1 ? kNclMode400 : kNclMode800;
        s.word = flags_ ? s.word | bit : s.word & ~bit;
        if (z7_form) {
            AnswerZ7(result == 0 ? '1' : '2', uint8_t(result));
            return true;
        }
        // The plain form has no detail byte, so known radio results map to codes of their own and
        // the others share 2N.
        switch (result) {
            case 0: AnswerCode(NclCode('1')); break;
            case 5: AnswerCode(NclCode('3', 'b')); break;
            case 13: AnswerCode(NclCode('2', 'K')); break;
            case 14: AnswerCode(NclCode('2', 'J')); break;
            default: AnswerCode(NclCode('2', 'N')); break;
        }
        return true;
    }

private:
    int kind_;
    int32_t value_;
    uint32_t flags_ = 0;
};

// A command made of parts run one after the other; it answers once the
// last is done.
class CompositeCommand : public NclCommand {
public:
    using NclCommand::NclCommand;
    // Parts already done were set to nullptr, so this deletes just those that never ran or were
    // cut short, as when the queue is cleared.
    ~CompositeCommand() override {
        for (NclCommand* part : parts_) OsHeapDelete(part);
    }
    // Takes ownership of the part. A null part, from a failed allocation, returns false, which
    // stops the caller's chain of Add calls. There is room for four parts, and restoring the
    // stored settings uses them all.
    bool Add(NclCommand* part) {
        if (!part) return false;
        parts_[count_++] = part;
        return true;
    }
    bool Step(const AppMessage* m) override {
        if (!m) return Advance();
        // Messages go to the current part alone. A part may itself be a composite, which passes
        // them on in the same way.
        if (at_ < count_ && parts_[at_]->Step(m)) return Advance();
        return false;
    }

protected:
    // Starts parts until one waits; answers when all are done.
    bool Advance() {
        // On the first call nothing has started yet. On later calls the part at at_ has just
        // reported done and is removed before the next one starts. With two waiting parts, the
        // first call starts part 0, its notice starts part 1, and the notice for part 1 brings at_
        // to 2 and the answer.
        if (started_) {
            OsHeapDelete(parts_[at_]);
            parts_[at_++] = nullptr;
        }
        while (at_ < count_) {
            started_ = true;
            // A part that is done at once is removed here and the loop goes on, so several such
            // parts run within one call.
            if (!parts_[at_]->Step(nullptr)) return false;
            OsHeapDelete(parts_[at_]);
            parts_[at_++] = nullptr;
        }
        AnswerDone();
        return true;
    }

    NclCommand* parts_[4] = {};
    int count_ = 0;
    int at_ = 0;
    bool started_ = false;
};

// Class 8: cancel the computer's sends, drop the received SDUs, or both.
class ClearCommand final : public NclCommand {
public:
    ClearCommand(NclContext* c, uint16_t tag, bool cancel, bool drop)
        : NclCommand(8, c, tag), cancel_(cancel), drop_(drop) {}
    bool Step(const AppMessage*) override {
        if (drop_) context->sdu.DropReceived();
        if (cancel_) context->sdu.CancelSends();
        AnswerDone();
        return true;
    }

private:
    bool cancel_, drop_;
};

// Class 11: reset the device or power it off once the answer has left; the
// modem service then comes back in NCL.
class ResetCommand final : public NclCommand {
public:
    ResetCommand(NclContext* c, uint16_t tag, bool reset) : NclCommand(11, c, tag), reset_(reset) {}
    bool Step(const AppMessage* m) override {
        if (!m) {
            // ModemServiceTask reads this protocol when it next starts and then sets it back to 0,
            // so it must be set before the device goes down.
            RadioSetup(RadioOptSetModemProtocol, intptr_t(kModemProtocolNcl));
            // The indication goes out ahead of the answer, since the power-off follows as soon as
            // the answer has left.
            if (!reset_ && (Settings(context).mask & kNclMaskE)) context->transmitter.SendIndication(NclCode('E', '6'));
            context->transmitter.SendResultThen(kNclEventCommandStep3, tag, NclCode('1'));
            return false;
        }
        if (state_ == 0 && IsSessionEvent(m, kNclEventCommandStep3)) {
            if (reset_) {
                OroInitiateReset();
                return true;
            }
            OroRequestPowerOff();
            // From here on Step does not return true, so commands queued behind this one are not
            // started.
            state_ = 1;
            return false;
        }
        // Powering off: the command stays until the device is off.
        if (state_ == 1) OroKillTimer(kNclTimerCommand);
        return false;
    }

private:
    bool reset_;
    int state_ = 0;
};

// Class 12: one setting into the device-wide stored copy.
class StoreSettingCommand final : public NclCommand {
public:
    StoreSettingCommand(NclContext* c, uint16_t tag, int setting, bool z7)
        : NclCommand(12, c, tag, z7), setting_(setting) {}
    bool Step(const AppMessage*) override {
        NclSettings& s = Settings(context);
        NclStoredSettings& stored = NclStored();
        // Indexed by the setting number, in the same order as NclMakeSettingRestore. Entries 0 and
        // 6 are unused because the mask and the interval are bytes of their own. For setting 4,
        // only the flow field of the stored word is replaced by the session's; its other bits
        // stay.
        static constexpr uint32_t kWordBits[7] = {0, kNclFetchMode, kNclMode400 | kNclMode800, kNclPowerSaveMask,
                                                  kNclFlowMask, kNclBaudMask, 0};
        if (setting_ == 0) stored.mask = s.mask;
        else if (setting_ == 6) stored.interval = s.interval;
        else stored.word = (stored.word & ~kWordBits[setting_]) | (s.word & kWordBits[setting_]);
        // The protocol level is told; it sends no notice back in these
        // builds, so the answer is given here.
        RadioSetup(RadioOptNotify363, 0);
        AnswerDone();
        return true;
    }

private:
    int setting_;
};

// Class 13: the repeat period of the SDU-waiting indication.
class IntervalCommand final : public NclCommand {
public:
    IntervalCommand(NclContext* c, uint16_t tag, int32_t value, bool z7) : NclCommand(13, c, tag, z7), value_(value) {}
    bool Step(const AppMessage*) override {
        NclSettings& s = Settings(context);
        uint8_t interval = value_ == kNclValueStored    ? NclStored().interval
                           : value_ == kNclValueDefault ? kNclDefaultInterval
                                                        : uint8_t(value_);
        // An unchanged interval leaves the running timer alone. A new one stops it and indicates
        // again; an interval of 0 just leaves it stopped.
        if (interval != s.interval) {
            s.interval = interval;
            OroKillTimer(kNclTimerWaiting);
            if (interval) context->sdu.IndicateWaiting();
        }
        AnswerZ7('1', 0);
        return true;
    }

private:
    int32_t value_;
};

// Class 14: change to a network of the radio's table.
class NetworkChangeCommand final : public NclCommand {
public:
    NetworkChangeCommand(NclContext* c, uint16_t tag, int index) : NclCommand(14, c, tag, true), index_(index) {}
    bool Step(const AppMessage* m) override {
        if (!m) {
            uint8_t table[RADIO_INFO_NETWORKS_BYTES];
            RadioGetAvailableNetworks(table);
            char name[9] = {};
            // The names lie 16 bytes apart after the first 12 bytes: index 2 starts at 12 + 32 =
            // 44 and takes bytes 44 to 51. The ninth byte of name stays 0 and ends an
            // eight-character name. The index is not checked here, so the caller must pass one
            // that lies in the table.
            memcpy(name, table + 12 + 16 * index_, 8);
            // When the radio refuses at once, the command answers now, with result 3 and detail 5.
            // Otherwise the outcome comes later in the network notice.
            if (!RadioChangeNetworks(name)) {
                AnswerZ7('3', 5);
                return true;
            }
            return false;
        }
        if (!IsRadioNotice(m, RADIO_EV_OWNER_NETWORK)) return false;
        AnswerZ7(m->data[0] == 0 ? '1' : '2', uint8_t(m->data[0]));
        return true;
    }

private:
    int index_;
};

// Class 15: the raw request channel.
class RawChannelCommand final : public NclCommand {
public:
    RawChannelCommand(NclContext* c, uint16_t tag) : NclCommand(15, c, tag, true) {}
    bool Step(const AppMessage*) override {
        RadioSetup(RadioOptRawRequest, 0);
        AnswerZ7('1', 0, 'C');
        return true;
    }
};

// Class 16: a raw radio request. The DataTAC protocol level takes the
// request and gives no answer, so the request is answered as done here;
// the block is the command's and goes with it.
class RawRequestCommand final : public NclCommand {
public:
    RawRequestCommand(NclContext* c, uint16_t tag, uint8_t letter, uint8_t kind, uint8_t* block, uint32_t length)
        : NclCommand(16, c, tag, true), letter_(letter), kind_(kind), block_(block), length_(length) {}
    ~RawRequestCommand() override {
        if (block_) OroFree(block_);
    }
    bool Step(const AppMessage*) override {
        RadioRawRequest request{kind_, uint32_t(uintptr_t(block_)), length_};
        RadioSetup(RadioOptRawRequest, intptr_t(&request));
        if (letter_ == 'B' || letter_ == 'H' || letter_ == 'I' || letter_ == 'J') {
            // The answer data the request asked for: none came.
            uint8_t* answer = block_;
            // The block now belongs to the transmitter, which is told to free it after sending.
            // Clearing the pointer keeps the destructor from freeing it a second time.
            block_ = nullptr;
            context->transmitter.SendZ7Data(kAfterFreeBlock, tag, '1', letter_, letter_ == 'B' ? 7 : 0, answer, 0);
        } else {
            // For the other letters the block stays with the command and is freed when the queue
            // deletes it.
            AnswerZ7('1', 0, letter_);
        }
        return true;
    }

private:
    uint8_t letter_, kind_;
    uint8_t* block_;
    uint32_t length_;
};

// Makes a command on the device heap, passing the arguments on as they came. When memory runs out
// it leaves a trace and returns null.
template <class T, class... Args>
NclCommand* Make(Args&&... args) {
    NclCommand* c = OsHeapNew<T>(static_cast<Args&&>(args)...);
    if (!c) TRACE0();
    return c;
}

// Class 7: both radio mode flags, 0x400 first.
class RadioModesCommand final : public CompositeCommand {
public:
    RadioModesCommand(NclContext* c, uint16_t tag, bool z7) : CompositeCommand(7, c, tag, z7) {}
};

// Class 9: restore the stored mask, receive mode, power save and modes.
class RestoreStoredCommand final : public CompositeCommand {
public:
    RestoreStoredCommand(NclContext* c, uint16_t tag) : CompositeCommand(9, c, tag) {}
};

// Class 10: clear, then restore the stored settings.
class ClearAndRestoreCommand final : public CompositeCommand {
public:
    ClearAndRestoreCommand(NclContext* c, uint16_t tag) : CompositeCommand(10, c, tag) {}
};

// Finishes the making of a composite: it is returned only if every part was added. Otherwise it is
// deleted, and its destructor deletes the parts it already owns, so the caller gets either the
// whole command or null.
template <class T>
NclCommand* Built(T* composite, bool complete) {
    if (!composite) return nullptr;
    if (complete) return composite;
    TRACE1(composite->class_number);
    OsHeapDelete(composite);
    return nullptr;
}

}  // namespace

NclCommand* NclMakeMask(NclContext* c, uint16_t tag, uint8_t bits, int32_t value, bool z7_form) {
    return Make<MaskCommand>(c, tag, bits, value, z7_form);
}
NclCommand* NclMakeReceiveMode(NclContext* c, uint16_t tag, int32_t value, bool z7_form) {
    return Make<ReceiveModeCommand>(c, tag, value, z7_form);
}
NclCommand* NclMakeFlowControl(NclContext* c, uint16_t tag, int32_t value, bool z7_form) {
    return Make<FlowControlCommand>(c, tag, value, z7_form);
}
NclCommand* NclMakeBaudRate(NclContext* c, uint16_t tag, int32_t value, bool z7_form) {
    return Make<BaudRateCommand>(c, tag, value, z7_form);
}
NclCommand* NclMakePowerSave(NclContext* c, uint16_t tag, int32_t value, bool z7_form) {
    return Make<PowerSaveCommand>(c, tag, value, z7_form);
}
NclCommand* NclMakeRadioMode(NclContext* c, uint16_t tag, int kind, int32_t value, bool z7_form) {
    return Make<RadioModeCommand>(c, tag, kind, value, z7_form);
}
NclCommand* NclMakeRadioModes(NclContext* c, uint16_t tag, int32_t value, bool z7_form) {
    auto* modes = OsHeapNew<RadioModesCommand>(c, tag, z7_form);
    // The parts have no tag and use the plain form; the tag and the form belong to the composite.
    // The && chain also covers a failed allocation of the composite: no part is then made.
    return Built(modes, modes && modes->Add(NclMakeRadioMode(c, kNclNoTag, 1, value, false)) &&
                            modes->Add(NclMakeRadioMode(c, kNclNoTag, 0, value, false)));
}
NclCommand* NclMakeClear(NclContext* c, uint16_t tag, bool cancel, bool drop) {
    return Make<ClearCommand>(c, tag, cancel, drop);
}
NclCommand* NclMakeRestoreStored(NclContext* c, uint16_t tag) {
    auto* restore = OsHeapNew<RestoreStoredCommand>(c, tag);
    // Flow control, baud rate and interval are not restored here. The last part is itself a
    // composite of two, so the four slots cover five single commands.
    return Built(restore, restore && restore->Add(NclMakeMask(c, kNclNoTag, 0xFF, kNclValueStored, false)) &&
                              restore->Add(NclMakeReceiveMode(c, kNclNoTag, kNclValueStored, false)) &&
                              restore->Add(NclMakePowerSave(c, kNclNoTag, kNclValueStored, false)) &&
                              restore->Add(NclMakeRadioModes(c, kNclNoTag, kNclValueStored, false)));
}
NclCommand* NclMakeClearAndRestore(NclContext* c, uint16_t tag) {
    auto* both = OsHeapNew<ClearAndRestoreCommand>(c, tag);
    return Built(both, both && both->Add(NclMakeClear(c, kNclNoTag, true, true)) &&
                           both->Add(NclMakeRestoreStored(c, kNclNoTag)));
}
NclCommand* NclMakeResetOrPowerOff(NclContext* c, uint16_t tag, bool reset) {
    return Make<ResetCommand>(c, tag, reset);
}
NclCommand* NclMakeStoreSetting(NclContext* c, uint16_t tag, int setting, bool z7_form) {
    // Keeps the setting within the seven entries of kWordBits, which Step indexes without a check
    // of its own.
    if (setting < 0 || setting > 6) return nullptr;
    return Make<StoreSettingCommand>(c, tag, setting, z7_form);
}
NclCommand* NclMakeInterval(NclContext* c, uint16_t tag, int32_t value, bool z7_form) {
    return Make<IntervalCommand>(c, tag, value, z7_form);
}
NclCommand* NclMakeNetworkChange(NclContext* c, uint16_t tag, int index) {
    return Make<NetworkChangeCommand>(c, tag, index);
}
NclCommand* NclMakeRawChannel(NclContext* c, uint16_t tag) { return Make<RawChannelCommand>(c, tag); }
NclCommand* NclMakeRawRequest(NclContext* c, uint16_t tag, uint8_t letter, uint8_t kind, uint8_t* block,
                              uint32_t length) {
    NclCommand* command = Make<RawRequestCommand>(c, tag, letter, kind, block, length);
    // The block is taken over in either case: on failure it is freed here, so the caller must not
    // free it or use it again.
    if (!command) OroFree(block);
    return command;
}

// The marker says whether the stored or the default value is restored; it is passed on unresolved
// and read when the command runs. An unknown setting gives null, just as a failed allocation does.
NclCommand* NclMakeSettingRestore(NclContext* c, uint16_t tag, int setting, int32_t marker) {
    switch (setting) {
        case 0: return NclMakeMask(c, tag, 0xFF, marker, true);
        case 1: return NclMakeReceiveMode(c, tag, marker, true);
        case 2: return NclMakeRadioModes(c, tag, marker, true);
        case 3: return NclMakePowerSave(c, tag, marker, true);
        case 4: return NclMakeFlowControl(c, tag, marker, true);
        case 5: return NclMakeBaudRate(c, tag, marker, true);
        case 6: return NclMakeInterval(c, tag, marker, true);
        default: return nullptr;
    }
}
