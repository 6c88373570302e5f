// The Mobitex modem link against a scripted Mobitex radio modem on the far
// side of a pty pair: the start-up, status polls, a transmission and its
// result, received MPAKs, and the "No Radio" fallback.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "mobitex_fixture.h"
#include "hw/kup_frame.h"
#include "hw/radio_com.h"
#include "hw/serial_line.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_links.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/mobitex/rf_profile.h"
#include "port/device_thread.h"

namespace {
using Bytes = std::vector<uint8_t>;
constexpr int kCom = 6;
constexpr uint32_t kModemMan = 0x0A0B0C;

Bytes Frame(uint8_t type, const Bytes& payload, bool preamble = false) {
    Bytes f(payload.size() + kKupOverheadBytes);
    if (!payload.empty()) memcpy(f.data() + 6, payload.data(), payload.size());
    KupBuildFrame(f.data(), type, payload.size());
    if (preamble) f.insert(f.begin(), {0xFF, 0xFF, 0xFF, 0xFE});
    return f;
}

// The modem on the far side: it reads the device's frames and answers them
// as a Mobitex radio modem does.
struct ScriptedModem {
    int master = -1;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<uint8_t> types;  // the device's frames, in order
    std::vector<Bytes> transmitted;
    bool answers = true;          // answers queries at all
    uint8_t level = 3;
    uint8_t transmit_result = 2;  // the result byte of the status after a transmission
    std::atomic<uint8_t> poll_result{0};  // the result byte of the status that answers a query
    std::atomic<bool> answers_transmit{true};  // answers a transmission with its result
    int networks = 3;
    Bytes buffer;

    Bytes Status(uint8_t result) const {
        Bytes p(12, 0);
        p[0] = result;
        p[1] = 0x90;  // registration valid, in coverage
        p[3] = 40;    // -73 dBm
        p[7] = uint8_t(kModemMan >> 16), p[8] = uint8_t(kModemMan >> 8), p[9] = uint8_t(kModemMan);
        p[10] = level;
        return p;
    }
    std::mutex write_mutex;  // the test and the modem's thread both write
    void Write(const Bytes& b) {
        std::lock_guard<std::mutex> g(write_mutex);
        size_t done = 0;
        for (int tries = 0; done < b.size() && tries < 1000; ++tries) {
            ssize_t n = write(master, b.data() + done, b.size() - done);
            if (n > 0) done += size_t(n);
            else poll(nullptr, 0, 1);
        }
        if (done != b.size()) ADD_FAILURE() << "short write to the pty";
    }
    void Answer(uint8_t type, const Bytes& payload) {
        {
            std::lock_guard<std::mutex> g(mutex);
            types.push_back(type);
            if (type == 0xB0) transmitted.push_back(payload);
        }
        if (!answers) return;
        switch (type) {
            case 0x85: Write(Frame(0xA0, Status(poll_result))); break;
            case 0x8A: {
                Bytes list{uint8_t(networks)};
                for (int i = 0; i < networks; ++i) {
                    char name[16];
                    snprintf(name, sizeof name, "NET%d", i);
                    Bytes e(12, 0);
                    memcpy(e.data(), name, strlen(name));
                    e[9] = uint8_t(i + 1);   // second id
                    e[11] = uint8_t(i + 1);  // network id
                    list.insert(list.end(), e.begin(), e.end());
                }
                Write(Frame(0xD0, list));
                break;
            }
            case 0x88: Write(Frame(0x91, Bytes{'N', 'E', 'T', '1', 0, 0, 0, 0})); break;
            case 0x8E: {
                Bytes id(16, 0);
                id[4] = 0x11, id[5] = 0x22, id[6] = 0x33, id[7] = 0x44;
                id[10] = 0x0C, id[11] = 0x80;  // channel 3200
                id[12] = 7, id[13] = 9;
                id[14] = 4;
                id[15] = 1;
                Write(Frame(0xD1, id));
                break;
            }
            case 0xB0:
                if (answers_transmit) Write(Frame(0xA0, Status(transmit_result)));
                break;
            default: break;
        }
    }
    void Run() {
        while (!stop.load()) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) != 1) continue;
            uint8_t chunk[512];
            ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) continue;
            buffer.insert(buffer.end(), chunk, chunk + n);
            for (;;) {
                size_t at = 0;
                while (at + 3 <= buffer.size() && memcmp(&buffer[at], kKupMagic, 3) != 0) ++at;
                if (at + 6 > buffer.size()) break;
                size_t len = KupGet16(&buffer[at + 4]);
                if (buffer.size() < at + len + 11) break;
                Bytes payload(buffer.begin() + long(at + 6), buffer.begin() + long(at + 6 + len));
                uint8_t type = buffer[at + 3];
                buffer.erase(buffer.begin(), buffer.begin() + long(at + len + 11));
                Answer(type, payload);
            }
        }
    }
    void Start(const std::string& dir) {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        ASSERT_EQ(symlink(ptsname(master), (dir + "/COM" + std::to_string(kCom)).c_str()), 0);
        thread = std::thread([this] { Run(); });
    }
    ~ScriptedModem() {
        stop.store(true);
        if (thread.joinable()) thread.join();
        if (master >= 0) close(master);
    }
    int Count(uint8_t type) {
        std::lock_guard<std::mutex> g(mutex);
        return int(std::count(types.begin(), types.end(), type));
    }
};

