/*
 * Drives the real DataTAC protocol level from both sides and checks what comes out of it. Frame
 * plays the modem and posts to level 3, while Do lets an agent task make requests. The frames the
 * level sends down collect in frames, and the messages the agents take collect in log. Tests set
 * the fixture's members before Start, and StartUp then answers the opening questions so that the
 * level reaches its running step. The last test needs no kernel and queries the information
 * classes directly after a reset.
 */
#include <cstring>

#include "hw/kup_frame.h"
#include "hw/radio_slots.h"
#include "os/radio/datatac/protocol_level.h"
#include "os/radio/datatac/radio_manager.h"
#include "radio_fixture.h"

namespace {
using Protocol = RadioFixture;
using Types = std::vector<uint8_t>;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Byte 0 is the result of a transmission, byte 1 the flags and byte 3 the signal. Bytes 6 to 9
// hold the LLI with its high byte first, 0x88C0FFEE.
Bytes StatusPayload(uint8_t result, uint8_t flags = 0xB8, uint8_t signal = 30) {
    return {result, flags, 0, signal, 0, 0, 0x88, 0xC0, 0xFF, 0xEE, 0x12, 0};
}

// Bytes 8 to 11 are the ESN, high byte first: 0x80, 0, 0, 7 reads as 0x80000007. Bytes 20 and 21
// are the designator 0x22A9.
Bytes Identity() {
    Bytes p(67, 0);
    p[8] = 0x80;
    p[11] = 0x07;
    memcpy(p.data() + 12, "0012", 4);
    memcpy(p.data() + 16, "00AB", 4);
    p[20] = 0x22;
    p[21] = 0xA9;
    p[22] = 0x0C;
    p[23] = 0x02;
    p[26] = 0x33;  // area
    p[27] = 0x44;  // base
    return p;
}

// A count byte, then 12 bytes per network with the name padded with zeros.
Bytes NetworkList() {
    Bytes p = {1};
    Bytes entry(12, 0);
    memcpy(entry.data(), "FILESIM", 7);
    p.insert(p.end(), entry.begin(), entry.end());
    return p;
}

// Brings the protocol level to its running step.
void StartUp() {
    RadioFixture::Frame(0xA0, StatusPayload(0));
    RadioFixture::Frame(0xD1, Identity());
    RadioFixture::Frame(0xD0, NetworkList());
    RadioFixture::Frame(0x91, Bytes{'F', 'I', 'L', 'E', 'S', 'I', 'M', 0});
}

// The comparison adds 1 for a match and 0 otherwise.
int CountOf(const Types& types, uint8_t type) {
    int n = 0;
    for (uint8_t t : types) n += t == type;
    return n;
}

// The SDU frame payload: header value, then the data.
Bytes Sdu(const char* text) {
    Bytes p(2 + strlen(text), 0);
    p[1] = 0x05;
    memcpy(p.data() + 2, text, strlen(text));
    return p;
}
}  // namespace

TEST_F(Protocol, StartUpSequenceWithAModemOnAPort) {
    real_protocol = true;
    modem_on_port = true;
    Start();
    // With a modem on the port the level speaks first. With the simulator it waits for a status
    // frame.
    EXPECT_EQ(FrameTypes(), (Types{0x85})) << "asked at once";
    StartUp();
    EXPECT_EQ(FrameTypes(), (Types{0x85, 0x8E, 0x8A, 0x88}));
    EXPECT_EQ(RadioProtocolStep(), 4);
    uint8_t status[23];
    ASSERT_EQ(RadioQueryInfo(status, sizeof status, 1), 23);
    EXPECT_EQ(status[0], 30);
    EXPECT_EQ(status[3], 0x33);
    EXPECT_EQ(status[4], 0x44);
    uint16_t designator;
    // The field starts at the odd offset 5, so it is copied out rather than read through a
    // pointer.
    memcpy(&designator, status + 5, 2);
    EXPECT_EQ(designator, 0x22A9);
    EXPECT_EQ(status[19], 1) << "in coverage, transmitter and receiver on";
    uint8_t identity[24];
    ASSERT_EQ(RadioQueryInfo(identity, sizeof identity, 3), 24);
    uint32_t lli, esn;
    memcpy(&lli, identity, 4);
    memcpy(&esn, identity + 4, 4);
    EXPECT_EQ(lli, 0x88C0FFEEu);
    EXPECT_EQ(esn, 0x80000007u);
    // A silent modem is polled every 10 seconds.
    frames.clear();
    // A tick is 10 ms, so 1000 of them make the 10 seconds.
    Tick(1000);
    EXPECT_EQ(FrameTypes(), (Types{0x85}));
}

