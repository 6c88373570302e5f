// The application side of the Mobitex radio against a recording radio task:
// the slots and the transmit queue, the exports' results, the delivery and
// release of slots, the status messages, and the System task's handling of
// the radio task's reports.
#include <cstring>

#include "mobitex_fixture.h"
#include "os/kernel/tasks.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/mobitex/trace_ids.h"
#include "port/trace.h"

namespace {
using Api = MobitexFixture;
using Lines = std::vector<std::string>;
const char kText[] = "hello";

MpakHeader To(uint32_t addressee, uint32_t type = MPAK_TYPE_TEXT) {
    MpakHeader h{};
    h.addressee = addressee;
    h.type = type;
    return h;
}

// Returns the slot number as the tag, or a negative MPAK_ERR code. Addressee 77 serves wherever a
// test doesn't care who gets the text.
int Send(uint32_t addressee = 77) {
    MpakHeader h = To(addressee);
    return RadioSendMpak(&h, kText, 5);
}

// An MPAK from the network in a receive slot, reported to level 5.
int Receive(uint32_t sender, uint8_t b7 = 1, size_t data = 4) {
    // Takes a slot as the radio side does and gives -1 when there is none. Callers pass b7 to
    // choose the type: 1 and 4 arrive as t1 and t4, while 0x81 is a class 2 MPAK that doesn't
    // decode.
    int slot = MobitexTakeReceiveSlot();
    if (slot < 0) return -1;
    MpakSlot* s = MobitexSlot(slot);
    // Filling with 'x' makes the first data byte 120, which is the HP id that a type 4 MPAK then
    // reports.
    memset(s->mpak, 'x', sizeof s->mpak);
    MpakPut24(s->mpak, sender);
    MpakPut24(s->mpak + 3, 1234);
    s->mpak[6] = 0;
    s->mpak[7] = b7;
    MpakPut24(s->mpak + 8, 0);
    // The header takes 11 bytes and the data starts behind it, so the default of 4 data bytes
    // gives a length of 15.
    s->length = uint16_t(11 + data);
    // The report comes after the slot is filled, because delivery reads the type and the HP id
    // from it.
    MobitexFixture::Report(kRepReceived, slot);
    return slot;
}

// The slot in data word 1 of the last transmit request the radio task got.
int InFlight() {
    // Searched from the newest request back, since other requests may follow the transmit. It
    // still names the last slot after that transmission has ended; only MobitexApi().in_flight
    // tells whether one is running.
    for (auto it = MobitexFixture::requests.rbegin(); it != MobitexFixture::requests.rend(); ++it)
        if (it->code == kReqTransmit) return int(it->data[1]);
    return -1;
}

// Counts over all requests since the list was last cleared, so tests that need an exact count for
// one step clear it first.
int Count(uint16_t code) {
    int n = 0;
    for (uint16_t c : MobitexFixture::RequestCodes()) n += c == code;
    return n;
}
}  // namespace

