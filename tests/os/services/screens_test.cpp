// The device status screens and the task switcher as the LCD shows them,
// pixel by pixel, on this build's model; and their keys and typed words.
#include <cstring>

#include "hw/lcd.h"
#include "os/display/lcd_driver.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/keypad/roll_accumulator.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "os/services/status_screens/status_screens.h"
#include "os/services/task_switcher/task_switcher.h"
#include "os/storage/config_block.h"
#include "services_fixture.h"
#include "tests/support/golden_picture.h"
#include "tests/support/process.h"

namespace {

constexpr int kWidth = kLcdWidth, kHeight = kLcdHeight;

struct Screens : ServicesTest {
    // The task switcher asked for as OroInvokeTaskSwitcher does.
    static void InvokeSwitcher() {
        const int saved = g_current_task;
        g_current_task = 0;
        OsInvokeTaskSwitcher();
        g_current_task = saved;
        PostKernel(5, 0x3FFF);
    }
    // One application in the foreground, then the chord B.
    void Open() {
        RunDevice({LogMessagesForever});
        ASSERT_EQ(OroGetForegroundApp(), 1);
        PostToTask0(DEVICE_SERVICE_CHORD, 'B');
        ASSERT_EQ(OroGetForegroundApp(), 0);
    }
    // One step of the trackwheel as the window sends it: the step in the
    // roll accumulator, the roll event to level 5.
    static void Roll(bool down) {
        const uint32_t event = down ? KEY_EV_ROLL_DOWN : KEY_EV_ROLL_UP;
        g_roll_accumulator += down ? -1 : 1;
        g_roll_outstanding = true;
        PostKernel(5, KM_WHEEL_EVENT, event, event, g_tick_counter);
    }
    static void Press() {
        Key(KEY_EV_DOWN, 0xFFFF);
        Key(KEY_EV_UP, 0xFFFF);
    }
    // Types text on the device keys: a letter as its key, any other
    // character as the letter whose ALT character it is, typed on the PC.
    static void Type(const char* text) {
        static const char kAlt[] = "*!)+3-=:8'\"@.,9014/57?2(6$";
        static const char kPagerAlt[] = "*!;+3-=:8'\"@.,9014/57?2$6_";
        const char* alt = kPagerModel ? kPagerAlt : kAlt;
        for (const char* p = text; *p; ++p) {
            if (*p >= 'a' && *p <= 'z') {
                Key(KEY_EV_DOWN, uint32_t(*p - 'a' + 'A'));
                Key(KEY_EV_UP, uint32_t(*p - 'a' + 'A'));
                continue;
            }
            const char* at = strchr(alt, *p);
            ASSERT_NE(at, nullptr) << *p;
            Key(KEY_EV_TYPED, uint32_t('A' + (at - alt)));
            Key(KEY_EV_UP, uint32_t('A' + (at - alt)));
        }
    }
    // The share of ink in a band of rows across the screen.
    static double InkShare(int y0, int y1) { return double(InkIn(0, y0, kWidth, y1)) / double(kWidth * (y1 - y0)); }
    static bool Running() { return OroGetForegroundApp() == 0; }
};

TEST_F(Screens, TheSummaryOpensPagesWithTheTrackwheel) {
    Open();
    EXPECT_TRUE(g_config_flags & 0x01);  // opening them is remembered
    // The title line under row 0 across the screen, text in every row,
    // nothing selected yet.
    EXPECT_EQ(InkIn(0, 8, kWidth, 9), kWidth);
    for (int row : {0, 10, 19, 28, 37, 46, 55}) {
        if (row + 8 <= kHeight) {
            EXPECT_GT(InkIn(0, row, kWidth, row + 8), 0) << row;
        }
    }
    EXPECT_LT(InkShare(10, 19), 0.5);
    Roll(true);  // row 0, the battery
    EXPECT_GT(InkShare(10, 19), 0.5);
    EXPECT_LT(InkShare(19, 28), 0.5);
    Press();  // the battery page
    EXPECT_TRUE(OsStatusLoopState().page_open);
    EXPECT_LT(InkShare(10, 19), 0.5);
    Roll(true);  // a roll on a page shows the next page: the build row...
    EXPECT_EQ(OsStatusLoopState().selection, 1);
    EXPECT_FALSE(OsStatusLoopState().page_open);  // ...which needs flag 0x20: the summary
    EXPECT_GT(InkShare(19, 28), 0.5);
    Press();
    EXPECT_FALSE(OsStatusLoopState().page_open);
    Roll(false);
    Roll(false);  // back to the battery row
    EXPECT_EQ(OsStatusLoopState().selection, 7);
    Roll(true);
    Roll(true);
    EXPECT_EQ(OsStatusLoopState().selection, 1);  // 7 -> 0 -> 1
    Key(KEY_EV_DOWN, 27);                         // Escape ends them (not on the pager)
    EXPECT_EQ(Running(), kPagerModel);
}

TEST_F(Screens, APressBeforeAnyRollEndsThemAndTheFirstRollUpSelectsTheWatchdog) {
    Open();
    Press();
    EXPECT_FALSE(Running());
    EXPECT_EQ(OroGetForegroundApp(), 1);  // given back
    PostToTask0(DEVICE_SERVICE_CHORD, 'B');
    Roll(false);
    EXPECT_EQ(OsStatusLoopState().selection, 6);
    Press();
    // The WatchPuppy page: "All clean" on row 20 when no task overran.
    EXPECT_EQ(InkIn(0, 10, kWidth, 20), 0);
    EXPECT_GT(InkIn(0, 20, kWidth, 28), 0);
    EXPECT_EQ(InkIn(0, 28, kWidth, kHeight), 0);
    g_task_side.overruns[1] = 3;
    g_task_side.longest_run_ms[1] = 45;
    AdvanceTicks(501);                       // the page is drawn again 500 ticks after the last message
    EXPECT_GT(InkIn(0, 10, kWidth, 18), 0);  // "1: 3X max45 ?"
    EXPECT_EQ(InkIn(0, 18, kWidth, kHeight), 0);
    g_task_side.overruns[1] = 0;
}

TEST_F(Screens, ContrastWrapsWithAltAndTheTrackwheel) {
    Open();
    LcdSetContrast(31);
    Key(KEY_EV_DOWN, 257);  // ALT
    Roll(true);
    // The roll reaches the screens with the ALT bit: contrast 0, no move.
    EXPECT_EQ(LcdGetContrast(), 0);
}

TEST_F(Screens, TypedWordsWorkTheirServices) {
    Open();
    Type("fct1");
    EXPECT_TRUE(OsBatteryReadings().test_mode);
    EXPECT_TRUE(Running());
    Type("fctx");
    EXPECT_FALSE(OsBatteryReadings().test_mode);
    g_device.largest_lateness = 77;
    Type("tr");
    EXPECT_EQ(g_device.largest_lateness, 0);
    EXPECT_TRUE(Running());
    Type("hcat");
    EXPECT_TRUE(g_config_flags & 0x08);
    Type("$5?!");
    EXPECT_TRUE(g_config_flags & 0x20);
    Type("ndeb");
    EXPECT_EQ(g_config_flags, 0u);
    EXPECT_FALSE(Running());
}

TEST_F(Screens, TypingRAloneOpensTheRadioScreensNext) {
    static int radio_screens = 0;
    radio_screens = 0;
    g_hooks.RadioStatusScreensRun = [] { ++radio_screens; };
    Open();
    Type("x");
    Type("r");
    EXPECT_EQ(radio_screens, 1);
    EXPECT_FALSE(Running());
}

TEST_F(Screens, TheBuildPageCountsUpEvery500Ticks) {
    g_config_flags = 0x20;
    Open();
    Roll(true);
    Roll(true);
    Press();
    ASSERT_TRUE(OsStatusLoopState().page_open);
    uint8_t before[kLcdFrameBytes], after[kLcdFrameBytes];
    HwLcdCopyFrame(before);
    AdvanceTicks(499);
    HwLcdCopyFrame(after);
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);
    AdvanceTicks(2);  // redrawn: "Up For" moved on by 5 s
    HwLcdCopyFrame(after);
    EXPECT_NE(memcmp(before, after, sizeof before), 0);
}