TEST_F(Protocol, AShortIdentityStillMovesTheStartUpOn) {
    real_protocol = true;
    modem_on_port = true;
    Start();
    Frame(0xA0, StatusPayload(0));
    // Two bytes stand in place of the usual 67, and the level still asks its next question, 0x8A.
    Frame(0xD1, Bytes{0x00, 0x13});  // as a device's modem service answers 0x8E
    EXPECT_EQ(FrameTypes(), (Types{0x85, 0x8E, 0x8A}));
    EXPECT_EQ(RadioProtocolStep(), 2);
    uint8_t identity[24];
    ASSERT_EQ(RadioQueryInfo(identity, sizeof identity, 3), 24);
    uint32_t esn;
    memcpy(&esn, identity + 4, 4);
    EXPECT_EQ(esn, 0u) << "what the frame lacks reads as zeros";
}

TEST_F(Protocol, WithTheSimulatorNothingIsAskedAtStart) {
    real_protocol = true;
    Start();
    EXPECT_TRUE(frames.empty());
    Frame(0xA0, StatusPayload(0));
    EXPECT_EQ(FrameTypes(), (Types{0x8E})) << "the first status frame starts the sequence";
}

// The modem alternates between 0xB1 and 0xB3, so the same type twice running is a repetition. The
// comparison is with the last frame alone: in 0xB1, 0xB3, 0xB1 the third is new, which gives three
// deliveries.
TEST_F(Protocol, RepeatedSduFramesAreAcknowledgedAndDeliveredOnce) {
    struct Case {
        Types frame_types;
        int delivered;
    } cases[] = {{{0xB1, 0xB1}, 1}, {{0xB1, 0xB3, 0xB1}, 3}, {{0xB3, 0xB3, 0xB3}, 1}};
    real_protocol = true;
    agents = 1;
    Start();
    StartUp();
    for (Case& c : cases) {
        // Forgets the last type received. Without this the second case, which opens with 0xB1
        // right after a case that ended with it, would lose its first SDU as a repetition.
        RadioProtocolReset();
        log.clear();
        frames.clear();
        for (uint8_t t : c.frame_types) Frame(t, Sdu("xy"));
        int delivered = 0;
        // rfind with position 0 matches at the start of the line alone: task 1 taking event 0x601.
        for (const std::string& line : log) delivered += line.rfind("1:601", 0) == 0;
        EXPECT_EQ(delivered, c.delivered);
        // Repetitions are acknowledged too, otherwise the modem would go on sending them.
        EXPECT_EQ(CountOf(FrameTypes(), 0x87), int(c.frame_types.size()));
    }
}

TEST_F(Protocol, AnSduWithNoFreeEntryIsNotAcknowledged) {
    real_protocol = true;
    agents = 1;
    Start();
    StartUp();
    Hold(1, true);  // the task keeps every SDU it was given
    Types types = {0xB1, 0xB3};
    // The seven frames alternate and end on 0xB1, so the 0xB3 that follows counts as new and fails
    // purely for want of an entry.
    for (int i = 0; i < 7; ++i) Frame(types[size_t(i % 2)], Sdu("z"));
    frames.clear();
    Frame(0xB3, Sdu("one too many"));
    EXPECT_EQ(CountOf(FrameTypes(), 0x87), 0) << "so that the modem sends it again";
    // The task now takes its waiting messages, which frees the entries.
    Hold(1, false);
    frames.clear();
    // Same type as the refused frame. It is accepted because a refused SDU is not remembered as
    // the last one received.
    Frame(0xB3, Sdu("again"));
    EXPECT_EQ(CountOf(FrameTypes(), 0x87), 1) << "the repetition is taken as new";
}

