// SDU transfer over NCL: sends with their results, pushed and fetched
// SDUs, the waiting indication and its repeat.
#include "oro_serial.h"
#include "os/kernel/heap.h"
#include "tests/os/modem/modem_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Tests begin in push mode, and FetchMode switches the running session over with 5A1. Tag 99 comes
// back as 0063 because replies show the tag in hexadecimal. A failing ASSERT inside FetchMode
// returns only from the helper, so the calling test would still go on.
struct NclSdu : NclTest {
    void SetUp() override {
        NclTest::SetUp();
        Start(1);
    }
    void FetchMode() { ASSERT_EQ(Command(99, "5A1"), Texts{"C 0063 1"}); }
};

TEST_F(NclSdu, SendCommandLengthsAndRefusals) {
    struct Case {
        const char* what;
        std::string payload;
        int radio;  // what RadioSendSdu answers (-100: an entry)
        const char* reply;  // nullptr: none until the radio's result
    } cases[] = {
        {"L = 3", "1@\x00", -100, "C 0001 3b"},
        {"sub-command 0x48", std::string("1H\x00\x05hello", 9), -100, "C 0001 3b"},
        {"header value above L", std::string("1@\x00\x0Ahello", 9), -100, "C 0001 3b"},
        {"L = 2,053", "1@" + std::string(2051, 'x'), -100, "C 0001 3c"},
        {"the radio is off", std::string("1@\x00\x05hello", 9), -6, "C 0001 2G"},
        {"a bad SDU", std::string("1@\x00\x05hello", 9), -4, "C 0001 3b"},
        {"no radio buffer", std::string("1@\x00\x05hello", 9), -3, "C 0001 2F"},
        {"not registered", std::string("1@\x00\x05hello", 9), -1, "C 0001 2N"},
        {"an empty SDU", std::string("1@\x00\x04", 4), -100, nullptr},
        {"L = 2,052", std::string("1G\x00\x05", 4) + std::string(2048, 'y'), -100, nullptr},
    };
    for (const Case& c : cases) {
        // The first four rows are refused although the fake would grant an entry, so they fail on
        // the payload itself. The next four carry a good payload and turn the radio's -6, -4, -3
        // and -1 into reply codes.
        g_fake.send_result = c.radio;
        EXPECT_EQ(Command(1, c.payload), c.reply ? Texts{c.reply} : Texts{}) << c.what;
    }
    ASSERT_EQ(g_fake.sent.size(), 2u);
    // 2,052 payload bytes less two for 1G and two for the header leave 2,048 for the radio.
    EXPECT_EQ(g_fake.sent[1].second.size(), 2048u);
    SduHeader h = g_fake.sent[1].first;
    EXPECT_EQ((Bytes{h.header, h.zero, h.flag, h.value}), (Bytes{5, 0, 1, 3})) << "sub-command 0x47";
}

TEST_F(NclSdu, TheRadiosResultIsAnsweredUnderTheTag) {
    struct Case {
        uint32_t event;
        int result;
        const char* reply;
    } cases[] = {
        {0x602, 0, "C 0010 1"},     {0x603, 245, "C 0010 2G"}, {0x603, 252, "C 0010 2O"},
        {0x603, 253, "C 0010 1a"},  {0x603, 254, "C 0010 2A"}, {0x603, 255, "C 0010 2B"},
        {0x603, 256, "C 0010 2C"},  {0x603, 257, "C 0010 2D"}, {0x603, 258, "C 0010 2H"},
        {0x603, -1, "C 0010 2N"},
    };
    for (const Case& c : cases) {
        // The fake hands out entry 2 for the coming send, and the result posted below has to name
        // the same entry to find its tag.
        g_fake.next_entry = 2;
        EXPECT_EQ(Command(0x10, std::string("1@\x00\x01z", 5)), Texts{});
        EXPECT_EQ(C().settings.pending, 1);
        // The cast through intptr_t extends the sign, so that -1 keeps its value in a message
        // argument of pointer width.
        Post(DEVICE_RADIO, c.event, 2, 0, 0, uintptr_t(intptr_t(c.result)));
        Pump();
        EXPECT_EQ(Got(), Texts{c.reply}) << c.result;
        EXPECT_EQ(C().settings.pending, 0);
        // Entry 2 has been answered and entry 9 was not sent here, so neither result has a pending
        // tag to go out under.
        Post(DEVICE_RADIO, 0x602, 2);  // a second result for the entry: no tag any more
        Post(DEVICE_RADIO, 0x602, 9);
        Pump();
        EXPECT_EQ(Got(), Texts{});
    }
}

// An indication carries tag FFFF, as no command asked for it. A pushed SDU gives its radio entry
// back at once, while one held up by the mask is kept and counts as waiting.
TEST_F(NclSdu, ReceivedSdusArePushedInPushMode) {
    FakeReceive(3, 0x41, ToBytes("hello"));
    Pump();
    EXPECT_EQ(Got(), Texts{"B FFFF A@\\x00Ahello"});
    EXPECT_FALSE(g_fake.entries[3].held);
    EXPECT_EQ(C().settings.received, 0);
    EXPECT_EQ(Command(1, "2@"), Texts{"C 0001 2K"}) << "'2' only in fetch mode";
    EXPECT_EQ(Command(2, "3A0"), Texts{"C 0002 1"});
    FakeReceive(4, 0x42, ToBytes("kept"));
    Pump();
    EXPECT_EQ(Got(), Texts{}) << "group A off: the SDU waits";
    // Turning the group on pushes the waiting SDU before the command's own answer goes out.
    EXPECT_EQ(Command(3, "3A1"), (Texts{"B FFFF A@\\x00Bkept", "C 0003 1"}));
}

