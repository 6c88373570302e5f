// The subsystem hooks: the build's own composition fills every hook; a
// composition that leaves one empty, forgets an owner, names one twice or
// lets a subsystem fill another's hook is refused with a message naming it,
// and the start-up ends the process on it. The System task's LED set-up
// reaches the LED on the handheld.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/led.h"
#include "oro_model.h"
#include "os/kernel/hooks.h"
#include "port/device_thread.h"
#include "tests/support/test_kernel.h"

namespace {

// Returns a copy, so a test can add or drop entries without touching the build's own composition.
std::vector<OsSubsystem> Own() {
    return {g_os_composition.subsystems, g_os_composition.subsystems + g_os_composition.count};
}

// Expects the refusal itself and hands back the message, so callers only check the text and what
// happened to hooks.
std::string Fill(const std::vector<OsSubsystem>& list, OsHooks* hooks) {
    std::string error;
    EXPECT_FALSE(OsHooksFill({"Broken", list.data(), list.size()}, hooks, &error));
    return error;
}

std::vector<OsSubsystem> Without(const char* name) {
    std::vector<OsSubsystem> list;
    for (const OsSubsystem& s : Own())
        if (std::string(s.name) != name) list.push_back(s);
    return list;
}

TEST(Hooks, TheBuildsCompositionFillsEveryHook) {
    OsHooks hooks{};
    std::string error;
    EXPECT_TRUE(OsHooksFill(g_os_composition, &hooks, &error)) << error;
    EXPECT_EQ(error, "");
    // Views the hooks as an array of pointers, so a hook added later is checked without a change
    // here. This holds only as long as OsHooks consists of nothing but pointers of this size.
    const auto* slot = reinterpret_cast<void* const*>(&hooks);
    for (size_t i = 0; i < sizeof hooks / sizeof(void*); ++i) EXPECT_NE(slot[i], nullptr) << "slot " << i;
    EXPECT_EQ(std::string(g_os_composition.build), ORO_BUILD_NAME);
}

TEST(Hooks, BrokenCompositionsAreRefusedByName) {
    struct Case {
        const char* what;
        std::vector<OsSubsystem> list;
        const char* message;
    };
    std::vector<OsSubsystem> twice = Own();
    twice.push_back(ORO_BUILT(display, DisplayRegisterHooks));
    // The proper entry is taken out first, as otherwise the composition would be refused for
    // naming serial twice.
    std::vector<OsSubsystem> half_serial = Without("serial");
    half_serial.push_back(OsSubsystem{"serial", [](OsHooks& h) { h.SerialInitPorts = [] {}; }, true});
    std::vector<OsSubsystem> poacher = Without("serial");
    poacher.push_back(OsSubsystem{"serial",
                                  [](OsHooks& h) {
                                      // Registers all of serial's own hooks, so the one set for
                                      // display is the only reason for a refusal.
                                      SerialRegisterHooks(h);
                                      h.LcdInit = [] {};
                                  },
                                  true});
    const Case cases[] = {
        {"an owner left out", Without("serial"),
         "OS build Broken: subsystem serial (hook SerialInitPorts) is not named in the composition"},
        {"a built subsystem without one of its hooks", half_serial,
         "OS build Broken: hook SerialOnPortEvent of subsystem serial is missing"},
        {"a subsystem filling another's hook", poacher,
         "OS build Broken: subsystem serial fills hook LcdInit of subsystem display"},
        {"a subsystem named twice", twice, "OS build Broken: subsystem display is named twice"},
    };
    for (const Case& c : cases) {
        OsHooks hooks{};
        // Set beforehand to a known function, so a partly filled result would show. The poacher
        // case sets this very hook.
        hooks.LcdInit = [] {};
        const auto kept = hooks.LcdInit;
        const std::string error = Fill(c.list, &hooks);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(hooks.LcdInit, kept) << c.what << ": a refused composition changes nothing";
    }
}

TEST(HooksDeathTest, AMissingHookEndsTheStartWithItsName) {
    // In this style the child process runs the test binary anew instead of continuing from a plain
    // fork, which matters once threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const std::vector<OsSubsystem> broken = Without("clock");
    // Holds only a pointer into broken, so that list has to be built first and live at least as
    // long.
    static const OsComposition composition{"Broken", broken.data(), broken.size()};
    EXPECT_EXIT(OsHooksInstall(composition), ::testing::ExitedWithCode(kExitHooksMissing),
                "OS build Broken: subsystem clock \\(hook OsClockInit\\) is not named");
}

std::vector<uint32_t> g_window_messages;
std::vector<uintptr_t> g_led_states;

// A plain function, since the sink takes function pointers without any context; the results
// therefore go to the two globals.
void RecordWindow(uint32_t message, uintptr_t wparam, intptr_t) {
    g_window_messages.push_back(message);
    if (message == kWindowMsgLed) g_led_states.push_back(wparam);
}
const WindowSink kRecorder = {RecordWindow, RecordWindow};

TEST(Hooks, TheSystemTasksLedSetUpReachesTheLed) {
    TestKernelSetUp();
    SimSetWindowSink(&kRecorder);
    g_led_states.clear();
    // Values that differ from the expected periods, so both a change and its absence can be seen.
    HwLedSetPeriods(1, 2);
    ASSERT_TRUE(TestKernelRunTasks({}, [] { g_hooks.SysInitLeds(); }));
    // The sink is removed before the kernel is taken down, so messages sent during that are not
    // recorded.
    SimSetWindowSink(nullptr);
    TestKernelTearDown();
#if defined(ORO_MODEL_HANDHELD)
    EXPECT_EQ(HwLedOnPeriod(), 250);
    EXPECT_EQ(HwLedOffPeriod(), 3000);
    // Exactly one LED message, switching it off, is expected from the set-up.
    EXPECT_EQ(g_led_states, std::vector<uintptr_t>{kLedOff});
#else
    // The pager has no LED: its stub leaves the LED alone.
    EXPECT_EQ(HwLedOnPeriod(), 1);
    EXPECT_TRUE(g_led_states.empty());
#endif
}

}  // namespace
