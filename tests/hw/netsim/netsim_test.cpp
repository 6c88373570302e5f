/*
 * Drives the DataTAC radio simulator with raw frames and panel codes and checks its answers, its
 * exchange files and its datagrams. An answer known at once comes back as a radio slot number from
 * the call itself; later ones travel from the simulator's threads through the device thread's
 * inbox to a Level3 object, which copies and releases the slot. The simulator's settings, the
 * slots and the inbox are shared by the whole process, so the fixture resets them around each
 * test. Settings such as loopback or the peer are put in place before DatatacSimStart.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "hw/netsim_datatac.h"
#include "hw/radio/datatac/sim_settings.h"
#include "hw/radio_options.h"
#include "hw/radio_slots.h"
#include "port/clock.h"
#include "port/device_thread.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A frame is 11 bytes longer than its payload: six in front (three fixed bytes, type, length high
// byte first), two left zero after the payload, and three fixed bytes at the end. A payload of 5
// gives 16 bytes with the end mark at 13 to 15.
Bytes MakeFrame(uint8_t type, const Bytes& payload) {
    Bytes f(payload.size() + 11, 0);
    f[0] = 0x9D, f[1] = 0xAE, f[2] = 0xBF, f[3] = type;
    f[4] = uint8_t(payload.size() >> 8), f[5] = uint8_t(payload.size());
    // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
    if (!payload.empty()) memcpy(f.data() + 6, payload.data(), payload.size());
    f[8 + payload.size()] = 0xFB, f[9 + payload.size()] = 0xEA, f[10 + payload.size()] = 0xD9;
    return f;
}

// A frame taken out of a slot: type and payload.
struct SlotFrame {
    uint8_t type = 0;
    Bytes payload;
};

// The payload is copied before the release, since the slot may be filled again afterwards. The
// slot must hold a complete frame, because the length is read from it.
SlotFrame Take(int slot) {
    SlotFrame f;
    const uint8_t* p = RadioSlotFrame(slot);
    f.type = p[3];
    size_t n = size_t(p[4] << 8 | p[5]);
    f.payload.assign(p + 6, p + 6 + n);
    RadioSlotRelease(slot);
    return f;
}

// Stands in for the protocol level. It takes a slot when its frame is
// handed over, as level 3 does on message 504 (the filler claims the slot
// first and writes the frame after): from level 1's answers through Send,
// and from the simulator's host threads through the device thread's inbox.
// SDU frames are acknowledged unless ack is off.
struct Level3;
std::mutex g_level3_mutex;  // held while the device thread hands a slot over
Level3* g_level3 = nullptr;

struct Level3 {
    // Atomic because the test changes it while Run reads it on another thread.
    std::atomic<bool> ack{true};
    // Guards handed, frames and stop. It is separate from g_level3_mutex, which protects the
    // pointer to the object.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> handed;  // slots handed over, not yet taken
    // Only appended to. Readers keep their own position in it, the from argument of WaitFor.
    std::vector<SlotFrame> frames;
    bool stop = false;
    std::thread thread;

    Level3();
    ~Level3() {
        {
            // Taking this lock waits for a hand-over in progress. After it the device thread sees
            // null and can no longer reach the object, so the members can go once the thread is
            // joined.
            std::lock_guard<std::mutex> lock(g_level3_mutex);
            g_level3 = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        thread.join();
    }
    // Message 504 for slot.
    void HandOver(int slot) {
        // A negative slot means that level 1 had no answer.
        if (slot < 0) return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            handed.push_back(slot);
        }
        changed.notify_all();
    }
    // A frame to level 1; its answer, if any, handed over as level 1 does.
    void Send(uint8_t type, const Bytes& payload = {}) {
        Bytes f = MakeFrame(type, payload);
        HandOver(DatatacSimOnFrame(f.data(), f.size()));
    }
    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || !handed.empty(); });
            // Checked before the queue, so once stop is set the slots still waiting are not taken.
            if (stop) return;
            int slot = handed.front();
            handed.pop_front();
            // Unlocked while the simulator is called and the slot is copied, so that HandOver and
            // WaitFor are not held up meanwhile.
            lock.unlock();
            const uint8_t* p = RadioSlotFrame(slot);
            // The acknowledgement, 0x87, goes out before the frame is listed below. When WaitFor
            // returns an SDU, the simulator has therefore already been told of it.
            if ((p[3] == 0xB1 || p[3] == 0xB3) && ack.load()) {
                Bytes a = MakeFrame(0x87, {});
                DatatacSimOnFrame(a.data(), a.size());
            }
            SlotFrame f = Take(slot);
            lock.lock();
            frames.push_back(f);
            changed.notify_all();
        }
    }
    // Waits until a frame of type arrived after *from; its payload.
    bool WaitFor(uint8_t type, Bytes* payload, int timeout_ms, size_t* from) {
        // Frames of other types are skipped for good: with A0 and then B1 waiting, asking for B1
        // from 0 moves *from to 2, and the A0 is not found any more. On a timeout neither *from
        // nor *payload changes.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (size_t i = *from; i < frames.size(); ++i) {
                if (frames[i].type != type) continue;
                if (payload) *payload = frames[i].payload;
                *from = i + 1;
                return true;
            }
            return false;
        });
    }
};

// The device thread of the test's process only passes the simulator's
// frame-in messages (504 to level 3) to the stand-in of the moment.
std::atomic<bool> g_pass_frames_end{false};
// Set when the loop has left the inbox for the last time, which the teardown waits for.
std::atomic<bool> g_pass_frames_ended{false};

void PassFramesIn() {
    while (!g_pass_frames_end.load()) {
        ThreadMessage m;
        // Waits at most a second at a time, so the end flag is noticed even when no message comes.
        if (!InboxWaitUntil(g_device.inbox, &m, HostNowMs() + 1000)) continue;
        if (m.message != kThreadMsgDeviceEvent || m.wparam != 3 || m.event.code != kRadioFrameInCode) continue;
        // Held through HandOver, so that the Level3 cannot be destroyed in the middle of the call.
        std::lock_guard<std::mutex> lock(g_level3_mutex);
        if (g_level3) g_level3->HandOver(int(m.event.data[0]));
    }
    g_pass_frames_ended.store(true);  // the thread now pauses, off the inbox
}

bool StartPassingFramesIn() {
    // A static local runs its initialiser once per process: the first Level3 starts the thread,
    // and later ones get the stored result.
    static const bool started = SimStartDeviceThread(PassFramesIn) == 1;
    return started;
}

// The process's exit destroys the inbox: its waiter leaves it first, or
// the exit waits on the waiter.
struct EndPassingFramesIn : ::testing::Environment {
    void TearDown() override {
        if (!SimDeviceThreadRunning()) return;
        // The flag is set before the wake-up, so a waiter that is woken finds it when it checks
        // the loop condition. The wait below gives up after ten seconds rather than hang the run.
        g_pass_frames_end.store(true);
        SimWakeDeviceThread();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!g_pass_frames_ended.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};
// Registered during static initialisation, before the tests run. The framework takes ownership of
// the object and deletes it.
const ::testing::Environment* const g_end_passing = ::testing::AddGlobalTestEnvironment(new EndPassingFramesIn);

Level3::Level3() {
    EXPECT_TRUE(StartPassingFramesIn()) << "no device thread";
    // Started in the body, when all members are constructed, as Run uses the mutex and the queue
    // at once. The object is made visible to the device thread only after that.
    thread = std::thread([this] { Run(); });
    std::lock_guard<std::mutex> lock(g_level3_mutex);
    g_level3 = this;
}

// A file that cannot be opened gives an empty result, so a missing file fails a comparison with
// any payload.
Bytes ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct NetSim : ::testing::Test {
    TempDir dir;
    // Made from the process id, so that test processes running side by side do not normally share
    // an LLI. That matters for socket names, which the temporary directory does not keep apart.
    uint32_t lli = 0x70000000u | uint32_t(getpid() & 0xFFFFFF);
    // Eight hexadecimal digits and the terminating zero.
    char lli_text[9];
    void SetUp() override {
        snprintf(lli_text, sizeof lli_text, "%08X", lli);
        SimResetRadioOptions();
        g_datatac_sim.lli = lli;
        g_datatac_sim.directory = dir.path;
        // Slots and inbox outlive a test; a frame left from the one before would otherwise be
        // taken for an answer in this one.
        RadioSlotsReset();
        InboxClear(g_device.inbox);
    }
    void TearDown() override {
        // Stopped here while the directory still exists: dir is a member and is removed only after
        // TearDown.
        DatatacSimStop();
        SimResetRadioOptions();
    }
    std::string Path(const std::string& suffix) const { return dir.File(std::string(lli_text) + suffix); }
    // A command frame answered on level 1: the answer, or type 0 for none.
    static SlotFrame Command(uint8_t type, const Bytes& payload = {}) {
        Bytes f = MakeFrame(type, payload);
        // Only answers given by the call itself are seen here. For a frame answered later by a
        // simulator thread the result is type 0, and a Level3 is needed to get the answer.
        int slot = DatatacSimOnFrame(f.data(), f.size());
        return slot < 0 ? SlotFrame{} : Take(slot);
    }
    static SlotFrame Panel(uint16_t code, intptr_t value = 0) {
        int slot = DatatacSimOnPanel(code, value);
        return slot < 0 ? SlotFrame{} : Take(slot);
    }
};

// The SDU payload of a 0xB0 frame: two header bytes, then the data.
Bytes Payload(const char* text) {
    // The text goes in without its terminating zero: "x" becomes 00 02 78.
    Bytes p = {0x00, 0x02};
    p.resize(2 + strlen(text));
    memcpy(p.data() + 2, text, strlen(text));
    return p;
}
}  // namespace

TEST_F(NetSim, AnswersTheCommandFramesAsAModem) {
    DatatacSimStart();
    struct Case {
        uint8_t command;
        uint8_t answer;  // 0: none
        uint8_t flags;   // the status flags after it (status answers)
    } cases[] = {
        {0x85, 0xA0, 0xF8}, {0x8C, 0xA0, 0xD0}, {0x84, 0xA0, 0xD0}, {0x8B, 0xA0, 0xD8}, {0x84, 0xA0, 0xF8},
        {0x82, 0xA0, 0xE8}, {0x81, 0xA0, 0xF8}, {0x83, 0xA0, 0xD8}, {0x80, 0xA0, 0x50}, {0x79, 0xA0, 0xF8},
        {0x86, 0, 0},       {0x87, 0, 0},       {0x99, 0, 0},       {0x88, 0x91, 0},    {0x8A, 0xD0, 0},
        {0x8D, 0x92, 0},    {0x8E, 0xD1, 0},
    };
    // The order of the cases matters, because commands change the modem's state: the same 0x84 is
    // answered with flags 0xD0 the first time and 0xF8 the second.
    for (const Case& c : cases) {
        SlotFrame a = Command(c.command);
        EXPECT_EQ(a.type, c.answer) << std::hex << int(c.command);
        if (c.answer != 0xA0) continue;
        ASSERT_EQ(a.payload.size(), 12u);
        EXPECT_EQ(a.payload[1], c.flags) << std::hex << int(c.command);
        EXPECT_EQ(a.payload[3], 13) << "-100 dBm";
        // The LLI is sent high byte first.
        EXPECT_EQ(Bytes(a.payload.begin() + 6, a.payload.begin() + 10),
                  (Bytes{uint8_t(lli >> 24), uint8_t(lli >> 16), uint8_t(lli >> 8), uint8_t(lli)}));
        EXPECT_EQ(a.payload[10], 0x12);
    }
    SlotFrame network = Command(0x88);
    EXPECT_EQ(network.payload, (Bytes{'F', 'I', 'L', 'E', 'S', 'I', 'M', 0}));
    SlotFrame list = Command(0x8A);
    ASSERT_EQ(list.payload.size(), 13u);
    EXPECT_EQ(list.payload[0], 1);
    SlotFrame identity = Command(0x8E);
    ASSERT_EQ(identity.payload.size(), 67u);
    EXPECT_EQ(Bytes(identity.payload.begin() + 8, identity.payload.begin() + 12), (Bytes{0x80, 0x10, 0, 0}));
    EXPECT_EQ(Bytes(identity.payload.begin() + 20, identity.payload.begin() + 24), (Bytes{0x22, 0xA9, 0x0C, 0x02}));
    EXPECT_EQ(Command(0x8D).payload, Bytes(6, 0));
    // A frame shorter than its length field is not read.
    Bytes cut = MakeFrame(0xB0, Payload("abc"));
    // Drops the three end bytes: the length field still says 5, which needs 16 bytes, but only 13
    // are given.
    cut.resize(cut.size() - 3);
    EXPECT_EQ(DatatacSimOnFrame(cut.data(), cut.size()), -1);
}

TEST_F(NetSim, CoverageAndSignalFromThePanel) {
    DatatacSimStart();
    SlotFrame out = Panel(501);
    ASSERT_EQ(out.type, 0xA0);
    EXPECT_EQ(out.payload[3], 0) << "signal byte 0 out of coverage";
    EXPECT_EQ(out.payload[1] & 0x80, 0);
    // Refused at once on level 1, so Command gets the status without a Level3.
    EXPECT_EQ(Command(0xB0, Payload("x")).payload[0], 144) << "no transmission out of coverage";
    SlotFrame in = Panel(502, 40);
    EXPECT_EQ(in.payload[3], 40);
    EXPECT_EQ(in.payload[1] & 0x80, 0x80);
    EXPECT_EQ(Panel(503, 50).type, 0) << "the success mode has no answer";
}

TEST_F(NetSim, FileModeWritesOneFilePerSduUntilTenWaitUncollected) {
    DatatacSimStart();
    Level3 level3;
    size_t from = 0;
    std::vector<int> results;
    for (int i = 0; i < 11; ++i) {
        // Calls the simulator directly instead of through Send, so that the -1 can be checked: the
        // status comes later, from the thread that writes the file.
        Bytes f = MakeFrame(0xB0, Payload(("sdu" + std::to_string(i)).c_str()));
        EXPECT_EQ(DatatacSimOnFrame(f.data(), f.size()), -1) << "answered by the writer";
        Bytes status;
        ASSERT_TRUE(level3.WaitFor(0xA0, &status, 5000, &from)) << i;
        results.push_back(status[0]);
    }
    // Status 2 means transmitted. The eleventh SDU finds all ten files still there and gets 128.
    EXPECT_EQ(results, (std::vector<int>{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 128}));
    // A file holds the SDU's two header bytes and data without the frame around them, and slot i
    // belongs to the i-th SDU.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ReadBytes(Path(".s" + std::to_string(i))), Payload(("sdu" + std::to_string(i)).c_str()));
    EXPECT_FALSE(Exists(Path(".stx"))) << "no file left half-way";
    // The refused eleventh is not counted.
    EXPECT_EQ(DatatacSimSentCount(), 10);
    EXPECT_STREQ(DatatacSimTransmitActivity(), "Done");
    EXPECT_TRUE(Exists(Path(".SDU"))) << "the lock file";
}

TEST_F(NetSim, ReceiveFilesAreHandedOverAndDeletedOnceTaken) {
    DatatacSimStart();
    Level3 level3;
    size_t from = 0;
    WriteBytes(Path(".r0"), Payload("first"));
    WriteBytes(Path(".r1"), {0x00});            // too short for an SDU
    WriteBytes(Path(".r2"), Bytes(2051, 'z'));  // too long
    WriteBytes(Path(".r3"), Payload("second"));
    DatatacSimCheckNow();
    Bytes p;
    // SDUs taken one after the other alternate between types 0xB1 and 0xB3. The two bad files in
    // between use up no turn, so "second" comes as 0xB3.
    ASSERT_TRUE(level3.WaitFor(0xB1, &p, 5000, &from));
    EXPECT_EQ(p, Payload("first"));
    ASSERT_TRUE(level3.WaitFor(0xB3, &p, 8000, &from));
    EXPECT_EQ(p, Payload("second"));
    // The file may be deleted a little after the frame is seen, so this allows up to a second for
    // it.
    for (int i = 0; i < 100 && Exists(Path(".r3")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Exists(Path(".r0")));
    EXPECT_FALSE(Exists(Path(".r3")));
    EXPECT_TRUE(Exists(Path(".r1.bad"))) << "set aside, not lost";
    EXPECT_TRUE(Exists(Path(".r2.bad")));
    EXPECT_EQ(DatatacSimReceivedCount(), 2);

    // Not taken by the protocol level (no free entry): the file stays.
    level3.ack = false;
    WriteBytes(Path(".r4"), Payload("later"));
    DatatacSimCheckNow();
    ASSERT_TRUE(level3.WaitFor(0xB1, &p, 5000, &from));
    // Time for a deletion that must not happen; without it the file could still be there merely
    // because the simulator had not got to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(Exists(Path(".r4")));
    level3.ack = true;
    DatatacSimCheckNow();
    // from already points past the first 0xB1, so this is a second hand-over of the file. The type
    // changes only after an acknowledgement.
    ASSERT_TRUE(level3.WaitFor(0xB1, &p, 5000, &from)) << "the same type again: it was not taken";
    EXPECT_EQ(p, Payload("later"));
}

TEST_F(NetSim, LoopbackReturnsATransmittedSduWithinAboutTwoSeconds) {
    g_datatac_sim.loopback = true;
    DatatacSimStart();
    Level3 level3;
    size_t from = 0;
    auto start = std::chrono::steady_clock::now();
    level3.Send(0xB0, Payload("round"));
    Bytes p;
    ASSERT_TRUE(level3.WaitFor(0xB1, &p, 4000, &from));
    EXPECT_EQ(p, Payload("round"));
    // Tighter than the 4 seconds allowed above, so an SDU that arrives but too late fails here and
    // not as missing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(NetSim, ALockHeldElsewhereStopsTheExchangeAndAStaleFileDoesNot) {
    WriteBytes(Path(".SDU"), {});
    // A lock taken through a separate open conflicts with the simulator's own even within one
    // process.
    int fd = open(Path(".SDU").c_str(), O_RDWR);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    DatatacSimStart();
    EXPECT_EQ(Command(0xB0, Payload("x")).payload[0], 148) << "no exchange: every transmission fails";
    DatatacSimStop();
    // Closing the descriptor drops the lock but leaves the file, and the next start must succeed
    // in spite of it.
    close(fd);  // now only a file that a killed simulator left
    DatatacSimStart();
    Level3 level3;
    size_t from = 0;
    level3.Send(0xB0, Payload("y"));
    Bytes status;
    ASSERT_TRUE(level3.WaitFor(0xA0, &status, 5000, &from));
    EXPECT_EQ(status[0], 2);
}

TEST_F(NetSim, SocketModeSendsToThePeerAndTakesGoodDatagramsOnly) {
    std::string peer = "PEER" + std::to_string(getpid());  // upper case: the name as the sender spells it
    g_datatac_sim.peer = peer;
    int mine = socket(AF_UNIX, SOCK_DGRAM, 0);
    // The name is in Linux's abstract namespace: the first byte of sun_path stays zero and no file
    // is made. The length must end exactly at the last character, as further zero bytes would
    // belong to the name and make it a different address.
    auto address = [](const std::string& name, socklen_t* length) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string path = "oro-mailslot-" + name;
        memcpy(a.sun_path + 1, path.data(), path.size());
        *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
        return a;
    };
    socklen_t length;
    sockaddr_un a = address(peer, &length);
    ASSERT_EQ(bind(mine, reinterpret_cast<sockaddr*>(&a), length), 0);
    timeval patience{30, 0};  // a datagram that never comes fails the test rather than hangs it
    setsockopt(mine, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    DatatacSimStart();
    Level3 level3;
    size_t from = 0;
    level3.Send(0xB0, Payload("out"));
    Bytes status;
    ASSERT_TRUE(level3.WaitFor(0xA0, &status, 5000, &from));
    EXPECT_EQ(status[0], 2);
    char got[3000];
    ssize_t n = recv(mine, got, sizeof got, 0);
    ASSERT_GT(n, 0) << "nothing sent to the peer";
    // A datagram is the sender's LLI as eight digits followed by the SDU. The length 5 is given
    // because the SDU starts with a zero byte, which would otherwise end the string at once.
    EXPECT_EQ(std::string(got, size_t(n)), std::string(lli_text) + std::string("\0\x02out", 5));

    socklen_t sim_length;
    sockaddr_un sim = address(lli_text, &sim_length);
    auto send = [&](const std::string& bytes) {
        sendto(mine, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&sim), sim_length);
    };
    // Eight characters of LLI and nothing after them.
    send("1234ABCD");                               // no SDU header
    send("12345678" + std::string(2051, 'x'));      // too long
    send("NOTHEX!!" + std::string("\0\x01hi", 4));  // not a sender's LLI
    send("0000BEEF" + std::string("\0\x01in", 4));
    Bytes p;
    // The good datagram was sent last. A bad one let through would have arrived first as 0xB1, and
    // the payload check below would show it.
    ASSERT_TRUE(level3.WaitFor(0xB1, &p, 5000, &from));
    EXPECT_EQ(p, (Bytes{0, 1, 'i', 'n'}));
    // The next SDU would be of type 0xB3, so that is the type to watch for.
    EXPECT_FALSE(level3.WaitFor(0xB3, &p, 200, &from)) << "the bad ones were refused";
    // Closing the socket also frees its abstract name, so the next transmission finds no receiver.
    close(mine);
    level3.Send(0xB0, Payload("gone"));
    ASSERT_TRUE(level3.WaitFor(0xA0, &status, 5000, &from));
    EXPECT_EQ(status[0], 148) << "the peer is gone";
}

TEST_F(NetSim, AskingTheUserDoesNotHoldTheDeviceThread) {
    TempDir logs;
    std::string boxes = logs.File("boxes.log");
    // Boxes are recorded in this file as title and text, and the test goes on without anyone
    // answering.
    setenv("ORO_BOX_LOG", boxes.c_str(), 1);
    DatatacSimStart();
    Level3 level3;
    size_t from = 0;
    // A success mode of -1 asks the user about each transmission instead of drawing on a
    // percentage.
    Panel(503, -1);
    Bytes ask = MakeFrame(0xB0, Payload("ask"));
    // The call returns before the question is settled; the status follows through the inbox like
    // that of a written file.
    EXPECT_EQ(DatatacSimOnFrame(ask.data(), ask.size()), -1) << "no answer on level 1";
    Bytes status;
    ASSERT_TRUE(level3.WaitFor(0xA0, &status, 5000, &from));
    EXPECT_EQ(status[0], 2) << "the box's default answer is yes";
    // The whole file is compared, so this also checks that the question was put just once.
    EXPECT_EQ(ReadFile(boxes), "DataTAC radio simulator|Succeed transmission of SDU?\n");
    // The environment belongs to the process, so the setting would otherwise carry over into later
    // tests.
    unsetenv("ORO_BOX_LOG");
}
