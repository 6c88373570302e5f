// The DataTAC radio end to end, as a user runs it: orosim /HI with the
// RadioTest module, two simulators messaging each other over datagrams or
// through files and the relay, /RLOOP, a second simulator with the same
// LLI, and a scripted radio modem on a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {
using Bytes = std::vector<uint8_t>;

std::string Hex8(uint32_t v) {
    char text[9];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// LLIs of this test process, apart from those of tests running beside it.
uint32_t Lli(int n) { return 0x40000000u | (uint32_t(getpid()) & 0xFFFFF) << 4 | uint32_t(n); }

struct Sim {
    ChildProcess child;
    std::string Err() const { return ReadFile(child.stderr_path); }
    bool Saw(const std::string& text, int timeout_ms = 20000) const {
        return WaitForText(child.stderr_path, text, timeout_ms);
    }
};

struct RadioEndToEnd : ::testing::Test {
    TempDir dir;
    std::vector<Sim*> sims;
    std::vector<ChildProcess> helpers;
    std::string boxes = dir.File("boxes.log");

    Sim* Start(std::vector<std::string> args, std::vector<std::string> env, const std::string& log_dir = "") {
        args.insert(args.begin(), "/HI");
        args.push_back(BinDir() + "/testmods/radiotest.so");
        env.push_back("ORO_BOX_LOG=" + boxes);
        std::string logs = log_dir.empty() ? dir.path : log_dir;
        auto* s = new Sim{StartChild(BinDir() + "/orosim", args, env, dir.path, logs)};
        sims.push_back(s);
        return s;
    }
    // A simulator in a directory of its own (its flash image apart).
    Sim* StartApart(const std::string& name, std::vector<std::string> args, std::vector<std::string> env) {
        std::string d = dir.File(name);
        mkdir(d.c_str(), 0755);
        args.insert(args.begin(), "/HI");
        args.push_back(BinDir() + "/testmods/radiotest.so");
        env.push_back("ORO_BOX_LOG=" + boxes);
        auto* s = new Sim{StartChild(BinDir() + "/orosim", args, env, d, d)};
        sims.push_back(s);
        return s;
    }
    void TearDown() override {
        for (Sim* s : sims) {
            if (s->child.pid > 0) {
                kill(s->child.pid, SIGTERM);
                if (!WaitChild(&s->child, 20000)) KillChild(&s->child);
            }
            delete s;
        }
        for (ChildProcess& h : helpers) KillChild(&h);
    }
};
}  // namespace

TEST_F(RadioEndToEnd, TwoSimulatorsExchangeSdusOverDatagrams) {
    std::string a = Hex8(Lli(1)), b = Hex8(Lli(2));
    Sim* echo = StartApart("b", {"/RLLI=" + b, "/RPIPE=" + a}, {});
    ASSERT_TRUE(echo->Saw("RadioTest: rt 605")) << echo->Err();
    Sim* pinger = StartApart("a", {"/RLLI=" + a, "/RPIPE=" + b}, {"RADIOTEST_PING=3"});
    ASSERT_TRUE(pinger->Saw("RadioTest: rt got pong 2")) << pinger->Err() << echo->Err();
    std::string got = echo->Err();
    for (const char* ping : {"rt got ping 0", "rt got ping 1", "rt got ping 2"})
        EXPECT_NE(got.find(ping), std::string::npos) << ping;
    EXPECT_EQ(ReadFile(boxes), "");
}

// A peer's datagram queue holds ten messages: a run of SDUs sent as fast
// as their results come must wait for the peer to take them, not fail.
TEST_F(RadioEndToEnd, ARunOfSdusToAPeerArrivesWhole) {
    std::string a = Hex8(Lli(3)), b = Hex8(Lli(4));
    Sim* receiver = StartApart("b", {"/RLLI=" + b, "/RPIPE=" + a}, {});
    ASSERT_TRUE(receiver->Saw("RadioTest: rt 605")) << receiver->Err();
    Sim* sender = StartApart("a", {"/RLLI=" + a, "/RPIPE=" + b}, {"RADIOTEST_SEND=100"});
    EXPECT_TRUE(receiver->Saw("RadioTest: rt got msg 99")) << sender->Err();
    std::string got = receiver->Err();
    size_t n = 0;
    for (size_t at = got.find("rt got msg "); at != std::string::npos; at = got.find("rt got msg ", at + 1)) ++n;
    EXPECT_EQ(n, 100u);
    EXPECT_EQ(sender->Err().find(" r-1"), std::string::npos) << "no SDU failed for a full peer";
}

