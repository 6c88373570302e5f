/*
 * Boots the device's kernel levels on the test thread and records what passes between them. Agent
 * tasks carry out a test's actions at level 5, and their requests go down to level 3, which is
 * either a recorder or the real protocol level with a frame recorder below it. Answers come back
 * through Event or Frame and end up in the log once an agent takes them. SetUp clears the state,
 * the test then sets the fixture's members, and Start copies them for the level loops before it
 * boots the levels.
 */
#include "radio_fixture.h"

#include "agent_tasks.h"

#include <cstdio>

#include "hw/kup_frame.h"
#include "hw/radio_slots.h"
#include "os/kernel/app_messages.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/fatal.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/radio/datatac/link_level.h"
#include "os/radio/datatac/protocol_level.h"
#include "os/radio/datatac/radio_manager.h"
#include "tests/support/test_kernel.h"

// Static because the level loops and the kernel's hooks are plain functions with no fixture object
// to reach.
std::vector<std::string> RadioFixture::log;
std::vector<KernelMessage> RadioFixture::primitives;
std::vector<std::vector<uint8_t>> RadioFixture::frames;
std::vector<int> RadioFixture::fatal_numbers;
std::vector<std::string> RadioFixture::fatal_texts;

namespace {
// Copies of the fixture's members, made by Start for the functions that take no arguments.
bool g_register = true;
int g_agents = 0;
bool g_modem_on_port = false;
bool g_real_protocol = false;

void RecordFatal(const FatalErrorRecord& e) {
    RadioFixture::fatal_numbers.push_back(e.device_error);
    // A fatal error may come without a text, and a string cannot be built from null.
    RadioFixture::fatal_texts.push_back(e.text ? e.text : "");
}

void Register() {
    if (g_register) RadioRegister();
}

// What an agent takes from the radio goes into the log.
void OnMessage(int task, const AppMessage& m) {
    if (m.device != DEVICE_RADIO) return;
    // A line reads like "1:603 2 r253": the task, the event in hexadecimal, the sub value and, for
    // two of the events, the reason. The signed casts make 0xFFFFFFFF appear as -1.
    std::string line = std::to_string(task) + ":" + Hex(m.event) + " " + std::to_string(int32_t(m.sub));
    if (m.event == RADIO_EV_SDU_FAILED || m.event == RADIO_EV_SDU_STATUS)
        line += " r" + std::to_string(int32_t(m.data[2]));
    RadioFixture::Log(line);
}

// Records and never acknowledges, so a test must send the acknowledgements itself through Event.
void RecordingLevel3() {
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        RadioFixture::primitives.push_back(k);
    }
}

void RecordingLevel1() {
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        // Code 500 hands a frame down, with its length in word 0 and its address in word 2. The
        // bytes are copied, so the record does not depend on the sender's buffer.
        if (k.code == 500) {
            auto* p = reinterpret_cast<const uint8_t*>(k.data[2]);
            RadioFixture::frames.emplace_back(p, p + k.data[0]);
        }
    }
}

void RealLevel3() {
    // The start has to run at level 3 itself, before the first message is received.
    RadioProtocolStart(g_modem_on_port);
    for (;;) {
        KernelMessage k;
        OsReceiveKernelMessage(&k);
        RadioProtocolHandle(k);
    }
}

}  // namespace

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%x", v);
    return text;
}

// The records are static and would otherwise carry over from the test before.
void RadioFixture::SetUp() {
    log.clear();
    primitives.clear();
    frames.clear();
    fatal_numbers.clear();
    fatal_texts.clear();
    AgentsReset(Register, OnMessage);
    OsSetFatalHook(RecordFatal);
    TestKernelSetUp();
    RadioManagerReset();
    RadioStateReset();
    RadioProtocolReset();
    RadioLinkReset();
}

void RadioFixture::TearDown() {
    OsSetFatalHook(nullptr);
    TestKernelTearDown();
}

// Members changed after this call have no effect on the running levels. The link_level and
// real_protocol members both claim level 1, so a test sets at most one of them.
void RadioFixture::Start(bool register_agents) {
    g_register = register_agents;
    g_agents = agents;
    g_modem_on_port = modem_on_port;
    g_real_protocol = real_protocol;
    if (link_level) OsStartKernelLevel(1, RadioLinkLevelMain, TestKernelLevelTop(1));
    if (real_protocol) {
        OsStartKernelLevel(1, RecordingLevel1, TestKernelLevelTop(1));
        OsStartKernelLevel(3, RealLevel3, TestKernelLevelTop(3));
    } else {
        OsStartKernelLevel(3, RecordingLevel3, TestKernelLevelTop(3));
    }
    std::vector<void (*)()> entries(size_t(agents), AgentTask);
    ASSERT_TRUE(TestKernelRunTasks(entries, nullptr));
    // Past the first idle pass, as in a running device.
    AgentsWakeLevel5();
}

void RadioFixture::Do(int task, std::function<void()> action) { AgentDo(task, std::move(action)); }

void RadioFixture::Hold(int task, bool hold) { AgentHold(task, hold); }

void RadioFixture::Event(uint16_t code, uintptr_t value, uintptr_t pointer) {
    KernelMessage k{};
    k.code = code;
    k.data[0] = value;
    k.data[1] = pointer;
    OsPostKernelMessage(5, &k);
}

// The tick runs with interrupts off, as it would inside the timer interrupt. A switch it made
// pending is carried out before they are allowed again, so its effects are there when this
// returns.
void RadioFixture::Tick(uint32_t ticks) {
    g_interrupt_word = 0;
    OsKernelTick(ticks);
    OsRunPendingSwitch();
    g_interrupt_word = kInterruptsEnabled;
}

// Needs at least one agent, since task 1 makes the request.
void RadioFixture::RadioOn() {
    Do(1, [] { RadioSetPower(1); });
    // The real protocol level acknowledges by itself.
    if (!g_real_protocol) Event(kEvOnOffDone, 0);
}

void RadioFixture::Frame(uint8_t type, const std::vector<uint8_t>& payload) {
    int slot = RadioSlotClaim();
    ASSERT_GE(slot, 0);
    uint8_t* f = RadioSlotFrame(slot);
    // The payload starts behind three start bytes, the type and a two-byte length, and is in place
    // before the frame is built around it. An empty vector may have a null data pointer, so it is
    // not copied.
    if (!payload.empty()) memcpy(f + 6, payload.data(), payload.size());
    KupBuildFrame(f, type, payload.size());
    KernelMessage k{};
    // Code 504 passes a received frame up by its slot number.
    k.code = 504;
    k.data[0] = uintptr_t(slot);
    // Without the real level 3 the protocol level's handler runs here.
    if (g_real_protocol) OsPostKernelMessage(3, &k);
    else RadioProtocolHandle(k);
}

std::vector<uint16_t> RadioFixture::PrimitiveCodes() {
    std::vector<uint16_t> codes;
    for (const KernelMessage& k : primitives) codes.push_back(k.code);
    return codes;
}

std::vector<uint8_t> RadioFixture::FrameTypes() {
    std::vector<uint8_t> types;
    // The type follows the three start bytes. A frame too short to have one counts as type 0.
    for (const auto& f : frames) types.push_back(f.size() > 3 ? f[3] : 0);
    return types;
}
