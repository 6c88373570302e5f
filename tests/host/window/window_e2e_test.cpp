// The device window end to end: orosim under Xvfb with the WinTest module,
// driven with xdotool and looked at with screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "host/window/lcd_present.h"
#include "host/window/skin_layout.h"
#include "x_session.h"

namespace {

constexpr int kMenuBar = 25;  // the standalone window's menu bar
const Rgb kInk{10, 10, 10};   // contrast 15, backlight off
const Rgb kPaper{210, 210, 210};

// The pattern WinTest draws below its line of text (rows 16 on).
bool PatternPixel(int x, int y, int width, int height) {
    return (x * 7 + y * 3) % 11 == 0 || x == 0 || x == width - 1 || y == height - 1 || x == y;
}

struct KeyMessage {
    int event, character, key;
    bool operator==(const KeyMessage&) const = default;
};
std::ostream& operator<<(std::ostream& o, const KeyMessage& m) {
    return o << "{" << m.event << ", " << m.character << ", " << m.key << "}";
}

std::vector<KeyMessage> KeyMessages(const std::string& err) {
    std::vector<KeyMessage> out;
    std::regex line("WinTest: key event (\\d+) char (\\d+) key (\\d+)");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
    return out;
}

std::vector<KeyMessage> OfKey(const std::vector<KeyMessage>& all, int key) {
    std::vector<KeyMessage> out;
    for (const KeyMessage& m : all)
        if (m.key == key) out.push_back(m);
    return out;
}

bool Eventually(const std::function<bool()>& done, int timeout_ms = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

struct WindowTest : ::testing::Test {
    XSession x;
    void SetUp() override {
        if (!WindowToolsPresent()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick is missing";
    }
    void StartWinTest(std::vector<std::string> extra = {}) {
        extra.push_back(BinDir() + "/testmods/wintest.so");
        ASSERT_TRUE(x.Start(extra)) << x.SimError();
        ASSERT_TRUE(WaitForText(x.xvfb.stderr_path, "WinTest: drawn", 20000)) << x.SimError();
    }
    // Screen position of a skin point at Large size.
    int ScreenX(int skin_x) const { return x.window_x + skin_x; }
    int ScreenY(int skin_y) const { return x.window_y + kMenuBar + skin_y; }
    void Focus() {
        x.Tool("xdotool", {"mousemove", std::to_string(ScreenX(250)), std::to_string(ScreenY(300))});
        x.Tool("xdotool", {"windowfocus", "--sync", x.window_id});
    }
    std::vector<KeyMessage> Keys() { return KeyMessages(x.SimError()); }
    void ClickKey(int id) {
        const SkinRect r = SkinFind(kHandheldSkin, id)->rect;
        x.Tool("xdotool", {"mousemove", std::to_string(ScreenX(r.x + r.w / 2)), std::to_string(ScreenY(r.y + r.h / 2)),
                           "click", "1"});
    }
    void TearDown() override {
        if (x.sim_pid > 0) {
            EXPECT_EQ(x.Stop(), 0) << x.SimError();
        }
    }
};

// Whether LCD pixel (lx, ly) of the handheld at Large size shows as a 2 x 2
// block of one colour; that colour.
bool Block(const Screenshot& s, int left, int top, int lx, int ly, Rgb* colour) {
    const uint8_t* p = s.At(left + 2 * lx, top + 2 * ly);
    *colour = {p[0], p[1], p[2]};
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            const uint8_t* q = s.At(left + 2 * lx + dx, top + 2 * ly + dy);
            if (!(Rgb{q[0], q[1], q[2]} == *colour)) return false;
        }
    return true;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string s = ReadFile(path);
    return {s.begin(), s.end()};
}

TEST_F(WindowTest, LcdPixelsAreTwoByTwoBlocksAtTheSkinsLcdAndTheSnapshotMatches) {
    StartWinTest();
    const SkinRect lcd = SkinFind(kHandheldSkin, kControlLcd)->rect;
    const int left = ScreenX(lcd.x), top = ScreenY(lcd.y);
    Screenshot shot;
    auto pattern_shown = [&] {
        if (!x.Shoot(&shot)) return false;
        for (int ly = 16; ly < 160; ++ly)
            for (int lx = 0; lx < 160; ++lx) {
                Rgb c;
                if (!Block(shot, left, top, lx, ly, &c) || !(c == (PatternPixel(lx, ly, 160, 160) ? kInk : kPaper)))
                    return false;
            }
        return true;
    };
    ASSERT_TRUE(Eventually(pattern_shown)) << "the pattern never appeared at the LCD position";
    // The text band: whole blocks of ink or paper, some of them ink.
    int ink = 0;
    for (int ly = 0; ly < 16; ++ly)
        for (int lx = 0; lx < 160; ++lx) {
            Rgb c;
            ASSERT_TRUE(Block(shot, left, top, lx, ly, &c)) << lx << "," << ly;
            ASSERT_TRUE(c == kInk || c == kPaper) << lx << "," << ly;
            ink += c == kInk;
        }
    EXPECT_GT(ink, 20);

    // Snapshot through the Display menu, saved through its dialog.
    Focus();
    x.Tool("xdotool", {"key", "alt+d"});
    x.Tool("xdotool", {"key", "s"});
    std::string chooser;
    ASSERT_TRUE(Eventually([&] {
        chooser = x.Tool("xdotool", {"search", "--name", "Save Snapshot"});
        return !chooser.empty();
    })) << "no snapshot dialog";
    chooser = chooser.substr(0, chooser.find('\n'));
    x.Tool("xdotool", {"windowfocus", "--sync", chooser});
    // The name field holds the current directory: the name goes after it.
    x.Tool("xdotool", {"type", "--delay", "20", "lcd"});
    x.Tool("xdotool", {"key", "Return"});
    const std::string file = x.dir.File("lcd.bmp");  // the default extension is added
    ASSERT_TRUE(Eventually([&] { return ReadBytes(file).size() == 26678; })) << x.SimError();
    std::vector<uint8_t> bmp = ReadBytes(file);
    ASSERT_EQ(bmp[0], 'B');
    ASSERT_EQ(bmp[54 + 4], 214);  // colour table entry 1
    ASSERT_TRUE(x.Shoot(&shot));
    for (int ly = 0; ly < 160; ++ly)
        for (int lx = 0; lx < 160; ++lx) {
            const bool file_ink = bmp[1078 + size_t((159 - ly) * 160 + lx)] == 0;
            Rgb c;
            ASSERT_TRUE(Block(shot, left, top, lx, ly, &c));
            ASSERT_EQ(c == kInk, file_ink) << lx << "," << ly;
            if (ly >= 16) {
                ASSERT_EQ(file_ink, PatternPixel(lx, ly, 160, 160)) << lx << "," << ly;
            }
        }
    EXPECT_EQ(x.BoxLog(), "");
}

TEST_F(WindowTest, SkinButtonAndPcKeyReachTheModule) {
    StartWinTest();
    // The mouse holds the skin's A: down and up, no held event (the PC key
    // is not down).
    const SkinRect a = SkinFind(kHandheldSkin, 'A')->rect;
    x.Tool("xdotool", {"mousemove", std::to_string(ScreenX(a.x + a.w / 2)), std::to_string(ScreenY(a.y + a.h / 2)),
                       "mousedown", "1"});
    ASSERT_TRUE(Eventually([&] { return !OfKey(Keys(), 'A').empty(); })) << x.SimError();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x.Tool("xdotool", {"mouseup", "1"});
    ASSERT_TRUE(Eventually([&] { return OfKey(Keys(), 'A').size() >= 2; })) << x.SimError();
    EXPECT_EQ(OfKey(Keys(), 'A'), (std::vector<KeyMessage>{{513, 'a', 'A'}, {515, 'a', 'A'}}));

    // The PC key S held: one down, one held, one up; the keyboard's own
    // repeat adds nothing.
    Focus();
    x.Tool("xdotool", {"keydown", "s"});
    ASSERT_TRUE(Eventually([&] { return OfKey(Keys(), 'S').size() >= 2; })) << x.SimError();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    x.Tool("xdotool", {"keyup", "s"});
    ASSERT_TRUE(Eventually([&] { return OfKey(Keys(), 'S').size() >= 3; })) << x.SimError();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(OfKey(Keys(), 'S'), (std::vector<KeyMessage>{{513, 's', 'S'}, {514, 's', 'S'}, {515, 's', 'S'}}));

    // A character the device types with ALT: '!' is ALT+B.
    x.Tool("xdotool", {"key", "shift+1"});
    ASSERT_TRUE(Eventually([&] { return !OfKey(Keys(), 'B').empty(); })) << x.SimError();
    EXPECT_EQ(OfKey(Keys(), 'B').front(), (KeyMessage{513, '!', 'B'}));
}

TEST_F(WindowTest, MouseWheelRollsAndTheMiddleButtonPressesTheTrackwheel) {
    StartWinTest();
    x.Tool("xdotool", {"mousemove", std::to_string(ScreenX(250)), std::to_string(ScreenY(300))});
    auto rolled = [&](int event) {
        int steps = 0;
        for (const KeyMessage& m : Keys())
            if (m.event == event) steps += m.character;
        return steps;
    };
    x.Tool("xdotool", {"click", "4", "click", "4", "click", "4"});
    ASSERT_TRUE(Eventually([&] { return rolled(518) >= 3; })) << x.SimError();
    x.Tool("xdotool", {"click", "5", "click", "5"});
    ASSERT_TRUE(Eventually([&] { return rolled(519) >= 2; })) << x.SimError();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rolled(518), 3);
    EXPECT_EQ(rolled(519), 2);

    x.Tool("xdotool", {"click", "2"});
    ASSERT_TRUE(Eventually([&] { return OfKey(Keys(), 0xFFFF).size() >= 2; })) << x.SimError();
    EXPECT_EQ(OfKey(Keys(), 0xFFFF), (std::vector<KeyMessage>{{516, 0, 0xFFFF}, {517, 0, 0xFFFF}}));
}

TEST_F(WindowTest, LedContrastAndResetComeFromTheDeviceSide) {
    StartWinTest();
    Screenshot shot;
    const SkinRect led = SkinFind(kHandheldSkin, kControlLed)->rect;
    auto led_red = [&] {
        if (!x.Shoot(&shot)) return -1;
        return int(shot.At(ScreenX(led.x + led.w / 2 + 4), ScreenY(led.y + led.h / 2 + 7))[0]);
    };
    EXPECT_LT(led_red(), 150);
    ClickKey('L');
    EXPECT_TRUE(Eventually([&] { return led_red() > 200; })) << "the LED did not light";

    // Contrast 16: the ink turns black. The left column of the pattern is ink.
    const SkinRect lcd = SkinFind(kHandheldSkin, kControlLcd)->rect;
    ClickKey('C');
    EXPECT_TRUE(Eventually([&] {
        Rgb c;
        return x.Shoot(&shot) && Block(shot, ScreenX(lcd.x), ScreenY(lcd.y), 0, 100, &c) && c == Rgb{0, 0, 0};
    })) << "the contrast did not change the ink";

    // The LCD switched off shows the skin's own LCD glass; on again, the
    // screen comes back.
    auto lcd_pixel = [&](int lx, int ly) {
        Rgb c{};
        if (x.Shoot(&shot)) Block(shot, ScreenX(lcd.x), ScreenY(lcd.y), lx, ly, &c);
        return c;
    };
    ClickKey('O');
    EXPECT_TRUE(Eventually([&] {
        Rgb c = lcd_pixel(80, 80);
        return !(c == kPaper) && !(c == kInk) && !(c == Rgb{0, 0, 0}) && c.g > c.r;
    })) << "the LCD glass is not shown";
    ClickKey('O');
    EXPECT_TRUE(Eventually([&] { return lcd_pixel(0, 100) == Rgb{0, 0, 0} && lcd_pixel(80, 82) == kPaper; }))
        << "the screen did not come back";

    // A device reset: the notice, then the process ends with exit code 2.
    ClickKey('R');
    ASSERT_TRUE(WaitChild(&x.xvfb, 20000)) << x.SimError();
    x.sim_pid = -1;
    EXPECT_EQ(x.xvfb.exit_status, 2);
    EXPECT_EQ(x.BoxLog(), "Pager Reset|The pager has been reset.  Please start the simulator again.\n");
}

// The window's geometry: "Position: X,Y" and "Geometry: WxH".
struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};
Geometry GeometryOf(XSession& x, const std::string& id) {
    Geometry g;
    std::string info = x.Tool("xdotool", {"getwindowgeometry", id});
    size_t at = info.find("Position: "), size = info.find("Geometry: ");
    if (at == std::string::npos || size == std::string::npos) return g;
    g.x = std::stoi(info.substr(at + 10));
    g.y = std::stoi(info.substr(info.find(',', at) + 1));
    g.w = std::stoi(info.substr(size + 10));
    g.h = std::stoi(info.substr(info.find('x', size) + 1));
    return g;
}

