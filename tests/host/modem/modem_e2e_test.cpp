// The modem service as a user meets it: orosim /HI with a serial port on a
// pty, a program on the PC that speaks NCL or KUP on the other end, and the
// radio's traffic going to a second simulator over the network simulator's
// datagrams, where the RadioTest module answers each "ping" with a "pong".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/modem_client.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kStartMs = 30000;

std::string Hex8(uint32_t v) {
    char text[9];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// LLIs of this test process, apart from those of tests running beside it.
uint32_t Lli(int n) { return 0x50000000u | (uint32_t(getpid()) & 0xFFFFF) << 4 | uint32_t(n); }

struct ModemEndToEnd : ::testing::Test {
    TempDir dir;
    std::string boxes = dir.File("boxes.log");
    std::deque<ChildProcess> children;  // a deque: pointers to its elements stay good
    std::vector<int> fds;

    // A simulator in a folder of its own (its flash image apart).
    ChildProcess* Sim(const std::string& name, std::vector<std::string> args, std::vector<std::string> env = {}) {
        std::string d = dir.File(name);
        mkdir(d.c_str(), 0755);
        args.insert(args.begin(), "/HI");
        env.push_back("ORO_BOX_LOG=" + boxes);
        env.push_back("ORO_COM_DIR=" + dir.path);
        children.push_back(StartChild(BinDir() + "/orosim", args, env, d, d));
        return &children.back();
    }
    void TearDown() override {
        for (ChildProcess& c : children) {
            if (c.pid <= 0) continue;
            kill(c.pid, SIGTERM);
            if (!WaitChild(&c, 20000)) KillChild(&c);
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    std::string Err(const ChildProcess* c) const { return ReadFile(c->stderr_path); }
};

// Sends a command and waits for its reply; unsolicited frames that come
// meanwhile are kept in others.
bool Ask(PtyPeer& pc, NclDecoder& d, uint16_t tag, const std::string& payload, NclFrame* reply,
         std::vector<NclFrame>* others = nullptr, int timeout_ms = 10000) {
    return pc.Send(NclCommand(tag, payload)) && NclAwaitReply(pc, d, tag, timeout_ms, reply, others);
}

std::string Text(const NclFrame& f) { return std::string(f.payload.begin(), f.payload.end()); }

TEST_F(ModemEndToEnd, APcSendsAnSduInNclAndFetchesTheAnswer) {
    std::string a = Hex8(Lli(1)), b = Hex8(Lli(2));
    int slave = -1;
    int master = PtyOpenLinked(dir.File("COM1"), &slave);
    fds.push_back(slave);
    ASSERT_GE(master, 0);
    fds.push_back(master);
    ChildProcess* echo = Sim("b", {"/RLLI=" + b, "/RPIPE=" + a, BinDir() + "/testmods/radiotest.so"});
    ASSERT_TRUE(WaitForText(echo->stderr_path, "RadioTest: rt 605", kStartMs)) << Err(echo);
    ChildProcess* modem = Sim("a", {"/S1", "/RLLI=" + a, "/RPIPE=" + b});
    PtyPeer pc(master);
    NclDecoder d;
    uint16_t tag = 0;
    ASSERT_TRUE(NclStartService(pc, d, &tag, kStartMs)) << Err(modem);
    NclFrame f;
    ASSERT_TRUE(Ask(pc, d, 100, "5A1", &f));
    EXPECT_EQ(Text(f), "1") << "fetch mode";
    ASSERT_TRUE(Ask(pc, d, 101, "3B1", &f));
    EXPECT_EQ(Text(f), "1") << "the SDU-waiting indication on";
    ASSERT_TRUE(Ask(pc, d, 102, "4E", &f));
    EXPECT_EQ(Hex(f.payload), "31 " + [&] {
        std::string h;
        for (int i = 0; i < 8; i += 2) h += a.substr(size_t(i), 2) + (i < 6 ? " " : "");
        return h;
    }()) << "the modem's radio address";
    // The radio may not be up yet: send until the radio has sent it.
    std::vector<NclFrame> unsolicited;
    bool sent = false;
    for (int i = 0; i < 40 && !sent; ++i) {
        ASSERT_TRUE(Ask(pc, d, uint16_t(200 + i), std::string("1@\x00\x01ping 0", 10), &f, &unsolicited, 30000));
        sent = Text(f) == "1";
        if (!sent) usleep(250000);
    }
    ASSERT_TRUE(sent) << Text(f) << Err(modem);
    EXPECT_TRUE(WaitForText(echo->stderr_path, "RadioTest: rt got ping 0", 20000)) << Err(echo);
    // The pong arrives: announced, then fetched.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool announced = false;
    while (!announced && std::chrono::steady_clock::now() < end) {
        for (const NclFrame& u : unsolicited) announced |= u.kind == 'B' && !u.payload.empty() && u.payload[0] == 'B';
        NclFrame g;
        d.Feed(pc.Receive(100));
        while (d.Next(&g)) unsolicited.push_back(g);
    }
    ASSERT_TRUE(announced) << Err(modem);
    ASSERT_TRUE(Ask(pc, d, 300, "2@", &f));
    EXPECT_EQ(f.Text(), "C 012C 1A@\\x00\\x01pong 0");
    ASSERT_TRUE(Ask(pc, d, 301, "2@", &f));
    EXPECT_EQ(Text(f), "2L") << "nothing else waits";
    // Device control through the device's setup requests: the battery's
    // values and the loaded-application records.
    ASSERT_TRUE(Ask(pc, d, 302, "Z7QB", &f));
    ASSERT_EQ(f.payload.size(), 13u) << f.Text();
    EXPECT_EQ(Hex(Bytes(f.payload.begin(), f.payload.begin() + 12)), "5A 37 31 51 00 F4 01 F4 01 04 10 31");
    ASSERT_TRUE(Ask(pc, d, 303, "Z7QL", &f));
    ASSERT_EQ(f.payload.size(), 5u + 30 * 48) << "30 records, sent as a block";
    EXPECT_TRUE(f.sum_ok);
    EXPECT_EQ(std::string(f.payload.begin() + 5 + 12, f.payload.begin() + 5 + 19), "PagerK2");
    EXPECT_EQ(ReadFile(boxes), "");
}

// Moves bytes between two pty masters until stop says so.
template <class Stop>
void Relay(int one, int other, Stop stop) {
    uint8_t buffer[4096];
    while (!stop()) {
        pollfd p[2] = {{one, POLLIN, 0}, {other, POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN)) continue;
            ssize_t n = read(p[i].fd, buffer, sizeof buffer);
            int to = i == 0 ? other : one;
            for (ssize_t at = 0; n > 0 && at < n;) {
                ssize_t w = write(to, buffer + at, size_t(n - at));
                if (w > 0) at += w;
                else poll(nullptr, 0, 1);
            }
        }
    }
}

TEST_F(ModemEndToEnd, ASimulatorUsesAnotherAsItsKupModem) {
    std::string a = Hex8(Lli(3)), c = Hex8(Lli(4));
    int slaves[2] = {-1, -1};
    int modem_line = PtyOpenLinked(dir.File("COM1"), &slaves[0]);  // A's serial port 1
    int radio_line = PtyOpenLinked(dir.File("COM2"), &slaves[1]);  // B's radio link
    fds.push_back(slaves[0]);
    fds.push_back(slaves[1]);
    ASSERT_GE(modem_line, 0);
    ASSERT_GE(radio_line, 0);
    fds.push_back(modem_line);
    fds.push_back(radio_line);
    ChildProcess* echo = Sim("c", {"/RLLI=" + c, "/RPIPE=" + a, BinDir() + "/testmods/radiotest.so"});
    ASSERT_TRUE(WaitForText(echo->stderr_path, "RadioTest: rt 605", kStartMs)) << Err(echo);
    ChildProcess* modem = Sim("a", {"/S1", "/RLLI=" + a, "/RPIPE=" + c});
    // The test plays the cable between A's port and B's radio link. A pty
    // has no DTR to raise, so the cable's first frame goes while A's line
    // watch looks: a status request, repeated until A answers as a modem.
    PtyPeer line(modem_line);
    KupDecoder k;
    ASSERT_TRUE(KupStartService(line, k, kStartMs)) << Err(modem);
    ChildProcess* client = Sim("b", {"/R2", BinDir() + "/testmods/radiotest.so"}, {"RADIOTEST_PING=2"});
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Relay(modem_line, radio_line, [&] {
        return WaitForText(client->stderr_path, "RadioTest: rt got pong 1", 0) || std::chrono::steady_clock::now() > end;
    });
    EXPECT_TRUE(WaitForText(client->stderr_path, "RadioTest: rt got pong 1", 0)) << Err(client) << Err(modem);
    EXPECT_TRUE(WaitForText(echo->stderr_path, "RadioTest: rt got ping 1", 0)) << Err(echo);
    EXPECT_EQ(ReadFile(boxes), "");
}

}  // namespace
