// The debug channel as a debugger meets it: the simulator's side runs in a
// forked process and the test plays the peer (side 0) on the same area.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "hw/debug_channel.h"
#include "tests/support/debug_peer.h"

namespace {

// Runs the simulator's debug port in a forked child and checks it from the parent, which plays the
// peer on the same shared memory. A test hands the child a script, and two pipes tie them
// together: one byte lets a waiting script go on, and four-byte numbers come back in the order
// they are reported. The parent must read results in that order and release a wait before it ends
// the child, since a child left waiting exits with a non-zero code. Tear-down ends the child,
// closes the peer and checks that the channel's name is gone.
constexpr uint32_t kRing0Write = 0, kRing0Read = 4, kRing1Read = 8112;

// The simulator's side in a child process, stepped by the test: the child
// runs its script, which waits for Go() between its steps and reports
// numbers back.
struct SimSide {
    // -1 means there is no child to reap; Finish() and the destructor both test it.
    pid_t pid = -1;
    int to_child = -1, from_child = -1;

    struct Link {
        int in, out;
        // When the parent closes its end, read() returns 0, so a script still waiting exits with 3
        // and Finish() hands that code on.
        void Wait() {
            char c;
            if (read(in, &c, 1) != 1) _exit(3);
        }
        void Report(uint32_t v) {
            if (write(out, &v, 4) != 4) _exit(3);
        }
    };

    // A failed ASSERT in here returns from Start() alone, not from the test that called it.
    void Start(const std::string& channel, std::function<void(Link&)> script) {
        int down[2], up[2];
        ASSERT_EQ(pipe(down), 0);
        ASSERT_EQ(pipe(up), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A copy of down[1] left open in the child would keep its own pipe alive, and Wait()
            // would not see the end of input once Finish() closes the parent's end.
            close(down[1]);
            close(up[0]);
            // Set after the fork, so the test process keeps its own environment.
            setenv(kDebugChannelNameVariable, channel.c_str(), 1);
            Link link{down[0], up[1]};
            script(link);
            SimDebugPortClose();
            // Leaving by _exit() keeps the child from returning into the test body and running it
            // a second time, and skips the exit handlers and stdio buffers inherited from the
            // parent.
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_child = down[1];
        from_child = up[0];
    }
    // The byte stays in the pipe until it is read, so a Go() sent before the child reaches Wait()
    // is not lost.
    void Go() {
        char c = 1;
        ASSERT_EQ(write(to_child, &c, 1), 1);
    }
    // The next number the child reports; 0xFFFFFFFF after 10 s.
    uint32_t Result() {
        // A child that has gone closes its end: poll() reports that as well, the read gets 0
        // bytes, and the marker comes back without the full wait.
        pollfd p{from_child, POLLIN, 0};
        uint32_t v = 0xFFFFFFFFu;
        if (poll(&p, 1, 10000) == 1 && read(from_child, &v, 4) == 4) return v;
        return 0xFFFFFFFFu;
    }
    // Closing the pipe first ends a script stuck in Wait(), which waitpid() would otherwise wait
    // on for good. A child ended by a signal gives 128. Clearing pid makes a second call return 0,
    // so a test may finish early and TearDown() can still call this.
    int Finish() {
        if (pid < 0) return 0;  // not started, or already finished
        close(to_child);
        int status = 0;
        waitpid(pid, &status, 0);
        close(from_child);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    // For a test that ends without Finish(). The check on pid matters: kill() with -1 would signal
    // every process the user may signal.
    ~SimSide() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// In these tests the low byte of the code is the record's whole length: 0x01234A06 with two tail
// bytes makes 6, 0x0020000A with six makes 10. Nothing here checks it.
Bytes Record(uint32_t code, std::initializer_list<uint8_t> tail = {}) {
    Bytes r;
    PutU32(r, code);
    r.insert(r.end(), tail);
    return r;
}

void WriteRecord(const Bytes& r) { SimDebugPortWriteTrace(r.data(), uint32_t(r.size())); }

struct Channel : ::testing::Test {
    std::string name = UniqueChannelName("channel");
    DebugPeer peer;
    SimSide sim;
    void TearDown() override {
        // A 0 here also says that no Wait() or Report() in the script failed.
        EXPECT_EQ(sim.Finish(), 0);
        peer.Close();
        // Nothing of the channel stays behind once both sides have gone.
        EXPECT_LT(shm_open(("/" + name).c_str(), O_RDONLY, 0), 0);
    }
};

TEST_F(Channel, PeerFirstKeepsTheIndicesThePeerLeft) {
    ASSERT_TRUE(peer.Open(name));
    // Read index 8000, write index 5: 105 bytes wait (the ring wrapped).
    peer.SetWord(kRing0Read, 8000);
    // In a ring of 8100 bytes, 8100 - 8000 = 100 lie before the wrap and 5 after it. An opening
    // that reset the indices would report 0.
    peer.SetWord(kRing0Write, 5);
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        l.Report(SimDebugPortIsOpen());
        l.Report(SimDebugPortInputCount());
    });
    EXPECT_EQ(sim.Result(), 1u);
    EXPECT_EQ(sim.Result(), 105u);
}

TEST_F(Channel, SimulatorFirstThePeerReadsWholeRecordsAndOneSignalCoversTwo) {
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        l.Report(SimDebugPortIsOpen());
        l.Wait();
        WriteRecord(Record(0x01234504));
        WriteRecord(Record(0x01234A06, {0x34, 0x12}));
        // Tells the parent that both records are in the ring, so its check for a missing signal
        // does not come too early.
        l.Report(0);
        l.Wait();
        SimDebugPortFlush();
        SimDebugPortFlush();  // nothing pending: no second signal
        l.Report(0);
        l.Wait();
    });
    ASSERT_EQ(sim.Result(), 1u);
    ASSERT_TRUE(peer.Open(name));
    sim.Go();
    ASSERT_EQ(sim.Result(), 0u);
    EXPECT_FALSE(peer.WaitSignal(0)) << "records are written without a signal";
    sim.Go();
    ASSERT_EQ(sim.Result(), 0u);
    EXPECT_TRUE(peer.WaitSignal(1000));
    // The 100 ms give a signal from the second flush time to show up.
    EXPECT_FALSE(peer.WaitSignal(100)) << "one signal for both records";
    std::vector<Bytes> records = peer.Records(2, 1000);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], Record(0x01234504));
    EXPECT_EQ(records[1], Record(0x01234A06, {0x34, 0x12}));
    sim.Go();
}