// The menu bar's titles as drawn: runs of columns with dark text pixels in
// the bar's middle rows, apart by more than the gap inside a title (the
// bar's own frame, at its edges, is left out).
std::vector<std::pair<int, int>> MenuTitles(const Screenshot& shot, const Geometry& window) {
    std::vector<std::pair<int, int>> titles;
    int gap = 99;
    for (int sx = window.x + 4; sx < window.x + window.w - 4; ++sx) {
        bool dark = false;
        for (int sy = window.y + 6; sy < window.y + kMenuBar - 6; ++sy) dark = dark || shot.At(sx, sy)[0] < 80;
        if (dark && gap > 8) titles.push_back({sx, sx});
        if (dark) titles.back().second = sx, gap = 0;
        else ++gap;
    }
    return titles;
}

// Clicks a menu title with the mouse and then item `item` of the `items`
// in the popup that opens below it.
bool ClickMenu(XSession& x, const Geometry& window, std::pair<int, int> title, int item, int items) {
    const int tx = (title.first + title.second) / 2;
    x.Tool("xdotool", {"mousemove", std::to_string(tx), std::to_string(window.y + kMenuBar / 2), "click", "1"});
    Geometry popup;
    if (!Eventually([&] {
            for (std::string ids = x.Tool("xdotool", {"search", "--onlyvisible", "--name", ""}); !ids.empty();) {
                const std::string id = ids.substr(0, ids.find('\n'));
                ids.erase(0, id.size() + 1);
                Geometry g = GeometryOf(x, id);
                if (g.w > 0 && std::abs(g.y - (window.y + kMenuBar)) <= 4 && g.x <= tx && tx < g.x + g.w) {
                    popup = g;
                    return true;
                }
            }
            return false;
        }, 5000))
        return false;
    const int iy = popup.y + popup.h * (2 * item + 1) / (2 * items);
    x.Tool("xdotool", {"mousemove", std::to_string(popup.x + popup.w / 2), std::to_string(iy), "click", "1"});
    return true;
}