TEST_F(Protocol, TheStatusResultEndsATransmission) {
    // Results 128, 144 and 145 have reasons of their own. 0 and the unknown 99 both fail with -1,
    // and 1 leaves the SDU in flight.
    struct Case {
        uint8_t result;
        std::string expected;  // the task's message, empty while in flight
    } cases[] = {
        {1, ""},
        {2, "1:602"},
        {0, "1:603 r-1"},
        {128, "1:603 r251"},
        {144, "1:603 r252"},
        {145, "1:603 r245"},
        {99, "1:603 r-1"},
    };
    real_protocol = true;
    agents = 1;
    Start();
    StartUp();
    RadioOn();
    static const SduHeader header{9, 0, 0, 0};
    for (Case& c : cases) {
        log.clear();
        frames.clear();
        int entry = -1;
        Do(1, [&] { entry = RadioSendSdu(&header, "data", 4); });
        ASSERT_GE(entry, 0);
        ASSERT_EQ(FrameTypes(), (Types{0xB0}));
        // Three start bytes, the type 0xB0, the length 6 with its high byte first, the header
        // value 9 in two bytes, the four data bytes, two zero bytes and three end bytes. The
        // length counts the header value and the data, 2 + 4.
        EXPECT_EQ(frames[0], (Bytes{0x9D, 0xAE, 0xBF, 0xB0, 0, 6, 0, 9, 'd', 'a', 't', 'a', 0, 0, 0xFB, 0xEA, 0xD9}));
        Frame(0xA0, StatusPayload(c.result));
        std::string seen;
        // Keeps the last 0x60x message other than 0x604 and 0x605, which do not tell how the
        // transmission ended.
        for (const std::string& line : log)
            if (line.find(":60") != std::string::npos && line.find(":604") == std::string::npos &&
                line.find(":605") == std::string::npos)
                seen = line;
        // The entry is known only at run time, so it is put in after the event: "1:603 r251" with
        // entry 2 becomes "1:603 2 r251".
        std::string expected =
            c.expected.empty() ? "" : c.expected.substr(0, 5) + " " + std::to_string(entry) + c.expected.substr(5);
        EXPECT_EQ(seen, expected) << int(c.result);
        // Finishes the SDU that result 1 left in flight, so that the next case can send its own at
        // once.
        if (c.result == 1) Frame(0xA0, StatusPayload(2));
    }
}

TEST_F(Protocol, ASilentModemFailsTheSduInFlightAndLaterOnesAtOnce) {
    real_protocol = true;
    modem_on_port = true;
    agents = 1;
    Start();
    StartUp();
    RadioOn();
    // Static, so that the lambdas below can name it without capturing it.
    static const SduHeader header{1, 0, 0, 0};
    Do(1, [] { RadioSendSdu(&header, "x", 1); });
    log.clear();
    // The first silent period brings a poll and no verdict. After the second the SDU in flight
    // fails with reason 254.
    Tick(1000);
    EXPECT_TRUE(log.empty()) << "one silent period";
    Tick(1000);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" r254"), std::string::npos);
    log.clear();
    frames.clear();
    // The modem now counts as silent, so the request fails within the call's own turn and no 0xB0
    // frame goes down.
    Do(1, [] { RadioSendSdu(&header, "y", 1); });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" r254"), std::string::npos);
    EXPECT_EQ(CountOf(FrameTypes(), 0xB0), 0);
}