// The LCD against the picture golden/<model>_<name>.txt, rows [skip_from,
// skip_to) aside.
void ExpectScreen(const std::string& name, int skip_from = -1, int skip_to = -1) {
    uint8_t frame[kLcdFrameBytes];
    HwLcdCopyFrame(frame);
    const std::string picture = PictureOf(kWidth, kHeight, [&](int x, int y) {
        return (frame[size_t(x) * kLcdBytesPerColumn + size_t(y) / 8] >> (y & 7)) & 1;
    });
    const std::string path =
        SourceDir() + "/tests/os/services/golden/" + (kPagerModel ? "pager_" : "handheld_") + name + ".txt";
    ExpectGoldenPicture(picture, path, skip_from, skip_to);
}

// What the pages say, row by row. The summary's build row (the build's
// date) and free-memory row are left out.
TEST_F(Screens, ThePagesAsTheyShow) {
    Open();
    Roll(true);  // the battery row selected
    ExpectScreen("summary", 19, 37);
    Press();
    ExpectScreen("battery");
    Press();
    for (int i = 0; i < 3; ++i) Roll(true);  // serial port 0: closed, its rings
    Press();
    ExpectScreen("port0");
    Press();
    for (int i = 0; i < 5; ++i) Roll(false);  // up past the battery row and the empty one to the watchdog
    Press();
    ExpectScreen("watchpuppy");
}

