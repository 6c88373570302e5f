// The radio status screens in a task of the test kernel, with the real
// protocol level behind them: the main screen and a sub-screen against
// their pictures, the engineering flag that guards five sub-screens, and
// the typed words.
#include <cstring>
#include <fstream>
#include <sstream>

#include "os/display/display.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/radio/datatac/radio_manager.h"
#include "os/radio/datatac/status_screens.h"
#include "os/radio/status_frame.h"
#include "os/storage/config_block.h"
#include "radio_fixture.h"
#include "tests/support/process.h"

namespace {
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kKeySender = 40;  // not the OS: the keypad's take-time fill is left out
constexpr uint32_t kEngineering = 0x20;

Bytes StatusPayload() { return {1, 0xB8, 0, 40, 0, 0, 0x12, 0x34, 0xAB, 0xCD, 0x12, 0}; }

Bytes Identity() {
    Bytes p(67, 0);
    p[8] = 0x80, p[11] = 0x07;
    memcpy(p.data() + 12, "0012", 4);
    memcpy(p.data() + 16, "0AB3", 4);
    p[20] = 0x22, p[21] = 0xA9, p[22] = 0x0C, p[23] = 0x02;
    p[24] = 0x11, p[25] = 0x22, p[26] = 0x33, p[27] = 0x44;
    return p;
}

Bytes Networks() {
    Bytes p(25, 0);
    p[0] = 2;
    memcpy(p.data() + 1, "FILESIM", 7);
    memcpy(p.data() + 13, "OTHERNET", 8);
    return p;
}

struct StatusScreens : RadioFixture {
    void SetUp() override {
        RadioFixture::SetUp();
        LcdInit();
        g_hooks.LcdPostRepaint = [] {};
        g_hooks.OsSaveConfigFlags = [] {};
        g_config_flags = 0;
        RadioStatusScreensReset();
        real_protocol = true;
        agents = 1;
        Start();
        Frame(0xA0, StatusPayload());
        Frame(0xD1, Identity());
        Frame(0xD0, Networks());
        Frame(0x91, {'F', 'I', 'L', 'E', 'S', 'I', 'M', 0});
        RadioOn();
        Do(1, [] { RadioShowStatusScreens(); });
    }
    static void Key(uint32_t event, uint32_t character = 0) {
        AppMessage m{DEVICE_KEYPAD, event, character, {}};
        OsPostAppMessageFrom(1, &m, kKeySender);
        OsPostKernelEvent(5, 0x3001);
    }
    static void Type(const char* text) {
        for (const char* p = text; *p; ++p) Key(KEY_EV_DOWN, uint8_t(*p));
    }
    // The screen of task 1 as rows of '#' and '.'.
    static std::string Screen() {
        int saved = g_current_task;
        g_current_task = 1;
        const uint8_t* frame = LcdTaskContext()->frame;
        std::string s;
        for (int y = 0; y < kLcdHeight; ++y) {
            for (int x = 0; x < kLcdWidth; ++x) s += (frame[x * kLcdBytesPerColumn + y / 8] >> (y & 7)) & 1 ? '#' : '.';
            s += '\n';
        }
        g_current_task = saved;
        return s;
    }
    static std::string Golden(const std::string& name) {
        return ReadFile(SourceDir() + "/tests/os/radio/golden/" + name + ".txt");
    }
    // Frames of type at level 1 since from.
    std::vector<Bytes> FramesOf(uint8_t type, size_t from = 0) {
        std::vector<Bytes> out;
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i][3] == type) out.push_back(frames[i]);
        return out;
    }
};

// Writes the picture beside the golden one when they differ, for a look.
void Differs(const std::string& name, const std::string& got) {
    std::ofstream(testing::TempDir() + name + ".got.txt") << got;
}
}  // namespace

TEST_F(StatusScreens, TheMainScreenAndItsRows) {
    std::string screen = Screen();
    std::string golden = Golden("main_screen");
    if (screen != golden) Differs("main_screen", screen);
    EXPECT_EQ(screen, golden) << "the main screen, first row selected";
    // The title's line under it.
    EXPECT_EQ(screen.substr(8 * (kLcdWidth + 1), kLcdWidth), std::string(kLcdWidth, '#'));
}

