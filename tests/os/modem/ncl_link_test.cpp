// NCL framing as the computer meets it: escapes and sums both ways, frame
// errors and their answers, chunked output, the order of unsolicited and
// reply frames, bursts, and the hand-over to KUP.
#include <cstring>

#include "oro_serial.h"
#include "tests/os/modem/modem_fixture.h"

namespace {

struct NclLink : NclTest {};

Bytes Raw(std::initializer_list<int> bytes) {
    Bytes b;
    for (int x : bytes) b.push_back(uint8_t(x));
    return b;
}

TEST_F(NclLink, EscapesAndSumsOnTheWayOut) {
    Start(1);
    g_fake.info.radio_address = 0x10011304;  // every byte needs its escape
    g_fake.to_pc.clear();
    PcSends(NclCommand(7, "4E"));
    // C, length 5, tag 7, "1", 10 01 13 04 escaped; the sum counts the bytes
    // themselves: 43 + 5 + 7 + 31 + 10 + 01 + 13 + 04 = 0xA8.
    EXPECT_EQ(Hex(g_fake.to_pc), "01 43 00 05 00 07 31 10 30 10 21 10 33 10 24 00 A8 04");
}

TEST_F(NclLink, FramesTheComputerSends) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> answers;
    } cases[] = {
        {"a plain command", NclCommand(5, "4K"), {"C 0005 17"}},
        {"tag bytes that need escapes", NclCommand(0x1011, "4K"), {"C 1011 17"}},
        {"tag 0x0104", NclCommand(0x0104, "4K"), {"C 0104 17"}},
        {"XON and XOFF anywhere are the port's", Raw({0x11, 0x01, 0x41, 0x00, 0x13, 0x02, 0x00, 0x05, 0x11, '4', 'K',
                                                      0x00, 0xFF, 0x13, 0x04}),
         {"C 0005 17"}},
        {"SOH restarts the frame", Raw({0x01, 0x41, 0x00, 0x07, 0x01, 0x41, 0x00, 0x02, 0x00, 0x05, '4', 'K', 0x00,
                                        0xFF, 0x04}),
         {"C 0005 17"}},
        {"DLE then SOH restarts it too", Raw({0x01, 0x41, 0x00, 0x10, 0x01, 0x41, 0x00, 0x02, 0x00, 0x05, '4', 'K', 0x00,
                                              0xFF, 0x04}),
         {"C 0005 17"}},
        {"a bad escape in 8 or more bytes", Raw({0x01, 0x41, 0x00, 0x02, 0x00, 0x05, '4', 'K', 0x00, 0x10, 0x55, 0x04}),
         {"C 0005 3b"}},
        {"a bad escape early is dropped", Raw({0x01, 0x41, 0x00, 0x02, 0x10, 0x55, 0x04}), {}},
        {"7 bytes or fewer are dropped", Raw({0x01, 0x41, 0x00, 0x00, 0x00, 0x05, 0x00, 0x46, 0x04}), {}},
        {"a wrong length field", Raw({0x01, 0x41, 0x00, 0x03, 0x00, 0x05, '4', 'K', 0x00, 0xFF, 0x04}), {"C 0005 3b"}},
        {"a wrong sum is accepted in push mode", NclEncode('A', 5, ToBytes("4K"), NclSum::kWrong), {"C 0005 17"}},
        {"kind B from the computer", NclEncode('B', 5, ToBytes("4K")), {"C 0005 3b"}},
        {"tag FFFF", NclCommand(0xFFFF, "4K"), {"C FFFF 3b"}},
        {"an unknown class", NclCommand(5, "9K"), {"C 0005 3b"}},
        {"a payload of one byte", NclCommand(5, "4"), {"C 0005 3b"}},
        {"bytes between frames", Raw({'x', 'y', 0x04}), {}},
    };
    for (const Case& c : cases) {
        SetUp();
        Start(1);
        Got();
        PcSends(c.bytes);
        EXPECT_EQ(Got(), c.answers) << c.what;
        TearDown();
    }
}

TEST_F(NclLink, TheSumIsCheckedInFetchMode) {
    Start(1);
    EXPECT_EQ(Command(1, "5A1"), std::vector<std::string>{"C 0001 1"});
    PcSends(NclEncode('A', 2, ToBytes("4K"), NclSum::kWrong));
    EXPECT_EQ(Got(), std::vector<std::string>{"C 0002 2Z"});
    EXPECT_EQ(Command(3, "4K"), std::vector<std::string>{"C 0003 17"});
}

TEST_F(NclLink, AFrameBeyondTheBufferIsTooLong) {
    Start(1);
    Bytes big = NclCommand(9, "1@" + std::string(2100, 'x'));
    PcSends(big);
    std::vector<std::string> got = Got();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "C 0009 3c");
    EXPECT_EQ(Command(10, "4K"), std::vector<std::string>{"C 000A 17"}) << "the receiver hunts again";
}