TEST_F(RadioEndToEnd, TwoSimulatorsExchangeSdusThroughFilesAndTheRelay) {
    std::string a = Hex8(Lli(3)), b = Hex8(Lli(4));
    std::string shared = dir.File("sim");
    mkdir(shared.c_str(), 0755);
    helpers.push_back(StartChild(BinDir() + "/sdu_relay", {shared, a, b}, {}, dir.path, dir.path));
    Sim* first = StartApart("a", {"/RDIR=" + shared + "/", "/RLLI=" + a}, {"RADIOTEST_SEND=1"});
    Sim* second = StartApart("b", {"/RDIR=" + shared, "/RLLI=" + b}, {"RADIOTEST_SEND=1"});
    // The poller looks for files every ten seconds.
    EXPECT_TRUE(first->Saw("RadioTest: rt got msg 0", 30000)) << first->Err();
    EXPECT_TRUE(second->Saw("RadioTest: rt got msg 0", 30000)) << second->Err();
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(RadioEndToEnd, PeerNamesAreTakenWithoutRegardToCase) {
    // The LLI of the peer written in lower case, as a user may type it.
    std::string a = Hex8(Lli(8)), b = Hex8(0xB0000000u | (Lli(9) & 0x0FFFFFFFu));  // b begins with a letter
    std::string b_lower = b;
    for (char& c : b_lower) c = char(tolower(static_cast<unsigned char>(c)));
    Sim* echo = StartApart("b", {"/RLLI=" + b, "/RPIPE=" + a}, {});
    ASSERT_TRUE(echo->Saw("RadioTest: rt 605")) << echo->Err();
    Sim* pinger = StartApart("a", {"/RLLI=" + a, "/RPIPE=" + b_lower}, {"RADIOTEST_PING=1"});
    EXPECT_TRUE(pinger->Saw("RadioTest: rt got pong 0")) << pinger->Err() << echo->Err();
    // And a peer program's own name.
    std::string peer = "Peer" + std::to_string(getpid());
    helpers.push_back(StartChild(BinDir() + "/mailslot_peer", {peer}, {}, dir.path, dir.path));
    ASSERT_TRUE(WaitForText(helpers.back().stdout_path, "ready", 10000));
    Sim* alone = StartApart("c", {"/RLLI=" + Hex8(Lli(10)), "/RPIPE=" + peer.substr(0, 1) + "EER" + peer.substr(4)},
                            {"RADIOTEST_SEND=1"});
    EXPECT_TRUE(alone->Saw("RadioTest: rt got msg 0")) << alone->Err();
}

TEST_F(RadioEndToEnd, LoopbackReturnsAnSduWithinAboutTwoSeconds) {
    Sim* s = Start({"/RLOOP", "/RLLI=" + Hex8(Lli(5))}, {"RADIOTEST_SEND=1"});
    ASSERT_TRUE(s->Saw("RadioTest: rt 602")) << s->Err();
    auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(s->Saw("RadioTest: rt got msg 0", 5000)) << s->Err();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(3500));
}

