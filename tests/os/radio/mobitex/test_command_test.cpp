// The serial test-command task on a fake comm port: its frames, checks and
// acknowledgements, the commands, and the radio's reports sent unasked.
#include <cstring>
#include <deque>

#include "hw/app_image.h"
#include "mobitex_fixture.h"
#include "os/display/display.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/test_command.h"
#include "tc_client.h"

namespace {
using Replies = std::vector<std::string>;
// Post uses this as the sender for messages that stand for hardware events, so the test puts the
// event words in itself and they reach the task unaltered.
constexpr uint32_t kNotATask = 0x4000;  // a sender whose messages the take-time hooks leave as they are

// The comm port as the task sees it through the serial hooks.
struct FakePort {
    bool open_ok = true;
    bool open = false;
    std::string input;
    std::string output;
    // Baud, data bits, parity and stop bits of the last request, whether it came from opening the
    // port or from a later change of speed.
    std::vector<uint32_t> settings;
    int read_calls_larger_than_8 = 0;
};
FakePort g_port;
std::vector<uint32_t> g_beeps;
std::vector<int> g_leds;

// Captureless lambdas convert to plain function pointers, so they can reach nothing but globals;
// that is why the port's state is in g_port. They stand in the order of the struct's members:
// open, close, read, write, change the line settings.
const TestCommandPort kFakePort = {
    [](uint32_t baud, uint32_t bits, uint32_t parity, uint32_t stop, uint32_t, uint32_t) {
        // The settings are recorded even when the open is refused.
        g_port.settings = {baud, bits, parity, stop};
        g_port.open = g_port.open_ok;
        return g_port.open_ok ? 1 : 0;
    },
    [] { g_port.open = false; },
    [](void* buffer, uint32_t count) {
        if (count > 8) ++g_port.read_calls_larger_than_8;
        // A read hands out what has arrived, up to the count asked for, and removes it from the
        // input. With nothing waiting it returns 0 and does not block.
        int n = int(std::min(size_t(count), g_port.input.size()));
        memcpy(buffer, g_port.input.data(), size_t(n));
        g_port.input.erase(0, size_t(n));
        return n;
    },
    [](const void* data, uint32_t count) {
        g_port.output.append(static_cast<const char*>(data), size_t(count));
        return int(count);
    },
    [](uint32_t baud, uint32_t bits, uint32_t parity, uint32_t stop) {
        g_port.settings = {baud, bits, parity, stop};
        return 1;
    },
};

// Must run before the task starts, since the task opens the port then. It replaces the whole port,
// so a test that wants open_ok false sets it after this call.
void InstallPort() {
    g_port = FakePort{};
    g_beeps.clear();
    g_leds.clear();
    TestCommandSetPort(&kFakePort);
    g_hooks.OsSpeakerBeep = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) { g_beeps = {a, b, c, d}; };
    g_hooks.OsSetLed = [](int led, int state) { g_leds = {led, state}; };
}

// A test calls Begin, then feeds frames with Command or PeerSend and compares the decoded replies.
// One agent is enough: task 1 does nothing but start the test-command task.
struct TestCommands : MobitexFixture {
    int task = 0;
    TcClientReader reader;