std::vector<std::pair<uint32_t, intptr_t>> g_window_notices;
std::mutex g_window_mutex;
void WindowPost(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message != kWindowMsgNotice) return;
    std::lock_guard<std::mutex> g(g_window_mutex);
    g_window_notices.emplace_back(uint32_t(wparam), lparam);
}
const WindowSink kSink = {WindowPost, WindowPost};

bool Noticed(uint32_t code) {
    std::lock_guard<std::mutex> g(g_window_mutex);
    for (auto& n : g_window_notices)
        if (n.first == code) return true;
    return false;
}

struct ModemLink : MobitexFixture {
    ScriptedModem modem;
    ModemLink() {
        radio = Radio::kModem;
        com_port = kCom;
        agents = 1;
    }
    void SetUp() override {
        MobitexFixture::SetUp();
        g_window_notices.clear();
        SimSetWindowSink(&kSink);
        setenv("ORO_COM_DIR", dir.path.c_str(), 1);
    }
    void TearDown() override {
        MobitexFixture::TearDown();
        SimSetWindowSink(nullptr);
        unsetenv("ORO_COM_DIR");
    }
    // Moves the clock a tick at a time until cond holds.
    bool Until(const std::function<bool()>& cond, int ms = 5000) { return PumpUntil(cond, ms, 1); }
    bool Up() {
        return Until([] { return MobitexModemLinkState() == kLinkIdle || MobitexModemLinkState() == kLinkNoRadio; });
    }
};
}  // namespace

TEST_F(ModemLink, StartUpQueriesTheModemAndTakesItsFacts) {
    modem.networks = 12;
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    EXPECT_EQ(MobitexModemLinkState(), kLinkIdle);
    const MobitexRadioSide& r = MobitexRadio();
    EXPECT_EQ(r.own_man, kModemMan) << "bytes 7-9 of the last status";
    EXPECT_EQ(r.network_count, 10) << "a list of twelve keeps ten";
    EXPECT_STREQ(r.network_name, "NET1");
    EXPECT_EQ(r.current_network, 1);
    EXPECT_EQ(r.identity, 0x11223344u);
    EXPECT_EQ(r.status.channel, 0x0C80);
    EXPECT_EQ(r.status.base, 7);
    EXPECT_EQ(r.skip_index, 2) << "skip number 4";
    EXPECT_EQ(modem.Count(0x76), 0) << "the identity's flag is set";
    EXPECT_GE(modem.Count(0x85), 1);
    EXPECT_GE(modem.Count(0x8A), 1);
    EXPECT_GE(modem.Count(0x88), 1);
    EXPECT_GE(modem.Count(0x8E), 1);

    RadioOn();
    ASSERT_TRUE(Until([] { return Logged("1:605 0"); }));
    EXPECT_EQ(MobitexApi().own_man, kModemMan);
}

