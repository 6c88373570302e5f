/*
 * Drives the serial ports from the test thread, one step at a time. PeerSends puts bytes on a
 * scripted line, Round runs that port's work and passes the news it raised to level 5, and InTask
 * or Take then lets a task act on the result. SetUp must come first and Boot next, because a line
 * exists only once its COM port has been opened. The state is static, so the plain functions
 * installed as hooks can reach it.
 */
#include "serial_fixture.h"

#include <cerrno>

#include "os/kernel/app_messages.h"
#include "os/kernel/boot.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "tests/support/test_kernel.h"

std::vector<std::string> SerialTest::log;
std::vector<std::pair<int, intptr_t>> SerialTest::notices;
std::vector<std::string> SerialTest::fatal_texts;
HwSerialLine* SerialTest::line[kSerialPorts];
int SerialTest::failing_com = -1;

namespace {
constexpr uint32_t kRunDevice = 0x4100;     // "run the work handed to you"
constexpr uint32_t kMarkerDevice = 0x4101;  // the end of what a task takes
constexpr uint16_t kNudge = 0x3000;         // a kernel event the System task only traces

std::function<void()> g_work[kTaskSlots];
std::vector<int> g_news;

// Any COM number but the two known ones fails with ENOENT, as does failing_com. The new line is
// filed by port, so COM 4 lands in line[0] and COM 3 in line[1].
HwSerialLine* OpenScripted(int com, int* error) {
    if (com == SerialTest::failing_com || (com != SerialTest::kPort0Com && com != SerialTest::kPort1Com)) {
        *error = ENOENT;
        return nullptr;
    }
    HwSerialLine* l = HwSerialScriptCreate();
    SerialTest::line[com == SerialTest::kPort0Com ? 0 : 1] = l;
    return l;
}

void RecordWindow(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == kWindowMsgNotice) SerialTest::notices.emplace_back(int(wparam), lparam);
}
const WindowSink kSink = {RecordWindow, RecordWindow};

void RecordFatal(const FatalErrorRecord& e) { SerialTest::fatal_texts.push_back(e.text ? e.text : ""); }

// The filter wakes the task for kRunDevice alone; other messages are left for Take to read.
void TaskMain() {
    AppMessage filter{kRunDevice, 0, 0, {}};
    for (;;) {
        AppMessage m;
        OroWaitForSpecificMessage(&m, &filter, 1);
        std::function<void()> work = std::move(g_work[g_current_task]);
        if (work) work();
    }
}

void SystemBody() {
    g_hooks.SerialInitPorts();
    g_hooks.SerialOnPortEvent(0);
    g_hooks.SerialOnPortEvent(1);
    TestKernelWaitForever();
}

void Post(int t, uint32_t device) {
    AppMessage m{device, 0, 0, {}};
    OsPostAppMessage(t, &m);
}
}  // namespace

SerialSettingsRecord Settings(uint32_t baud, uint32_t bits, uint32_t parity, uint32_t stop, uint32_t rx, uint32_t tx,
                              uint32_t flow) {
    return SerialSettingsRecord{baud, bits, parity, stop, rx, tx, flow};
}

// The characters repeat after 26, so Bytes(28) ends in "zab".
std::string Bytes(size_t n, char first) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(first + i % 26);
    return s;
}

void SerialTest::SetUp() {
    log.clear();
    notices.clear();
    fatal_texts.clear();
    g_news.clear();
    failing_com = -1;
    line[0] = line[1] = nullptr;
    FakeClockInstall(1000);
    OsSetFatalHook(RecordFatal);
    TestKernelSetUp();
    SimSetWindowSink(&kSink);
    HwSerialSetComOpener(OpenScripted);
    SerialReset();
    g_serial.manual_rounds = true;
    // News is only collected here; Round delivers it once the port's round is over.
    g_serial.post_news = [](int port) { g_news.push_back(port); };
}

void SerialTest::TearDown() {
    SerialReset();
    HwSerialSetComOpener(nullptr);
    SimSetWindowSink(nullptr);
    TestKernelTearDown();
    OsSetFatalHook(nullptr);
    HostSetClock(nullptr);
    g_boot_config.serial_com[0] = g_boot_config.serial_com[1] = -1;
    // A recorded fatal error fails the test, so one that provokes an error on purpose must clear
    // fatal_texts before this.
    EXPECT_EQ(fatal_texts, std::vector<std::string>{});
}

void SerialTest::Boot(int tasks, int com0, int com1) {
    // The COM numbers must be set before the kernel runs, since SystemBody initialises the ports
    // from inside it.
    g_boot_config.serial_com[0] = com0;
    g_boot_config.serial_com[1] = com1;
    std::vector<void (*)()> entries(size_t(tasks), TaskMain);
    ASSERT_TRUE(TestKernelRunTasks(entries, SystemBody));
}

// The event is posted with the interrupt word at 0, then the pending switch runs it. The word ends
// as kInterruptsEnabled whatever it was before.
void SerialTest::Deliver(uint16_t code) {
    g_interrupt_word = 0;
    OsPostKernelEvent(5, code);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}

void SerialTest::InTask(int t, std::function<void()> work) {
    // The slot is filled before the post because the task reads it on waking. It holds a single
    // piece of work.
    g_work[t] = std::move(work);
    Post(t, kRunDevice);
    Deliver(kNudge);
}

std::vector<std::string> SerialTest::Take(int t) {
    size_t before = log.size();
    InTask(t, [t] {
        // Messages the OS posts again while they are taken come after the
        // marker: take until a pass finds none.
        for (int got = 1; got;) {
            got = 0;
            AppMessage marker{kMarkerDevice, 0, 0, {}};
            OroPostMessage(t, &marker);
            for (;;) {
                AppMessage m;
                OroGetMessageRaw(&m);
                if (m.device == kMarkerDevice) break;
                ++got;
                char text[64];
                // Event and sub are hexadecimal, the port decimal: "2: 506 44434241 1" is task 2,
                // event 0x506, pattern "ABCD", port 1.
                snprintf(text, sizeof text, "%d: %x %x %u", t, unsigned(m.event), unsigned(m.sub), unsigned(m.data[2]));
                log.push_back(text);
            }
        }
    });
    return std::vector<std::string>(log.begin() + long(before), log.end());
}

void SerialTest::Round(int port) {
    SerialPortRound(port, 0);
    std::vector<int> news;
    // Swapping first keeps the loop's list fixed: news raised during a delivery waits in g_news
    // for the next Round.
    news.swap(g_news);
    for (int p : news) Deliver(uint16_t(kSerialPortEvent + p));
}

void SerialTest::Tick(uint32_t ticks) {
    g_interrupt_word = 0;
    OsKernelTick(ticks);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}

void SerialTest::PeerSends(int port, const std::string& bytes) {
    HwSerialScriptPeerSend(line[port], bytes.data(), bytes.size());
}

void SerialTest::PeerLines(int port, uint32_t inputs) { HwSerialScriptSetPeerLines(line[port], inputs); }

SerialPortStatus SerialTest::Status(int port) {
    SerialPortStatus s{};
    EXPECT_EQ(SerialGetPortStatus(port, &s), 1);
    return s;
}
