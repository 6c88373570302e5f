// The Mobitex radio status screens, checked pixel by pixel: the screens run
// in task 1 and draw its display; task 2 draws what each row should show
// with the screens' frame, and the rows must match.
#include <cstring>

#include "mobitex_fixture.h"
#include "os/display/display.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/kernel.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_codes.h"
#include "os/radio/mobitex/status_screens.h"
#include "os/radio/status_frame.h"
#include "os/storage/config_block.h"

namespace {
constexpr uint32_t kNotATask = 0x4000;  // keys as the window would send them, without take-time changes

struct Screens : MobitexFixture {
    Screens() { agents = 2; }
    void Open() {
        Do(1, [] { MobitexStatusScreens(); });
    }
    void Key(uint32_t event, uint32_t key = 0) {
        AppMessage m{DEVICE_KEYPAD, event, key, {0, 0, 0, 0}};
        OsPostAppMessageFrom(1, &m, kNotATask);
        OsPostKernelEvent(5, 0x3001);
    }
    void Type(const char* text) {
        for (const char* p = text; *p; ++p) Key(KEY_EV_DOWN, uint8_t(*p));
    }
    void Down(int n) {
        for (int i = 0; i < n; ++i) Key(KEY_EV_ROLL_DOWN, 1);
    }
    void Click() { Key(KEY_EV_WHEEL_PRESS); }
    // The rows y0..y1 of a task's display.
    static std::vector<uint8_t> Band(int task, int y0, int y1) {
        const uint8_t* f = g_display.current[task]->frame;
        std::vector<uint8_t> bits;
        for (int x = 0; x < kLcdWidth; ++x)
            for (int y = y0; y < y1; ++y) bits.push_back((f[x * kLcdBytesPerColumn + y / 8] >> (y & 7)) & 1);
        return bits;
    }
    // Whether screen row r of task 1 shows what draw puts there in task 2.
    // A selected row shows inverted.
    ::testing::AssertionResult RowShows(int row, std::function<void()> draw, bool selected = false) {
        Do(2, [&] {
            RadioScreenClear();
            draw();
            if (selected) RadioScreenInvertRow(row);
        });
        int y = RadioScreenRowY(row);
        if (Band(1, y, y + 8) == Band(2, y, y + 8)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "row " << row << " differs";
    }
    ::testing::AssertionResult TitleIs(const char* title) {
        Do(2, [&] {
            RadioScreenClear();
            RadioScreenTitle(title);
        });
        if (Band(1, 0, 9) == Band(2, 0, 9)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the title is not \"" << title << "\"";
    }
};

void Text(int row, const char* text) { RadioScreenText(row, 0, text); }
}  // namespace

TEST_F(Screens, TheMainScreenSummarisesTheRadio) {
    Start();
    RadioOn();
    Report(kRepStatus, int(uint32_t(3220) << 16 | 100), 0, uintptr_t(30 | 1 << 8 | 2 << 16), 0x855);
    Open();
    EXPECT_TRUE(TitleIs("Mobitex2 Radio Status"));
    EXPECT_TRUE(RowShows(0, [] { Text(0, "MAN:     1234 TrafNum 0.0"); }, true));
    EXPECT_TRUE(RowShows(1, [] { Text(1, "Base  1 Area  2 Rssi  -83dBm"); }));
    EXPECT_TRUE(RowShows(2, [] { Text(2, "Ch (0100, 3220) 930.2500MHz"); }));
    EXPECT_TRUE(RowShows(4, [] { Text(4, "TxPow 0dBm "); }));
    EXPECT_TRUE(RowShows(6, [] { Text(6, "FF 0/0 "); }));
    EXPECT_TRUE(RowShows(3, [] { Text(3, "Net 0000 GrpLst "); }));
}

TEST_F(Screens, RowOneSaysWhenTheRadioIsOffOrTheBatteryLow) {
    MobitexRadio().status.word = 0;
    Start();  // radio off, battery gate closed
    MobitexRadio().status.word = 0;
    Do(2, [] { MobitexRadioStartup(); });
    Open();
    EXPECT_TRUE(RowShows(1, [] { Text(1, "Base  0 Area  0 Radio Off"); }));
    EXPECT_TRUE(RowShows(3, [] { Text(3, "Net 0000 Die Expr NoGrpLst "); }));
    Do(2, [] { MobitexSetPower(1); });
    Key(KEY_EV_DOWN, 'x');  // any key redraws
    EXPECT_TRUE(RowShows(1, [] { Text(1, "Base  0 Area  0 Low Batt "); }));
}

TEST_F(Screens, TypedWords) {
    Start();
    Open();
    struct Case {
        const char* typed;
        uint16_t request;  // a request the radio task then gets, 0 none
    } cases[] = {
        {"p", 0},       // the radio is off: RadioSendMpak refuses
        {"sk3", 0},     // not a skip number
        {"sk8", kReqSkip},
        {"txki", 502},
        {"acc", kReqAccelerate},
    };
    for (const Case& c : cases) {
        requests.clear();
        Type(c.typed);
        std::vector<uint16_t> codes = RequestCodes();
        if (c.request) EXPECT_NE(std::find(codes.begin(), codes.end(), c.request), codes.end()) << c.typed;
        else EXPECT_TRUE(codes.empty()) << c.typed;
    }
    EXPECT_EQ(MobitexApi().in_flight, -1);
    g_config_flags = 0;
    Type("$5?!");
    EXPECT_EQ(g_config_flags & 0x20, 0x20u);
    Type("ndeb");
    EXPECT_EQ(g_config_flags, 0u);
    Do(2, [] { MobitexSetPower(1); });
    Type("off");
    EXPECT_EQ(MobitexApi().radio_state, 2) << "turning off";
}

TEST_F(Screens, SubScreensOpenAndTheProfileNeedsTheEngineeringFlag) {
    Start();
    RadioOn();
    g_config_flags = 0;
    Open();
    struct Case {
        int row;
        const char* title;  // nullptr: returns to the main screen at once
    } cases[] = {
        {0, "RadioStatus"},
        {1, "Roam Ba Ar RCA RC   Duration"},
        {2, nullptr},
        {3, "Change Network (RMDUS)"},
        {4, "Status App    MAN  Type Size"},
        {5, "Profile String"},
    };
    strcpy(MobitexRadio().network_name, "RMDUS");
    for (const Case& c : cases) {
        Down(c.row);
        Click();
        EXPECT_TRUE(TitleIs(c.title ? c.title : "Mobitex2 Radio Status")) << c.row;
        if (c.title) Key(KEY_EV_DOWN, 27);  // back to the main screen
        for (int i = 0; i < 6; ++i) Key(KEY_EV_ROLL_UP, 1);
    }
    g_config_flags = 0x20;
    Down(2);
    Click();
    EXPECT_TRUE(TitleIs("RF Usage Profile"));
    EXPECT_TRUE(RowShows(
        0,
        [] {
            RadioScreenTextf(0, 0, "%s %s", "RF", "Off");
            RadioScreenRightf(0, kDeviceType == 3 ? 42 : 35, "%ds", 0);  // the pager's column is further left
            RadioScreenRightf(0, 0, "%d.%02d%%", 0, 0);
        },
        true));
    Click();
    EXPECT_TRUE(TitleIs("MPAK Tx Attempts"));
    Key(KEY_EV_DOWN, 8);
    EXPECT_TRUE(TitleIs("Mobitex2 Radio Status"));
    g_config_flags = 0;
}

TEST_F(Screens, TheSlotTimeViewShowsNoStampForAClassThreeMpak) {
    Start();
    RadioOn();
    Hold(2, true);  // keeps the slot
    int slot = MobitexTakeReceiveSlot();
    MpakSlot* s = MobitexSlot(slot);
    memset(s->mpak, 0, 12);
    MpakPut24(s->mpak, 555);
    MpakPut24(s->mpak + 3, 1234);
    s->mpak[7] = kMpakActiv;
    s->length = 12;
    Report(kRepReceived, slot);
    Open();
    Down(4);
    Click();
    Click();  // the time view
    // The slot taken last is listed last.
    int row = kMpakSlotCount - 1;
    EXPECT_TRUE(RowShows(row, [row] {
        RadioScreenText(row, 0, "Rx    ");
        RadioScreenTextf(row, 15, "%d/%d", 0, 0);
        RadioScreenText(row, 40, "-----");
        RadioScreenTextf(row, 80, "%2d:%02d", 0, 0);
    }));
}