TEST_F(ModemLink, ATransmissionAndItsResultAcknowledgedOnce) {
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    RadioOn();
    log.clear();
    int tag = -1;
    MpakHeader h{};
    h.addressee = 77;
    h.type = MPAK_TYPE_TEXT;
    Do(1, [&] { tag = RadioSendMpak(&h, "abc", 3); });
    ASSERT_TRUE(Until([&] { return Logged("1:602 " + std::to_string(tag)); }));
    {
        std::lock_guard<std::mutex> g(modem.mutex);
        ASSERT_EQ(modem.transmitted.size(), 1u);
        EXPECT_EQ(modem.transmitted[0].size(), 14u);
        EXPECT_EQ(MpakSender(modem.transmitted[0].data()), kModemMan);
    }
    ASSERT_TRUE(Until([&] { return modem.Count(0x86) == 1; }));
    EXPECT_EQ(MobitexModemLinkState(), kLinkResultAcked);
    // The same result again: acknowledged again, nothing else.
    modem.Write(Frame(0xA0, modem.Status(2), true));
    ASSERT_TRUE(Until([&] { return modem.Count(0x86) == 2; }));
    EXPECT_EQ(std::count(log.begin(), log.end(), "1:602 " + std::to_string(tag)), 1);

    // A failed transmission maps the modem's result.
    struct Case {
        uint8_t modem_result;
        int result;
    } cases[] = {{146, 265}, {131, 251}, {137, 260}, {200, 251}};
    for (const Case& c : cases) {
        modem.transmit_result = c.modem_result;
        modem.Write(Frame(0xA0, modem.Status(0), true));  // idle again
        ASSERT_TRUE(Until([] { return MobitexModemLinkState() == kLinkIdle; }));
        Do(1, [&] { tag = RadioSendMpak(&h, "abc", 3); });
        std::string want = "1:603 " + std::to_string(tag) + " r" + std::to_string(c.result);
        EXPECT_TRUE(Until([&] { return Logged(want); })) << int(c.modem_result);
    }
}

// The modem was handed an MPAK that is then cancelled: its result, when it
// comes, is not the next MPAK's, which goes to the modem in its turn.
TEST_F(ModemLink, TheResultOfACancelledMpakIsNotTakenForTheNext) {
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    RadioOn();
    log.clear();
    MpakHeader h{};
    h.addressee = 77;
    h.type = MPAK_TYPE_TEXT;
    int first = -1, second = -1;
    // Nothing the modem answers is read before both calls are done.
    Do(1, [&] {
        first = RadioSendMpak(&h, "one", 3);
        second = RadioSendMpak(&h, "two", 3);
        RadioCancelSendMpak(first);
    });
    ASSERT_GE(second, 0);
    EXPECT_TRUE(Logged("1:603 " + std::to_string(first) + " r253"));
    ASSERT_TRUE(Until([&] { return Logged("1:602 " + std::to_string(second)); }));
    std::lock_guard<std::mutex> g(modem.mutex);
    ASSERT_EQ(modem.transmitted.size(), 2u) << "the second MPAK reached the modem before it was reported sent";
    EXPECT_EQ(modem.transmitted[1].back(), 'o');
}

// A modem that never answers for a cancelled MPAK: once it reports itself
// idle, the link goes on with the next MPAK.
TEST_F(ModemLink, ACancelledMpakTheModemNeverAnswersForDoesNotHoldUpTheNext) {
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    RadioOn();
    log.clear();
    MpakHeader h{};
    h.addressee = 77;
    h.type = MPAK_TYPE_TEXT;
    int first = -1, second = -1;
    modem.answers_transmit = false;
    Do(1, [&] {
        first = RadioSendMpak(&h, "one", 3);
        second = RadioSendMpak(&h, "two", 3);
        RadioCancelSendMpak(first);
    });
    ASSERT_TRUE(Until([&] {
        std::lock_guard<std::mutex> g(modem.mutex);
        return modem.transmitted.size() == 1;
    }));
    modem.answers_transmit = true;
    EXPECT_TRUE(Until([&] { return Logged("1:602 " + std::to_string(second)); })) << "the next poll finds the modem idle";
}

// The COM link tells of CTS and DSR: a modem that raises DSR is polled at once.
TEST_F(ModemLink, AModemRaisingDsrIsPolledAtOnce) {
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    const int polls = modem.Count(0x85);
    ToRadio(kRadioLinesChanged, kHwLineCts);
    ToRadio(kRadioLinesChanged, kHwLineCts | kHwLineDsr);
    // No tick passes here, so no timer polls.
    for (int i = 0; i < 2000 && modem.Count(0x85) == polls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(modem.Count(0x85), polls + 1) << "one poll, for DSR";
}

// A modem busy with a transmission of its own when the device starts: its
// result ends the busy state; a failure is written to the profile but
// reported for no MPAK.
TEST_F(ModemLink, TheResultOfWhatTheModemWasBusyWithAtTheStartIsNobodys) {
    modem.poll_result = 1;
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Until([] { return MobitexModemLinkState() == kLinkBusy; }));
    RadioOn();
    log.clear();
    modem.poll_result = 0;
    modem.Write(Frame(0xA0, modem.Status(146), true));
    ASSERT_TRUE(Until([&] { return modem.Count(0x86) == 1; }));
    char events[3];
    RfProfileLastEvents(events, 2);
    EXPECT_STREQ(events, "Tf");
    EXPECT_EQ(MobitexModemLinkState(), kLinkResultAcked);
    for (const std::string& line : log) EXPECT_EQ(line.find(":603 "), std::string::npos) << line;
}

