/*
 * Drives the SDU calls and the radio's events through RadioFixture and checks what the tasks, the
 * lower level and the entry pool show afterwards. Do makes a call as one task, Event plays a
 * report from the radio, and the outcome is read from log (task, message code, value), from
 * primitives (requests to the lower level) and from the number of free entries. A send runs
 * through Start, RadioOn, Send and then TransmitResult, which finds its SDU in the newest
 * primitive, so no other primitive may follow the send. Hold keeps a task from taking its
 * messages, which keeps entries occupied.
 */
#include <cstring>

#include "os/radio/datatac/radio_manager.h"
#include "os/radio/radio_entries.h"
#include "radio_fixture.h"

namespace {
using Manager = RadioFixture;
using Lines = std::vector<std::string>;

const SduHeader kHeader{2, 0, 1, 3};
const char kData[] = "hello";

// Returns the entry number, or a negative RADIO_ERR code. The default length of 5 leaves out the
// terminator of kData.
int Send(int length = 5) { return RadioSendSdu(&kHeader, kData, length); }

// An entry counts as free when no task holds it, whatever its descriptor still contains.
int FreeEntries() {
    int n = 0;
    for (int i = 0; i < kSduEntries; ++i)
        if (RadioSduEntry(i)->head.holders == 0) ++n;
    return n;
}

uintptr_t DescriptorOf(int entry) { return reinterpret_cast<uintptr_t>(&RadioSduEntry(entry)->descriptor); }

// An SDU from the network, as level 3 hands it over.
int Receive(const char* text) {
    // Returns -1 when the pool has no entry to give, so callers check the result before using it
    // as an index.
    SduDescriptor* d = SduAllocateReceived();
    if (!d) return -1;
    d->flags = 0;
    d->header = 7;
    d->length = uint16_t(strlen(text));
    memcpy(d->data, text, d->length);
    // Descriptors lie one SduBuffer apart, so the distance from entry 0's descriptor divided by
    // that size is the entry number: two buffers further on is entry 2.
    int entry = int((reinterpret_cast<uintptr_t>(d) - DescriptorOf(0)) / sizeof(SduBuffer));
    // Posted last, because tasks may take the SDU, and so release it, during this call.
    RadioFixture::Event(kEvSduReceived, 1, reinterpret_cast<uintptr_t>(d));
    return entry;
}

// The in-flight SDU's transmission ends with value.
void TransmitResult(uintptr_t value) {
    // The newest primitive must be the send, since its word 1 is the descriptor handed back with
    // the result. A test that caused another primitive after the send has to remove that one
    // first.
    ASSERT_FALSE(RadioFixture::primitives.empty());
    const KernelMessage& last = RadioFixture::primitives.back();
    ASSERT_EQ(last.code, kPrimSendSdu);
    RadioFixture::Event(kEvTransmitResult, value, last.data[1]);
}
}  // namespace

