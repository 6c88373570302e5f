// The NCL session's start, its message loop and its command table: status
// items, settings, controls, the command queue and its time limit.
#include <cstring>

#include "oro_serial.h"
#include "oro_sys.h"
#include "tests/os/modem/modem_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// No session is started by the fixture, so that a test can prepare g_fake first and choose what
// Start is given.
struct NclSessionTest : NclTest {};

TEST_F(NclSessionTest, TheFirstSessionSetsThePortUpAndSaysHowTheRadioIs) {
    g_fake.info.status_word = 1;
    g_fake.info_classes[1] = Bytes(23, 0);
    g_fake.info_classes[1][19] = 0x08;
    Start(0);
    EXPECT_EQ(g_fake.serial_calls, (Texts{"settings 9600", "flow 1"}));
    EXPECT_EQ(Got(), Texts{"B FFFF G1"}) << "the default mask allows only the session-start group";
    // The second half needs a fresh fixture within the same test, so TearDown and SetUp are called
    // by hand. The fake's radio answers are set once more for the new session.
    TearDown();
    SetUp();
    g_fake.info.status_word = 1;
    g_fake.info_classes[1] = Bytes(23, 0);
    g_fake.info_classes[1][19] = 0x08;
    Create();
    // The mask has to be widened between Create and Begin, because the opening indications go out
    // during Begin. With the default mask only G1 would appear, as in the first half.
    C().settings.mask = 0x3F;
    Begin(0);
    EXPECT_EQ(Got(), (Texts{"B FFFF G1", "B FFFF E1", "B FFFF E4", "B FFFF E5", "B FFFF D1", "B FFFF D3",
                            "B FFFF C1"}));
}

// Start(0) sets the port to 9600 and flow 1, whereas a start that follows kModemProtocolKup takes
// both values from ModemAppliedPortState and leaves the hardware alone.
TEST_F(NclSessionTest, ALaterSessionKeepsThePortAsItIs) {
    ModemAppliedPortState() = ModemPortState{5, 0};  // 38,400 baud, no flow control, as a session left it
    Start(kModemProtocolKup);
    EXPECT_EQ(g_fake.serial_calls, Texts{}) << "no settings and no indications";
    EXPECT_EQ(Got(), Texts{});
    EXPECT_EQ(C().settings.BaudCode(), 5u);
    EXPECT_EQ(C().settings.Flow(), 0u);
    EXPECT_EQ(Command(1, "4h"), Texts{"C 0001 10"}) << "the flow digit is the port's";
    EXPECT_EQ(Command(2, "5K5"), Texts{"C 0002 1"}) << "already at that rate: nothing to change";
    EXPECT_EQ(g_fake.serial_calls, Texts{});
}

