// KUP sessions: the framer's acceptance and output, every frame type the
// computer sends, SDUs both ways with their acknowledgements and repeats,
// and the hand-over to NCL.
#include <cstring>

#include "oro_serial.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "tests/os/modem/modem_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Every test starts with a KUP session opened with code 0. PcSends plays the computer, Post and
// Pump deliver device events, and Got takes the frames sent back since the last call, so a test
// that ignores some replies must still call it before counting later ones.
struct Kup : KupTest {
    void SetUp() override {
        KupTest::SetUp();
        Start(0);
    }
    // The types of the frames the computer got.
    std::vector<int> Types() {
        std::vector<int> types;
        for (const KupFrameIn& f : Got()) types.push_back(f.type);
        return types;
    }
    // A fresh device with no session.
    void Fresh() {
        // The old session goes first, while the fixture it works with is still intact. A block
        // handed over belongs to the test and is freed here; clearing out afterwards keeps it from
        // being freed twice.
        OsHeapDelete(session);
        session = nullptr;
        if (out.block) OroFree(out.block);
        out = ModemHandOver{};
        ended = false;
        decoder = KupDecoder{};
        KupTest::SetUp();
    }
    // The optional bytes stand for input which an earlier session had read but not used.
    void Restart(uint32_t code, const Bytes& handed_over = {}) {
        Fresh();
        Start(code, handed_over);
    }
    KupFrameIn Status() {
        std::vector<KupFrameIn> got = Got();
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? KupFrameIn{} : got[0];
    }
};

TEST_F(Kup, TheFirstSessionSetsThePort) {
    EXPECT_EQ(g_fake.serial_calls, (Texts{"settings 9600", "flow 0"}));
    Fresh();
    // Written between Fresh and Start, so that the new session finds a port already set up: baud
    // code 5 must survive, while flow goes from 1 to 0.
    ModemAppliedPortState() = ModemPortState{5, 1};
    Start(kModemProtocolNcl);
    EXPECT_EQ(g_fake.serial_calls, Texts{"flow 0"}) << "a later one only ends flow control";
    EXPECT_EQ(ModemAppliedPortState().baud_code, 5u);
    EXPECT_EQ(ModemAppliedPortState().flow, 0u);
}

TEST_F(Kup, TheStatusFrame) {
    // Only the low 16 bits fit the frame, high byte first: 0x12345 shows up as 23 45.
    g_fake.info.status_word = 0x12345;
    PcSends(KupEncode(0x85, {}));
    KupFrameIn s = Status();
    EXPECT_EQ(s.type, 0xA0);
    EXPECT_TRUE(s.sum_ok) << "the device fills in its sums";
    EXPECT_EQ(Hex(s.payload), "00 F8 4D 0D 23 45 88 C0 FF EE 13 00");
    g_fake.info.coverage = 0;
    g_fake.info.power_save_mode = 0;
    g_fake.info.signal = -256;
    PcSends(KupEncode(0xC0, {}));
    // Compared with the first frame, byte 1 drops from F8 to 68 and byte 3 from 0D to 00; the rest
    // stays the same. 0xC0 fetches the same status as 0x85.
    EXPECT_EQ(Hex(Status().payload), "00 68 4D 00 23 45 88 C0 FF EE 13 00");
}

TEST_F(Kup, AFrameIsTakenByItsSumOrByItsTrailer) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool answered;
    } cases[] = {
        {"a right sum", KupEncode(0x85, {}), true},
        {"a right sum, no trailer", KupEncode(0x85, {}, KupSum::kRightWithoutTrailer), true},
        {"sum 0 and the trailer (the radio side's frames)", KupEncode(0x85, {}, KupSum::kZeroWithTrailer), true},
        {"a wrong sum", KupEncode(0x85, {}, KupSum::kWrong), false},
        {"sum 0 without the trailer", KupEncode(0x85, {}, KupSum::kRightWithoutTrailer), true},
        {"a modem's answer type", KupEncode(0x75, {}), false},
        {"garbage before the magic", [] {
             Bytes b = ToBytes("garbage");
             Bytes f = KupEncode(0x85, {});
             b.insert(b.end(), f.begin(), f.end());
             return b;
         }(),
         true},
    };
    for (const Case& c : cases) {
        // Drops whatever an earlier case left, so the count below belongs to this case alone.
        Got();
        PcSends(c.bytes);
        EXPECT_EQ(Got().size(), c.answered ? 1u : 0u) << c.what;
    }
    // A zero-sum frame whose trailer is wrong waits for nothing and is skipped.
    Bytes bad = KupEncode(0x85, {}, KupSum::kZeroWithTrailer);
    // Breaking the last byte spoils the trailer, and with a sum of 0 nothing else vouches for the
    // frame.
    bad[bad.size() - 1] = 0;
    Bytes next = KupEncode(0xC0, {});
    bad.insert(bad.end(), next.begin(), next.end());
    PcSends(bad);
    EXPECT_EQ(Types(), std::vector<int>{0xA0}) << "only the frame after it";
}