TEST_F(StatusScreens, EngineeringSubScreensNeedTheFlag) {
    std::string main = Screen();
    Key(KEY_EV_ROLL_DOWN);
    Key(KEY_EV_ROLL_DOWN);
    Key(KEY_EV_ROLL_DOWN);
    Key(KEY_EV_ROLL_DOWN);  // row 4: the SDU pool
    std::string row4 = Screen();
    EXPECT_NE(row4, main);
    Key(KEY_EV_WHEEL_PRESS);
    EXPECT_EQ(Screen(), row4) << "without flag 0x20 the sub-screen returns at once";
    Type("$5?!");
    EXPECT_EQ(g_config_flags & kEngineering, kEngineering);
    Type("p");  // a test SDU in flight: the pool's newest entry
    Key(KEY_EV_WHEEL_PRESS);
    std::string pool = Screen();
    std::string golden = Golden("pool_screen");
    if (pool != golden) Differs("pool_screen", pool);
    EXPECT_EQ(pool, golden) << "the SDU pool: the test SDU in flight in the last row, selected";
    Key(KEY_EV_DOWN, 27);  // Escape: back to the main screen
    Type("ndeb");
    EXPECT_EQ(g_config_flags, 0u);
    Key(KEY_EV_WHEEL_PRESS);
    EXPECT_EQ(Screen(), row4) << "hidden again";
}

TEST_F(StatusScreens, TypedWords) {
    size_t from = frames.size();
    Type("sav4");
    EXPECT_TRUE(FramesOf(0x81, from).empty() && FramesOf(0x82, from).empty()) << "sav and 4 change nothing";
    Type("sav2");
    EXPECT_EQ(FramesOf(0x81, from).size(), 1u) << "power-save mode 2";
    EXPECT_EQ(RadioRequestedMode() & 0xF0, 0x20);
    Type("exp");
    EXPECT_EQ(FramesOf(0x82, from).size(), 1u);
    // "p" and "lp" send the test SDU in its two lengths: "MG" and the LLI
    // twice, then 9 or 88 bytes.
    Type("p");
    std::vector<Bytes> sdus = FramesOf(0xB0, from);
    ASSERT_EQ(sdus.size(), 1u);
    size_t text = strlen("MG1234ABCD/1234ABCD\r");
    EXPECT_EQ(sdus[0].size(), text + 9 + 2 + 11);
    EXPECT_EQ(std::string(sdus[0].begin() + 8, sdus[0].begin() + 8 + long(text)), "MG1234ABCD/1234ABCD\r");
    Frame(0xA0, {2, 0xB8, 0, 40, 0, 0, 0x12, 0x34, 0xAB, 0xCD});
    Type("lp");
    sdus = FramesOf(0xB0, from);
    ASSERT_EQ(sdus.size(), 2u);
    EXPECT_EQ(sdus[1].size(), text + 88 + 2 + 11);
    EXPECT_EQ(sdus[1][8 + text + 7], '\r');
    EXPECT_EQ(sdus[1][8 + text + 8], 'p');
    Type("off");
    EXPECT_EQ(RadioCurrentState(), uint32_t(kRadioOff));
    Type("on");
    EXPECT_EQ(RadioCurrentState(), uint32_t(kRadioOn));
}

TEST(StatusFrame, PercentInHundredths) {
    struct Case {
        int32_t part, whole, expected;
    } cases[] = {
        {1, 4, 2500},
        {0, 0, 0},
        {5, 0, 10000},
        {-1, -4, 2500},
        {0x40000, 5, 10000},  // the whole scaled down to 0 counts as 0
        {0x40000, 0x80000, 5000},
        {3, 3, 10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RadioPercentHundredths(c.part, c.whole), c.expected) << c.part << "/" << c.whole;
}

TEST(StatusFrame, TypedWordRegister) {
    uint32_t reg = 0;
    for (char c : std::string("xndeb")) RadioTypedPush(&reg, uint8_t(c));
    EXPECT_TRUE(RadioTypedEnds(reg, "ndeb"));
    EXPECT_TRUE(RadioTypedEnds(reg, "b"));
    EXPECT_FALSE(RadioTypedEnds(reg, "xndeb"[0] == 'x' ? "nde" : ""));
    char time[12];
    RadioTimeOfDay(((13 * 60 + 5) * 60 + 9) * 100 + 42, time, sizeof time);
    EXPECT_STREQ(time, "13:05:09");
}
