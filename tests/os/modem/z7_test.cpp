// The Z7 extensions: the scrambler both ends share, the session lock as the
// computer opens and uses it, the raw radio requests, queries and settings.
#include <cstring>

#include "oro_codes.h"
#include "tests/os/modem/modem_fixture.h"

namespace {

using Texts = std::vector<std::string>;

TEST(Z7Scrambler, EveryLengthAndModeComesBackAndVerifies) {
    for (uint8_t mode = 1; mode <= 3; ++mode) {
        for (uint32_t length : {0u, 1u, 3u, 4u, 5u, 9u, 10u, 11u, 13u, 64u, 2042u, 2043u}) {
            // The two chains mirror each other: what one end calls own is the other's other. Each
            // direction thus advances a value that both ends know.
            Z7Chain sender{0x1234567u * mode, 0xCAFEF00D, mode};
            Z7Chain receiver{0xCAFEF00D, 0x1234567u * mode, mode};
            // Scrambling works in place and appends four bytes, so the buffer must have room for
            // length + 4. The longest data accepted is 2,043 bytes, which makes a block of 2,047.
            Bytes data(length + 4);
            for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(i * 7 + mode);
            Bytes plain(data.begin(), data.begin() + length);
            ASSERT_EQ(Z7Scramble(&sender, data.data(), length), int(length + 4));
            // With length 0 there is no data that could differ, only the four added bytes.
            if (length > 0) {
                EXPECT_NE(Bytes(data.begin(), data.begin() + length), plain) << length;
            }
            ASSERT_EQ(Z7Unscramble(&receiver, data.data(), length + 4), int(length)) << length << " mode " << int(mode);
            EXPECT_EQ(Bytes(data.begin(), data.begin() + length), plain);
            EXPECT_EQ(receiver.other, sender.own) << "the receiver follows the sender's chain";
        }
    }
}

TEST(Z7Scrambler, AChangedByteOrAStaleChainDoesNotVerify) {
    Z7Chain sender{111, 222, 2};
    Bytes block(20 + 4, 0x5A);
    ASSERT_EQ(Z7Scramble(&sender, block.data(), 20), 24);
    // The loop changes one bit in each of the 24 bytes, the 20 of data as well as the four
    // appended ones, so damage to either part has to be noticed.
    for (size_t i = 0; i < block.size(); ++i) {
        Z7Chain receiver{222, 111, 2};
        Bytes changed = block;
        changed[i] ^= 0x01;
        EXPECT_EQ(Z7Unscramble(&receiver, changed.data(), 24), kZ7NotVerified) << i;
        // The chain must stay put on failure. If it moved, one damaged block would put the
        // receiver out of step with a sender that knows nothing of it.
        EXPECT_EQ(receiver.other, 111u) << "a failure leaves the chain";
    }
    Z7Chain replay{222, 111, 2};
    Bytes again = block;
    ASSERT_EQ(Z7Unscramble(&replay, again.data(), 24), 20);
    // Unscrambling overwrites its input, so the replay needs a new copy of the block. It fails
    // because the first success moved replay.other on from 111.
    again = block;
    EXPECT_EQ(Z7Unscramble(&replay, again.data(), 24), kZ7NotVerified) << "a block replayed";
}

TEST(Z7Scrambler, LimitsAndTheFormatBothEndsShare) {
    Z7Chain z{1, 2, 1};
    Bytes big(2050);
    EXPECT_EQ(Z7Scramble(&z, big.data(), 2044), kZ7TooLong);
    EXPECT_EQ(Z7Unscramble(&z, big.data(), 3), kZ7TooLong);
    // The buffer holds 2,050 bytes, fewer than the 2,052 claimed, so the refusal has to come from
    // the length before the data is read.
    EXPECT_EQ(Z7Unscramble(&z, big.data(), 2052), kZ7TooLong);
    z.mode = 4;
    EXPECT_EQ(Z7Scramble(&z, big.data(), 4), kZ7BadMode);
    z.mode = 0;
    // The returned 4 is the data alone: mode 0 appends no check bytes.
    EXPECT_EQ(Z7Scramble(&z, big.data(), 4), 4) << "mode 0 leaves the data as it is";
    // One block pinned down: a program on the PC that follows oro_codes.h
    // gets these bytes.
    Z7Chain pinned{Z7ChainStart(1000), 0x01020304, 1};
    Bytes b = ToBytes("ORO Z7");
    b.resize(10);
    ASSERT_EQ(Z7Scramble(&pinned, b.data(), 6), 10);
    EXPECT_EQ(Z7ChainStart(1000), 1000u * ORO_Z7_CHAIN_MUL + ORO_Z7_CHAIN_ADD);
    EXPECT_EQ(Hex(b), "07 0E 28 B1 28 3A EE 16 58 1D");
}

struct Z7Session : NclTest {
    Z7Client pc;
    void SetUp() override {
        NclTest::SetUp();
        Start(1);
    }
    // Opens a session: the reply's trailer tells the computer the device's chain.
    void Open(uint8_t mode) {
        // The computer's start value travels in the arguments, and the device's comes back behind
        // the five fixed bytes of the reply. Opened needs exactly that rest, which is why the raw
        // frame is decoded here and not the text that Command returns.
        Bytes args = pc.OpenArguments(mode, 0x600DF00D);
        std::string payload = "Z7L" + std::string(args.begin(), args.end());
        PcSends(NclCommand(1, payload));
        decoder.Feed(g_fake.to_pc);
        g_fake.to_pc.clear();
        NclFrame reply;
        ASSERT_TRUE(decoder.Next(&reply));
        ASSERT_EQ(Bytes(reply.payload.begin(), reply.payload.begin() + 5), ToBytes(std::string("Z71L\x07", 5)));
        ASSERT_TRUE(pc.Opened(Bytes(reply.payload.begin() + 5, reply.payload.end())));
    }
    // Scrambling moves the computer's chain, so blocks have to be sent in the order in which they
    // are made, and one made but not sent would break the session.
    std::vector<std::string> Verified(uint16_t tag, char letter, const Bytes& args) {
        Bytes scrambled = pc.Scramble(args);
        return Command(tag, std::string("Z7") + letter + std::string(scrambled.begin(), scrambled.end()));
    }
};

TEST_F(Z7Session, VerifiedRequestsCarryTheSessionsTrailer) {
    Open(2);
    EXPECT_TRUE(C().settings.word & kNclZ7Open);
    for (char letter : {'H', 'A', 'K'}) {
        // Clearing in the loop leaves only the call of K for the check after it.
        g_fake.radio_calls.clear();
        EXPECT_EQ(Verified(2, letter, ToBytes("ARGS")), Texts{std::string("C 0002 Z71") + letter + "\\x00"}) << letter;
        EXPECT_EQ(g_fake.radio_calls.size(), 1u);
    }
    // The second number is the four bytes of ARGS, without the four that scrambling adds.
    EXPECT_EQ(g_fake.radio_calls, Texts{"raw 8 4"}) << "'K' is kind 8, the unscrambled arguments";
    // A block made for the chain as it was before fails, and the session
    // closes.
    Z7Client before = pc;
    // The copy of pc still has the chain from before the next request. Once that request is
    // accepted, this block no longer fits and is answered with 08; the session is closed by it, so
    // even a properly made block then gets 09.
    Bytes stale = before.Scramble(ToBytes("ONE"));
    EXPECT_EQ(Verified(3, 'D', ToBytes("TWO")), Texts{"C 0003 Z71D\\x00"});
    EXPECT_EQ(Command(4, "Z7D" + std::string(stale.begin(), stale.end())), Texts{"C 0004 Z72D\\x08"});
    EXPECT_FALSE(C().settings.word & kNclZ7Open);
    EXPECT_EQ(Verified(5, 'D', ToBytes("TWO")), Texts{"C 0005 Z72D\\x09"}) << "no session";
}

TEST_F(Z7Session, TheAnswerOfBIsScrambledForTheComputer) {
    Open(3);
    // B sends its arguments plain, hence the length 5 for query in the radio call; it is the
    // answer that comes back scrambled.
    PcSends(NclCommand(2, "Z7Bquery"));
    decoder.Feed(g_fake.to_pc);
    g_fake.to_pc.clear();
    NclFrame reply;
    ASSERT_TRUE(decoder.Next(&reply));
    ASSERT_EQ(Bytes(reply.payload.begin(), reply.payload.begin() + 5), ToBytes(std::string("Z71B\x07", 5)));
    Bytes data;
    // Verify also moves the computer's copy of the device's chain, so it has to run before the
    // next verified request is made.
    EXPECT_TRUE(pc.Verify(Bytes(reply.payload.begin() + 5, reply.payload.end()), &data));
    EXPECT_EQ(data, Bytes{}) << "the protocol level gives no answer data";
    EXPECT_EQ(g_fake.radio_calls, Texts{"raw 13 5"});
    // The chain moved on both ends: a verified request still passes.
    EXPECT_EQ(Verified(3, 'I', ToBytes("x")), Texts{"C 0003 Z71I\\x00"});
}

TEST_F(Z7Session, OpeningAndRefusals) {
    struct Case {
        const char* what;
        std::string payload;
        const char* reply;
    } cases[] = {
        {"mode 4", std::string("Z7L\x04\x01\x02\x03\x04", 8), "C 0001 Z73Lb"},
        {"'L' too short", "Z7L\x01", "C 0001 Z73Lb"},
        {"'B' without a session", "Z7Bxyz", "C 0001 Z72B\\x09"},
        {"'H' without a session", "Z7Hxyzabcd", "C 0001 Z72H\\x09"},
        {"'H' too short", "Z7Hxyza", "C 0001 Z73Hb"},
        {"'E' needs no session", "Z7Eabc", "C 0001 Z71E\\x00"},
        {"'R' needs no session", "Z7Rabc", "C 0001 Z71R\\x00"},
        {"'E' without arguments", "Z7E", "C 0001 Z73Eb"},
        {"the raw channel", "Z7C", "C 0001 Z71C\\x00"},
        {"an unknown letter", "Z7W", "C 0001 Z73Wb"},
        {"not Z7", "Z8C", "C 0001 2I"},
        {"'Z' alone", "Z7", "C 0001 3b"},
        {"'E' beyond the block", "Z7E" + std::string(2049, 'e'), "C 0001 Z73Eb"},
    };
    // The length is judged before the session: H with four argument bytes is refused as malformed,
    // with seven it gets as far as the missing session and 09.
    for (const Case& c : cases) EXPECT_EQ(Command(1, c.payload), Texts{c.reply}) << c.what;
}

TEST_F(Z7Session, ModeZeroOpensASessionThatCarriesNoVerifiedRequest) {
    Open(0);
    // Opening in mode 0 succeeds, yet the first verified request fails with 08, closes the session
    // and does not reach the radio.
    EXPECT_EQ(Command(2, "Z7Fanything"), Texts{"C 0002 Z72F\\x08"});
    EXPECT_FALSE(C().settings.word & kNclZ7Open);
    EXPECT_EQ(g_fake.radio_calls, Texts{});
}

TEST_F(Z7Session, QueriesAndSettings) {
    g_fake.info_classes[3] = ToBytes("identity");
    g_fake.networks[12 + 13] = 2;
    struct Case {
        std::string payload;
        const char* reply;
    } cases[] = {
        {"Z74p", "C 0001 Z714\\x00identity"},
        {"Z74A", "C 0001 Z714\\x00"},
        {"Z74b", "C 0001 Z714\\x001"},
        {"Z74k", "C 0001 Z714\\x003"},
        {"Z74r", "C 0001 Z714\\x00\\x05"},
        {"Z74x", "C 0001 Z734b"},
        {"Z75I2", "C 0001 Z715\\x00"},
        {"Z75I4", "C 0001 Z735b"},
        {"Z75e1", "C 0001 Z715\\x00"},
        {"Z75d\x0A", "C 0001 Z715\\x00"},
        {"Z75F5", "C 0001 Z715\\x00"},
        {"Z75G6", "C 0001 Z715\\x00"},
        {"Z75H3", "C 0001 Z715\\x00"},
        {"Z75F2", "C 0001 Z735b"},
        {std::string("Z75b\x01", 5), "C 0001 Z735b"},
        {"Z75x1", "C 0001 Z735b"},
        {"Z75I", "C 0001 Z735b"},
    };
    // The rows run in order in one session, so later settings act on what earlier ones left. The
    // refused rows, such as I4, F2 and b with index 1, add nothing to the radio calls checked
    // below.
    for (const Case& c : cases) EXPECT_EQ(Command(1, c.payload), Texts{c.reply}) << c.payload;
    EXPECT_EQ(g_fake.radio_calls, (Texts{"power save 2", "mode 1000 1", "363", "power save 1"}));
    EXPECT_EQ(C().settings.interval, 5) << "'G' '6' restored the default";
}

TEST_F(Z7Session, ANetworkOfTheTableAndTheRadioOnOrOff) {
    // The explicit length keeps the final zero byte, which is the table index; without it the
    // command would have no argument. The answer waits for notice 0x684.
    PcSends(NclCommand(1, std::string("Z75b\x00", 5)));
    EXPECT_EQ(g_fake.radio_calls, Texts{"network FILESIM"});
    Post(DEVICE_RADIO, 0x684, 0, 0);
    Pump();
    EXPECT_EQ(Got(), Texts{"C 0001 Z715\\x00"});
    // When the radio does not take the change, no notice will follow, so the command has to be
    // answered at once.
    g_fake.change_network_result = 0;
    EXPECT_EQ(Command(2, std::string("Z75b\x00", 5)), Texts{"C 0002 Z735\\x05"});
    PcSends(NclCommand(3, "Z75c0"));
    // The radio's result 7 is handed through as the reply's last byte.
    Post(DEVICE_RADIO, 0x683, 0, 7);
    Pump();
    EXPECT_EQ(Got(), Texts{"C 0003 Z725\\x07"});
}

}  // namespace