TEST_F(Kup, FramesSplitAcrossReadsAndSeveralInOne) {
    Bytes a = KupEncode(0x85, {});
    Bytes b = KupEncode(0x88, {});
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    // One session serves every cut, from after the first byte to before the last. A byte lost or
    // kept too long at one cut would therefore also upset the next.
    for (size_t cut = 1; cut < both.size(); ++cut) {
        PcSends(Bytes(both.begin(), both.begin() + long(cut)));
        PcSends(Bytes(both.begin() + long(cut), both.end()));
        EXPECT_EQ(Types(), (std::vector<int>{0xA0, 0x91})) << cut;
    }
}

TEST_F(Kup, AnNclStartInFrontOfAFrameHandsTheStreamOver) {
    Bytes ncl = NclCommand(1, "4K");
    Bytes stream = ToBytes("xx");
    stream.insert(stream.end(), ncl.begin(), ncl.end());
    Bytes after = KupEncode(0x85, {});
    stream.insert(stream.end(), after.begin(), after.end());
    PcSends(stream);
    ASSERT_TRUE(ended);
    EXPECT_EQ(out.code, kModemProtocolNcl);
    // The two x bytes are dropped, but everything from the NCL start on is passed along untouched,
    // including the KUP frame behind it. That frame is left to the next session, which is why it
    // gets no answer here.
    EXPECT_EQ(Bytes(out.block, out.block + out.length), Bytes(stream.begin() + 2, stream.end())) << "from 01 on";
    EXPECT_EQ(Got().size(), 0u);
}

TEST_F(Kup, AnNclStartInsideARejectedFrameIsData) {
    // A frame with a wrong sum whose payload holds 01 41 00: the search goes
    // on behind its magic and finds the next frame, not an NCL start.
    Bytes bad = KupEncode(0xB0, ToBytes(std::string("\x00\x01\x01\x41\x00\x05", 6)), KupSum::kWrong);
    Bytes good = KupEncode(0x85, {});
    bad.insert(bad.end(), good.begin(), good.end());
    PcSends(bad);
    EXPECT_FALSE(ended);
    EXPECT_EQ(Types(), std::vector<int>{0xA0});
}

TEST_F(Kup, StandbyPutsFourFfBytesBeforeEveryFrame) {
    PcSends(KupEncode(0x76, {}));
    EXPECT_EQ(g_fake.serial_calls.back(), "standby 1");
    // Taken after the 0x76 exchange, so that the difference covers only the status reply.
    const uint32_t sends = g_fake.send_calls;
    PcSends(KupEncode(0x85, {}));
    EXPECT_EQ(g_fake.send_calls, sends + 1) << "prefix, header, payload and sum leave in one write";
    KupFrameIn s = Status();
    EXPECT_TRUE(s.standby_prefix);
    EXPECT_EQ(Hex(Bytes(g_fake.to_pc.begin(), g_fake.to_pc.end())), "");
    PcSends(KupEncode(0x77, {}));
    PcSends(KupEncode(0x85, {}));
    EXPECT_FALSE(Status().standby_prefix);
    EXPECT_EQ(g_fake.serial_calls.back(), "standby 0");
}

TEST_F(Kup, SendingAnSdu) {
    // The second payload byte is the header, and it may be as large as the whole payload: 2 in a
    // two-byte payload passes, 9 in a four-byte one gives 0x89. A radio answer of -6 is split by
    // the on/off state, 0x94 when on and 0x91 when off.
    struct Case {
        const char* what;
        Bytes payload;
        int radio;  // RadioSendSdu's answer (-100: an entry)
        int on;     // RadioOnOff(3)
        uint8_t reported;
    } cases[] = {
        {"an SDU", ToBytes(std::string("\x03\x05hello", 7)), -100, 1, 1},
        {"an empty SDU", ToBytes(std::string("\x00\x02", 2)), -100, 1, 1},
        {"one byte", ToBytes("\x01"), -100, 1, 0x89},
        {"header byte above n", ToBytes(std::string("\x00\x09zz", 4)), -100, 1, 0x89},
        {"radio not on, but switched on", ToBytes(std::string("\x00\x01z", 3)), -6, 1, 0x94},
        {"radio off", ToBytes(std::string("\x00\x01z", 3)), -6, 0, 0x91},
        {"bad SDU", ToBytes(std::string("\x00\x01z", 3)), -4, 1, 0x89},
        {"no radio buffer", ToBytes(std::string("\x00\x01z", 3)), -3, 1, 0x93},
    };
    for (const Case& c : cases) {
        // An accepted SDU keeps the session busy until its result arrives, so each case needs a
        // new one. The radio's answers are set after the restart so that its setup cannot
        // overwrite them.
        Restart(0);
        g_fake.send_result = c.radio;
        g_fake.radio_state_on = c.on;
        PcSends(KupEncode(0xB0, c.payload));
        EXPECT_EQ(Status().payload[0], c.reported) << c.what;
    }
}