    TestCommands() { agents = 1; }
    void TearDown() override {
        // The task must not find the fake port any more once the test is over, so the port is
        // taken away before the kernel is torn down.
        TestCommandSetPort(nullptr);
        MobitexFixture::TearDown();
    }
    // The ASSERT here leaves Begin alone, not the calling test. The first report is drained at the
    // end, so a test's first Answers holds nothing but its own replies.
    void Begin() {
        InstallPort();
        Start();
        RadioOn();
        Do(1, [] { TestCommandStart(); });
        // Read straight after the start, before another task can be created and overwrite it.
        task = g_last_created;
        ASSERT_TRUE(TestCommandRunning());
        // The answer to its registration: the first coverage report.
        EXPECT_EQ(Answers(), (Replies{"F F"}));
    }
    // The peer sends bytes; the port's owner hears of them as a serial
    // event (as the fake port's driver, not through the serial code's own).
    void PeerSend(const std::string& bytes) {
        // The bytes are in place before the event is posted, so the task finds them when it
        // reacts.
        g_port.input += bytes;
        Post(AppMessage{DEVICE_SERIAL, 0x503, 0, {0, 0, 1, 0}});
    }
    // Queues the message for the test-command task, then posts an event to level 5. The order
    // matters: the message has to be there by the time level 5 runs.
    void Post(const AppMessage& m) {
        OsPostAppMessageFrom(task, &m, kNotATask);
        OsPostKernelEvent(5, 0x3001);
    }
    // What the device answered since the last call.
    Replies Answers() {
        reader.Feed(g_port.output);
        // Clearing the output makes a reply show up in one call only.
        g_port.output.clear();
        Replies out;
        TcReply r;
        while (reader.Next(&r)) {
            EXPECT_TRUE(r.valid) << r.Text();
            out.push_back(r.Text());
            // Keeps the data of the last reply decoded. When no reply arrives, the value from an
            // earlier command stays, so check the replies before using it.
            last_data = r.data;
        }
        return out;
    }
    Replies Command(const std::string& command, const std::vector<uint8_t>& data = {}) {
        PeerSend(TcClientFrame(command, data));
        return Answers();
    }
    std::vector<uint8_t> last_data;
};
}  // namespace

// The length field counts the whole frame. For "F Z02" that is the caret, four length digits, five
// command characters, the colon, two check digits and the carriage return: 1 + 4 + 5 + 1 + 2 + 1 =
// 14, written 000E.
TEST_F(TestCommands, FramesChecksAndAcknowledgements) {
    Begin();
    EXPECT_EQ(g_port.settings, (std::vector<uint32_t>{9600, 7, 1, 1}));
    std::string z02 = TcClientFrame("F Z02");
    EXPECT_EQ(z02.substr(0, 5), "^000E") << "14 characters";
    // The cases share one running task and depend on their order. An accepted frame flips the
    // digit in "^*1" and "^*0", even when its command is then answered "E"; a refused or dropped
    // frame leaves it. So a case inserted or removed in the middle can shift the digits expected
    // by those after it. The over-long case announces 0x04B1, which is 1201 characters, and the
    // too-short one announces 5, which covers no more than the caret and the length itself.
    struct Case {
        const char* name;
        std::string input;
        Replies answers;
    } cases[] = {
        {"the version", z02, {"^*1", "F Z02,V2.5.5"}},
        {"a wrong check", TcClientFrameWithCheck("F Z02", {}, 0x00), {"^?"}},
        {"the last acknowledgement again", "^!", {"^*1"}},
        {"the next one alternates", z02, {"^*0", "F Z02,V2.5.5"}},
        {"and again", "^!", {"^*0"}},
        {"ping", "^#", {"^&"}},
        {"ignored", "^*^?", {}},
        {"an unknown command", TcClientFrame("Q"), {"^*1", "E"}},
        {"an over-long frame is dropped", "^04B1F Z02:", {}},
        {"a bad data digit drops the frame", "^0011M:0G00\r", {}},
        {"a length too short for the check", "^0005F Z02:00\r", {"^?"}},
        {"a command of 50 characters", TcClientFrame(std::string(50, 'X')), {"^?"}},
        {"a command of 49 characters", TcClientFrame(std::string(49, 'X')), {"^*0", "E"}},
        {"garbage before a frame", "xyz\r" + z02, {"^*1", "F Z02,V2.5.5"}},
    };
    for (const Case& c : cases) {
        PeerSend(c.input);
        EXPECT_EQ(Answers(), c.answers) << c.name;
    }
    EXPECT_EQ(g_port.read_calls_larger_than_8, 0) << "reads ask for at most eight bytes";
}