TEST_F(WindowTest, ActualSizeShowsEachLcdPixelOnceAndKeepsEveryMenuForTheMouse) {
    StartWinTest();
    Focus();
    // Display, down to its second item.
    x.Tool("xdotool", {"key", "alt+d", "Down", "Down", "Return"});
    Geometry window;
    ASSERT_TRUE(Eventually([&] {
        window = GeometryOf(x, x.window_id);
        return window.h == 393;
    })) << "the window did not take its Actual size";
    // As wide as the skin at least, and as its menu bar needs; the skin in
    // the middle.
    ASSERT_GE(window.w, 251);
    const int left = (window.w - 251) / 2;
    const SkinRect lcd = SkinScaled(SkinFind(kHandheldSkin, kControlLcd)->rect, true);
    ASSERT_EQ(lcd.w, 160);
    Screenshot shot;
    EXPECT_TRUE(Eventually([&] {
        if (!x.Shoot(&shot)) return false;
        for (int ly = 16; ly < 160; ++ly)
            for (int lx = 0; lx < 160; ++lx) {
                const uint8_t* p = shot.At(window.x + left + lcd.x + lx, window.y + kMenuBar + lcd.y + ly);
                if (!(Rgb{p[0], p[1], p[2]} == (PatternPixel(lx, ly, 160, 160) ? kInk : kPaper))) return false;
            }
        return true;
    })) << "the pattern is not shown pixel for pixel";

    // Every title whole: File, Simulation, Display, Keyboard, Help.
    const std::vector<std::pair<int, int>> titles = MenuTitles(shot, window);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_LT(titles[4].second + 8, window.x + window.w) << "Help is cut";

    // Keyboard with the mouse: Handheld keys, so a typed '!' (ALT+B in PC
    // keyboard mode) no longer reaches the device.
    Focus();
    x.Tool("xdotool", {"key", "shift+1"});
    ASSERT_TRUE(Eventually([&] { return OfKey(Keys(), 'B').size() == 1; })) << x.SimError();
    ASSERT_TRUE(ClickMenu(x, window, titles[3], 1, 2)) << "no Keyboard menu";
    Focus();
    x.Tool("xdotool", {"key", "shift+1", "z"});
    ASSERT_TRUE(Eventually([&] { return !OfKey(Keys(), 'Z').empty(); })) << x.SimError();
    EXPECT_EQ(OfKey(Keys(), 'B').size(), 1u);

    // Help with the mouse.
    ASSERT_TRUE(ClickMenu(x, window, titles[4], 0, 1)) << "no Help menu";
    EXPECT_TRUE(Eventually([&] { return !x.Tool("xdotool", {"search", "--name", "ORO Simulator Help"}).empty(); }))
        << "no help window";
}