TEST_F(Api, ResultsOfTheMpakCalls) {
    Start();
    int r = 0;
    Do(1, [&] { r = Send(); });
    EXPECT_EQ(r, MPAK_ERR_NOT_USABLE) << "the radio is off and no own MAN is known";
    RadioOn();
    // Longer than the largest length tried, so the 561-byte case points at real memory. The header
    // in it runs from the radio's own number to 77, which leaves the length as the reason for
    // refusal.
    uint8_t raw[600] = {};
    MpakPut24(raw, 1234);
    MpakPut24(raw + 3, 77);
    raw[7] = 1;
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"header, 513 data bytes", [&] { MpakHeader h = To(77); return RadioSendMpak(&h, raw, 513); }, MPAK_ERR_BAD_MPAK},
        {"header, no data", [] { MpakHeader h = To(77); return RadioSendMpak(&h, nullptr, 3); }, MPAK_ERR_BAD_MPAK},
        {"raw, 561 bytes", [&] { return RadioSendMpak(nullptr, raw, 561); }, MPAK_ERR_BAD_MPAK},
        {"raw, 7 bytes", [&] { return RadioSendMpak(nullptr, raw, 7); }, MPAK_ERR_BAD_MPAK},
        {"get tag 7", [] { return RadioGetMpak(7, nullptr, nullptr); }, MPAK_ERR_BAD_TAG},
        {"get tag -1", [] { return RadioGetMpak(-1, nullptr, nullptr); }, MPAK_ERR_BAD_TAG},
        {"get a free slot", [] { return RadioGetMpak(3, nullptr, nullptr); }, MPAK_ERR_SLOT_FREE},
        {"cancel tag 9", [] { return RadioCancelSendMpak(9); }, MPAK_ERR_BAD_TAG},
        {"skip number 3", [] { return RadioRequestSkipnum(nullptr, 3); }, MPAK_ERR_BAD_SKIP},
        {"skip number 0 asks only", [] { return RadioRequestSkipnum(nullptr, 0); }, 1},
        {"an unknown selector", [] { return int(RadioSetup(0x12345678, 0)); }, -1},
        {"a DataTAC selector", [] { return int(RadioSetup(RadioOptReleaseSdu, 0)); }, -1},
        {"selector -1", [] { return int(RadioSetup(0xFFFFFFFF, 0)); }, 0},
        {"class 17", [] { return int(RadioSetup(RadioOptQueryClass17, 0)); }, -1},
    };
    // Each call runs in task 1 with the radio on, so an earlier case must not leave a slot taken
    // or a setting changed; the two checks after the loop confirm that.
    for (Case& c : cases) {
        Do(1, [&] { r = c.call(); });
        EXPECT_EQ(r, c.expected) << c.name;
    }
    EXPECT_EQ(MobitexFreeSlots(), 7) << "refused MPAKs free their slot again";
    EXPECT_EQ(Count(kReqSkip), 0) << "skip 0 and a refused skip change nothing";

    Do(1, [&] { r = RadioDeregister(); });
    // The unary plus turns each lambda into a plain function pointer, because the list needs one
    // common type. Slot 0 is free here and would give a registered task MPAK_ERR_SLOT_FREE, so the
    // results also show that registration is checked first.
    for (auto call : {+[] { return Send(); }, +[] { return RadioGetMpak(0, nullptr, nullptr); },
                      +[] { return RadioCancelSendMpak(-1); }, +[] { return RadioRequestSkipnum(nullptr, 1); }}) {
        Do(1, [&] { r = call(); });
        EXPECT_EQ(r, MPAK_ERR_NOT_REGISTERED);
    }
}

TEST_F(Api, AFourthFreeSlotIsNeededToSendWhileReceptionTakesTheLast) {
    Start();
    RadioOn();
    std::vector<int> results;
    Do(1, [&] {
        for (int i = 0; i < 5; ++i) results.push_back(Send());
    });
    // The sends find 7, 6, 5 and 4 slots free and get the lowest free slot each time. The fifth
    // finds 3 and is refused.
    EXPECT_EQ(results, (std::vector<int>{0, 1, 2, 3, MPAK_ERR_NO_SLOT}));
    EXPECT_EQ(MobitexFreeSlots(), 3);
    EXPECT_EQ(Count(kReqTransmit), 1) << "one MPAK in flight at a time";
    // Receptions still take the three that are left; at two free the radio
    // is told to stop receiving.
    int taken = 0;
    // Taking from three free slots leaves 2, 1 and then 0. The stop request goes out once on the
    // way, not again for each further slot, and rx_stopped stays set.
    Do(1, [&] {
        while (MobitexTakeReceiveSlot() >= 0) ++taken;
    });
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(Count(kReqStopReception), 1);
    EXPECT_TRUE(MobitexApi().rx_stopped);
}

TEST_F(Api, ASentMpakGoesOutInTurnAndItsSlotIsReleasedOnlyAfterItsMessage) {
    Start();
    RadioOn();
    int a = -1, b = -1;
    Do(1, [&] {
        a = Send();
        b = Send();
    });
    log.clear();
    ASSERT_EQ(InFlight(), a);
    EXPECT_EQ(MobitexSlot(a)->head.state, kSlotInFlight);
    EXPECT_EQ(MobitexSlot(b)->head.state, kSlotQueued);
    // Task 1 can't take its messages from here on, which separates two things: the radio moving on
    // to the next MPAK, and the slot becoming free.
    Hold(1, true);
    Report(kRepSent, a);
    EXPECT_EQ(MobitexSlot(a)->head.state, kSlotSent);
    EXPECT_EQ(InFlight(), b) << "the next MPAK follows the result";
    // The failure report of b ends it while the message about a still waits, so two finished slots
    // are held at the same time.
    Report(kRepFirstFailure + 2, b);  // 454
    EXPECT_NE(MobitexSlot(a)->head.holders, 0u) << "the owner has not taken its message";
    Hold(1, false);
    EXPECT_EQ(log, (Lines{"1:602 " + std::to_string(a), "1:603 " + std::to_string(b) + " r251"}));
    EXPECT_EQ(MobitexFreeSlots(), 7) << "both slots are free once their messages were taken";
}