TEST_F(TestCommands, DeviceCommands) {
    Begin();
    // The acknowledgement digit runs on through the table, starting at 1 because the unasked "F F"
    // in Begin does not flip it. Arguments and results are hexadecimal.
    struct Case {
        const char* command;
        Replies answers;
    } cases[] = {
        {"Z BUZZ,3E8,64,32,50", {"^*1"}},
        {"Z LINKRATE,2", {"^*0"}},
        {"Z LINKRATE,B", {"^*1", "E"}},  // only eleven speeds
        {"Z HOLS", {"^*0", "Z HOLS,0"}},
        {"Z TEMP", {"^*1", "Z TEMP,19"}},
        // The pager has no LED.
        {"Z LED,1,2", kDeviceType == 3 ? Replies{"^*0"} : Replies{"^*0", "E"}},
        {"F A02", {"^*1", "F A02,1E"}},  // RSSI -83: 30
        {"Z ALKA", {"^*0", "Z ALKA,1004"}},  // the battery's 4100 mV
        {"B 47E", {"^*1"}},
        {"F Z99", {"^*0", "E"}},
        {"Z LITH", {"^*1", "Z LITH,01F4,1004"}},  // 500 mA of charge, then 4100 mV
    };
    for (const Case& c : cases) EXPECT_EQ(Command(c.command), c.answers) << c.command;
    // The arguments 3E8, 64, 32 and 50 read as hexadecimal are 1000, 100, 50 and 80.
    EXPECT_EQ(g_beeps, (std::vector<uint32_t>{1000, 100, 50, 80}));
    // Index 2 chose 19200 and kept the 7 bits, parity and stop bit. Index B, which is 11, was
    // refused and left this setting alone; 0 to A are the eleven valid ones.
    EXPECT_EQ(g_port.settings, (std::vector<uint32_t>{19200, 7, 1, 1}));
    EXPECT_EQ(g_leds, kDeviceType == 3 ? (std::vector<int>{1, 2}) : std::vector<int>{});

    Replies r = Command("F P");
    // 1234 is 0x4D2, sent as six digits. "F F" follows although the coverage has not changed since
    // Begin.
    EXPECT_EQ(r, (Replies{"^*0", "F P0004D2", "F F", "F S0,0"})) << "MAN 1234, in coverage";
    r = Command("Z RINF");
    // The size is checked first, since the copy below would otherwise read past a shorter reply.
    ASSERT_EQ(last_data.size(), sizeof(MobitexDetailedInfo));
    MobitexDetailedInfo info;
    memcpy(&info, last_data.data(), sizeof info);
    EXPECT_EQ(info.man, 1234u);
}

TEST_F(TestCommands, KeysAreReportedThirtyTwoAtATime) {
    Begin();
    // The 40 keys run from a to z and on from a to n, and are recorded before anyone asks for
    // them.
    for (int i = 0; i < 40; ++i) Post(AppMessage{DEVICE_KEYPAD, KEY_EV_DOWN, uint32_t('a' + i % 26), {0, 0, 0, 0}});
    Replies r = Command("Z KEY");
    // One acknowledgement and two reports. Both reports give the total, 0x28 = 40, and then their
    // own share: 0x20 = 32 and 0x08 = 8.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].substr(0, 15), "Z KEY,28,20,201") << "40 recorded, 32 here";
    EXPECT_EQ(r[2].substr(0, 11), "Z KEY,28,08");
    r = Command("Z KEY");
    // Reading the keys empties the record, so a second request finds none.
    EXPECT_EQ(r, (Replies{"^*0", "Z KEY,00,00"}));
}