TEST_F(RadioEndToEnd, ASecondSimulatorWithTheSameLliGetsNotice15AndSendsNothing) {
    std::string lli = Hex8(Lli(6));
    Sim* first = Start({"/RLLI=" + lli}, {});
    ASSERT_TRUE(first->Saw("RadioTest: rt 605")) << first->Err();
    TempDir other_logs;
    Sim* second = Start({"/RLLI=" + lli}, {"RADIOTEST_SEND=1"}, other_logs.path);
    ASSERT_TRUE(second->Saw("RadioTest: rt 603")) << second->Err();
    EXPECT_TRUE(WaitForText(
        boxes, "Device Error|Sharing violation.\\nA simulation with SDU " + lli + " may already be running.", 10000))
        << ReadFile(boxes);
    struct stat st;
    EXPECT_NE(stat(dir.File(lli + ".s0").c_str(), &st), 0) << "the second one transmitted nothing";
    // A simulator that was killed leaves its lock file; the next one runs all the same.
    kill(first->child.pid, SIGKILL);
    WaitChild(&first->child, 10000);
    kill(second->child.pid, SIGTERM);
    WaitChild(&second->child, 20000);
    ASSERT_EQ(stat(dir.File(lli + ".SDU").c_str(), &st), 0);
    unlink(boxes.c_str());
    mkdir(dir.File("third").c_str(), 0755);
    Sim* third = Start({"/RLLI=" + lli}, {"RADIOTEST_SEND=1"}, dir.File("third"));
    EXPECT_TRUE(WaitForText(dir.File(lli + ".s0"), "msg 0", 20000)) << third->Err();
    EXPECT_EQ(ReadFile(boxes), "");
}

TEST_F(RadioEndToEnd, APortThatCannotOpenGivesNotice1AndTheSimulatorStandsIn) {
    TempDir com;
    // (A later /RLLI= would select the simulator again.)
    Sim* s = Start({"/R5"}, {"ORO_COM_DIR=" + com.path, "RADIOTEST_SEND=1"});
    EXPECT_TRUE(WaitForText(
        boxes, "Device Error|Couldn't open COM5 for a KUP connection.  Pager radio will be unavailable.", 20000))
        << ReadFile(boxes);
    EXPECT_TRUE(s->Saw("RadioTest: rt 602")) << s->Err();
}

TEST_F(RadioEndToEnd, ASimulationDirectoryThatIsMissingIsNamedBesideNotice15) {
    std::string lli = Hex8(Lli(7));
    std::string missing = dir.File("no-such-dir");
    Sim* s = Start({"/RLLI=" + lli, "/RDIR=" + missing}, {"RADIOTEST_SEND=1"});
    EXPECT_TRUE(WaitForText(
        boxes, "Device Error|Sharing violation.\\nA simulation with SDU " + lli + " may already be running.", 20000))
        << ReadFile(boxes);
    EXPECT_TRUE(s->Saw("Cannot create " + missing + "/" + lli + ".SDU: No such file or directory")) << s->Err();
}

// ---- a scripted radio modem on a pty ----

