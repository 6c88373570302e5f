// The device error screen in the device window under Xvfb: the keys typed
// on the PC keyboard, the LCD compared pixel by pixel (through the window's
// own snapshot) with the pictures of the error screen's unit tests.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/host/window/x_session.h"

namespace {

// The condition is tried before the clock is read, so it runs at least once. A slow condition can
// overrun the time-out, which is checked only between tries.
bool Eventually(const std::function<bool()>& done, int timeout_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

std::vector<std::string> Golden(const std::string& model, const std::string& view) {
    std::ifstream in(SourceDir() + "/tests/os/services/error_screen/golden/" + model + "_" + view + ".txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

// Both rows are the top pixel row of a text line that the test treats as 8 rows high: for the
// handheld, the build line covers rows 70 to 77.
struct Model {
    const char* name;
    const char* option;
    int width, height;
    int build_row;  // the info view's build row (the build's date and time)
    int push_row;   // the register view's "Push R to reset"
};

struct ErrorWindow : ::testing::TestWithParam<Model> {
    XSession x;
    int shots = 0;
    void SetUp() override {
        if (!WindowToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick is missing";
    }
    void Keys(const std::string& keys) {
        x.Tool("xdotool", {"windowfocus", "--sync", x.window_id});
        // Setting bit 0x20 turns an ASCII capital into its small letter ('D' 0x44 becomes 'd'
        // 0x64), so xdotool presses the key without Shift. This holds for letters only.
        for (char c : keys) x.Tool("xdotool", {"key", "--window", x.window_id, std::string(1, char(c | 0x20))});
    }
    // The LCD as the window's F11 snapshot saves it: rows of '#' and '.'.
    std::vector<std::string> Lcd() {
        // A new name for each shot keeps the wait below from accepting an earlier picture.
        const std::string name = "shot" + std::to_string(++shots) + ".bmp";
        x.Tool("xdotool", {"windowfocus", "--sync", x.window_id});
        x.Tool("xdotool", {"key", "F11"});
        std::string chooser;
        // On a time-out the empty result differs in size from a golden picture, so a polling
        // caller simply takes another snapshot.
        if (!Eventually([&] { return !(chooser = x.Tool("xdotool", {"search", "--name", "Save Snapshot"})).empty(); }))
            return {};
        // The search prints one window id per line; the first is used.
        chooser = chooser.substr(0, chooser.find('\n'));
        x.Tool("xdotool", {"windowfocus", "--sync", chooser});
        x.Tool("xdotool", {"type", "--delay", "20", name});
        x.Tool("xdotool", {"key", "Return"});
        const Model m = GetParam();
        // The pixels start at offset 1078, one byte each: 160 x 160 gives 26678 bytes in all.
        // Waiting for the exact size avoids reading a half-written file. BMP rows are padded to
        // multiples of 4 bytes, which the widths 160 and 132 already are, so a model of another
        // width would need padding counted here and in the index below.
        const size_t bytes = 1078 + size_t(m.width) * size_t(m.height);
        std::string bmp;
        if (!Eventually([&] { return (bmp = ReadFile(x.dir.File(name))).size() == bytes; })) return {};
        std::vector<std::string> rows(size_t(m.height), std::string(size_t(m.width), '.'));
        // The file stores the bottom row first, so screen row 0 is read from file row height - 1.
        // A pixel byte of 0 becomes '#'.
        for (int y = 0; y < m.height; ++y)
            for (int x0 = 0; x0 < m.width; ++x0)
                if (bmp[1078 + size_t((m.height - 1 - y) * m.width + x0)] == 0) rows[size_t(y)][size_t(x0)] = '#';
        return rows;
    }
    // Compares rows from up to but not including to. A failed ASSERT here leaves only this helper,
    // and the test body goes on.
    void ExpectRows(const std::vector<std::string>& lcd, const std::vector<std::string>& golden, int from, int to,
                    const char* view) {
        ASSERT_EQ(lcd.size(), golden.size()) << view;
        for (int y = from; y < to; ++y) ASSERT_EQ(lcd[size_t(y)], golden[size_t(y)]) << view << " row " << y;
    }
};

// Walks through the error screen's views in order, each reached by typing a word on the view
// before it. Every view is polled with fresh snapshots until it matches, and the final R must end
// the whole session.
TEST_P(ErrorWindow, MainInfoAndRegisterViewsThenRResets) {
    const Model m = GetParam();
    std::vector<std::string> args = {"/N", "/AP  fail", BinDir() + "/testmods/diagapp.so"};
    // The launcher's options have to stand before the others; the handheld has none, and an empty
    // argument must not be passed.
    if (*m.option) args.insert(args.begin(), m.option);
    ASSERT_TRUE(x.Start(args)) << x.SimError();
    ASSERT_TRUE(WaitForText(x.xvfb.stderr_path, "Device Error 100: x", 20000)) << x.SimError();

    std::vector<std::string> main_view;
    const std::vector<std::string> golden_main = Golden(m.name, "main");
    ASSERT_TRUE(Eventually([&] { return (main_view = Lcd()) == golden_main; }, 30000)) << x.SimError();

    Keys("INFO");
    const std::vector<std::string> golden_info = Golden(m.name, "info");
    std::vector<std::string> info;
    // A snapshot may catch the device half-way through drawing a view: the
    // rows compared are waited for (the build's date and time differ).
    auto same = [](const std::vector<std::string>& lcd, const std::vector<std::string>& golden, int from, int to) {
        if (lcd.size() != golden.size()) return false;
        for (int y = from; y < to; ++y)
            if (lcd[size_t(y)] != golden[size_t(y)]) return false;
        return true;
    };
    ASSERT_TRUE(Eventually([&] {
        info = Lcd();
        // The 8 rows of the build line are left out: for the pager, rows 0 to 47 and 56 to 64 are
        // compared.
        return same(info, golden_info, 0, m.build_row) && same(info, golden_info, m.build_row + 8, m.height);
    })) << x.SimError();
    ExpectRows(info, golden_info, 0, m.build_row, "info");
    ExpectRows(info, golden_info, m.build_row + 8, m.height, "info");

    Keys("DBUG");
    const std::vector<std::string> golden_registers = Golden(m.name, "registers");
    std::vector<std::string> registers;
    ASSERT_TRUE(Eventually([&] {
        registers = Lcd();
        // The prompt's rows alone could match too early, so the picture must also differ from the
        // info view.
        return registers != info && same(registers, golden_registers, m.push_row, m.push_row + 8);
    })) << x.SimError();
    // The register values are this run's; the prompt below them is fixed.
    ExpectRows(registers, golden_registers, m.push_row, m.push_row + 8, "registers");

    Keys("R");
    // A time-out of 0 makes each try a quick poll, and Eventually does the waiting.
    ASSERT_TRUE(Eventually([&] { return WaitChild(&x.xvfb, 0); })) << x.SimError();
    EXPECT_NE(x.BoxLog().find("Pager Reset|"), std::string::npos) << x.BoxLog();
    // The run is over, and the system may give the old pid to another process.
    x.sim_pid = -1;
}

INSTANTIATE_TEST_SUITE_P(Models, ErrorWindow,
                         ::testing::Values(Model{"handheld", "", 160, 160, 70, 152},
                                           Model{"pager", "--pager", 132, 65, 48, 56}),
                         [](const ::testing::TestParamInfo<Model>& i) { return std::string(i.param.name); });

}  // namespace