TEST_F(Api, TransmitReportsMapToResultCodes) {
    Start();
    RadioOn();
    struct Case {
        uint16_t report;
        int result;
    } cases[] = {{452, 265}, {453, 266}, {455, 252}, {456, 253}, {457, 245}, {459, 256}, {460, 257}, {461, 258},
                 {462, 259}, {463, 260}, {464, 261}, {465, 262}, {466, 263},
                 // Modem result 131: a failure like any other, so the queue goes on.
                 {kRepModem131, 251}};
    for (const Case& c : cases) {
        log.clear();
        int tag = -1;
        Do(1, [&] { tag = Send(); });
        // Also guards the loop. If an earlier report had left its slot in flight, this MPAK would
        // only be queued and InFlight would still name the old slot.
        ASSERT_EQ(InFlight(), tag);
        Report(c.report, tag);
        EXPECT_EQ(log, (Lines{"1:603 " + std::to_string(tag) + " r" + std::to_string(c.result)})) << c.report;
        EXPECT_EQ(MobitexApi().in_flight, -1) << c.report;
    }
}

TEST_F(Api, BrokenTransmitReportsAreFatal) {
    Start();
    RadioOn();
    int tag = -1;
    Do(1, [&] { tag = Send(); });
    // Picks a valid slot number that differs from tag, so the range check passes and the
    // comparison with the slot in flight has to catch it.
    Report(kRepSent, tag == 0 ? 1 : 0);  // not the slot in flight
    ASSERT_EQ(fatal_numbers.size(), 1u);
    EXPECT_GE(fatal_numbers[0], 111);
    EXPECT_LE(fatal_numbers[0], 119);
    EXPECT_EQ(fatal_texts[0].substr(0, 16), "Radio failure m=");
    // The fixed part is 16 characters and the digits with their separator take 8 more, which makes
    // the 24 checked next.
    EXPECT_EQ(fatal_texts[0].size(), 24u);
    Report(kRepSent, 99);  // out of range
    EXPECT_EQ(fatal_numbers.size(), 2u);
    // The two wrong reports left the transmission untouched, so the proper one ends it without a
    // third failure.
    Report(kRepSent, tag);
    EXPECT_EQ(fatal_numbers.size(), 2u) << "the right slot is still handled";
}

TEST_F(Api, ReceivedMpaksReachEveryRegisteredTaskAndTheSlotOutlivesTheirMessages) {
    agents = 3;
    Start();
    RadioOn();
    log.clear();
    // Tasks 1 and 3 take their messages at once; task 2's hold is what keeps the slot readable for
    // the calls below.
    Hold(2, true);
    int slot = -1;
    Do(3, [&] { slot = Receive(555, 4, 6); });
    EXPECT_TRUE(Logged("1:601 " + std::to_string(slot) + " t4 h120")) << "type and HP id ('x' = 120)";
    EXPECT_TRUE(Logged("3:601 " + std::to_string(slot) + " t4 h120"));
    EXPECT_NE(MobitexSlot(slot)->head.holders, 0u) << "task 2 still holds it";
    int n = 0;
    MpakHeader h{};
    uint8_t data[32];
    Do(2, [&] { n = RadioGetMpak(slot, &h, data); });
    EXPECT_EQ(n, 6 - 1) << "the HP id byte belongs to the header";
    EXPECT_EQ(h.sender, 555u);
    Do(2, [&] { n = RadioGetMpak(slot, nullptr, data); });
    // Raw length counts the 11 header bytes and all 6 data bytes, HP id included. A null data
    // pointer asks for the length alone.
    EXPECT_EQ(n, 17) << "without a header the MPAK comes raw";
    Do(2, [&] { n = RadioGetMpak(slot, nullptr, nullptr); });
    EXPECT_EQ(n, 17);
    Hold(2, false);
    EXPECT_TRUE(Logged("2:601 " + std::to_string(slot) + " t4 h120"));
    EXPECT_EQ(MobitexSlot(slot)->head.holders, 0u);

    // Class 2 does not decode: with a header -4, raw its length.
    Hold(1, true);
    Do(3, [&] { slot = Receive(555, 0x81); });
    EXPECT_EQ(MobitexSlot(slot)->head.holders, 0u) << "a received MPAK that does not decode is freed";
}

