/*
 * Boots a small kernel for each Mobitex test, with agents on top and one of three radio tasks at
 * level 3, and records what passes between them. Start picks the level 3 task from the radio
 * field; the two real radio tasks get their events through a queue that other threads may fill and
 * that Pump empties into level 3 on the caller's thread. The records and the queue outlive a test,
 * so SetUp empties them before the kernel comes up. A test calls Start first, then usually
 * RadioOn, then Do and PumpUntil.
 */
#include "mobitex_fixture.h"

#include "tests/os/radio/agent_tasks.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "hw/radio_com.h"
#include "hw/radio_options.h"
#include "os/display/display.h"
#include "os/display/lcd_host.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_links.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/mobitex/rf_profile.h"
#include "os/radio/mobitex/status_screens.h"
#include "os/radio/mobitex/test_command.h"
#include "tests/support/test_kernel.h"

// The records are static because plain functions such as RecordFatal and SimNotice, which have no
// fixture object, append to them.
std::vector<std::string> MobitexFixture::log;
std::vector<KernelMessage> MobitexFixture::requests;
std::vector<int> MobitexFixture::fatal_numbers;
std::vector<std::string> MobitexFixture::fatal_texts;
std::vector<std::pair<int, std::string>> MobitexFixture::notices;
std::vector<MobitexFixture::Received> MobitexFixture::received;

namespace {
// Register takes no argument, so Start leaves its choice here before the agents run.
bool g_register = true;

// Guards g_events, and also the push into notices.
std::mutex g_events_mutex;
std::deque<KernelMessage> g_events;  // from the simulator's threads and the COM link

// A null text is recorded as an empty string, so both vectors keep the same length and index i is
// one error in each.
void RecordFatal(const FatalErrorRecord& e) {
    MobitexFixture::fatal_numbers.push_back(e.device_error);
    MobitexFixture::fatal_texts.push_back(e.text ? e.text : "");
}

void Register() {
    if (g_register) RadioRegister();
}

// What an agent takes from the radio goes into the log; a received MPAK is
// read at once, as an application reads it.
void OnMessage(int me, const AppMessage& m) {
    // Messages of other devices leave no trace in the log.
    if (m.device != DEVICE_RADIO) return;
    // The event is in hex and sub in signed decimal: task 1 taking event 0x602 with sub 5 gives
    // "1:602 5".
    std::string line = std::to_string(me) + ":" + Hex(m.event) + " " + std::to_string(int32_t(m.sub));
    if (m.event == MPAK_EV_RECEIVED) {
        line += " t" + std::to_string(int32_t(m.data[2])) + " h" + std::to_string(int32_t(m.data[3]));
        MobitexFixture::Received r{me, 0, {}, {}};
        char data[MPAK_SLOT_BYTES];
        r.result = RadioGetMpak(int(m.sub), &r.header, data);
        // A zero or negative result leaves data empty; the entry is still recorded with that
        // result.
        if (r.result > 0) r.data.assign(data, size_t(r.result));
        MobitexFixture::received.push_back(r);
    }
    // With sub 5 and data word 2 at 253 the line ends up as "1:603 5 r253".
    if (m.event == MPAK_EV_FAILED) line += " r" + std::to_string(int32_t(m.data[2]));
    MobitexFixture::Log(line);
}

// Records each request and answers none, so a test that needs an answer sends it with Report.
void RecordingRadio() {
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        MobitexFixture::requests.push_back(k);
    }
}

// Only queues, since the caller may be on another thread; the kernel sees the event when Pump
// posts it.
void QueueEvent(uint16_t code, uintptr_t w0) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = w0;
    std::lock_guard<std::mutex> g(g_events_mutex);
    g_events.push_back(k);
}

void SimEvent(void*, uint16_t code, uintptr_t w0) { QueueEvent(code, w0); }

void SimNotice(void*, int code, intptr_t value) {
    std::string text;
    // For these two codes the value is a pointer to text, copied here; for the others it is the
    // number itself.
    if (code == kNoticeRxMpakError || code == kNoticeDirectory) text = reinterpret_cast<const char*>(value);
    else text = std::to_string(value);
    std::lock_guard<std::mutex> g(g_events_mutex);
    MobitexFixture::notices.emplace_back(code, text);
}

void ComWake(int, uint16_t code, uintptr_t word0) { QueueEvent(code, word0); }

// Level 4 as far as the display needs it: the refresh into the screen buffer.
void RefreshLevel() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        // Messages with other codes are taken and dropped.
        if (m.code == 0x5000 || m.code == 0x5003) LcdRefreshScreen();
    }
}


void Startup() { MobitexRadioStartup(); }
}  // namespace

// Lower case without prefix or padding: 0x601 gives "601".
std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%x", v);
    return text;
}

void MobitexFixture::SetUp() {
    log.clear();
    requests.clear();
    fatal_numbers.clear();
    fatal_texts.clear();
    notices.clear();
    received.clear();
    {
        std::lock_guard<std::mutex> g(g_events_mutex);
        g_events.clear();
    }
    AgentsReset(Register, OnMessage);
    OsSetFatalHook(RecordFatal);
    TestKernelSetUp();
    MobitexApiReset();
    MobitexRadioTaskReset();
    MobitexModemReset();
    TestCommandReset();
    MobitexScreensReset();
    RfProfileInit();
    SimResetRadioOptions();
    g_hooks.LcdPostRepaint = [] {};
    g_hooks.OsSaveConfigFlags = [] {};  // no flash here
    LcdInit();
    LcdClearRefreshPending();
}

