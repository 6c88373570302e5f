/*
 * Gives each test a freshly reset device and the means to drive it. SetUp puts recorders in front
 * of the window, tone, fatal-error and battery-event outputs, resets the services and starts level
 * 4, and Run or RunDevice then starts level 5. From there the test thread acts as the idle level:
 * it moves the fake clock and pumps, or posts a message, and the woken levels run before the call
 * returns. What they do lands in the static logs or the LCD frame, where the test looks for it.
 * The statics outlive a test, so SetUp clears them.
 */
#include "services_fixture.h"

#include <algorithm>

#include "hw/battery.h"
#include "hw/lcd.h"
#include "hw/power.h"
#include "hw/tone.h"
#include "os/display/display.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/boot.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/system_task.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/keypad/keypad.h"
#include "os/keypad/roll_accumulator.h"
#include "os/services/alerts/alerts.h"
#include "os/services/clock/clock.h"
#include "os/services/power/battery.h"
#include "os/services/power/power.h"
#include "os/services/status_screens/status_screens.h"
#include "os/services/task_switcher/task_switcher.h"
#include "os/storage/config_block.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "tests/support/test_kernel.h"

std::vector<std::string> ServicesTest::log;
std::vector<std::string> ServicesTest::fatal_texts;
std::vector<int> ServicesTest::fatal_numbers;
int ServicesTest::radio_state = 0;

namespace {
constexpr uint64_t kStartMs = 5000000;
constexpr uint64_t kPumpStepMs = 10000;

std::string At() { return "@" + std::to_string(g_tick_counter); }

// Window messages other than these two leave no entry.
void WindowPost(uint32_t message, uintptr_t wparam, intptr_t) {
    if (message == kWindowMsgVibrator) ServicesTest::Log(std::string("vib ") + (wparam ? "on" : "off") + At());
    else if (message == kWindowMsgLed) ServicesTest::Log("led " + std::to_string(wparam) + At());
}
void WindowSend(uint32_t, uintptr_t, intptr_t) {}
const WindowSink kRecordingWindow = {WindowPost, WindowSend};

// A missing text is stored as an empty string, so that fatal_texts and fatal_numbers keep the same
// length and index.
void RecordFatal(const FatalErrorRecord& e) {
    ServicesTest::fatal_texts.push_back(e.text ? e.text : "");
    ServicesTest::fatal_numbers.push_back(e.device_error);
}

// Every battery event level 5 handles is logged: "bat 2020@tick".
void (*g_battery_events)(const KernelMessage*) = nullptr;
// Logs before it calls the real handler, so whatever the handler causes stands after the event in
// the log.
void LogBatteryEvent(const KernelMessage* m) {
    char code[16];
    snprintf(code, sizeof code, "%x", m->code);
    ServicesTest::Log(std::string("bat ") + code + At());
    g_battery_events(m);
}

bool g_radio_posts_off = false;
// Mode 0 switches off, 1 and 2 switch on, and any other mode changes nothing and just returns the
// state. The off message goes out only on a real change from on to off, so a second mode 0 posts
// nothing.
int FakeRadioSetPower(int mode) {
    const int previous = ServicesTest::radio_state;
    ServicesTest::Log("radio " + S(mode) + At());
    if (mode == 0) {
        ServicesTest::radio_state = 0;
        if (previous && g_radio_posts_off) {
            AppMessage off{DEVICE_RADIO, 0x607, 0, {0, 0, 0, 0}};
            OsPostAppMessage(0, &off);
        }
    } else if (mode == 1 || mode == 2) {
        ServicesTest::radio_state = 1;
    }
    return previous;
}

AlertToneOutput RecordingTone() {
    AlertToneOutput t{};
    t.start = [](uint32_t hz, uint32_t ms, uint32_t duty, uint32_t volume) {
        ServicesTest::Log("tone " + S(hz) + " " + S(ms) + " " + S(duty) + " " + S(volume) + At());
    };
    t.end = [] {};
    t.reset = [] { ServicesTest::Log("reset" + At()); };
    return t;
}

}  // namespace

std::string S(long v) { return std::to_string(v); }

void WaitForever() { TestKernelWaitForever(); }

// The tick is that of taking the message, not of posting it. Device and event are written in
// decimal, so event 0x607 reads 1543, whereas battery events are logged in hex.
void LogMessagesForever() {
    for (;;) {
        AppMessage m;
        OroGetMessage(&m);
        ServicesTest::Log(S(OroGetCurrentTaskID()) + " " + S(m.device) + " " + S(m.event) + At());
    }
}