TEST_F(Api, AClassTwoMpakInASlotOnlyComesRaw) {
    Start();
    RadioOn();
    Hold(1, true);
    int slot = -1;
    Do(2, [&] { slot = Receive(555); });
    // The class changes only after delivery, since an MPAK that arrives as class 2 is freed before
    // a task can read it.
    MobitexSlot(slot)->mpak[7] = 0x81;
    int with = 0, raw = 0;
    MpakHeader h;
    Do(2, [&] {
        with = RadioGetMpak(slot, &h, nullptr);
        raw = RadioGetMpak(slot, nullptr, nullptr);
    });
    EXPECT_EQ(with, MPAK_ERR_BAD_MPAK);
    EXPECT_EQ(raw, 15);
}

TEST_F(Api, StopAndResumeReceptionHoldAReceivedSlot) {
    Start();
    RadioOn();
    log.clear();
    Hold(2, true);  // keeps the slot in use
    int slot = -1;
    Do(2, [&] { slot = Receive(555); });
    EXPECT_TRUE(Logged("1:601 " + std::to_string(slot) + " t1 h0"));
    // Task 1 has taken its message and let go, so this sets its hold anew. That works because task
    // 2 still keeps the slot in use.
    Do(1, [&] { RadioStopReception(slot); });
    // holders has one bit for each task, at the task's own number: task 1 is bit 1, value 2.
    EXPECT_EQ(MobitexSlot(slot)->head.holders & (1u << 1), 1u << 1) << "task 1 holds it again";
    log.clear();
    // Resuming posts 0x601 for the held slot a second time, and taking it drops task 1's hold.
    Do(1, [] { RadioResumeReception(); });
    EXPECT_EQ(log, (Lines{"1:601 " + std::to_string(slot) + " t1 h0"}));
    Hold(2, false);
    EXPECT_EQ(MobitexSlot(slot)->head.holders, 0u);

    // A slot being sent cannot be held: its transmit result must still find
    // exactly its owner holding it.
    int tag = -1;
    Do(1, [&] { tag = Send(); });
    // Refused without an effect: the mask below must be exactly task 1's bit, as a second holder
    // would make the transmit report a fatal one.
    Do(2, [&] { RadioStopReception(tag); });
    EXPECT_EQ(MobitexSlot(tag)->head.holders, 1u << 1);
    Report(kRepSent, tag);
    EXPECT_TRUE(fatal_numbers.empty());
    EXPECT_TRUE(Logged("1:602 " + std::to_string(tag)));
}

TEST_F(Api, AReceivedMessageOfADroppedHoldIsSwallowed) {
    Start();
    RadioOn();
    log.clear();
    Hold(1, true);
    int slot = -1;
    Do(2, [&] { slot = Receive(555); });
    // Task 1's hold is gone (as when its post had failed) before it takes the message.
    MobitexSlot(slot)->head.holders &= ~(1u << 1);
    // When the message is taken, task 1's bit is missing, so the message is dropped before the
    // task sees it. Task 2 took its own message normally, which leaves no holder.
    Hold(1, false);
    EXPECT_FALSE(Logged("1:601 " + std::to_string(slot) + " t1 h0"));
    EXPECT_EQ(MobitexSlot(slot)->head.holders, 0u);
}