void MobitexFixture::TearDown() {
    if (sim) {
        // The default is withdrawn before the simulator is destroyed, so it never points to a dead
        // object.
        MobitexSimSetDefault(nullptr);
        MobitexSimDestroy(sim);
        sim = nullptr;
    }
    RadioPortClose();
    RadioPortSetWakeSink(nullptr);
    OsSetFatalHook(nullptr);
    TestKernelTearDown();
}

void MobitexFixture::Start(bool register_agents) {
    g_register = register_agents;
    char option[32];
    snprintf(option, sizeof option, "/RSIM=%u", unsigned(own_man));
    SimParseRadioOption(option);
    OsStartKernelLevel(1, MobitexTraceLevelMain, TestKernelLevelTop(1));
    OsStartKernelLevel(4, RefreshLevel, TestKernelLevelTop(4));
    OsStartKernelLevel(2, MobitexRelayLevelMain, TestKernelLevelTop(2));
    switch (radio) {
        case Radio::kRecording:
            // The recording task fills in no radio state, so it is set here before the agents
            // start.
            MobitexRadio().own_man = own_man;
            MobitexRadio().status.word = 0x855;  // registered, in coverage, alive, group list
            MobitexRadio().status.rssi = 30;
            OsStartKernelLevel(3, RecordingRadio, TestKernelLevelTop(3));
            break;
        case Radio::kSimulator: {
            MobitexSimConfig config;
            config.man = own_man;
            config.directory = dir.path;
            config.event = SimEvent;
            config.notice = SimNotice;
            // No delay and a fixed seed keep runs alike.
            config.delay_percent = 0;
            config.seed = 1;
            sim = MobitexSimCreate(config);
            MobitexSimSetDefault(sim);
            OsStartKernelLevel(3, MobitexRadioTaskMain, TestKernelLevelTop(3));
            break;
        }
        case Radio::kModem: {
            snprintf(option, sizeof option, "/R%d", com_port);
            SimParseRadioOption(option);
            RadioPortSetWakeSink(ComWake);
            OsStartKernelLevel(3, MobitexRadioTaskMain, TestKernelLevelTop(3));
            break;
        }
    }
    std::vector<void (*)()> entries(size_t(agents), AgentTask);
    // A failed assertion returns from Start only; the test body goes on unless it checks for the
    // failure.
    ASSERT_TRUE(TestKernelRunTasks(entries, Startup));
    AgentsWakeLevel5();
}

void MobitexFixture::Do(int task, std::function<void()> action) { AgentDo(task, std::move(action)); }

void MobitexFixture::Hold(int task, bool hold) { AgentHold(task, hold); }

// Has no w1 parameter because word 1 carries the slot.
void MobitexFixture::Report(uint16_t code, int slot, uintptr_t w0, uintptr_t w2, uintptr_t w3) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = w0;
    k.data[1] = uintptr_t(slot);
    k.data[2] = w2;
    k.data[3] = w3;
    OsPostKernelMessage(5, &k);
}

void MobitexFixture::ToRadio(uint16_t code, uintptr_t w0, uintptr_t w1) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = w0;
    k.data[1] = w1;
    OsPostKernelMessage(3, &k);
}

void MobitexFixture::Tick(uint32_t ticks) {
    // The tick and the switch it may call for run with the interrupt word at zero, and it is set
    // to enabled only afterwards.
    g_interrupt_word = 0;
    OsKernelTick(ticks);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}

void MobitexFixture::RadioOn() {
    g_os_phase = 1;
    Do(1, [] {
        MobitexUpdateBatteryGate();
        MobitexSetPower(1);
    });
    // The recording task does not answer the power request, so its report is sent here.
    if (radio == Radio::kRecording) Report(468);
    Pump();
}

void MobitexFixture::Pump() {
    for (;;) {
        KernelMessage k;
        {
            // The lock ends before the post: if posting led back to QueueEvent on this thread, a
            // held mutex would deadlock. Events queued meanwhile are picked up by the next round.
            std::lock_guard<std::mutex> g(g_events_mutex);
            if (g_events.empty()) return;
            k = g_events.front();
            g_events.pop_front();
        }
        OsPostKernelMessage(3, &k);
    }
}

// The condition is tested after a Pump and before the deadline, so even a timeout of 0 delivers
// and checks once. The timeout is host time, while step moves the kernel clock: each round sleeps
// at least 1 ms, so step 1 and 300 ms give about 300 ticks at most. With step 0 no kernel time
// passes here.
bool MobitexFixture::PumpUntil(const std::function<bool()>& done, int timeout_ms, uint32_t step) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        Pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (step) Tick(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<uint16_t> MobitexFixture::RequestCodes() {
    std::vector<uint16_t> codes;
    for (const KernelMessage& k : requests) codes.push_back(k.code);
    return codes;
}

// Compares whole lines, so "1:602 5" does not match "1:602 51".
bool MobitexFixture::Logged(const std::string& line) {
    for (const std::string& l : log)
        if (l == line) return true;
    return false;
}