TEST_F(WindowTest, PagerAtActualSizeKeepsItsMenusAndTakesOnlyItsKeys) {
    StartWinTest({"--pager"});
    Focus();
    // The PC keys the pager lacks send nothing; Escape it takes.
    x.Tool("xdotool", {"key", "Delete", "Next", "Shift_L", "Escape", "a"});
    ASSERT_TRUE(Eventually([&] { return OfKey(Keys(), 'A').size() >= 2; })) << x.SimError();
    std::set<int> keys;
    for (const KeyMessage& m : Keys()) keys.insert(m.key);
    EXPECT_EQ(keys, (std::set<int>{27, 'A'})) << x.SimError();

    x.Tool("xdotool", {"key", "alt+d", "Down", "Down", "Return"});
    Geometry window;
    ASSERT_TRUE(Eventually([&] {
        window = GeometryOf(x, x.window_id);
        return window.h == kMenuBar + 405 / 2;
    })) << "the window did not take its Actual size";
    EXPECT_GE(window.w, 563 / 2);
    Screenshot shot;
    ASSERT_TRUE(x.Shoot(&shot));
    const std::vector<std::pair<int, int>> titles = MenuTitles(shot, window);
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_LT(titles[4].second + 8, window.x + window.w) << "Help is cut";
    ASSERT_TRUE(ClickMenu(x, window, titles[4], 0, 1)) << "no Help menu";
    EXPECT_TRUE(Eventually([&] { return !x.Tool("xdotool", {"search", "--name", "ORO Simulator Help"}).empty(); }))
        << "no help window";
}