// The longer items are built from the short ones: the reply to 4A holds the data of 4C, 4D and 4E
// one after the other and ends with that of 4G. A change to a short item therefore has to show up
// in the long one too. Item letters are case-sensitive, and a surplus character, as in 4KK, is
// refused.
TEST_F(NclSessionTest, StatusItems) {
    g_fake.info_classes[20] = {0x80, 0, 0, 1, 0x80, 0, 0, 2, 0x80, 0, 0, 3};
    Start(1);
    struct Case {
        const char* item;
        const char* reply;
    } cases[] = {
        {"4A", "C 0001 15\\xFF230349\\x88\\xC0\\xFF\\xEE\\x00\\x00\\x08\\x00"},
        {"4B", "C 0001 111\\x01100p\\x00\\x00\\x00\\x00\"\\xA9"},
        {"4C", "C 0001 15\\xFF23"},
        {"4D", "C 0001 10349"},
        {"4E", "C 0001 1\\x88\\xC0\\xFF\\xEE"},
        {"4G", "C 0001 1\\x08\\x00"},
        {"4H", "C 0001 1\\x80\\x00\\x00\\x01\\x80\\x00\\x00\\x02\\x80\\x00\\x00\\x03"},
        {"4J", "C 0001 11234"},
        {"4K", "C 0001 17"},
        {"4a", "C 0001 10"},
        {"4b", "C 0001 11"},
        {"4c", "C 0001 11"},
        {"4d", "C 0001 1\\x01"},
        {"4e", "C 0001 11"},
        {"4f", "C 0001 1\\x00\\x00"},
        {"4g", "C 0001 1\\x00\\x00"},
        {"4h", "C 0001 10"},
        {"4i", "C 0001 1p"},
        {"4j", "C 0001 1\"\\xA9"},
        {"4k", "C 0001 11\"\\xA9\\x02\\x0C\\x0D"},
        {"4l", "C 0001 1"},
        {"4m", "C 0001 1M"},
        {"4y", "C 0001 1"},
        {"4z", "C 0001 1"},
        {"4x", "C 0001 3b"},
        {"4KK", "C 0001 3b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Command(1, c.item), Texts{c.reply}) << c.item;
    // With these two values 4e changes its digit from 1 to 2 and 4j gives FF FF. The reply to 4k
    // follows both: the digit, the two bytes of 4j, then three more that turn from 02 0C 0D into
    // FF FF 00.
    g_fake.info.coverage = 0;
    g_fake.info.signal = -256;
    EXPECT_EQ(Command(2, "4e"), Texts{"C 0002 12"});
    EXPECT_EQ(Command(3, "4j"), Texts{"C 0003 1\\xFF\\xFF"});
    EXPECT_EQ(Command(4, "4k"), Texts{"C 0004 12\\xFF\\xFF\\xFF\\xFF\\x00"});
}

TEST_F(NclSessionTest, SettingsAnswers) {
    Start(1);
    // The rows run in one session, so an accepted setting stays in force for the rows after it.
    // 5A/ probes the lower edge of the digits, as the slash is the character just before 0.
    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        {"5A1", "C 0001 1"}, {"5A2", "C 0001 3b"}, {"5D2", "C 0001 2I"}, {"5E0", "C 0001 2I"},
        {"5J1", "C 0001 2I"}, {"5L0", "C 0001 2I"}, {"5K8", "C 0001 3b"}, {"5K0", "C 0001 2I"},
        {"5M0", "C 0001 3b"}, {"5A/", "C 0001 3b"}, {"5F3", "C 0001 3b"}, {"5I1", "C 0001 1"},
        {"5F1", "C 0001 1"},  {"5G0", "C 0001 Z715\\x00"}, {"5A", "C 0001 3b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Command(1, c.command), Texts{c.reply}) << c.command;
    EXPECT_EQ(C().settings.Flow(), 0u) << "'5' 'D' '2' changes nothing";
}

TEST_F(NclSessionTest, IndicationGroupsAndTheirMask) {
    Start(1);
    EXPECT_EQ(Command(1, "3E1"), Texts{"C 0001 1"});
    // Group E owns bit 0x01 and joins the 0x30 that a new session starts with.
    EXPECT_EQ(C().settings.mask, 0x31);
    Post(DEVICE_SYSTEM, 0x102);
    Pump();
    EXPECT_EQ(Got(), Texts{"B FFFF E2"});
    EXPECT_TRUE(C().settings.word & kNclBatteryLow);
    Post(DEVICE_SYSTEM, 0x107);
    Pump();
    EXPECT_EQ(Got(), Texts{"B FFFF E4"});
    EXPECT_EQ(Command(2, "3E0"), Texts{"C 0002 1"});
    // Both events belong to groups that are off at this point. They are dropped and not kept for
    // later: turning D on below brings no late D1.
    Post(DEVICE_SYSTEM, 0x102);
    Post(DEVICE_RADIO, 0x685, 0, 1);
    Pump();
    EXPECT_EQ(Got(), Texts{}) << "their groups are off";
    EXPECT_EQ(Command(3, "3D1"), Texts{"C 0003 1"});
    Post(DEVICE_RADIO, 0x685, 0, 1);
    Post(DEVICE_RADIO, 0x686, 0, 0);
    Post(DEVICE_RADIO, 0x689);
    Pump();
    // F1 gets through although only D was turned on, and the next command shows that F cannot be
    // switched by the computer at all.
    EXPECT_EQ(Got(), (Texts{"B FFFF D1", "B FFFF D4", "B FFFF F1"}));
    EXPECT_EQ(Command(4, "3F1"), Texts{"C 0004 3b"});
    EXPECT_EQ(Command(5, "3A2"), Texts{"C 0005 3b"});
}

TEST_F(NclSessionTest, CommandsRunOneAfterTheOtherInTheirOrder) {
    Start(1);
    // '5' 'B' waits for the radio's notice; '5' 'I' behind it waits too.
    Bytes burst = NclCommand(1, "5B1");
    Bytes second = NclCommand(2, "5I0");
    burst.insert(burst.end(), second.begin(), second.end());
    // Both commands arrive in one piece, so the second is already there while the first still
    // waits for notice 0x681. Its power save call must not reach the radio before that.
    PcSends(burst);
    EXPECT_EQ(Got(), Texts{});
    EXPECT_EQ(g_fake.radio_calls, Texts{"mode 800 1"}) << "the second has not started";
    Post(DEVICE_RADIO, 0x681, 0, 0);
    Pump();
    EXPECT_EQ(Got(), (Texts{"C 0001 1", "C 0002 1"}));
    EXPECT_EQ(g_fake.radio_calls, (Texts{"mode 800 1", "power save 0"}));
    EXPECT_TRUE(C().settings.word & kNclMode800);
}

TEST_F(NclSessionTest, TheRadioModesAnswerWithTheRadiosResult) {
    Start(1);
    struct Case {
        int result;
        const char* reply;
    } cases[] = {{0, "C 0001 1"}, {5, "C 0001 3b"}, {13, "C 0001 2K"}, {14, "C 0001 2J"}, {99, "C 0001 2N"}};
    for (const Case& c : cases) {
        PcSends(NclCommand(1, "5C1"));
        // 5C waits for 0x682, where 5B waits for 0x681. The notice's result picks the reply, and a
        // value without a code of its own, such as 99, ends as 2N.
        Post(DEVICE_RADIO, 0x682, 0, uintptr_t(c.result));
        Pump();
        EXPECT_EQ(Got(), Texts{c.reply}) << c.result;
    }
}

TEST_F(NclSessionTest, ACommandWithoutItsNoticeEndsAfterAMinuteWithoutAnswer) {
    Start(1);
    PcSends(NclCommand(1, "5B1"));
    PcSends(NclCommand(2, "4K"));
    EXPECT_EQ(Got(), Texts{"C 0002 17"}) << "status items do not queue";
    PcSends(NclCommand(3, "5I0"));
    // The limit is 6,000 ticks, the minute of the test's name, which makes a tick 10 ms. 5,999
    // ticks leave the queue blocked and one more frees it.
    Advance(5999);
    EXPECT_EQ(Got(), Texts{});
    Advance(1);
    EXPECT_EQ(Got(), Texts{"C 0003 1"}) << "the next one runs, the first never answers";
    // The notice comes after its command was given up, so it must neither answer tag 1 nor disturb
    // the session.
    Post(DEVICE_RADIO, 0x681, 0, 0);
    Pump();
    EXPECT_EQ(Got(), Texts{});
}

TEST_F(NclSessionTest, TheBaudRateChangesOnceTheAnswerHasLeft) {
    Start(0);
    Got();
    g_fake.serial_calls.clear();
    Bytes burst = NclCommand(1, "5K5");
    Bytes second = NclCommand(2, "5I1");
    burst.insert(burst.end(), second.begin(), second.end());
    // The bytes are placed in the fake directly, and the loop below handles only messages already
    // queued. That stops the test between the written reply and the transmit-empty event, a point
    // PcSends would run past.
    g_fake.from_pc = burst;
    Post(DEVICE_SERIAL, SERIAL_EV_DATA);
    // Step by step: the reply is written, then the port changes, then 50
    // ticks pass before the next command.
    AppMessage m;
    while (FakeTakeMessage(&m)) ASSERT_TRUE(Handle(m));
    EXPECT_EQ(Got(), Texts{"C 0001 1"});
    EXPECT_EQ(g_fake.serial_calls, Texts{}) << "still at 9,600 while the reply leaves";
    // The new rate may be set only now; changed earlier, the tail of the reply would leave at a
    // speed the computer does not expect yet.
    Pump();  // transmit empty
    EXPECT_EQ(g_fake.serial_calls, Texts{"settings 38400"});
    EXPECT_EQ(ModemAppliedPortState().baud_code, 5u);
    EXPECT_EQ(Got(), Texts{});
    // The second command was received together with the first but is held back for the pause:
    // nothing at 49 ticks, its answer at 50.
    Advance(49);
    EXPECT_EQ(Got(), Texts{});
    Advance(1);
    EXPECT_EQ(Got(), Texts{"C 0002 1"});
    EXPECT_EQ(Command(3, "5K5"), Texts{"C 0003 1"});
}

TEST_F(NclSessionTest, FlowControlChangesAfterTheAnswerAndHardwareIsRefused) {
    Start(0);
    Got();
    g_fake.serial_calls.clear();
    EXPECT_EQ(Command(1, "5D0"), Texts{"C 0001 1"});
    EXPECT_EQ(g_fake.serial_calls, Texts{"flow 0"});
    EXPECT_EQ(ModemAppliedPortState().flow, 0u);
    EXPECT_EQ(Command(2, "5D2"), Texts{"C 0002 2I"});
    // The list still has its single entry, so the refused 5D2 did not touch the port.
    EXPECT_EQ(g_fake.serial_calls, Texts{"flow 0"});
}

TEST_F(NclSessionTest, StoredSettingsAreRestored) {
    Start(1);
    EXPECT_EQ(Command(1, "3B1"), Texts{"C 0001 1"});
    // 5F0 stores the mask as it is now, 0x38, which is the 0x30 of a new session plus 0x08 for
    // group B. 5H0 brings that copy back after 3B0 has cleared the bit, and 5G0 returns to the
    // default 0x30 without harming the copy.
    EXPECT_EQ(Command(2, "5F0"), Texts{"C 0002 1"}) << "answered at once: no notice comes";
    EXPECT_EQ(g_fake.radio_calls, Texts{"363"});
    EXPECT_EQ(Command(3, "3B0"), Texts{"C 0003 1"});
    EXPECT_EQ(Command(4, "5H0"), Texts{"C 0004 Z715\\x00"});
    EXPECT_EQ(C().settings.mask, 0x38);
    EXPECT_EQ(Command(5, "5G0"), Texts{"C 0005 Z715\\x00"});
    EXPECT_EQ(C().settings.mask, 0x30);
    // '6' '7': mask, receive mode, power save and both modes from the copy.
    g_fake.radio_calls.clear();
    PcSends(NclCommand(6, "67"));
    // The modes are set one at a time: mode 400 goes first, and its notice 0x682 has to arrive
    // before 0x681 can finish the command. The answer is sent after both.
    EXPECT_EQ(g_fake.radio_calls, (Texts{"power save 1", "mode 400 0"}));
    Post(DEVICE_RADIO, 0x682, 0, 0);
    Pump();
    Post(DEVICE_RADIO, 0x681, 0, 0);
    Pump();
    EXPECT_EQ(Got(), Texts{"C 0006 1"});
    EXPECT_EQ(C().settings.mask, 0x38);
}

TEST_F(NclSessionTest, Controls) {
    Start(1);
    g_fake.cancelled = 1;
    EXPECT_EQ(Command(1, "61"), Texts{"C 0001 1"});
    EXPECT_EQ(g_fake.radio_calls, Texts{"cancel -1"});
    EXPECT_EQ(Command(2, "65"), Texts{"C 0002 2I"});
    EXPECT_EQ(Command(3, "69"), Texts{"C 0003 3b"});
    EXPECT_EQ(Command(4, "6"), Texts{"C 0004 3b"});
    // \x36 is the digit 6, so the command is 66.
    EXPECT_EQ(Command(5, "6\x36"), Texts{"C 0005 1"});
    EXPECT_EQ(g_fake.modem_protocol, int(kModemProtocolNcl)) << "the service comes back in NCL";
    EXPECT_EQ(g_fake.device_calls, Texts{"reset"}) << "after the answer has left";
}

TEST_F(NclSessionTest, PowerOffWarnsAndStaysUntilTheDeviceIsOff) {
    Start(1);
    // E6 belongs to group E, so the warning would be masked without this command.
    EXPECT_EQ(Command(1, "3E1"), Texts{"C 0001 1"});
    EXPECT_EQ(Command(2, "68"), (Texts{"B FFFF E6", "C 0002 1"}));
    EXPECT_EQ(g_fake.device_calls, Texts{"power off"});
    // 7,000 ticks is more than the 6,000 after which a waiting command is given up; the session
    // must outlast that and end on the device-off event alone.
    Advance(7000);
    EXPECT_FALSE(ended);
    Post(DEVICE_SYSTEM, SYS_EV_DEVICE_OFF);
    Pump();
    EXPECT_TRUE(ended);
    EXPECT_EQ(out.code, 0u);
}

TEST_F(NclSessionTest, TheSessionEndsWhenTheComputerDropsDtr) {
    Start(1);
    // 5B1 is left waiting for its notice, which shows that losing DTR does not wait for a running
    // command.
    PcSends(NclCommand(1, "5B1"));  // a command in the middle of its work
    Post(DEVICE_SERIAL, SERIAL_EV_DTR, 1);
    Pump();
    EXPECT_FALSE(ended) << "DTR up changes nothing";
    Post(DEVICE_SERIAL, SERIAL_EV_DTR, 0);
    Pump();
    EXPECT_TRUE(ended);
    EXPECT_EQ(out.code, 0u);
}

TEST_F(NclSessionTest, OutOfMemoryAnswers2N) {
    Start(1);
    // Just one allocation fails, so the session can still build the reply that reports the
    // shortage.
    g_fake.heap_fail_next = 1;  // the command object cannot be made, the reply can
    EXPECT_EQ(Command(1, "5I0"), Texts{"C 0001 2N"});
}

}  // namespace