TEST_F(TestCommands, TheLcdIsTakenOverAndTilesStayOnTheDisplay) {
    Begin();
    EXPECT_EQ(Command("Z INIT"), (Replies{"^*1"}));
    // "Z INIT" brings the task to the foreground.
    EXPECT_EQ(g_foreground_task, task);
    // A 4 x 8 tile of columns 0xFF, 0x00, 0xFF, 0x00, three times from x = 8.
    EXPECT_EQ(Command("Z LCD,TILE,8,10,4,8,3", {0xFF, 0x00, 0xFF, 0x00}), (Replies{"^*0"}));
    // Taken after "Z INIT" and used for all the pixel checks below, so they look at the frame the
    // task draws into.
    const uint8_t* frame = g_display.current[task]->frame;
    // The frame is stored column by column, eight rows to a byte with the top row in bit 0. Row
    // 0x13 = 19 is thus bit 3 of byte 2 in its column.
    auto pixel = [&](int x, int y) { return (frame[x * kLcdBytesPerColumn + y / 8] >> (y & 7)) & 1; };
    // The tile starts at the even column 8 with 0xFF, so even columns are inked and odd ones
    // blank. Three tiles of 4 cover columns 8 to 19; column 20 is the first beyond them.
    for (int x = 8; x < 20; ++x) EXPECT_EQ(pixel(x, 0x10 + 3), x % 2 == 0 ? 1 : 0) << x;
    EXPECT_EQ(pixel(20, 0x13), 0);
    struct Case {
        const char* command;
        std::vector<uint8_t> data;
    } refused[] = {
        {"Z LCD,TILE,8,10,4,8,3", {0xFF}},          // less data than a tile
        {"Z LCD,TILE,0,0,0,8,1", {0xFF}},           // no width
        {"Z LCD,TILE,0,0,400,8,1", {0xFF}},         // wider than the display
        {"Z LCD,TILE,200,0,1,8,1", {0xFF}},         // off the display
    };
    // The frame itself is valid and is acknowledged first, so the refusal is the last reply.
    for (const Case& c : refused) EXPECT_EQ(Command(c.command, c.data).back(), "E") << c.command;
    // Tiles step along to the display's right edge and wrap below.
    EXPECT_EQ(Command("Z LCD,CLEA").size(), 1u);
    // Each data byte 0x01 inks just the top row of its column. The width 0x28 is 40, so four tiles
    // fill columns 0 to 159 and the fifth starts again at x = 0, one tile height lower.
    Command("Z LCD,TILE,0,0,28,8,5", std::vector<uint8_t>(40, 0x01));  // 40 pixels wide
    EXPECT_EQ(pixel(0, 0), 1);
    EXPECT_EQ(pixel(kLcdWidth - 1, 0), 1);
    EXPECT_EQ(pixel(0, 8), 1) << "the fifth tile went to the next row";
    // Text, drawn by a task whose stack the text drawing must fit in.
    Command("Z LCD,CLEA");
    Command("Z LCD,TEXT,8,30," + std::string(30, 'W'));
    bool inked = false;
    // Any inked pixel in the area will do, so the check does not depend on the shape of the
    // letters.
    for (int x = 8; x < 40; ++x)
        for (int y = 0x30; y < 0x3A; ++y) inked = inked || pixel(x, y);
    EXPECT_TRUE(inked) << "the text at (8, 48)";
    EXPECT_EQ(fatal_texts, std::vector<std::string>{});
    // This is the eleventh command since Begin, and odd ones are acknowledged with 1.
    EXPECT_EQ(Command("Z CLOS"), (Replies{"^*1"}));
}

TEST_F(TestCommands, TheLoadedModulesAreListedInOrder) {
    Begin();
    EXPECT_EQ(Command("Z LOAD").back(), "Z LOADINFO") << "none loaded";
    // The headers form a chain through their link fields, and -1 ends it.
    OroHeader headers[2] = {{-1, {'O', 'R', 'O', 0}, 0, 0x205, "Alpha", nullptr},
                            {-1, {'O', 'R', 'O', 0}, 0, 0x104, "Beta", nullptr}};
    headers[0].link = intptr_t(&headers[1]);
    g_header_chain_head = intptr_t(&headers[0]);
    Replies r = Command("Z LOAD");
    // The headers live on this test's stack, so the chain is emptied again before they go away.
    g_header_chain_head = -1;
    // Per module the list gives its position, its version in hexadecimal and its name.
    EXPECT_EQ(r.back(), "Z LOADINFO,0,205,Alpha,1,104,Beta");
}