TEST_F(ModemLink, ReceivedMpaksAreAcknowledgedAndARepeatIsNotDeliveredTwice) {
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    RadioOn();
    log.clear();
    Bytes mpak(20, 'm');
    MpakPut24(mpak.data(), 555);
    MpakPut24(mpak.data() + 3, kModemMan);
    mpak[6] = 0;
    mpak[7] = 1;
    // Garbage and a frame with a bad trailer are skipped on the way.
    Bytes noise{0x00, 0x9D, 0xAE, 0x12};
    Bytes bad = Frame(0xB3, mpak, true);
    bad[bad.size() - 1] = 0;
    modem.Write(noise);
    modem.Write(bad);
    modem.Write(Frame(0xB1, mpak, true));
    ASSERT_TRUE(Until([] { return received.size() == 1; }));
    EXPECT_EQ(received[0].header.sender, 555u);
    EXPECT_EQ(received[0].data, std::string(9, 'm'));
    ASSERT_TRUE(Until([&] { return modem.Count(0x87) == 1; }));
    modem.Write(Frame(0xB1, mpak, true));  // repeated: the same type as the last accepted
    ASSERT_TRUE(Until([&] { return modem.Count(0x87) == 2; }));
    modem.Write(Frame(0xB3, mpak, true));
    ASSERT_TRUE(Until([] { return received.size() == 2; }));
    ASSERT_TRUE(Until([&] { return modem.Count(0x87) == 3; }));
    char events[kProfileRingBytes + 1];
    RfProfileLastEvents(events, 6);
    EXPECT_STREQ(events, "RmRdRm");

    // With no slot free an MPAK is not acknowledged, so the modem repeats it.
    Hold(1, true);
    EXPECT_EQ(MobitexFreeSlots(), 7);
    int acks = modem.Count(0x87);
    for (int i = 0; i < 7; ++i) {
        modem.Write(Frame(i % 2 ? 0xB3 : 0xB1, mpak, true));
        ASSERT_TRUE(Until([&] { return modem.Count(0x87) > acks; })) << i;
        acks = modem.Count(0x87);
    }
    EXPECT_EQ(MobitexFreeSlots(), 0);
    modem.Write(Frame(0xB3, mpak, true));
    PumpUntil([] { return false; }, 300, 1);
    EXPECT_EQ(modem.Count(0x87), acks) << "the eighth was not acknowledged";
}

TEST_F(ModemLink, AModemBelowLevelThreeFinishesTheStartUpWithoutIdentity) {
    modem.level = 2;
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    EXPECT_EQ(MobitexModemLinkState(), kLinkIdle);
    EXPECT_EQ(modem.Count(0x8E), 0);
    EXPECT_EQ(MobitexRadio().identity, 0u);
}

TEST_F(ModemLink, AModemThatDoesNotAnswerLeavesNoRadio) {
    modem.answers = false;
    modem.Start(dir.path);
    Start();
    ASSERT_TRUE(Up());
    EXPECT_EQ(MobitexModemLinkState(), kLinkNoRadio);
    EXPECT_GE(modem.Count(0x85), 2) << "step 0 was tried again until the deadline";
    EXPECT_TRUE(Noticed(2));
    EXPECT_STREQ(MobitexRadio().network_name, "No Radio");
    EXPECT_TRUE(MobitexRadio().fixed_networks);
    RadioOn();
    ASSERT_TRUE(Until([] { return Logged("1:605 0"); }));
    int r = 0;
    Do(1, [&] {
        MpakHeader h{};
        h.addressee = 77;
        h.type = 1;
        r = RadioSendMpak(&h, "x", 1);
    });
    EXPECT_EQ(r, MPAK_ERR_NOT_USABLE) << "no own MAN";
    MobitexNetworks n;
    Do(1, [&] { RadioGetAvailableNetworks(&n); });
    EXPECT_EQ(n.fixed, 1u);
    EXPECT_EQ(n.count, 2u);
    EXPECT_EQ(memcmp(n.entries[1].name, "lalaland", 8), 0);
}

TEST_F(ModemLink, APortThatCannotBeOpenedLeavesNoRadio) {
    Start();  // no COM6 in the folder
    ASSERT_TRUE(Up());
    EXPECT_EQ(MobitexModemLinkState(), kLinkNoRadio);
    EXPECT_TRUE(Noticed(1));
}