namespace {
Bytes KupFrame(uint8_t type, const Bytes& payload) {
    Bytes f(payload.size() + 11, 0);
    const uint8_t head[6] = {0x9D, 0xAE, 0xBF, type, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
    const uint8_t tail[3] = {0xFB, 0xEA, 0xD9};
    memcpy(f.data(), head, 6);
    if (!payload.empty()) memcpy(f.data() + 6, payload.data(), payload.size());
    memcpy(f.data() + 8 + payload.size(), tail, 3);
    return f;
}

// Plays a DataTAC radio modem on the master side of a pty: answers the
// requests and SDUs and records the types it was sent.
struct ScriptedModem {
    int master = -1;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<uint8_t> types;
    std::vector<Bytes> sdus;
    std::thread thread;
    uint8_t flags = 0xB8;

    void Answer(const Bytes& frame) {
        if (write(master, frame.data(), frame.size()) != ssize_t(frame.size())) {}
    }
    Bytes Status(uint8_t result) {
        return KupFrame(0xA0, {result, flags, 0, 40, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x12, 0});
    }
    void Handle(uint8_t type, const Bytes& payload) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            types.push_back(type);
            if (type == 0xB0) sdus.push_back(payload);
        }
        switch (type) {
            case 0x8E: {
                Bytes id(67, 0);
                id[11] = 9;
                id[20] = 0x22, id[21] = 0xA9, id[22] = 0x0C, id[23] = 2;
                Answer(KupFrame(0xD1, id));
                break;
            }
            case 0x8A: {
                Bytes list(13, 0);
                list[0] = 1;
                memcpy(list.data() + 1, "MODEMNET", 8);
                Answer(KupFrame(0xD0, list));
                break;
            }
            case 0x88:
                Answer(KupFrame(0x91, Bytes{'M', 'O', 'D', 'E', 'M', 'N', 'E', 'T'}));
                break;
            case 0x87:
                break;
            // The power-save, transmitter and receiver switches change
            // nothing here and get no answer: level 3 ends an SDU in flight
            // at any status frame without result 1, and the answer to a
            // switch sent just before the SDU could arrive after it.
            case 0x81:
            case 0x82:
            case 0x83:
            case 0x84:
            case 0x8B:
            case 0x8C:
                break;
            case 0xB0:
                Answer(Status(2));
                break;
            default:
                // Result 1: no transmission ended. An answer to a request
                // sent just before the SDU may reach the device after it.
                Answer(Status(1));
                break;
        }
    }
    void Run() {
        Bytes held;
        uint8_t buffer[4096];
        while (!stop.load()) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            held.insert(held.end(), buffer, buffer + n);
            for (;;) {
                if (held.size() < 11) break;
                if (held[0] != 0x9D) {
                    held.erase(held.begin());
                    continue;
                }
                size_t length = size_t(held[4] << 8 | held[5]);
                if (held.size() < length + 11) break;
                Bytes payload(held.begin() + 6, held.begin() + 6 + long(length));
                uint8_t type = held[3];
                held.erase(held.begin(), held.begin() + long(length + 11));
                Handle(type, payload);
            }
        }
    }
    std::vector<uint8_t> Types() {
        std::lock_guard<std::mutex> lock(mutex);
        return types;
    }
    ~ScriptedModem() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (master >= 0) close(master);
    }
};
}  // namespace

TEST_F(RadioEndToEnd, AScriptedModemOnAPtyIsBroughtUpPolledAndSentTo) {
    ScriptedModem modem;
    modem.master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(modem.master, 0);
    ASSERT_EQ(grantpt(modem.master), 0);
    ASSERT_EQ(unlockpt(modem.master), 0);
    std::string com = dir.File("com");
    mkdir(com.c_str(), 0755);
    ASSERT_EQ(symlink(ptsname(modem.master), (com + "/COM2").c_str()), 0);
    modem.thread = std::thread([&] { modem.Run(); });
    Sim* s = Start({"/R2"}, {"ORO_COM_DIR=" + com, "RADIOTEST_SEND=1"});
    ASSERT_TRUE(s->Saw("RadioTest: rt 602")) << s->Err();
    // The start-up requests may still be under way when the SDU went.
    auto has = [](const std::vector<uint8_t>& v, uint8_t t) { return std::find(v.begin(), v.end(), t) != v.end(); };
    for (int i = 0; i < 100 && !has(modem.Types(), 0x88); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<uint8_t> types = modem.Types();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types[0], 0x85) << "level 3 asks the modem at once";
    // The start-up requests come in their order.
    std::vector<uint8_t> startup;
    for (uint8_t t : types)
        if (t == 0x8E || t == 0x8A || t == 0x88) startup.push_back(t);
    EXPECT_EQ(startup, (std::vector<uint8_t>{0x8E, 0x8A, 0x88}));
    {
        std::lock_guard<std::mutex> lock(modem.mutex);
        ASSERT_EQ(modem.sdus.size(), 1u);
        EXPECT_EQ(modem.sdus[0], (Bytes{0x00, 0x01, 'm', 's', 'g', ' ', '0'}));
    }
    // A modem that stays silent is polled after ten seconds.
    size_t before = modem.Types().size();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool polled = false;
    while (!polled && std::chrono::steady_clock::now() < deadline) {
        std::vector<uint8_t> now = modem.Types();
        for (size_t i = before; i < now.size(); ++i) polled |= now[i] == 0x85;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(polled);
    EXPECT_EQ(ReadFile(boxes), "");
}