TEST_F(TestCommands, TheRadioSpeaksThroughTheTask) {
    Begin();
    // An MPAK sent raw: its result comes later as "F H".
    std::vector<uint8_t> mpak(16, 'm');
    // Two 24-bit numbers open the MPAK, the sender and then the addressee; 1234 is the fixture's
    // own number.
    MpakPut24(mpak.data(), 1234);
    MpakPut24(mpak.data() + 3, 77);
    mpak[6] = 0;
    mpak[7] = 1;
    EXPECT_EQ(Command("M", mpak), (Replies{"^*1"}));
    // The acknowledgement came at once, but the MPAK is still in flight. Its tag is needed to
    // report the matching result.
    int tag = MobitexApi().in_flight;
    ASSERT_GE(tag, 0);
    Report(kRepSent, tag);
    EXPECT_EQ(Answers(), (Replies{"F H"}));

    // An MPAK received is sent raw as "M".
    int slot = MobitexTakeReceiveSlot();
    MpakSlot* s = MobitexSlot(slot);
    memcpy(s->mpak, mpak.data(), mpak.size());
    MpakPut24(s->mpak, 77);
    MpakPut24(s->mpak + 3, 1234);
    s->length = uint16_t(mpak.size());
    Report(kRepReceived, slot);
    EXPECT_EQ(Answers(), (Replies{"M"}));
    EXPECT_EQ(last_data.size(), 16u);

    // A parameter request and its answer.
    EXPECT_EQ(Command("Z ORO 10,", std::vector<uint8_t>(4, 0)), (Replies{"^*0", "Z ORO 10,00FF"}));
    EXPECT_EQ(last_data.size(), 20u);
    EXPECT_EQ(Command("Z ORO 10,", std::vector<uint8_t>(569, 0)), (Replies{"^*1", "E"})) << "more than a slot";

    // Coverage: reported when it changes, and always after "F P".
    MobitexStatus st = MobitexApi().status;
    // Clearing bit 0x10 takes the coverage away and leaves the rest of the status as it was.
    st.word &= ~0x10u;
    uintptr_t w[4];
    MobitexStatusToWords(st, w);
    // The report takes word 1 as its integer argument, ahead of words 0, 2 and 3.
    Report(kRepStatus, int(w[1]), w[0], w[2], w[3]);
    EXPECT_EQ(Answers(), (Replies{"F G"}));
    // Word 2 differs from the last report but the coverage bit does not, so the task stays silent.
    Report(kRepStatus, int(w[1]), w[0], w[2] + 1, w[3]);
    EXPECT_EQ(Answers(), (Replies{})) << "no change of coverage";
}

TEST_F(TestCommands, TheTaskEndsWhenThePeerDropsDtr) {
    Begin();
    requests.clear();
    // The event comes from the port alone; no command asks the task to stop. It has to close the
    // port on its way out, so that a later start can open it again.
    Post(AppMessage{DEVICE_SERIAL, 0x501, 0, {0, 0, 1, 0}});
    EXPECT_FALSE(TestCommandRunning());
    EXPECT_FALSE(g_port.open);
    EXPECT_FALSE(OsTaskLive(task));
    // It can be started again.
    Do(1, [] { TestCommandStart(); });
    EXPECT_TRUE(TestCommandRunning());
}

// Begin is not used here, because it expects the task to be running after the start.
TEST_F(TestCommands, APortThatDoesNotOpenEndsTheTask) {
    InstallPort();
    g_port.open_ok = false;
    Start();
    Do(1, [] { TestCommandStart(); });
    EXPECT_FALSE(TestCommandRunning());
}