TEST_F(Api, SignalMessagesCarryTheValueOfTheMomentTheyAreTaken) {
    agents = 1;
    Start();
    RadioOn();
    log.clear();
    Hold(1, true);
    auto status = [](uint8_t rssi, uint8_t base, uint32_t word) {
        // Starts from the present status, so a call changes just the signal, the base and the
        // status word.
        MobitexStatus s = MobitexApi().status;
        s.rssi = rssi;
        s.base = base;
        s.word = word;
        uintptr_t w[4];
        MobitexStatusToWords(s, w);
        // Word 1 is passed first, in the place where other reports give the slot, and the
        // remaining words follow in order.
        MobitexFixture::Report(kRepStatus, int(w[1]), w[0], w[2], w[3]);
    };
    status(40, 1, 0x855);
    status(50, 3, 0x855);
    status(60, 3, 0x855);
    Hold(1, false);
    // Three reports leave two messages. The waiting 0x604 reads the last signal byte when taken,
    // 60 - 113 = -53, and the waiting 0x606 reads base 3.
    EXPECT_EQ(log, (Lines{"1:604 -53", "1:606 3"})) << "one untaken 0x604 and 0x606 at a time, each current when taken";
    log.clear();
    // 0x845 is 0x855 with bit 4 cleared. Without coverage the level is -256 whatever the signal
    // byte says, for the message and for RadioGetSignalLevel alike.
    status(60, 3, 0x845);  // out of coverage
    EXPECT_EQ(log, (Lines{"1:604 -256"}));
    int level = 0;
    Do(1, [&] { level = RadioGetSignalLevel(); });
    EXPECT_EQ(level, -256);

    // The answer to RadioRegister is an untaken 0x604 as well.
    log.clear();
    Hold(1, true);
    Do(1, [] { RadioRegister(); });
    // Adds no second message, since the one from RadioRegister is still waiting. That one reports
    // the new value, 70 - 113 = -43.
    status(70, 3, 0x855);
    Hold(1, false);
    EXPECT_EQ(log, (Lines{"1:604 -43"}));
}

TEST_F(Api, CancellingQueuedAndInFlightMpaks) {
    Start();
    RadioOn();
    log.clear();
    int a = -1, b = -1, c = -1, n = 0;
    Do(1, [&] {
        a = Send();
        b = Send();
        c = Send();
    });
    // b is still in the queue, so it ends inside the call and its slot needs no answer from the
    // radio.
    Do(1, [&] { n = RadioCancelSendMpak(b); });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(log, (Lines{"1:603 " + std::to_string(b) + " r253"}));
    Do(2, [&] { n = RadioCancelSendMpak(-1); });
    EXPECT_EQ(n, 0) << "another task's MPAKs stay";
    // c is queued and ends at once. For a only a cancel request goes out; it counts here already,
    // but its 0x603 comes with the radio's report.
    Do(1, [&] { n = RadioCancelSendMpak(-1); });
    EXPECT_EQ(n, 2) << "the queued one and the one in flight";
    EXPECT_EQ(Count(kReqCancel), 1);
    Report(kRepCancelled, a);
    EXPECT_TRUE(Logged("1:603 " + std::to_string(a) + " r253"));
    EXPECT_TRUE(Logged("1:603 " + std::to_string(c) + " r253"));
}

TEST_F(Api, DeregisteringGivesBackHeldSlotsAndCancels) {
    Start();
    RadioOn();
    // Keeps the slot in use after task 1 took its message, so that task 1 can hold it again below.
    Hold(2, true);
    int slot = -1, n = 0;
    Do(2, [&] { slot = Receive(555); });
    Do(1, [&] {
        RadioStopReception(slot);
        Send();
        Send();
        // Counts the two sends, one in flight and one queued. The held slot is handed back as well
        // but isn't part of the count.
        n = RadioDeregister();
    });
    EXPECT_EQ(n, 2);
    EXPECT_EQ(MobitexSlot(slot)->head.holders & (1u << 1), 0u) << "the held slot was handed back";
    EXPECT_EQ(g_tasks[1].flags & kRadioUserFlag, 0u);
}

TEST_F(Api, AnEndingTaskLetsGoOfItsSlots) {
    Start();
    RadioOn();
    // When task 1 ends it has both kinds of hold: a received message it never took, and a slot
    // that is being sent.
    Hold(1, true);
    int slot = -1;
    Do(2, [&] { slot = Receive(555); });
    Do(1, [] {
        Send();
        OroTerminateThread();
    });
    EXPECT_EQ(MobitexSlot(slot)->head.holders, 0u);
    // The transmission outlives its owner. Its slot must stay reserved until this report, and the
    // report must be accepted although no task is left to tell.
    Report(kRepSent, InFlight());
    EXPECT_TRUE(fatal_numbers.empty());
    EXPECT_EQ(MobitexFreeSlots(), 7);
}