TEST_F(Kup, AnSduGoesWithItsHeaderAndTheResultFollows) {
    PcSends(KupEncode(0xB0, ToBytes(std::string("\x03\x07hello", 7))));
    ASSERT_EQ(g_fake.sent.size(), 1u);
    SduHeader h = g_fake.sent[0].first;
    // The header is the second payload byte, 07; the leading 03 does not appear in it, and neither
    // byte is part of the data sent.
    EXPECT_EQ((Bytes{h.header, h.zero, h.flag, h.value}), (Bytes{0x07, 0, 1, 1}));
    EXPECT_EQ(g_fake.sent[0].second, ToBytes("hello"));
    EXPECT_EQ(Status().payload[0], 1);
    PcSends(KupEncode(0xB0, ToBytes(std::string("\x00\x01z", 3))));
    EXPECT_EQ(Status().payload[0], 0x80) << "busy: one send at a time";
    EXPECT_EQ(g_fake.sent.size(), 1u);
    // The send is finished by this event, but its result 2 stays hidden behind the unread 0x80
    // until a 0x86 arrives.
    Post(DEVICE_RADIO, 0x602, 0);
    Pump();
    EXPECT_EQ(Status().payload[0], 0x80) << "the computer has not read the busy answer yet";
    PcSends(KupEncode(0x86, {}));
    EXPECT_EQ(Status().payload[0], 2) << "0x86 shows the send result";
    PcSends(KupEncode(0x86, {}));
    EXPECT_EQ(Status().payload[0], 0) << "and then clears it";
    PcSends(KupEncode(0xB0, ToBytes(std::string("\x00\x01z", 3))));
    Got();
    // The last 0x86 left nothing unread, so this result is shown at once: the closing 254 is
    // reported as 0x94.
    Post(DEVICE_RADIO, 0x603, 1, 0, 0, 254);
    Pump();
    EXPECT_EQ(Status().payload[0], 0x94);
}

TEST_F(Kup, ElevenSdusWithoutAnAcknowledgement) {
    for (int i = 0; i < 11; ++i) {
        // The entry index wraps after 7, which works because each entry is released as soon as its
        // SDU has been copied into the session.
        FakeReceive(i % 7, uint8_t(0x30 + i), Bytes{uint8_t('a' + i)});
        Pump();
    }
    std::vector<KupFrameIn> got = Got();
    ASSERT_EQ(got.size(), 1u) << "one SDU frame until it is acknowledged";
    EXPECT_EQ(got[0].type, 0xB1);
    EXPECT_EQ(Hex(got[0].payload), "00 30 61") << "the first one received";
    // A zero, the value given to FakeReceive (0x30) and then the data, here the letter a. Later
    // checks read payload[2], the first data byte.
    EXPECT_EQ(H().count, 10u) << "the eleventh was dropped";
    for (const FakeSdu& e : g_fake.entries) EXPECT_FALSE(e.held) << "every entry released";
    // The repeat is due after 200: nothing at 199, the frame again one step later. It keeps type
    // 0xB1, so the computer can tell a repeat from a new SDU, which would come as 0xB3.
    Advance(199);
    EXPECT_EQ(Got().size(), 0u);
    Advance(1);
    got = Got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xB1) << "the same frame again";
    // Acknowledged one by one: the types alternate and all ten arrive.
    std::string order;
    for (int i = 0; i < 10; ++i) {
        PcSends(KupEncode(0x87, {}));
        got = Got();
        // The first SDU was already out, so ten acknowledgements bring only nine more frames, b to
        // j. The tenth just empties the queue, and the dropped k never shows up.
        if (i < 9) {
            ASSERT_EQ(got.size(), 1u) << i;
            EXPECT_EQ(got[0].type, i % 2 ? 0xB1 : 0xB3) << i;
            order += char(got[0].payload[2]);
        }
    }
    EXPECT_EQ(order, "bcdefghij");
    Advance(1000);
    EXPECT_EQ(Got().size(), 0u) << "nothing left to repeat";
}