void ServicesTest::SetUp() {
    log.clear();
    fatal_texts.clear();
    fatal_numbers.clear();
    OsSetFatalHook(RecordFatal);
    FakeClockInstall(kStartMs);
    TestKernelSetUp();
    SimSetWindowSink(&kRecordingWindow);
    g_hooks.LcdPostRepaint = [] {};
    // No flash here: the configuration flags stay in RAM.
    g_hooks.OsSaveConfigFlags = [] {};
    // With saving switched off above, flags set by one test would otherwise still be in RAM for
    // the next.
    g_config_flags = 0;
    // The hook must still hold the service's own handler here. Were it LogBatteryEvent already,
    // the logger would call itself without end.
    g_battery_events = g_hooks.OsHandleBatteryEvent;
    g_hooks.OsHandleBatteryEvent = LogBatteryEvent;
    radio_state = 0;
    HwBatteryReset();
    HwPowerSetDeviceOn(true);
    HwLcdReset();
    SimSetHolster(false);
    KeypadInit();
    g_roll_accumulator = 0;
    g_roll_outstanding = false;
    ClockReset();
    AlertReset();
    PowerReset();
    BatteryReset();
    TaskSwitcherReset();
    StatusScreensReset();
    // In place before level 4 starts below, so that no tone of the alert task goes unrecorded.
    g_alert_tone = RecordingTone();
    // No task of an earlier test is left before this test's System task
    // starts: the services may post before it.
    OsTaskTableInit();
    OsTaskSwitchInit();
    g_current_task = 0;
    OsStartKernelLevel(
        4, [] { AlertTaskMain(); }, TestKernelLevelTop(4));
}

void ServicesTest::TearDown() {
    g_alert_tone = AlertDefaultToneOutput();
    SimSetWindowSink(nullptr);
    OsSetFatalHook(nullptr);
    TestKernelTearDown();
    HostSetClock(nullptr);
    g_current_task = 0;
}

// A failed ASSERT leaves only this function, and the calling test carries on.
void ServicesTest::Run(const std::vector<void (*)()>& tasks, void (*body)()) {
    ASSERT_TRUE(TestKernelRunTasks(tasks, body));
}

void ServicesTest::RunDevice(const std::vector<void (*)()>& tasks) {
    Run(tasks, [] { OsSystemTaskHandOver(); });
}

// The level is set first because the event carries no value of its own: its data words are all 0.
void ServicesTest::SetBatteryLevel(int level) {
    HwBatterySetLevel(level);
    PostKernel(4, 0x5004);
}

void ServicesTest::InstallFakeRadio(bool on, bool posts_off_event) {
    radio_state = on ? 1 : 0;
    g_radio_posts_off = posts_off_event;
    g_hooks.RadioSetPower = FakeRadioSetPower;
    // Registering makes the task take radio messages.
    g_hooks.RadioRegisterSystemTask = [] { g_tasks[g_current_task].flags |= 1u << (DEVICE_RADIO + 3); };
}

void ServicesTest::Pump() {
    // The time since the last pump went by idle, as in the idle wait.
    g_device.last_pump_end_ms = HostNowMs();
    // The word stays 0 until the pending switch is done, as in PostKernel. It is then set to
    // enabled rather than to a saved value, so call this only from the idle level with interrupts
    // on.
    g_interrupt_word = 0;
    OsEventPump();
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}

// Pumps after each step: 25000 ms go as 10000, 10000 and 5000. With 0 ms it does not pump at all.
void ServicesTest::AdvanceMs(uint64_t ms) {
    while (ms > 0) {
        uint64_t step = std::min(ms, kPumpStepMs);
        FakeClockAdvance(step);
        Pump();
        ms -= step;
    }
}

void ServicesTest::AdvanceTicks(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i) {
        // A tick is 10 ms, so 501 ticks move the host clock by 5010 ms.
        FakeClockAdvance(10);
        Pump();
    }
}

// rfind with position 0 can match only at the start of an entry. An empty prefix returns the whole
// log.
std::vector<std::string> ServicesTest::Logged(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& s : log)
        if (s.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
}

// The frame is stored column by column, eight pixels to a byte with the upper ones in the lower
// bits: y = 10 is bit 2 of the column's byte 1. Unlike InkIn this does not clip, so x and y must
// be on the screen.
bool ServicesTest::Pixel(int x, int y) {
    uint8_t frame[kLcdFrameBytes];
    HwLcdCopyFrame(frame);
    return (frame[size_t(x) * kLcdBytesPerColumn + size_t(y) / 8] >> (y & 7)) & 1;
}

// The rectangle is clipped to the screen, and an empty or reversed one counts 0.
int ServicesTest::InkIn(int x0, int y0, int x1, int y1) {
    uint8_t frame[kLcdFrameBytes];
    HwLcdCopyFrame(frame);
    int n = 0;
    for (int x = std::max(x0, 0); x < std::min(x1, kLcdWidth); ++x)
        for (int y = std::max(y0, 0); y < std::min(y1, kLcdHeight); ++y)
            n += (frame[size_t(x) * kLcdBytesPerColumn + size_t(y) / 8] >> (y & 7)) & 1;
    return n;
}

void ServicesTest::PostToTask0(uint32_t device, uint32_t event) {
    AppMessage m{device, event, 0, {0, 0, 0, 0}};
    const int saved = g_current_task;  // the task level 5 left off in
    g_current_task = 0;
    OsPostAppMessage(0, &m);
    // Level 5 must find its own task number again before the next line gives it a turn.
    g_current_task = saved;
    PostKernel(5, 0x3FFF);
}

void ServicesTest::Key(uint32_t event, uint32_t key) { PostKernel(5, KM_KEY_EVENT, event, key, g_tick_counter); }

void ServicesTest::PostKernel(int level, uint16_t code, uintptr_t d0, uintptr_t d1, uintptr_t d2, uintptr_t d3) {
    KernelMessage m{};
    m.code = code;
    m.data[0] = d0;
    m.data[1] = d1;
    m.data[2] = d2;
    m.data[3] = d3;
    g_interrupt_word = 0;
    OsPostKernelMessage(level, &m);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}