TEST_F(Manager, ResultsOfTheSduCallsAndThePool) {
    Start();
    int r = 0;
    Do(1, [&] { r = Send(); });
    EXPECT_EQ(r, RADIO_ERR_NOT_ON) << "the radio is off";
    RadioOn();
    struct Case {
        const char* name;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"NULL header", [] { return RadioSendSdu(nullptr, kData, 1); }, RADIO_ERR_BAD_SDU},
        {"NULL data", [] { return RadioSendSdu(&kHeader, nullptr, 1); }, RADIO_ERR_BAD_SDU},
        {"length 2049", [] { return RadioSendSdu(&kHeader, kData, 2049); }, RADIO_ERR_BAD_SDU},
        {"negative length", [] { return RadioSendSdu(&kHeader, kData, -1); }, RADIO_ERR_BAD_SDU},
        {"get entry 7",
         [] {
             SduHeader h;
             return RadioGetSdu(7, &h, nullptr);
         },
         RADIO_ERR_BAD_ENTRY},
        {"get a free entry",
         [] {
             SduHeader h;
             return RadioGetSdu(3, &h, nullptr);
         },
         RADIO_ERR_ENTRY_FREE},
        {"cancel entry 9", [] { return RadioCancelSendSdu(9); }, RADIO_ERR_BAD_ENTRY},
    };
    // These run with the radio on and task 1 registered, so each refusal comes from the argument
    // itself.
    for (Case& c : cases) {
        Do(1, [&] { r = c.call(); });
        EXPECT_EQ(r, c.expected) << c.name;
    }
    EXPECT_EQ(FreeEntries(), 7) << "refused SDUs free their entry again";
    // Only task 1 deregisters. Task 2 stays registered and does the sends below.
    Do(1, [&] { r = RadioDeregister(); });
    Do(1, [&] { r = Send(); });
    EXPECT_EQ(r, RADIO_ERR_NOT_REGISTERED);

    // Four free entries are needed: three always stay for reception.
    std::vector<int> results;
    // The sends find 7, 6, 5 and 4 entries free and succeed; the fifth finds 3 and is refused.
    Do(2, [&] {
        for (int i = 0; i < 5; ++i) results.push_back(Send());
    });
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[4], RADIO_ERR_NO_BUFFER);
    for (int i = 0; i < 4; ++i) EXPECT_GE(results[size_t(i)], 0);
    EXPECT_EQ(FreeEntries(), 3);
    EXPECT_EQ(PrimitiveCodes().back(), kPrimSendSdu) << "the first SDU is in flight";
}

TEST_F(Manager, TransmissionsEndOneAfterAnotherWithTheirResults) {
    Start();
    RadioOn();
    log.clear();
    int a = -9, b = -9;
    Do(1, [&] {
        a = Send();
        b = Send();
    });
    int sends = 0;
    for (uint16_t c : PrimitiveCodes()) sends += c == kPrimSendSdu;
    EXPECT_EQ(sends, 1) << "one SDU in flight at a time";
    // The end of the first SDU starts the second, so the next TransmitResult picks up b's
    // descriptor. A result of 0 becomes 0x602, a failure becomes 0x603 with its result code.
    TransmitResult(0);
    TransmitResult(RADIO_TX_NETWORK_128);
    EXPECT_EQ(log, (Lines{"1:602 " + std::to_string(a), "1:603 " + std::to_string(b) + " r251"}));
    // The owner took its results: both entries went through the release barrier.
    EXPECT_EQ(FreeEntries(), 7);
    SduHeader h;
    int r = 0;
    Do(1, [&] { r = RadioGetSdu(a, &h, nullptr); });
    EXPECT_EQ(r, RADIO_ERR_ENTRY_FREE);
}

TEST_F(Manager, AReceivedSduStaysUntilBothTasksTookItAndTheRelease) {
    Start();
    RadioOn();
    log.clear();
    // Task 2 can't take its message, so its hold on the entry lasts until Hold(2, false).
    Hold(2, true);
    int e = Receive("abc");
    ASSERT_GE(e, 0);
    EXPECT_EQ(log, (Lines{"1:601 " + std::to_string(e)}));
    EXPECT_EQ(FreeEntries(), 6) << "task 2 still holds it";
    // Task 2 reads it while it holds it.
    SduHeader h{};
    // Zeroed, because the SDU carries three bytes without a terminator and the buffer is compared
    // as a string below.
    char data[8] = {};
    int r = 0;
    Do(2, [&] { r = RadioGetSdu(e, &h, data); });
    EXPECT_EQ(r, 3);
    EXPECT_EQ(std::string(data), "abc");
    EXPECT_EQ(h.header, 7);
    // Another SDU meanwhile takes another entry.
    int f = Receive("de");
    EXPECT_NE(f, e);
    Hold(2, false);
    EXPECT_EQ(FreeEntries(), 7);
    // Each task took 0x601 twice; the 0x6FF of the barrier were swallowed.
    int releases_seen = 0;
    for (const std::string& line : log) releases_seen += line.find(":6ff") != std::string::npos;
    EXPECT_EQ(releases_seen, 0);
}