// A request for two bytes finds one and returns 0 after 50 ms. That the later read starts with
// 0xAA shows the byte stayed in the ring.
TEST_F(Channel, HoldWordLeavesASingleByteUntilASecondArrives) {
    ASSERT_TRUE(peer.Open(name));
    peer.SetWord(kDebugHoldWordOffset, 1);
    peer.Write({0xAA});
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        uint8_t buf[4];
        l.Report(SimDebugPortRead(2, buf, 50));
        l.Wait();
        l.Report(SimDebugPortRead(2, buf, 2000));
        l.Report(buf[0] << 8 | buf[1]);
    });
    EXPECT_EQ(sim.Result(), 0u);
    peer.Write({0xBB});
    sim.Go();
    EXPECT_EQ(sim.Result(), 2u);
    EXPECT_EQ(sim.Result(), 0xAABBu);
}

// Six bytes meet two reads of four: the first takes 4, the second gets the remaining 2 once its
// 200 ms are over. The hold word is not set here, unlike in the test above.
TEST_F(Channel, ReadWaitsForThePeersSignalAndGivesUpAtItsTimeOut) {
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        l.Report(1);
        uint8_t buf[8];
        auto t0 = std::chrono::steady_clock::now();
        uint32_t n = SimDebugPortRead(4, buf, 5000);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        l.Report(n);
        l.Report(uint32_t(ms.count()));
        // A frame cut short: the read returns what came when its time is up.
        t0 = std::chrono::steady_clock::now();
        n = SimDebugPortRead(4, buf, 200);
        ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        l.Report(n);
        l.Report(uint32_t(ms.count()));
    });
    ASSERT_EQ(sim.Result(), 1u);
    ASSERT_TRUE(peer.Open(name));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.Write({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(sim.Result(), 4u);
    // Well under the 5000 ms limit, so the peer's write ended the wait and not the time-out.
    EXPECT_LT(sim.Result(), 3000u);
    EXPECT_EQ(sim.Result(), 2u);
    uint32_t waited = sim.Result();
    EXPECT_GE(waited, 190u);
    EXPECT_LT(waited, 3000u);
}

TEST_F(Channel, AFullRingDropsWholeRecordsAndTellsThePeerHowMany) {
    ASSERT_TRUE(peer.Open(name));
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        // 10-byte records: 809 fit in the 8099 free bytes, 191 do not.
        for (uint32_t i = 0; i < 1000; ++i) {
            // i ends at 999 = 0x3E7, so shifted by 8 it touches neither the length byte nor the
            // bits of 0x00200000.
            Bytes r = Record(0x0020000A | (i << 8), {1, 2, 3, 4, 5, 6});
            WriteRecord(r);
        }
        l.Report(SimDebugPortDroppedRecords());
        l.Wait();
        // The peer has emptied the ring before Go(), so the loss count and this record both find
        // room.
        WriteRecord(Record(0x00300004));
        SimDebugPortFlush();
        l.Report(0);
    });
    EXPECT_EQ(sim.Result(), 191u);
    std::vector<Bytes> records = peer.Records(809, 2000);
    ASSERT_EQ(records.size(), 809u);
    for (uint32_t i = 0; i < 809; ++i) ASSERT_EQ(RecordCode(records[i]), 0x0020000Au | ((i & 0xFFF) << 8)) << i;
    sim.Go();
    EXPECT_EQ(sim.Result(), 0u);
    records = peer.Records(2, 2000);
    ASSERT_EQ(records.size(), 2u);
    // The count of the records lost comes first, as a one-value record.
    EXPECT_EQ(records[0].size(), 5u);
    EXPECT_EQ(records[0][4], 191);
    EXPECT_EQ(RecordCode(records[1]), 0x00300004u);
}