TEST_F(NclSdu, FetchModeAnnouncesAndFetchesOneByOne) {
    FetchMode();
    EXPECT_EQ(Command(1, "2@"), Texts{"C 0001 2L"});
    EXPECT_EQ(Command(2, "3B1"), Texts{"C 0002 1"});
    FakeReceive(0, 0x11, ToBytes("one"));
    FakeReceive(1, 0x12, ToBytes("two"));
    Pump();
    // The last byte is the number of SDUs waiting, so the second arrival announces 2 and not 1.
    EXPECT_EQ(Got(), (Texts{"B FFFF B\\x01", "B FFFF B\\x02"}));
    EXPECT_EQ(Command(3, "2@"), Texts{"C 0003 1A@\\x00\\x11one"});
    // 2@ moves on to the next SDU, while 2A repeats the one fetched last. That is why a fetched
    // entry must stay held after its reply: a repeat may still need its data.
    EXPECT_EQ(Command(4, "2A"), Texts{"C 0004 1A@\\x00\\x11one"}) << "again: the same SDU";
    EXPECT_TRUE(g_fake.entries[0].held) << "held until the next fetch";
    EXPECT_EQ(Command(9, "4f"), Texts{"C 0009 1\\x00\\x01"}) << "the fetched SDU no longer waits";
    EXPECT_EQ(Command(5, "2@"), Texts{"C 0005 1A@\\x00\\x12two"});
    EXPECT_FALSE(g_fake.entries[0].held);
    EXPECT_EQ(Command(10, "4f"), Texts{"C 000A 1\\x00\\x00"});
    // A fetch that finds nothing still ends the hold on the SDU before it, so entry 1 is released
    // here although the answer is 2L.
    EXPECT_EQ(Command(6, "2@"), Texts{"C 0006 2L"});
    EXPECT_FALSE(g_fake.entries[1].held);
    EXPECT_EQ(Command(7, "2B"), Texts{"C 0007 3b"});
    EXPECT_EQ(Command(8, "2@@"), Texts{"C 0008 3b"});
}

TEST_F(NclSdu, TheWaitingIndicationRepeatsEveryIntervalWhileSdusWait) {
    FetchMode();
    EXPECT_EQ(Command(1, "3B1"), Texts{"C 0001 1"});
    FakeReceive(0, 0x11, ToBytes("one"));
    Pump();
    EXPECT_EQ(Got(), Texts{"B FFFF B\\x01"});
    // The repeat is due at 500 ticks: 499 bring nothing and one more brings it. The count stays 1,
    // since it is the same SDU that waits.
    Advance(499);
    EXPECT_EQ(Got(), Texts{});
    Advance(1);
    EXPECT_EQ(Got(), Texts{"B FFFF B\\x01"});
    Advance(500);
    EXPECT_EQ(Got(), Texts{"B FFFF B\\x01"});
    EXPECT_EQ(Command(2, "2@"), Texts{"C 0002 1A@\\x00\\x11one"});
    Advance(2000);
    EXPECT_EQ(Got(), Texts{}) << "nothing waits any more";
}

TEST_F(NclSdu, SwitchingToPushModeReleasesTheFetchedAndPushesTheRest) {
    FetchMode();
    FakeReceive(0, 0x11, ToBytes("one"));
    FakeReceive(1, 0x12, ToBytes("two"));
    Pump();
    EXPECT_EQ(Command(1, "2@"), Texts{"C 0001 1A@\\x00\\x11one"});
    // The SDU already fetched is released without being sent a second time; only the one still
    // waiting is pushed, ahead of the answer.
    EXPECT_EQ(Command(2, "5A0"), (Texts{"B FFFF A@\\x00\\x12two", "C 0002 1"}));
    EXPECT_FALSE(g_fake.entries[0].held);
    EXPECT_FALSE(g_fake.entries[1].held);
    EXPECT_EQ(C().settings.received, 0) << "nothing waits any more";
}

TEST_F(NclSdu, DroppingAndTheSessionsEndReleaseEveryEntry) {
    FetchMode();
    FakeReceive(0, 0x11, ToBytes("one"));
    FakeReceive(1, 0x12, ToBytes("two"));
    Pump();
    EXPECT_EQ(Command(1, "2@"), Texts{"C 0001 1A@\\x00\\x11one"});
    // Dropping covers both kinds of held entry: the first is fetched and kept for a repeat, the
    // second still waits.
    EXPECT_EQ(Command(2, "62"), Texts{"C 0002 1"});
    EXPECT_FALSE(g_fake.entries[0].held);
    EXPECT_FALSE(g_fake.entries[1].held);
    EXPECT_EQ(C().settings.received, 0);
    FakeReceive(2, 0x13, ToBytes("three"));
    Pump();
    OsHeapDelete(session);
    // The fixture's pointer would otherwise go on naming the deleted session.
    session = nullptr;
    EXPECT_FALSE(g_fake.entries[2].held);
}

TEST_F(NclSdu, AnSduThatCannotBeQueuedIsNotLost) {
    FetchMode();
    // With the allocation failing, the session must neither count the SDU nor release its entry,
    // or the data would be gone with nobody told.
    g_fake.heap_fail_next = 1;  // its node
    FakeReceive(0, 0x11, ToBytes("one"));
    Pump();
    EXPECT_EQ(C().settings.received, 0);
    EXPECT_TRUE(g_fake.entries[0].held) << "still the radio's, for another try";
}

}  // namespace