TEST_F(Api, SkipNumbersGoStraightToTheRadioTask) {
    Start();
    RadioOn();
    struct Case {
        // The skip number is a power of two and the request carries its exponent: 8 is 2 to the
        // power 3, so index 3. Other values, such as 3, are refused before a request goes out.
        int skip;
        int index;
    } cases[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}};
    for (const Case& c : cases) {
        requests.clear();
        Do(1, [&] { RadioRequestSkipnum(nullptr, c.skip); });
        ASSERT_EQ(requests.size(), 1u) << c.skip;
        EXPECT_EQ(requests[0].code, kReqSkip);
        EXPECT_EQ(requests[0].data[1], uintptr_t(c.index)) << c.skip;
    }
    // The radio's own index (the relay keeps it) is what the call reports.
    MobitexRadio().skip_index = 3;
    uint8_t out[4] = {9, 9, 9, 9};
    int current = 0;
    Do(1, [&] { current = RadioRequestSkipnum(out, 0); });
    EXPECT_EQ(current, 8);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 1) << "registration valid";
}

TEST_F(Api, ParameterRequestsAreAnsweredByTheRelay) {
    Start();
    RadioOn();
    log.clear();
    static MobitexParameterRequest request;
    request.length = 20;
    memset(request.bytes, 0, sizeof request.bytes);
    intptr_t tag = 0;
    Do(1, [&] { tag = RadioSetup(RadioOptParameterRequest, intptr_t(&request)); });
    EXPECT_EQ(tag, 0) << "the first slot";
    EXPECT_EQ(MobitexFreeSlots(), 7) << "without a privileged owner the answer frees the slot";
    // With task 2 as the privileged owner, the second reply is delivered to it and the slot keeps
    // the reply. Type and HP id are -1 because the slot contains no MPAK.
    Do(2, [&] { RadioSetup(RadioOptClaimOwner, 0); });
    Do(1, [&] { tag = RadioSetup(RadioOptParameterRequest, intptr_t(&request)); });
    ASSERT_GE(tag, 0);
    EXPECT_TRUE(Logged("2:601 " + std::to_string(tag) + " t-1 h-1"));
    EXPECT_EQ(MobitexSlot(int(tag))->head.state, kSlotParamReply);
    EXPECT_EQ(MobitexSlot(int(tag))->length, 20) << "the relay's reply with the identity";
    EXPECT_EQ(MobitexSlot(int(tag))->mpak[2], 32);
    // One byte beyond what a slot can take, to check the exact limit.
    request.length = MPAK_SLOT_BYTES + 1;
    Do(1, [&] { tag = RadioSetup(RadioOptParameterRequest, intptr_t(&request)); });
    EXPECT_EQ(tag, MPAK_ERR_BAD_MPAK) << "no more than a slot holds";
}

TEST_F(Api, ForwardedRequestsCannotNameArbitrarySlots) {
    Start();
    RadioOn();
    int tag = -1;
    Do(1, [&] { tag = Send(); });
    // A parameter request for a slot that holds an MPAK being sent, one out
    // of range, and a transmit request for a slot that is not in flight:
    // each is traced and dropped.
    KernelMessage k{};
    k.code = kReqParameter;
    // -1 converted to an unsigned word is the largest possible value, so a check against the upper
    // bound alone has to catch it too.
    for (uintptr_t slot : {uintptr_t(tag), uintptr_t(99), uintptr_t(-1)}) {
        k.data[1] = slot;
        Do(1, [&] { RadioSetup(RadioOptForwardRelay, intptr_t(&k)); });
    }
    EXPECT_EQ(MobitexSlot(tag)->head.state, kSlotInFlight);
    KernelMessage t{};
    t.code = kReqTransmit;
    t.data[1] = uintptr_t(tag == 0 ? 1 : 0);
    // MobitexTransmitSlot gives back the slot only if it is the one in flight and -1 otherwise.
    // Here it is asked first for a different slot and then for the right one.
    EXPECT_EQ(MobitexTransmitSlot(t), -1);
    t.data[1] = uintptr_t(tag);
    EXPECT_EQ(MobitexTransmitSlot(t), tag);
    EXPECT_TRUE(fatal_numbers.empty());
}