TEST_F(WindowTest, BoxesOfTheStartAreRealBoxesBeforeTheWindow) {
    x.box_log = false;
    auto box = [&](const std::string& title) {
        std::string id;
        Eventually([&] {
            id = x.Tool("xdotool", {"search", "--name", title});
            return !id.empty();
        });
        return id.substr(0, id.find('\n'));
    };
    auto answer = [&](const std::string& id) {
        x.Tool("xdotool", {"windowfocus", "--sync", id});
        x.Tool("xdotool", {"key", "Return"});
    };
    // A refused option: its box comes first, the window once it is answered.
    ASSERT_TRUE(x.Start({"/Q", BinDir() + "/testmods/wintest.so"}, "", "")) << x.SimError();
    const std::string refused = box("ORO Simulator");
    ASSERT_FALSE(refused.empty()) << "no box: " << x.SimError();
    EXPECT_EQ(x.Tool("xdotool", {"search", "--class", "PagerSim"}), "") << "the window came before the box";
    answer(refused);
    ASSERT_TRUE(WaitForText(x.xvfb.stderr_path, "WinTest: drawn", 20000)) << x.SimError();
    EXPECT_EQ(x.SimError().find("Command line argument not understood"), std::string::npos) << "not only a line";
    EXPECT_EQ(x.Stop(), 0);

    // A flash image larger than the flash: the box, then the end.
    {
        FILE* f = fopen(x.dir.File("FSHandheldDatatac.dmp").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), 7 * 1024 * 1024), 0);
        fclose(f);
    }
    ASSERT_TRUE(x.Start({BinDir() + "/testmods/wintest.so"}, "", "")) << x.SimError();
    const std::string too_large = box("Flash error");
    ASSERT_FALSE(too_large.empty()) << "no box: " << x.SimError();
    answer(too_large);
    ASSERT_TRUE(WaitChild(&x.xvfb, 20000));
    x.sim_pid = -1;
    EXPECT_EQ(x.xvfb.exit_status, 255);
}