TEST_F(Kup, LargeFramesWaitForTheTransmitter) {
    g_fake.tx_room = 2047;  // what the serial driver's ring takes at once
    // 4000 data bytes and the two in front make a payload of 4002, about twice what the port takes
    // at once. The rest has to follow as room appears, and the sum proves that no byte was lost or
    // doubled.
    Bytes data(4000, 0x5A);
    FakeReceive(0, 0x11, data);
    Pump();
    std::vector<KupFrameIn> got = Got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].sum_ok);
    EXPECT_EQ(got[0].payload.size(), 4002u);
}

TEST_F(Kup, FramesQueuedBehindWaitingBytesLeaveWholeAndInOrder) {
    g_fake.tx_room = 7;  // a port that takes a few bytes at a time
    Bytes requests = KupEncode(0x85, {});
    Bytes more = KupEncode(0x88, {});
    requests.insert(requests.end(), more.begin(), more.end());
    requests.insert(requests.end(), more.begin(), more.end());
    // All three requests arrive in one read, so the later replies are made while the first is
    // still leaving seven bytes at a time. They must queue behind it; any mixing would break a sum
    // or the order.
    PcSends(requests);
    std::vector<KupFrameIn> got = Got();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, 0xA0);
    for (const KupFrameIn& f : got) EXPECT_TRUE(f.sum_ok);
    EXPECT_EQ(got[1].type, 0x91);
    EXPECT_EQ(got[2].type, 0x91);
}

TEST_F(Kup, AfterPowerOffOnlyTheStatusRequestIsAnswered) {
    PcSends(KupEncode(0x80, {}));
    KupFrameIn s = Status();
    // Bit 0x02 of payload byte 1 reports the power-off.
    EXPECT_EQ(s.payload[1] & 0x02, 0x02);
    EXPECT_EQ(g_fake.device_calls, Texts{"power off"});
    // 0xC0 is in the list although it normally fetches the status too. The payload 0, 1 has the
    // two bytes an SDU needs, so 0xB0 is not ignored merely for being short.
    for (uint8_t type : {0xC0, 0x88, 0x8A, 0xB0, 0x81}) {
        PcSends(KupEncode(type, {0, 1}));
        EXPECT_EQ(Got().size(), 0u) << int(type);
    }
    PcSends(KupEncode(0x85, {}));
    EXPECT_EQ(Got().size(), 1u);
}

TEST_F(Kup, PowerSaveModes) {
    // The mode is a digit in the first byte. An empty payload and the unknown characters 7 and !
    // fall back to mode 1, and every request gets one frame in reply.
    struct Case {
        Bytes payload;
        const char* call;
    } cases[] = {
        {{}, "power save 1"}, {{'2'}, "power save 2"}, {{'7'}, "power save 1"},
        {{'3'}, "power save 3"}, {{'!'}, "power save 1"}, {{'0'}, "power save 0"},
    };
    for (const Case& c : cases) {
        g_fake.radio_calls.clear();
        PcSends(KupEncode(0x81, c.payload));
        EXPECT_EQ(g_fake.radio_calls, Texts{c.call}) << Hex(c.payload);
        EXPECT_EQ(Got().size(), 1u);
    }
}

TEST_F(Kup, RadioCommandsAndNetworks) {
    PcSends(KupEncode(0x79, {}));
    PcSends(KupEncode(0x7A, {}));
    PcSends(KupEncode(0x83, {}));
    PcSends(KupEncode(0x84, {}));
    PcSends(KupEncode(0x8B, {}));
    PcSends(KupEncode(0x8C, {}));
    PcSends(KupEncode(0x82, {}));
    EXPECT_EQ(g_fake.radio_calls, (Texts{"power 1", "power 0", "mode 800 0", "mode 800 1", "mode 400 1",
                                         "mode 400 0", "power save 0"}));
    // Clears the replies to the commands above, so that only the network answer is counted.
    Got();
    PcSends(KupEncode(0x88, {}));
    std::vector<KupFrameIn> got = Got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0x91);
    EXPECT_EQ(got[0].payload, ToBytes(std::string("FILESIM\0", 8)));
    // These two bytes come back as the first and last of the four that close the reply, right
    // behind the eight-byte name.
    g_fake.networks[12 + 10] = 7;
    g_fake.networks[12 + 14] = 9;
    PcSends(KupEncode(0x8A, {}));
    got = Got();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, 0xD0);
    EXPECT_EQ(Hex(got[0].payload), "01 46 49 4C 45 53 49 4D 00 07 00 00 09");
    // A name of 8 or 10 bytes, terminated whatever it holds.
    g_fake.radio_calls.clear();
    PcSends(KupEncode(0x90, ToBytes("NETWORK2")));
    PcSends(KupEncode(0x90, ToBytes("0123456789")));
    // Thirteen bytes are neither 8 nor 10, so the radio is not called, yet the computer still gets
    // its 0x91.
    PcSends(KupEncode(0x90, ToBytes("toolongnamexx")));
    EXPECT_EQ(g_fake.radio_calls, (Texts{"network NETWORK2", "network 0123456789"}));
    EXPECT_EQ(Types(), (std::vector<int>{0x91, 0x91, 0x91}));
    PcSends(KupEncode(0x78, {}));
    EXPECT_EQ(g_fake.radio_calls.back(), "cancel -1");
    Post(DEVICE_RADIO, 0x684, 0, 0);
    Pump();
    // The cancel and the radio event that follows it bring one 0x91 between them.
    EXPECT_EQ(Types(), std::vector<int>{0x91});
}