TEST_F(Channel, HostilePeerIndicesAreRefusedNotFollowed) {
    ASSERT_TRUE(peer.Open(name));
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        l.Wait();
        uint8_t buf[16];
        l.Report(SimDebugPortInputCount());
        l.Report(SimDebugPortRead(4, buf, 20));
        WriteRecord(Record(0x00400004));
        l.Report(SimDebugPortDroppedRecords());
        l.Report(SimDebugPortIndexFaults() > 0);
    });
    // Valid indices end at 8099, so 8100 is the first bad one. This word belongs to the ring the
    // simulator reads, the next to the ring it writes: reading must yield nothing, and the record
    // written must count as dropped.
    peer.SetWord(kRing0Write, 8100);
    peer.SetWord(kRing1Read, 0xFFFFFFF0u);
    sim.Go();
    EXPECT_EQ(sim.Result(), 0u);
    EXPECT_EQ(sim.Result(), 0u);
    EXPECT_EQ(sim.Result(), 1u);
    EXPECT_EQ(sim.Result(), 1u);
}

// Areas another process left behind.
struct StaleArea : Channel {
    // The name outlives the descriptor, as nothing unlinks it. ftruncate() fills the area with
    // zeros, so the read index is 0 and write_index is the number of bytes that would seem to
    // wait.
    void Leave(off_t size, uint32_t write_index) {
        int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        if (size >= 8) {
            void* p = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            static_cast<uint32_t*>(p)[0] = write_index;
            munmap(p, size_t(size));
        }
        close(fd);
    }
    void ExpectOpenAndEmpty() {
        sim.Start(name, [](SimSide::Link& l) {
            SimDebugPortOpen();
            l.Report(SimDebugPortIsOpen());
            l.Report(SimDebugPortInputCount());
        });
        EXPECT_EQ(sim.Result(), 1u);
        EXPECT_EQ(sim.Result(), 0u);
    }
};

TEST_F(StaleArea, OfTheWrongSizeIsMadeAgain) {
    Leave(100, 0);
    ExpectOpenAndEmpty();
}

TEST_F(StaleArea, NobodyHoldsIsCleared) {
    // Taken as it stands this area would show 7000 waiting bytes. The peer-first test keeps its
    // indices because there a peer has the area open.
    Leave(kDebugAreaBytes, 7000);
    ExpectOpenAndEmpty();
}

// The first child stays in Wait(), so it still has the channel when the second opens. The second
// must find its port closed, get through write, flush and count, and exit with 0.
TEST_F(Channel, ASecondSimulatorOnTheSameChannelRunsWithout) {
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        l.Report(SimDebugPortIsOpen());
        l.Wait();
    });
    ASSERT_EQ(sim.Result(), 1u);
    SimSide second;
    second.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        l.Report(SimDebugPortIsOpen());
        WriteRecord(Record(0x00500004));  // dropped quietly
        SimDebugPortFlush();
        l.Report(SimDebugPortInputCount());
    });
    EXPECT_EQ(second.Result(), 0u);
    EXPECT_EQ(second.Result(), 0u);
    EXPECT_EQ(second.Finish(), 0);
    sim.Go();
}

TEST_F(Channel, AnAreaOpenToOtherUsersIsNotUsed) {
    int fd = shm_open(("/" + name).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // The umask can strip bits from the mode given to shm_open(), so fchmod() sets 0666 exactly.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);
    sim.Start(name, [](SimSide::Link& l) {
        SimDebugPortOpen();
        l.Report(SimDebugPortIsOpen());
    });
    EXPECT_EQ(sim.Result(), 0u);
    // The child ends first, then the test unlinks the object it made, before TearDown() looks for
    // the name. The second Finish() there returns 0.
    EXPECT_EQ(sim.Finish(), 0);
    shm_unlink(("/" + name).c_str());
}

}  // namespace
