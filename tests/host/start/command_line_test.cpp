/*
 * Checks how a command line turns into simulator settings and which message boxes refused
 * arguments raise. SimParseArguments writes to the globals g_cmdline and g_datatac_sim, and its
 * boxes reach g_boxes through a recorder that the fixture installs. Since all of this is shared
 * state, it has to be reset before each line that is parsed. The splitting of a line into
 * arguments is tested on its own, without the fixture, because it touches none of these globals.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "host/sim_run.h"
#include "hw/radio/datatac/sim_settings.h"
#include "hw/radio_options.h"
#include "port/host_ui.h"

namespace {

// Global because the box hook is a plain function without a context argument. The order of the
// entries is the order in which the boxes appeared.
std::vector<std::string> g_boxes;

// Answers OK at once, so parsing goes on without a window or a user. Title and text are joined by
// a bar, the form the expected strings use.
int RecordBox(HostBoxKind, const char* title, const char* text) {
    g_boxes.push_back(std::string(title) + "|" + text);
    return kBoxAnswerOk;
}
const HostUiOps kRecorder = {RecordBox};

struct CommandLine : ::testing::Test {
    // Also called by hand between table rows. ORO_BOX_LOG, with which the process tests collect
    // boxes in a file, is removed so that an inherited value cannot play a part here.
    void SetUp() override {
        unsetenv("ORO_BOX_LOG");
        HostUiSetOps(&kRecorder);
        g_boxes.clear();
        SimCommandLineDefaults(&g_cmdline);
        SimResetRadioOptions();
    }
    void TearDown() override { HostUiSetOps(nullptr); }
    // The parser takes a writable, zero-terminated text, hence the copy. The copy is gone when
    // Parse returns, so nothing that is checked later may point into it.
    void Parse(const std::string& line) {
        std::vector<char> text(line.begin(), line.end());
        text.push_back('\0');
        SimParseArguments(text.data());
    }
};

// The refused argument follows this text, cut to sixty characters.
const std::string kNotUnderstood = "ORO Simulator|Command line argument not understood:\n";
const std::string kFlashMessage =
    "ORO Simulator|Command not understood. Valid options for /F<size> are: 512, 1024, 2048, 3008, 4096, 5056, "
    "6080, and 8128\n";

// An empty box list means that the line must be accepted silently. The predicate gets g_cmdline;
// the rows for radio options ignore it and look at g_datatac_sim instead.
struct Case {
    std::string line;
    std::vector<std::string> boxes;
    std::function<bool(const SimCommandLine&)> holds;
};

// A later option replaces an earlier one (/A2 /A64 gives 64), and a refused number leaves the
// default: 0 for /A and /D, 6080 for /F, 4 for /M. A refusal need not undo everything, though:
// /T-WX clears W before it stumbles over X, so Y and A remain of the default W, Y and A.
TEST_F(CommandLine, EveryOptionAcceptedOrRefusedWithItsBox) {
    using C = const SimCommandLine&;
    // Some rows depend on each other's numbers. The first /S sets serial_com[1] and the second
    // serial_com[0]; /S0 uses up a turn but leaves -1. With /F4096, 40 + 30 = 70 sectors are too
    // many and both values return to 0, while 40 + 23 = 63 fit. /R3 selects a COM port, and a
    // later /RLLI sets it back to -1 and turns the panel on. /RDIR loses one trailing slash or
    // backslash.
    const Case cases[] = {
        {"/A2 /A64", {}, [](C c) { return c.os_sectors == 64; }},
        {"/A1", {kNotUnderstood + "/A1"}, [](C c) { return c.os_sectors == 0; }},
        {"/A65", {kNotUnderstood + "/A65"}, [](C c) { return c.os_sectors == 0; }},
        {"/A", {kNotUnderstood + "/A"}, [](C c) { return c.os_sectors == 0; }},
        {"/A99999999999999999999", {kNotUnderstood + "/A99999999999999999999"}, [](C c) { return c.os_sectors == 0; }},
        {"/A5x", {kNotUnderstood + "/A5x"}, [](C c) { return c.os_sectors == 0; }},
        {"/D2 /d90", {}, [](C c) { return c.fs_sectors == 90; }},
        {"/D1 /D513", {kNotUnderstood + "/D1", kNotUnderstood + "/D513"}, [](C c) { return c.fs_sectors == 0; }},
        {"/B /C /E /N",
         {},
         [](C c) { return c.sound_off && !c.load_order_check && c.erase_alloc_log && c.delete_image; }},
        {"/Bxyz", {}, [](C c) { return c.sound_off; }},
        {"/F4096", {}, [](C c) { return c.flash_kb == 4096; }},
        {"/F1000", {kFlashMessage}, [](C c) { return c.flash_kb == 6080; }},
        {"/F", {kFlashMessage}, [](C c) { return c.flash_kb == 6080; }},
        {"/HI", {}, [](C c) { return c.hidden; }},
        {"/hidden", {}, [](C c) { return c.hidden; }},
        {"/H12", {}, [](C c) { return !c.hidden; }},
        {"/H", {kNotUnderstood + "/H"}, [](C c) { return !c.hidden; }},
        {"/L", {}, [](C c) { return c.flash_timing; }},
        {"/L /L-", {}, [](C c) { return !c.flash_timing; }},
        {"/L /LN", {}, [](C c) { return c.flash_timing; }},
        {"/M0", {}, [](C c) { return c.heap_check_level == 0; }},
        {"/M5", {kNotUnderstood + "/M5"}, [](C c) { return c.heap_check_level == 4; }},
        {"/O1 /OD /od", {}, [](C) { return true; }},
        {"/O2", {kNotUnderstood + "/O2"}, [](C) { return true; }},
        {"/O1x", {kNotUnderstood + "/O1x"}, [](C) { return true; }},
        {"/PF", {}, [](C c) { return c.prompt_mode == 3; }},
        {"/PS", {}, [](C c) { return c.prompt_mode == 0; }},
        {"/PX", {kNotUnderstood + "/PX"}, [](C c) { return c.prompt_mode == 1; }},
        {"/S3", {}, [](C c) { return c.serial_com[1] == 3 && c.serial_com[0] == -1; }},
        {"/S3 /S4", {}, [](C c) { return c.serial_com[1] == 3 && c.serial_com[0] == 4; }},
        {"/S0", {}, [](C c) { return c.serial_com[1] == -1 && c.serial_s_count == 1; }},
        {"/S12", {kNotUnderstood + "/S12"}, [](C c) { return c.serial_s_count == 0; }},
        {"/t", {kNotUnderstood + "/t"}, [](C c) { return c.relocation_mask == (kRelocW | kRelocY | kRelocA); }},
        {"/T-A+G", {}, [](C c) { return c.relocation_mask == (kRelocW | kRelocY | kRelocG); }},
        {"/T-WYA+M", {}, [](C c) { return c.relocation_mask == kRelocM; }},
        {"/T-WX", {kNotUnderstood + "/T-WX"}, [](C c) { return c.relocation_mask == (kRelocY | kRelocA); }},
        {"/Q", {kNotUnderstood + "/Q"}, [](C) { return true; }},
        {"/APx=one /AP",
         {},
         [](C c) {
             // Of /APx=one only the part after the equals sign is kept; a bare /AP still counts,
             // as an empty parameter.
             return c.app_parameter_count == 2 && std::string(c.app_parameters[0]) == "one" &&
                    std::string(c.app_parameters[1]).empty();
         }},
        {"/F4096 /D40 /A30",
         {"Pager Error|Total size specified by /D and /A options is too large. Both options will be ignored."},
         [](C c) { return c.fs_sectors == 0 && c.os_sectors == 0; }},
        {"/F4096 /D40 /A23", {}, [](C c) { return c.fs_sectors == 40 && c.os_sectors == 23; }},
        {"/R3", {}, [](C) { return g_datatac_sim.com_port == 3 && !g_datatac_sim.panel_at_start; }},
        {"/R3 /RLLI=1234",
         {},
         [](C) { return g_datatac_sim.com_port == -1 && g_datatac_sim.lli == 0x1234 && g_datatac_sim.panel_at_start; }},
        {"/RESN=ABCDEF01", {}, [](C) { return g_datatac_sim.esn == 0xABCDEF01u && g_datatac_sim.com_port == -1; }},
        {"/RLLI=xyz", {kNotUnderstood + "/RLLI=xyz"}, [](C) { return g_datatac_sim.lli == 0x88C0FFEEu; }},
        {"/rdir=/tmp/sim/", {}, [](C) { return g_datatac_sim.directory == "/tmp/sim"; }},
        {"/RPIPE", {}, [](C) { return g_datatac_sim.peer == "LoopbackHost"; }},
        {"/RPIPE=Other /RLOOP", {}, [](C) { return g_datatac_sim.peer == "Other" && g_datatac_sim.loopback; }},
        {"/R12", {kNotUnderstood + "/R12"}, [](C) { return g_datatac_sim.com_port == -1; }},
        {"/RSIM=abc", {}, [](C) { return g_datatac_sim.lli == 0xABC && g_datatac_sim.panel_at_start; }},
        {"/RDIR=sim\\", {}, [](C) { return g_datatac_sim.directory == "sim" && g_datatac_sim.com_port == -1; }},
        {"/RDIR=" + std::string(256, 'd'),
         {kNotUnderstood + ("/RDIR=" + std::string(256, 'd')).substr(0, 60)},
         [](C) { return g_datatac_sim.directory == "."; }},
        {"/RPIPE=" + std::string(256, 'p'),
         {kNotUnderstood + ("/RPIPE=" + std::string(256, 'p')).substr(0, 60)},
         [](C) { return g_datatac_sim.peer.empty(); }},
        {"x /", {}, [](C) { return true; }},  // arguments shorter than two characters are skipped
    };
    for (const Case& c : cases) {
        // The test framework calls SetUp once per test, not per row; without this call, boxes and
        // settings of one row would show up in the next.
        SetUp();
        Parse(c.line);
        EXPECT_EQ(g_boxes, c.boxes) << c.line;
        EXPECT_TRUE(c.holds(g_cmdline)) << c.line;
    }
}

// The line holds p0 to p16. The first sixteen fill indexes 0 to 15, and p16 raises the single box
// without changing the count.
TEST_F(CommandLine, SeventeenthApplicationParameterIsRefused) {
    std::string line;
    for (int i = 0; i < 17; ++i) line += "/APx=p" + std::to_string(i) + " ";
    Parse(line);
    EXPECT_EQ(g_cmdline.app_parameter_count, 16);
    EXPECT_EQ(std::string(g_cmdline.app_parameters[15]), "p15");
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "ORO Simulator|Too many application parameters!");
}

TEST_F(CommandLine, NotUnderstoodShowsAtMostSixtyCharacters) {
    // This makes 102 characters, of which the box shows the slash, the Z and 58 letters q.
    std::string arg = "/Z" + std::string(100, 'q');
    Parse(arg);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], kNotUnderstood + arg.substr(0, 60));
}

// Either kind of quote groups blanks into an argument and ends only at its own kind, so a double
// quote within single quotes is kept. An open quote runs to the end of the line. Arguments of one
// character are dropped, as a and c in the last row.
TEST(CommandLineSplit, QuotesBlanksAndShortArguments) {
    struct SplitCase {
        const char* line;
        std::vector<std::string> args;
    };
    const SplitCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"  a.so   /HI ", {"a.so", "/HI"}},
        {"\"My Apps/app.so\" /B", {"My Apps/app.so", "/B"}},
        {"'it\"s here.so' x", {"it\"s here.so"}},
        {"\"open ended", {"open ended"}},
        {"a bb c dd", {"bb", "dd"}},
    };
    for (const SplitCase& c : cases) {
        // The added one copies the terminating zero. The results are copied into strings while
        // this buffer still exists.
        std::vector<char> text(c.line, c.line + strlen(c.line) + 1);
        std::vector<std::string> got;
        for (char* a : SimSplitArguments(text.data())) got.push_back(a);
        EXPECT_EQ(got, c.args) << c.line;
    }
    EXPECT_TRUE(SimSplitArguments(nullptr).empty());
}

}  // namespace