TEST_F(Api, ChangingNetworksCarriesTheNameInTheRequest) {
    Start();
    RadioOn();
    log.clear();
    int tag = -1;
    // Task 1 gets one MPAK in flight and one queued, while the change comes from task 2. Unlike
    // RadioCancelSendMpak(-1), it cancels the queue of other tasks too.
    Do(1, [&] {
        Send();
        tag = Send();
    });
    // Drops the requests made so far, so the count below covers the network change alone.
    requests.clear();
    Do(2, [] {
        char name[16] = "CANTEL";
        RadioChangeNetworks(0xC4D7, name);
        memset(name, 'z', sizeof name);  // the caller's buffer changes at once
    });
    ASSERT_EQ(Count(kReqChangeNetwork), 1);
    const KernelMessage* k = nullptr;
    for (const KernelMessage& r : requests)
        if (r.code == kReqChangeNetwork) k = &r;
    // The 16-bit network id appears in both halves of the word.
    EXPECT_EQ(k->data[1], uintptr_t(0xC4D7C4D7));
    // The request carries the name as 8 bytes from word 2 on. The ninth byte here stays zero and
    // ends the string even for a name that uses all eight.
    char name[9] = {};
    memcpy(name, &k->data[2], 8);
    EXPECT_STREQ(name, "CANTEL");
    EXPECT_EQ(k->data[3], 1u);
    EXPECT_TRUE(Logged("1:603 " + std::to_string(tag) + " r253")) << "queued MPAKs of every task are cancelled";
}

TEST_F(Api, InformationRequestsFillTheirRecords) {
    Start();
    RadioOn();
    MobitexRadioSide& r = MobitexRadio();
    strcpy(r.networks[0].name, "RMDUS");
    r.networks[0].id = r.networks[0].second_id = 0xB433;
    // This name uses all eight bytes and has no terminator, so it is copied and compared by
    // length; string functions would run on into the next field.
    memcpy(r.networks[1].name, "EIGHTCHR", 8);
    r.networks[1].id = r.networks[1].second_id = 0x1111;
    r.network_count = 2;
    MobitexNetworks networks;
    // The pattern makes sure that the closing id of 0 is written by the call and wasn't there
    // before.
    memset(&networks, 0xEE, sizeof networks);
    Do(1, [&] { RadioGetAvailableNetworks(&networks); });
    EXPECT_EQ(networks.count, 2u);
    EXPECT_EQ(networks.entries[1].id, 0x1111);
    EXPECT_EQ(memcmp(networks.entries[1].name, "EIGHTCHR", 8), 0);
    EXPECT_EQ(networks.entries[2].id, 0) << "the list ends with an id of 0";

    static uint8_t list[MOBITEX_NETWORK_LIST_BYTES];
    memset(list, 0, sizeof list);
    list[2] = 2;
    list[3] = 1;
    KernelMessage q{};
    q.code = MOBITEX_INFO_NETWORK_LIST;
    q.data[1] = reinterpret_cast<uintptr_t>(list);
    Do(1, [&] { RadioSetup(RadioOptInfoRequest, intptr_t(&q)); });
    // The first name starts at byte 13 and the records are 24 bytes apart, which puts the second
    // name at 37.
    EXPECT_EQ(memcmp(list + 13, "RMDUS", 5), 0);
    EXPECT_EQ(memcmp(list + 13 + 24, "EIGHTCHR", 8), 0);

    MobitexDetailedInfo info;
    Do(1, [&] { RadioGetDetailedInfo(&info); });
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.man, 1234u);
    EXPECT_EQ(info.rssi, -83);
    EXPECT_EQ(info.status_bit2, 1u);
    EXPECT_EQ(info.not_status_bit7, 1u);
}

TEST_F(Api, PowerOffCancelsAndWaitsForTheRadio) {
    Start();
    RadioOn();
    log.clear();
    int before = -1, tag = -1;
    Do(1, [&] {
        Send();
        tag = Send();
        // Returns the state before the call, here 1. The queued MPAK ends at once with 253, and
        // the off request goes to the radio task.
        before = MobitexSetPower(0);
    });
    EXPECT_EQ(before, 1);
    EXPECT_EQ(MobitexApi().radio_state, 2) << "turning off until the radio reports";
    EXPECT_TRUE(Logged("1:603 " + std::to_string(tag) + " r253"));
    EXPECT_EQ(Count(kReqOff), 1);
    int r = 0;
    // Sending is refused as soon as the radio is turning off, before it has reported.
    Do(1, [&] { r = Send(); });
    EXPECT_EQ(r, MPAK_ERR_NOT_USABLE);
    // Only this report completes the switch: task 1 gets 0x607, and the next MobitexSetPower
    // returns 0 as the earlier state.
    Report(kRepRadioOff);
    EXPECT_TRUE(Logged("1:607 0"));
    Do(1, [&] { before = MobitexSetPower(3); });
    EXPECT_EQ(before, 0);
}