TEST_F(Manager, ASignalChangeIsQueuedOnceAndReadWhenTaken) {
    Start();
    RadioOn();
    log.clear();
    Hold(2, true);
    Frame(0xA0, {1, 0x80, 0, 40, 0, 0, 0, 0, 0, 1});  // in coverage, signal byte 40
    Frame(0xA0, {1, 0x80, 0, 50, 0, 0, 0, 0, 0, 1});
    Hold(2, false);
    // Task 1 takes each; task 2 got one, read at take time.
    EXPECT_EQ(log, (Lines{"1:604 -73", "1:604 -63", "2:604 -63"}));
}

TEST_F(Manager, CancellingTheInFlightSduCountsItAndItStillEnds) {
    Start();
    RadioOn();
    int e = -1, n = -1;
    // Both calls run in one Do, so the SDU is in flight when the cancel comes. -1 cancels all SDUs
    // of the calling task.
    Do(1, [&] {
        e = Send();
        n = RadioCancelSendSdu(-1);
    });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(PrimitiveCodes().back(), kPrimCancelSdu);
    // TransmitResult expects the send as the newest primitive, so the cancel request has to go.
    primitives.pop_back();
    TransmitResult(0);
    EXPECT_EQ(log.back(), "1:602 " + std::to_string(e));
}

TEST_F(Manager, CancellingQueuedSdusAndDeregistering) {
    Start();
    RadioOn();
    log.clear();
    int n = -1;
    std::vector<int> sent;
    Do(1, [&] {
        // The first goes in flight and two wait. Cancelling a waiting one ends it at once with
        // 253, without a report from the radio.
        for (int i = 0; i < 3; ++i) sent.push_back(Send());
        n = RadioCancelSendSdu(sent[2]);
    });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(log, (Lines{"1:603 " + std::to_string(sent[2]) + " r253"}));
    Do(1, [&] { n = RadioDeregister(); });
    EXPECT_EQ(n, 1) << "the queued one; the one in flight ends by its transmission";
    EXPECT_EQ(log.back(), "1:603 " + std::to_string(sent[1]) + " r253");
}

TEST_F(Manager, AnOwnerThatEndsLosesItsEntriesWithoutARadioFailure) {
    Start();
    RadioOn();
    // With reception stopped, task 1 keeps holding what it takes, so "keep" stays in the pool
    // until the task ends.
    Do(1, [] { RadioStopReception(-1); });
    Receive("keep");
    int sent = -1;
    Do(2, [&] { sent = Send(); });
    // Seven less the kept SDU and the one in flight.
    EXPECT_EQ(FreeEntries(), 5);
    Do(1, [] { OroTerminateThread(); });
    Do(2, [] { OroTerminateThread(); });
    // The transmission of the ended task's SDU ends normally.
    TransmitResult(0);
    EXPECT_TRUE(fatal_numbers.empty());
    EXPECT_EQ(FreeEntries(), 7);
}

TEST_F(Manager, StopAndResumeReception) {
    // With a single task no other hold can keep the entry, so the counts show task 1's hold alone.
    agents = 1;
    Start();
    RadioOn();
    log.clear();
    Do(1, [] { RadioStopReception(-1); });
    int e = Receive("one");
    EXPECT_EQ(FreeEntries(), 6) << "a task that stopped reception keeps what it took";
    // Resuming posts 0x601 again for the held entry, and taking that message releases it.
    Do(1, [] { RadioResumeReception(); });
    EXPECT_EQ(log, (Lines{"1:601 " + std::to_string(e), "1:601 " + std::to_string(e)}));
    EXPECT_EQ(FreeEntries(), 7);
}