TEST_F(NclLink, ABurstOfFramesIsReadToTheEnd) {
    Start(1);
    Bytes burst;
    std::vector<std::string> want;
    for (int tag = 1; tag <= 40; ++tag) {
        Bytes f = NclCommand(uint16_t(tag), "4K");
        burst.insert(burst.end(), f.begin(), f.end());
        char text[16];
        snprintf(text, sizeof text, "C %04X 17", tag);
        want.push_back(text);
    }
    // One data message for the whole burst, as the serial driver raises it.
    PcSends(burst);
    EXPECT_EQ(Got(), want);
}

TEST_F(NclLink, LongAnswersLeaveInChunksWithTheirTrailer) {
    Start(1);
    // A pushed SDU's frame: SOH, the header and "A@" with the header value
    // take 10 chunk bytes, so 184 data bytes (or 183 and an escaped one)
    // fill the first chunk exactly: its sum and EOT must follow in the next.
    struct Case {
        size_t length;
        uint8_t last;
    } cases[] = {{150, 0x33}, {183, 0x10}, {184, 0x33}, {185, 0x33}, {184, 0x10}, {400, 0x04}, {2048, 0x33}};
    for (const Case& c : cases) {
        Bytes data(c.length, 0x33);
        data.back() = c.last;
        FakeReceive(0, 0x21, data);
        Pump();
        decoder.Feed(g_fake.to_pc);
        g_fake.to_pc.clear();
        std::vector<NclFrame> frames = decoder.TakeAll();
        ASSERT_EQ(frames.size(), 1u) << c.length;
        EXPECT_TRUE(frames[0].sum_ok) << c.length;
        Bytes want = {'A', '@', 0, 0x21};
        want.insert(want.end(), data.begin(), data.end());
        EXPECT_EQ(frames[0].payload, want) << c.length;
        EXPECT_FALSE(g_fake.entries[0].held) << "released once written";
    }
}

TEST_F(NclLink, NoChunkIsLongerThanTwoHundredBytes) {
    Start(1);
    g_fake.tx_room = 200;  // the session must never need more
    FakeReceive(0, 0x10, Bytes(2048, 0x10));
    Pump();
    decoder.Feed(g_fake.to_pc);
    std::vector<NclFrame> frames = decoder.TakeAll();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].sum_ok);
    EXPECT_EQ(frames[0].payload.size(), 2052u);
}

TEST_F(NclLink, UnsolicitedFramesGoAheadOfWaitingReplies) {
    Start(1);
    g_fake.tx_room = 0;  // nothing leaves: everything queues behind the first
    PcSends(NclCommand(1, "4K"));
    Bytes more = NclCommand(2, "4K");
    Bytes third = NclCommand(3, "4K");
    more.insert(more.end(), third.begin(), third.end());
    g_fake.from_pc = more;
    Post(DEVICE_SERIAL, SERIAL_EV_DATA);
    FakeReceive(0, 0x21, ToBytes("hi"));
    Pump();
    g_fake.tx_room = 1u << 30;
    g_fake.to_pc.clear();
    // The first reply's chunk was lost on the full port; from here on the
    // order shows.
    for (int i = 0; i < 4; ++i) Post(DEVICE_SERIAL, SERIAL_EV_TX_EMPTY);
    Pump();
    EXPECT_EQ(Got(), (std::vector<std::string>{"B FFFF A@\\x00!hi", "C 0002 17", "C 0003 17"}));
}

TEST_F(NclLink, TheKupMagicWhileHuntingHandsTheStreamOver) {
    Start(1);
    Bytes kup = KupEncode(0x85, {});
    Bytes stream = NclCommand(1, "4K");
    stream.insert(stream.end(), kup.begin(), kup.end());
    PcSends(stream);
    EXPECT_EQ(Got(), std::vector<std::string>{"C 0001 17"});
    ASSERT_TRUE(ended);
    EXPECT_EQ(out.code, kModemProtocolKup);
    ASSERT_NE(out.block, nullptr);
    EXPECT_EQ(Bytes(out.block, out.block + out.length), kup) << "from the magic on";
}

TEST_F(NclLink, TheKupMagicInsideAFrameIsData) {
    Start(1);
    PcSends(NclCommand(1, "4\x9d\xae\xbf\x85"));
    EXPECT_EQ(Got(), std::vector<std::string>{"C 0001 3b"});
    EXPECT_FALSE(ended);
}

TEST_F(NclLink, EveryByteTakenOverIsKept) {
    // Ten commands, more than 49 bytes: all are answered.
    Bytes handed;
    for (int tag = 1; tag <= 10; ++tag) {
        Bytes f = NclCommand(uint16_t(tag), "4K");
        handed.insert(handed.end(), f.begin(), f.end());
    }
    Start(kModemProtocolKup, handed);
    EXPECT_EQ(Got().size(), 10u);
}

}  // namespace