TEST_F(WindowTest, ModuleDialogLoadsTheChosenModulesUntilCancelled) {
    std::filesystem::copy_file(BinDir() + "/testmods/wintest.so", x.dir.File("wintest.so"));
    ASSERT_TRUE(x.Start({}, "", "")) << x.SimError();
    auto dialog = [&] {
        std::string id;
        Eventually([&] {
            id = x.Tool("xdotool", {"search", "--name", "Select Applications, Cancel when Done"});
            return !id.empty();
        });
        return id.substr(0, id.find('\n'));
    };
    std::string first = dialog();
    ASSERT_FALSE(first.empty()) << "no module dialog\n" << x.SimError();
    x.Tool("xdotool", {"windowfocus", "--sync", first});
    // The name field holds the current directory: the name goes after it.
    x.Tool("xdotool", {"type", "--delay", "20", "wintest.so"});
    x.Tool("xdotool", {"key", "Return"});
    ASSERT_TRUE(WaitForText(x.xvfb.stderr_path, "Loaded app", 20000)) << x.SimError();
    // Shown again until cancelled.
    std::string again;
    ASSERT_TRUE(Eventually([&] {
        again = dialog();
        return !again.empty() && again != first;
    })) << "the dialog was not shown again";
    x.Tool("xdotool", {"windowfocus", "--sync", again});
    x.Tool("xdotool", {"key", "Escape"});
    ASSERT_TRUE(WaitForText(x.xvfb.stderr_path, "WinTest: drawn", 20000)) << x.SimError();
    EXPECT_NE(x.SimError().find(x.dir.File("wintest.so")), std::string::npos) << x.SimError();
}

TEST_F(WindowTest, PagerSnapshotByF11IsItsOwnSizeAndAFailedOneLeavesNoFile) {
    StartWinTest({"--pager"});
    auto save = [&](const std::string& name) {
        Focus();
        x.Tool("xdotool", {"key", "F11"});
        std::string chooser;
        if (!Eventually([&] {
                chooser = x.Tool("xdotool", {"search", "--name", "Save Snapshot"});
                return !chooser.empty();
            }))
            return false;
        chooser = chooser.substr(0, chooser.find('\n'));
        x.Tool("xdotool", {"windowfocus", "--sync", chooser});
        x.Tool("xdotool", {"type", "--delay", "20", name});
        x.Tool("xdotool", {"key", "Return"});
        // The dialog is gone once the snapshot is done.
        return Eventually([&] { return x.Tool("xdotool", {"search", "--name", "Save Snapshot"}).empty(); });
    };
    // A directory that does not exist: the box, and no file at all.
    ASSERT_TRUE(save("missing/pager.bmp")) << "no snapshot dialog";
    ASSERT_TRUE(Eventually([&] { return !x.BoxLog().empty(); })) << x.SimError();
    EXPECT_EQ(x.BoxLog(), "ORO Simulator|Error writing snapshot\n");
    EXPECT_FALSE(std::filesystem::exists(x.dir.File("missing")));

    ASSERT_TRUE(save("pager.bmp"));
    const std::string file = x.dir.File("pager.bmp");
    ASSERT_TRUE(Eventually([&] { return ReadBytes(file).size() == 9658; })) << x.SimError();
    std::vector<uint8_t> bmp = ReadBytes(file);
    for (int ly = 16; ly < 65; ++ly)
        for (int lx = 0; lx < 132; ++lx) {
            ASSERT_EQ(bmp[1078 + size_t((64 - ly) * 132 + lx)] == 0, PatternPixel(lx, ly, 132, 65)) << lx << "," << ly;
        }

    // The same name again asks before replacing (the box log answers yes).
    ASSERT_TRUE(save("pager.bmp"));
    ASSERT_TRUE(Eventually([&] { return x.BoxLog().find("already exists") != std::string::npos; }));
    EXPECT_NE(x.BoxLog().find("Save Snapshot|" + file + " already exists.\\nDo you want to replace it?\n"),
              std::string::npos)
        << x.BoxLog();
    EXPECT_EQ(ReadBytes(file).size(), 9658u);
    for (const auto& e : std::filesystem::directory_iterator(x.dir.path))
        EXPECT_EQ(e.path().filename().string().rfind("pager.bmp.", 0), std::string::npos) << e.path();
}

