/*
 * Feeds made-up key and wheel events straight into the keypad handler and turns what comes out
 * into short strings that tests can compare. Reset builds a fresh kernel and keypad state in which
 * tasks and kernel levels only collect messages, and swaps the device services for recorders.
 * Play, Key and Wheel then send events on a clock that the fixture moves itself. Results are read
 * from log for service calls, from the fatal lists, from Queue for a task's messages and from
 * KernelEvents for a kernel level.
 */
#include "keypad_fixture.h"

#include <cstdio>
#include <regex>

#include "os/kernel/app_messages.h"
#include "os/kernel/app_start.h"
#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "os/keypad/roll_accumulator.h"

// Static because RecordFatal and the recorder lambdas carry no fixture object through which they
// could reach members. The values therefore outlive a test, and Reset has to clear them.
std::vector<std::string> KeypadTest::log;
std::vector<std::string> KeypadTest::fatal_texts;
std::vector<int> KeypadTest::fatal_numbers;
bool KeypadTest::device_off = false;
bool KeypadTest::power_off_running = false;
bool KeypadTest::status_box = false;
bool KeypadTest::alert_sounding = false;
int KeypadTest::alert_state = 0;
uint32_t KeypadTest::tick = 0;

namespace {
// A null text is stored as an empty string, since a std::string cannot be built from null. Text
// and number are added together, so the same index in both lists belongs to one error.
void RecordFatal(const FatalErrorRecord& e) {
    KeypadTest::fatal_texts.push_back(e.text ? e.text : "");
    KeypadTest::fatal_numbers.push_back(e.device_error);
}

// The state queries read the fixture's flags at the moment of the call, so a test can change a
// flag between two events. The actions only write to the log and never change a flag.
KeypadServices Recorders() {
    KeypadServices s{};
    s.device_off = [] { return int(KeypadTest::device_off); };
    s.power_off_running = [] { return int(KeypadTest::power_off_running); };
    s.power_status_box_shown = [] { return int(KeypadTest::status_box); };
    s.request_power_on = [] {
        KeypadTest::log.push_back("power on");
        return 1;
    };
    s.request_full_power_off = [] { KeypadTest::log.push_back("full power off"); };
    s.alert_sounding = [] { return int(KeypadTest::alert_sounding); };
    s.alert_notify = [](int tune, int cap) {
        // The pair -1 and 0 is the request to stop; any other call is logged with its tune, so
        // tune 3 gives "alert 3".
        KeypadTest::log.push_back(tune == -1 && cap == 0 ? "alert stop" : "alert " + std::to_string(tune));
    };
    s.speaker_beep = [](uint32_t hz, uint32_t ms, uint32_t duty, uint32_t volume) {
        KeypadTest::log.push_back("beep " + std::to_string(hz) + " " + std::to_string(ms) + " " +
                                  std::to_string(duty) + " " + std::to_string(volume));
    };
    s.alert_indicator_state = [] { return KeypadTest::alert_state; };
    s.write_crash_dump = [] { KeypadTest::log.push_back("crash dump"); };
    s.save_config_flags = [] { KeypadTest::log.push_back("save flags"); };
    s.radio_activity = [] { KeypadTest::log.push_back("radio"); };
    return s;
}
}  // namespace

// Also called in the middle of a test to start a new scenario. It clears flags, queues and the
// clock, so anything a scenario needs has to be set after it.
void KeypadTest::Reset() {
    log.clear();
    fatal_texts.clear();
    fatal_numbers.clear();
    device_off = power_off_running = status_box = alert_sounding = false;
    alert_state = 0;
    OsSetFatalHook(RecordFatal);
    OsHooksInstall();
    OsKernelInit();
    // Levels 4 and 5 neither run nor wait: what is posted to them queues.
    g_kernel.state[4] = kLevelWaitingReply;
    g_kernel.state[5] = kLevelWaitingReply;
    OsTimeBaseInit();
    OsTaskTableInit();
    OsTaskSwitchInit();
    // Marks the tasks as ready by hand without giving them code to run, so their messages stay in
    // the queue for Queue to read.
    for (int t = 1; t <= 3; ++t) {
        g_tasks[t].state = kTaskReady;
        g_tasks[t].flags = kTaskFlagsCreated;
    }
    // Keypad messages go to the foreground task, which is why tests look for them in Queue(1).
    g_foreground_task = 1;
    g_app_switch_locked = 0;
    g_roll_accumulator = 0;
    g_roll_outstanding = false;
    KeypadInit();
    // Assigned after KeypadInit, so the recorders are what stands when the first event arrives.
    g_keypad_services = Recorders();
    // The first radio activity notice comes with the first event; tests of
    // other things start after it.
    tick = 2000;
    g_keypad.next_radio_tick = tick + 100000;
}

// Services and fatal hook are globals that outlive the fixture, so the defaults go back in for
// whatever runs next.
void KeypadTest::TearDown() {
    g_keypad_services = KeypadDefaultServices();
    OsSetFatalHook(nullptr);
}