TEST_F(Protocol, PrimitivesBecomeCommandFrames) {
    real_protocol = true;
    agents = 1;
    Start();
    StartUp();
    // The cases run in order on one radio, from on to off. Asking for FILESIM sends nothing
    // because StartUp has already named it as the current network.
    struct Case {
        const char* name;
        std::function<void()> request;
        Types frames;
    } cases[] = {
        {"on", [] { RadioSetPower(1); }, {0x8B, 0x84}},
        {"power save", [] { RadioChangePowerSave(2); }, {0x81}},
        {"power save off", [] { RadioSetup(RadioOptPowerSave, 0); }, {0x82}},
        {"receiver off", [] { RadioSetup(RadioOptMode800, 0); }, {0x83}},
        {"the current network", [] { RadioChangeNetworks("FILESIM"); }, {}},
        {"off", [] { RadioSetPower(0); }, {0x8C}},
    };
    for (Case& c : cases) {
        frames.clear();
        Do(1, c.request);
        EXPECT_EQ(FrameTypes(), c.frames) << c.name;
    }
}

TEST_F(Protocol, MalformedFramesFromTheModemAreIgnored) {
    real_protocol = true;
    agents = 1;
    Start();
    StartUp();
    log.clear();
    struct Case {
        const char* name;
        uint8_t type;
        Bytes payload;
    } cases[] = {
        {"a status frame of 3 bytes", 0xA0, {1, 2, 3}},
        {"an identity of 20 bytes", 0xD1, Bytes(20, 0x41)},
        {"a network list that counts 9 entries and holds one", 0xD0,
         [] {
             // The count claims nine entries, but the frame has room for one after it.
             Bytes p = NetworkList();
             p[0] = 9;
             return p;
         }()},
        {"a current network of 3 bytes", 0x91, {'A', 'B', 'C'}},
        {"an SDU of one byte", 0xB1, {0x00}},
        {"an SDU of no bytes", 0xB3, {}},
        {"an unknown type", 0xC7, {1, 2}},
    };
    for (Case& c : cases) Frame(c.type, c.payload);
    EXPECT_TRUE(fatal_numbers.empty());
    for (const std::string& line : log) EXPECT_EQ(line.find(":601"), std::string::npos) << line;
    // A malformed frame must give its receive slot back as well, or a few of them would use up the
    // slots.
    for (int slot = 0; slot < kRadioReceiveSlots; ++slot) EXPECT_FALSE(RadioSlotBusy(slot));
    uint8_t table[172];
    ASSERT_EQ(RadioQueryInfo(table, sizeof table, 2), 172);
    int32_t count;
    // The number of networks is at offset 8 of the class 2 record.
    memcpy(&count, table + 8, 4);
    EXPECT_EQ(count, 1) << "the count is cut to the entries the frame holds";
}

TEST(RadioInformation, ClassesAndTheirLengths) {
    RadioProtocolReset();
    // A length of 0 means the class gives no data, and class 17 answers -1 instead. Negative and
    // unknown classes are asked for as well.
    struct Case {
        int info_class;
        int length;
    } cases[] = {{1, 23},  {2, 172}, {3, 24},  {4, 5},   {5, 33}, {6, 36}, {7, 16}, {8, 40},  {9, 12},
                 {10, 8},  {11, 44}, {12, 20}, {13, 22}, {14, 8}, {15, 0}, {16, 0}, {17, -1}, {18, 64},
                 {19, 64}, {20, 12}, {21, 20}, {22, 0},  {27, 0}, {29, 0}, {0, 0},  {-3, 0}};
    uint8_t buffer[256];
    for (Case& c : cases) {
        EXPECT_EQ(RadioQueryInfo(buffer, sizeof buffer, c.info_class), c.length) << c.info_class;
        if (c.length > 0) {
            // One byte too few gives 0: a record is written whole or not at all.
            EXPECT_EQ(RadioQueryInfo(buffer, uint32_t(c.length - 1), c.info_class), 0) << c.info_class;
        }
    }
    // No frame has arrived since the reset, so these bytes are the level's own defaults. The first
    // pair is 0x22A9 with its low byte first.
    ASSERT_EQ(RadioQueryInfo(buffer, sizeof buffer, 14), 8);
    EXPECT_EQ(Bytes(buffer, buffer + 8), (Bytes{0xA9, 0x22, 0x0C, 2, 0x83, 0x21, 0x0C, 1}));
    ASSERT_EQ(RadioQueryInfo(buffer, sizeof buffer, 20), 12);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0x80, 0, 0, 1}));
}
