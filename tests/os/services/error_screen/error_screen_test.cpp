// The error screen's views pixel by pixel, against the pictures in golden/
// ('#' ink, '.' paper, one line per row; ORO_UPDATE_GOLDEN=1 writes them
// anew). The "Build:" row of the info view holds the build's date and time
// and is left out of the comparison.
#include <gtest/gtest.h>

#include <string>

#include "os/kernel/fatal.h"
#include "os/services/error_screen/error_screen.h"
#include "tests/os/display/display_fixture.h"
#include "tests/support/golden_picture.h"
#include "tests/support/process.h"

namespace {

// The LCD width tells the models apart, and the name picks the picture: the main view on a 160
// pixel wide screen is compared with handheld_main.txt.
const char* Model() { return kLcdWidth == 160 ? "handheld" : "pager"; }
// The first pixel row of the "Build:" line. The info test leaves out eight rows from here, 70 to
// 77 or 48 to 55.
int BuildRow() { return kLcdWidth == 160 ? 70 : 48; }

std::string GoldenPath(const std::string& view) {
    return SourceDir() + "/tests/os/services/error_screen/golden/" + Model() + "_" + view + ".txt";
}

// Compares the screen buffer with the picture, rows [skip_from, skip_to) aside.
void ExpectPicture(const std::string& view, int skip_from = -1, int skip_to = -1) {
    const std::string now =
        PictureOf(kLcdWidth, kLcdHeight, [](int x, int y) { return Pixel(g_overlay_context.frame, x, y); });
    ExpectGoldenPicture(now, GoldenPath(view), skip_from, skip_to);
}

RegisterBlock Registers() {
    RegisterBlock r{};
    uint64_t* w = &r.rdi;
    // Writes sixteen 64-bit words in a row starting at rdi, so it relies on the layout of
    // RegisterBlock. Each register repeats one hex digit, 1 to F, which shows a swapped line in
    // the picture; the sixteenth starts again at 1.
    for (int i = 0; i < 16; ++i) w[i] = 0x1111111111111111ull * uint64_t(i % 15 + 1);
    r.rip = 0x00007F0012345678ull;
    r.cs = 0x33;
    r.rflags = 0x246;
    r.fault_address = 0x41C64FEC;
    return r;
}

struct ErrorScreenViews : DisplayFixture {
    void SetUp() override {
        DisplayFixture::SetUp();
        // The current task and its name are set before drawing, and the overlay is entered because
        // ExpectPicture reads the overlay's frame.
        g_current_task = 1;
        g_tasks[1].name = "DiagApp";
        LcdOverlayEnter();
    }
};

TEST_F(ErrorScreenViews, MainScreenOfAnApplicationFailure) {
    ErrorScreenDrawMain(100, "x");
    ExpectPicture("main");
}

TEST_F(ErrorScreenViews, InfoViewNamesTheTextAndTheTask) {
    ErrorScreenDrawInfo("x", 5, 1);
    ExpectPicture("info", BuildRow(), BuildRow() + 8);
}

TEST_F(ErrorScreenViews, RegisterViewOneRegisterALine) {
    RegisterBlock r = Registers();
    ErrorScreenDrawRegisters(&r);
    ExpectPicture("registers");
}

TEST_F(ErrorScreenViews, RegistersThatCannotBeReadAreSaidSo) {
    // The address is not null but lies in the first page, which is normally unmapped. A null check
    // alone would not catch it: the view has to find out that the block is unreadable before using
    // it.
    ErrorScreenDrawRegisters(reinterpret_cast<const RegisterBlock*>(uintptr_t(0x10)));
    ExpectPicture("no_registers");
}

// Number 2 shows the caller's text, a few low numbers have fixed wording, and the numbers from 100
// on tested here are printed as "Device Error" with the number.
TEST(ErrorScreenText, TheMainLineForEachNumber) {
    char line[64];
    const struct {
        uint16_t number;
        const char* expected;
    } cases[] = {{0, "Device Halted"},        {1, "Bad Load"},           {3, "Bad Load"},          {2, "the text"},
                 {4, "Connecting to loader"}, {100, "Device Error 100"}, {264, "Device Error 264"}};
    for (const auto& c : cases) {
        ErrorScreenNumberText(c.number, "the text", line, sizeof line);
        EXPECT_STREQ(line, c.expected) << c.number;
    }
}

// The state in keys carries over from one key to the next, so the order of the steps matters. The
// leading x must not spoil the word after it, and Q returns to the info view only because DBUG has
// just opened the registers. In each loop only the result of the last letter is checked.
TEST(ErrorScreenKeys, InfoDbugAndBackToInfo) {
    ErrorScreenKeys keys{0, false};
    ErrorScreenKey last = ErrorScreenKey::kNone;
    for (char c : std::string("xinfo")) last = ErrorScreenTakeKey(keys, uint32_t(c));
    EXPECT_EQ(last, ErrorScreenKey::kInfo) << "letters in any case";
    for (char c : std::string("DBUG")) last = ErrorScreenTakeKey(keys, uint32_t(c));
    EXPECT_EQ(last, ErrorScreenKey::kRegisters);
    EXPECT_EQ(ErrorScreenTakeKey(keys, 'Q'), ErrorScreenKey::kInfo) << "any key leaves the register view";
    EXPECT_EQ(ErrorScreenTakeKey(keys, 'R'), ErrorScreenKey::kReset);
    EXPECT_EQ(ErrorScreenTakeKey(keys, 0xFFFF), ErrorScreenKey::kReset);
}

}  // namespace