TEST_F(Kup, InformationFrames) {
    // Class 26 answers 0x8E and goes out behind the two bytes 00 13; class 27 answers 0x8F with
    // its bytes alone. 0x8D gets an empty 0x92.
    g_fake.info_classes[26] = ToBytes("identity");
    g_fake.info_classes[27] = ToBytes("counters");
    PcSends(KupEncode(0x8E, {}));
    PcSends(KupEncode(0x8F, {}));
    PcSends(KupEncode(0x8D, {}));
    std::vector<KupFrameIn> got = Got();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, 0xD1);
    EXPECT_EQ(got[0].payload, ToBytes(std::string("\x00\x13identity", 10)));
    EXPECT_EQ(got[1].type, 0xD2);
    EXPECT_EQ(got[1].payload, ToBytes("counters"));
    EXPECT_EQ(got[2].type, 0x92);
    EXPECT_EQ(got[2].payload, Bytes{});
}

TEST_F(Kup, RawRequestsNeedTwoBytesAndGoInACopy) {
    // One byte is too short to hold the first word, so the request is dropped before the radio
    // sees it. The 3 in the later call is the full length.
    PcSends(KupEncode(0xE0, {0x12}));
    EXPECT_EQ(g_fake.radio_calls, Texts{});
    PcSends(KupEncode(0xE0, {0x12, 0x34, 0x56}));
    EXPECT_EQ(g_fake.radio_calls, Texts{"raw 9 3"});
    ASSERT_NE(H().raw_request, nullptr);
    uint16_t first;
    memcpy(&first, H().raw_request, 2);
    // Bytes 12 34 on the line must read as 0x1234 in memory, so a little-endian device stores them
    // swapped. memcpy reads the word whatever the alignment of the copy.
    EXPECT_EQ(first, 0x1234) << "the first word in the device's order";
}

TEST_F(Kup, TheSessionEndsWithDsrLowOrTheDeviceOff) {
    Post(DEVICE_SERIAL, SERIAL_EV_DTR, 1);
    Pump();
    EXPECT_FALSE(ended);
    Post(DEVICE_SERIAL, SERIAL_EV_DTR, 0);
    Pump();
    EXPECT_TRUE(ended);
    // The DTR drop ended the session, so the system events need a new one.
    Restart(0);
    Post(DEVICE_SYSTEM, 0x102);
    Pump();
    // 0x102 sets bit 0x04 and 0x107 clears it again, and each sends a status frame that the
    // computer did not ask for.
    EXPECT_EQ(Status().payload[1] & 0x04, 0x04);
    Post(DEVICE_SYSTEM, 0x107);
    Pump();
    EXPECT_EQ(Status().payload[1] & 0x04, 0);
    Post(DEVICE_SYSTEM, SYS_EV_DEVICE_OFF);
    Pump();
    EXPECT_TRUE(ended);
    // Code 0 means that no other protocol takes over, unlike the NCL start, which ends the session
    // with kModemProtocolNcl.
    EXPECT_EQ(out.code, 0u);
}

TEST_F(Kup, TheFirstBytesComeFromTheSessionBefore) {
    Bytes two = KupEncode(0x85, {});
    Bytes more = KupEncode(0x88, {});
    two.insert(two.end(), more.begin(), more.end());
    // Nothing is sent through the port here: both answers come from the bytes given at the start,
    // which must be parsed like any others and in order.
    Restart(kModemProtocolNcl, two);
    EXPECT_EQ(Types(), (std::vector<int>{0xA0, 0x91}));
}

}  // namespace