TEST_F(Manager, BrokenTransmitResultsAreARadioFailure) {
    Start();
    RadioOn();
    Do(1, [] { Send(); });
    // With one SDU sent from an empty pool, entry 5 is not the one in flight, and the mismatch
    // raises failure 110.
    Event(kEvTransmitResult, 0, DescriptorOf(5));  // not the entry in flight
    ASSERT_EQ(fatal_numbers, (std::vector<int>{110}));
    const std::string& text = fatal_texts[0];
    // Two digits at 2 and three at 7 fill the 24-character pattern; the fixed parts around them
    // must survive.
    EXPECT_EQ(text.size(), 24u);
    EXPECT_EQ(text.substr(0, 2), "m=");
    EXPECT_EQ(text.substr(4, 3), " l=");
    EXPECT_EQ(text.substr(10), " Radio Failure");
}

TEST(RadioFailureText, DigitsOfTheTraceCode) {
    char text[25];
    RadioFailureText("m=?? l=??? Radio Failure", 0x0E012345u, text, sizeof text);
    // Bits 31-28, 27-24, then 22-19, 18-15, 14-11.
    EXPECT_STREQ(text, "m=0E l=024 Radio Failure");
    // Positions 2 and 3 exist in "short" and take the two F digits. Positions 7 to 9 lie past its
    // end and are skipped.
    RadioFailureText("short", 0xFFFFFFFFu, text, sizeof text);
    EXPECT_STREQ(text, "shFFt") << "a short language text is only written where it has characters";
}

TEST_F(Manager, NoticesReachOnlyAPrivilegedOwner) {
    Start();
    Event(kEvOwner408, 5);
    Event(kEvOwner414, 1, 0x1234);
    for (const std::string& line : log) EXPECT_EQ(line.find(":68"), std::string::npos) << line;
    EXPECT_EQ(PrimitiveCodes().back(), kPrimRawRequest) << "414 without an owner asks level 3 instead";
    EXPECT_EQ(primitives.back().data[0], 10u);
    // Once task 2 is the owner, 408 and 407 reach it as 0x688 and 0x68A, and task 1 gets neither.
    Do(2, [] { RadioSetup(RadioOptClaimOwner, 0); });
    log.clear();
    Event(kEvOwner408, 5);
    Event(kEvOwner407);
    EXPECT_EQ(log, (Lines{"2:688 0", "2:68a 0"}));
}

TEST_F(Manager, DetailedInfoOffAndOn) {
    Start();
    RadioDetailedInfo info;
    // The pattern shows that the call writes every field checked below, zeros included.
    memset(&info, 0x5A, sizeof info);
    Do(1, [&] { RadioGetDetailedInfo(&info); });
    EXPECT_EQ(info.state, 0u);
    EXPECT_EQ(info.area, 255);
    EXPECT_EQ(info.base, 255);
    EXPECT_EQ(info.channel_designator, -1);
    EXPECT_EQ(info.coverage, 0);
    EXPECT_EQ(info.constant, 841);
    EXPECT_EQ(info.power_save_mode, 0u);
    RadioOn();
    // The last four bytes are the radio address, high byte first. The signal byte 20 becomes 20 -
    // 113 = -93.
    Frame(0xA0, {1, 0x88, 0, 20, 0, 0, 0x12, 0x34, 0x56, 0x78});  // in coverage, transmitter on, receiver off
    Do(1, [&] {
        RadioChangePowerSave(2);
        RadioGetDetailedInfo(&info);
    });
    EXPECT_EQ(info.state, 1u);
    EXPECT_EQ(info.radio_address, 0x12345678u);
    EXPECT_EQ(info.signal, 20 - 113);
    EXPECT_EQ(info.coverage, -1);
    EXPECT_EQ(info.transmitter_enabled, 1u);
    EXPECT_EQ(info.receiver_enabled, 0u);
    EXPECT_EQ(info.power_save_mode, 2u);
    int signal = 0;
    Do(1, [&] { signal = RadioGetSignalLevel(); });
    EXPECT_EQ(signal, -93);
}