namespace {
std::vector<std::vector<uint8_t>> g_records;
void KeepRecord(const uint8_t* record, uint32_t length) { g_records.emplace_back(record, record + length); }

// The values of the application side's several-value trace records, in
// order: each record's flag byte gives the width of each value.
std::vector<std::vector<uint32_t>> ApiRecords() {
    static constexpr size_t kWidth[4] = {0, 1, 2, 4};
    std::vector<std::vector<uint32_t>> out;
    for (const auto& r : g_records) {
        uint32_t code;
        memcpy(&code, r.data(), 4);
        // The bits from 20 up are the module number; records of other modules are passed over.
        if (code >> 20 != TRACE_MODULE_MOBITEX_API) continue;
        std::vector<uint32_t> values;
        // A record starts with the 4-byte code and the flag byte, so the first value begins at
        // byte 5.
        size_t at = 5;
        for (int i = 0; r.size() > 4 && i < 3; ++i) {
            // Two bits for each value, lowest first. A flag byte of 0x09 means one byte, then two
            // bytes, then no third value, and the record is 8 bytes long.
            size_t w = kWidth[(r[4] >> (2 * i)) & 3];
            uint32_t v = 0;
            // Stops at a record that is shorter than its flags say, so the copy doesn't read past
            // its end.
            if (at + w > r.size()) break;
            memcpy(&v, r.data() + at, w);
            at += w;
            if (w) values.push_back(v);
        }
        // A record without values is kept as an empty list, so the number of lists is the number
        // of records and the indexes in the test stay right.
        out.push_back(values);
    }
    return out;
}
}  // namespace

TEST_F(Api, TheStatisticsDumpTellsAndClearsTheDisplaysAndTheHeapsCounters) {
    Start();
    OsSetTraceSink(KeepRecord);
    Do(1, [] { MobitexStatisticsDump(); });  // the first use zeroes the counters
    Do(1, [] {
        LcdRasterOp(10, 0, 0, nullptr, 0, 0, nullptr, 0, 0);
        LcdRasterOp(10, 0, 0, nullptr, 0, 0, nullptr, 0, 0);
        LcdPutStringXY(0, 0, "x", -1, 0);
        OroFree(OroMalloc(16));
    });
    // Removes the records of the first dump and of the calls above, so that index 0 is the header
    // of the second dump.
    g_records.clear();
    Do(1, [] { MobitexStatisticsDump(); });
    auto dump = ApiRecords();
    g_records.clear();
    Do(1, [] { MobitexStatisticsDump(); });
    auto again = ApiRecords();
    // Taken out before the first ASSERT, which would leave the test on failure with the sink still
    // installed.
    OsSetTraceSink(nullptr);
    ASSERT_EQ(dump.size(), 6u) << "header, four counters, closing";
    // Each counter record gives the count first and the counter's number second.
    EXPECT_EQ(dump[1], (std::vector<uint32_t>{2, 1})) << "two raster operations, counter 1";
    EXPECT_EQ(dump[2], (std::vector<uint32_t>{1, 2})) << "one text draw, counter 2";
    ASSERT_EQ(dump[3].size(), 2u);
    // The heap counters are checked with a lower bound only, while the display counters must match
    // exactly.
    EXPECT_GE(dump[3][0], 1u);
    EXPECT_EQ(dump[3][1], 3u) << "allocations";
    ASSERT_EQ(dump[4].size(), 2u);
    EXPECT_GE(dump[4][0], 1u);
    EXPECT_EQ(dump[4][1], 4u) << "frees";
    // Just the header and the closing record remain, since a counter at zero gets no record.
    EXPECT_EQ(again.size(), 2u) << "the dump cleared what it told";
}