TEST(StatusVolts, TheSignStandsApart) {
    struct Case {
        int32_t mv;
        const char* sign;
        int whole, hundredths;
    } cases[] = {{4100, "", 4, 10}, {-305, "-", 0, 30}, {-4100, "-", 4, 10}, {0, "", 0, 0}, {999, "", 0, 99}};
    for (const Case& c : cases) {
        StatusVolts v = OsStatusVolts(c.mv);
        EXPECT_STREQ(v.sign, c.sign) << c.mv;
        EXPECT_EQ(v.whole, c.whole) << c.mv;
        EXPECT_EQ(v.hundredths, c.hundredths) << c.mv;
    }
}

// The task switcher with named applications; application k has an icon of
// k full columns, so that its row can be told by its pixels.
const char* const kNames[] = {"", "App1", "App2", "App3", "App4", "App5", "App6", "App7", "App8", "App9"};
uint8_t g_icon_bits[10][32];
BitmapDescriptor g_icons[10];

void NamedApp() {
    int me = OroGetCurrentTaskID();
    memset(g_icon_bits[me], 0, sizeof g_icon_bits[me]);
    memset(g_icon_bits[me], 0xFF, size_t(2 * me));  // kind 1: two bytes per column
    g_icons[me] = BitmapDescriptor{1, 16, 16, g_icon_bits[me]};
    PidRecord pid{kNames[me], 1, &g_icons[me]};
    OroSetPID(&pid);
    WaitForever();
}

constexpr int kRows = kPagerModel ? 3 : 7;
int RowY(int row) { return 10 + 18 * row; }
// The application whose icon a row shows (its columns that differ from the
// row's background, which is ink in the selected row), 0 for none.
int IconIn(int row) {
    const int y = RowY(row) + 8;
    const bool background = ServicesTest::Pixel(0, y);
    int columns = 0;
    for (int x = 2; x < 18; ++x) columns += ServicesTest::Pixel(x, y) != background;
    return columns;
}

using Switcher = Screens;