// Sets the fixture clock, the kernel's tick counter and the time stamp in the message to the same
// value, so that they cannot disagree. The handler is called directly, which means the effects are
// complete on return. The tick may also lie before the current one.
void KeypadTest::KeyAt(uint32_t at, uint32_t event, uint32_t key) {
    tick = at;
    g_tick_counter = at;
    KernelMessage m{};
    m.code = KM_KEY_EVENT;
    m.sender = kSenderEvent;
    m.data[0] = event;
    m.data[1] = key;
    m.data[2] = at;
    KeyHandleRawEvent(&m);
}

void KeypadTest::Key(uint32_t event, uint32_t key) { KeyAt(tick + 1, event, key); }

void KeypadTest::Wheel(uint32_t code) {
    ++tick;
    g_tick_counter = tick;
    KernelMessage m{};
    m.code = KM_WHEEL_EVENT;
    m.sender = kSenderEvent;
    m.data[0] = code;
    m.data[2] = tick;
    KeyHandleRawEvent(&m);
}

// Each step is a letter for the event and then a key: one capital stands for its character code,
// anything else must be a decimal number. "DA" is key 65 down, "D257" key 257 down, and "R518" a
// wheel event with code 518. Without a leading digit std::stoul throws.
void KeypadTest::Play(const std::string& steps) {
    size_t at = 0;
    while (at < steps.size()) {
        size_t end = steps.find(' ', at);
        if (end == std::string::npos) end = steps.size();
        const std::string step = steps.substr(at, end - at);
        // Steps over the space. After the last step this is one past the end of the string, which
        // ends the loop.
        at = end + 1;
        if (step.empty()) continue;
        const std::string what = step.substr(1);
        const uint32_t key = what.size() == 1 && what[0] >= 'A' && what[0] <= 'Z' ? uint32_t(what[0])
                                                                                  : uint32_t(std::stoul(what));
        switch (step[0]) {
            case 'D': Key(KEY_EV_DOWN, key); break;
            case 'U': Key(KEY_EV_UP, key); break;
            case 'H': Key(KEY_EV_HELD, key); break;
            case 'T': Key(KEY_EV_TYPED, key); break;
            case 'R': Wheel(key); break;
            default: ADD_FAILURE() << "bad step " << step; break;
        }
    }
}

// Copies the messages without taking them, so the same queue can be read again and keeps growing
// until the next Reset.
std::vector<AppMessage> KeypadTest::Messages(int task) {
    std::vector<AppMessage> out;
    for (AppMessageNode* n = g_tasks[task].queue_head; n; n = n->next) out.push_back(n->message);
    return out;
}

std::string KeypadTest::Describe(const AppMessage& m) {
    char text[64];
    if (m.device == DEVICE_POWER_KEY) return "power";
    if (m.device == DEVICE_SERVICE_CHORD) return std::string("chord ") + char(m.event);
    if (m.device != DEVICE_KEYPAD) return "device " + std::to_string(m.device);
    // Tested before the event number, because the listener flag is part of that number and would
    // make the comparison below fail.
    if (m.event & KEY_LISTENER_COPY) {
        snprintf(text, sizeof text, "copy %u %u", m.event & ~KEY_LISTENER_COPY, m.sub);
    } else if (m.event == KEY_EV_MODIFIERS) {
        snprintf(text, sizeof text, "520 m=%02x", unsigned(m.data[2]));
    } else {
        // Printable keys appear as the character, others as a number: key 65 gives "513 A m=00",
        // key 259 gives "513 259 m=00". The space counts as a number, so the text always splits
        // into the same parts.
        std::string c = m.sub > ' ' && m.sub < 127 ? std::string(1, char(m.sub)) : std::to_string(m.sub);
        snprintf(text, sizeof text, "%u %s m=%02x", m.event, c.c_str(), unsigned(m.data[2] & 0xFFFF));
    }
    return text;
}

std::vector<std::string> KeypadTest::Queue(int task) {
    std::vector<std::string> out;
    for (const AppMessage& m : Messages(task)) out.push_back(Describe(m));
    return out;
}

uint32_t KeypadTest::ModelWord(uint32_t handheld_word) {
    // The pager's modifier word does not tell left from right shift, so those two bits are dropped
    // and the rest is kept.
    return kPagerModel ? handheld_word & ~uint32_t(KEY_MOD_LEFT_SHIFT | KEY_MOD_RIGHT_SHIFT) : handheld_word;
}

// Lets a test write its expectations once, for the handheld. Strings without an "m=" part, such as
// "power", pass through unchanged.
std::vector<std::string> KeypadTest::ForModel(std::vector<std::string> expected) {
    static const std::regex word("m=([0-9a-f]{2})");
    for (std::string& e : expected) {
        std::smatch match;
        if (!std::regex_search(e, match, word)) continue;
        char text[16];
        snprintf(text, sizeof text, "m=%02x", ModelWord(uint32_t(std::stoul(match[1], nullptr, 16))));
        // The match points into e, so the new string is put together in full before it replaces
        // the old one.
        e = match.prefix().str() + text + match.suffix().str();
    }
    return expected;
}

int KeypadTest::KernelEvents(int level, uint16_t code) {
    int n = 0;
    // The tail node marks the end and is not counted, so an empty level, where head equals tail,
    // gives 0.
    for (KernelMessageNode* p = g_kernel.head[level]; p != g_kernel.tail[level]; p = p->next)
        if (p->message.code == code) ++n;
    return n;
}

void KeypadTest::SetAppSwitchLocked(bool locked) { g_app_switch_locked = locked; }