TEST_F(WindowTest, EmbeddedWindowJoinsItsHostsWindowAndMenus) {
    ASSERT_TRUE(x.Start({BinDir(), "HandheldDatatac", BinDir() + "/testmods/wintest.so"},
                        BinDir() + "/window_embed_host", "EmbedHost"))
        << x.SimError();
    ASSERT_TRUE(WaitForText(x.xvfb.stdout_path, "host: menus", 20000)) << ReadFile(x.xvfb.stdout_path);
    ASSERT_TRUE(WaitForText(x.xvfb.stderr_path, "WinTest: drawn", 20000)) << x.SimError();
    std::string out = ReadFile(x.xvfb.stdout_path);
    for (const char* line : {"host: device window created yes\n", "host: title ORO Handheld Simulator for DataTAC\n",
                             "host: fit 502x736\n",
                             "host: menus &File &Edit &View &Simulation &Display &Keyboard &Window\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;

    // The device window sits below the host's menu bar, as it does below its
    // own: its keys work, and system keys go to the host.
    ClickKey('A');
    ASSERT_TRUE(Eventually([&] { return OfKey(Keys(), 'A').size() >= 2; })) << x.SimError();
    Focus();
    x.Tool("xdotool", {"key", "alt+x"});
    EXPECT_TRUE(WaitForText(x.xvfb.stdout_path, "host: system key down 120", 20000)) << ReadFile(x.xvfb.stdout_path);
    EXPECT_TRUE(OfKey(Keys(), 'X').empty());
    EXPECT_EQ(x.Stop(), 0) << x.SimError();
    EXPECT_NE(ReadFile(x.xvfb.stdout_path).find("host: simulation ended 0"), std::string::npos);
}

TEST_F(WindowTest, TheBatteryMenuBringsTheLowNoticeAndDeadSwitchesTheDeviceOff) {
    ASSERT_TRUE(x.Start({BinDir() + "/testmods/battest.so"})) << x.SimError();
    ASSERT_TRUE(WaitForText(x.xvfb.stderr_path, "BatTest: drawn", 20000)) << x.SimError();
    Screenshot shot;
    const SkinRect lcd = SkinFind(kHandheldSkin, kControlLcd)->rect;
    auto lcd_pixel = [&](int lx, int ly) {
        Rgb c{};
        if (x.Shoot(&shot)) Block(shot, ScreenX(lcd.x), ScreenY(lcd.y), lx, ly, &c);
        return c;
    };
    EXPECT_TRUE(Eventually([&] { return lcd_pixel(30, 62) == kInk; })) << "the module's screen is not shown";
    Focus();
    x.Tool("xdotool", {"key", "alt+s", "l"});  // Simulation, Low Battery
    EXPECT_TRUE(WaitForText(x.xvfb.stderr_path, "BatTest: system 102", 20000)) << x.SimError();
    // The notice's box over the screen: its inside is paper, around it ink.
    EXPECT_TRUE(Eventually([&] { return lcd_pixel(30, 62) == kPaper && lcd_pixel(10, 10) == kInk; }))
        << "no notice box";
    x.Tool("xdotool", {"key", "alt+s", "d"});  // Dead Battery
    EXPECT_TRUE(WaitForText(x.xvfb.stderr_path, "BatTest: system 103", 20000)) << x.SimError();
    // Off: once the shutting-down box has gone, the LCD glass shows.
    EXPECT_TRUE(Eventually([&] {
        Rgb c = lcd_pixel(80, 80);
        return !(c == kPaper) && !(c == kInk) && !(c == Rgb{0, 0, 0}) && c.g > c.r;
    })) << "the LCD is not off";
}

}  // namespace