TEST_F(Switcher, WithNoApplicationItSaysSo) {
    RunDevice({});
    // Only "No Applications Loaded", centred where the model puts it.
    const int cx = kPagerModel ? 66 : 80, y = kPagerModel ? 28 : 76;
    int left = kWidth, right = -1;
    for (int x = 0; x < kWidth; ++x)
        if (InkIn(x, y, x + 1, y + 8)) left = std::min(left, x), right = std::max(right, x);
    ASSERT_GE(right, 0);
    EXPECT_LE(std::abs((left + right) / 2 - cx), 2) << left << ".." << right;
    EXPECT_EQ(InkIn(0, 0, kWidth, y) + InkIn(0, y + 8, kWidth, kHeight), 0);
    Key(KEY_EV_DOWN, 13);  // CANCEL: back to task 0, which shows it again
    EXPECT_GT(InkIn(0, y, kWidth, y + 8), 0);
}

TEST_F(Switcher, OneApplicationUnderCancel) {
    RunDevice({NamedApp});
    InvokeSwitcher();
    EXPECT_GT(InkIn(0, 0, kWidth, 8), 0);  // "Change to:"
    EXPECT_EQ(InkIn(0, 8, kWidth, 9), kWidth);
    EXPECT_GT(InkShare(10, 27), 0.7);  // CANCEL selected
    EXPECT_EQ(IconIn(1), 1);
    Roll(true);
    EXPECT_LT(InkShare(10, 27), 0.5);
    Key(KEY_EV_DOWN, 13);
    EXPECT_EQ(OroGetForegroundApp(), 1);
}

TEST_F(Switcher, NineApplicationsScrollOneRowPerStep) {
    std::vector<void (*)()> apps(9, NamedApp);
    RunDevice(apps);
    InvokeSwitcher();
    for (int row = 1; row < kRows; ++row) EXPECT_EQ(IconIn(row), row) << row;
    for (int i = 0; i < kRows - 1; ++i) Roll(true);  // the last row shown
    EXPECT_EQ(IconIn(0), 0);                         // CANCEL still on top
    Roll(true);                                      // one past: the list moves up by one row
    for (int row = 0; row < kRows; ++row) EXPECT_EQ(IconIn(row), row + 1) << row;
    for (int i = 0; i < 9; ++i) Roll(true);  // no change past the last
    EXPECT_EQ(IconIn(kRows - 1), 9);
    EXPECT_GT(InkShare(RowY(kRows - 1), RowY(kRows - 1) + 17), 0.5);
    for (int i = 0; i < 20; ++i) Roll(false);  // back up to CANCEL at the top
    EXPECT_EQ(IconIn(1), 1);
    Key(KEY_EV_DOWN, 27);  // Escape: CANCEL, the previous task comes back
    EXPECT_EQ(OroGetForegroundApp(), 1);
}

TEST_F(Switcher, ALargeIconStaysInItsCell) {
    RunDevice({[] {
        static uint8_t bits[40 * 5];
        memset(bits, 0xFF, sizeof bits);
        static const BitmapDescriptor big{1, 40, 40, bits};
        PidRecord pid{"", 1, &big};
        OroSetPID(&pid);
        WaitForever();
    }});
    InvokeSwitcher();
    Roll(true);  // the application selected: CANCEL's row plain again
    Roll(false);
    EXPECT_EQ(InkIn(18, RowY(1), 20, RowY(1) + 17), 0);
    EXPECT_EQ(InkIn(0, RowY(1) + 17, kWidth, RowY(1) + 18), 0);
    EXPECT_EQ(InkIn(2, RowY(1), 18, RowY(1) + 17), 16 * 17);
}

TEST_F(Switcher, APowerOffEndsIt) {
    RunDevice({NamedApp});
    InvokeSwitcher();
    OsPostPowerOffRequest(0);
    PostKernel(5, 0x3FFF);
    EXPECT_TRUE(OsDeviceIsOff());
}

}  // namespace
