// The Mobitex network simulator's files and its instances: the slot files
// and their writers and readers, presence, the check of a received MPAK,
// and instances exchanging MPAKs through one directory with the network's
// rules (returns, a full inbox, the mailbox, POSACKs, success modes).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "hw/netsim_mobitex.h"
#include "tests/support/temp_dir.h"

namespace {
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Bytes 0-2 hold the sender and 3-5 the addressee, high byte first: 500 is 0x0001F4 and gives 00
// 01 F4. Bytes 8-10, the time stamp, start at zero so that a stamp set later shows. n must be at
// least 11, because index 10 is written whatever the size; shorter MPAKs are spelled out as Bytes.
Bytes Mpak(uint32_t sender, uint32_t addressee, uint8_t flags, uint8_t b7, size_t n = 16) {
    Bytes m(n, 'd');
    m[0] = uint8_t(sender >> 16), m[1] = uint8_t(sender >> 8), m[2] = uint8_t(sender);
    m[3] = uint8_t(addressee >> 16), m[4] = uint8_t(addressee >> 8), m[5] = uint8_t(addressee);
    m[6] = flags;
    m[7] = b7;
    m[8] = m[9] = m[10] = 0;
    return m;
}

// Sorted because a directory iterator gives its entries in no fixed order and a caller compares
// the result with a fixed list.
std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Written whole under another name and renamed, as a simulator places its
// files: a running instance's poll never sees half a file.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::string part = path + ".part";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename below.
    std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed ASSERT returns from this helper only, so the calling test goes on.
    ASSERT_EQ(rename(part.c_str(), path.c_str()), 0) << path;
}

// One simulator instance whose events and notices the test sees.
struct Instance {
    MobitexSim* sim = nullptr;
    // Guards events and notices, which the callbacks fill while the test's thread waits on cv.
    std::mutex mutex;
    std::condition_variable cv;
    // Entries are never removed, so waits count from the creation of the instance and not from the
    // previous wait.
    std::vector<uint16_t> events;
    std::vector<std::pair<int, std::string>> notices;

    static void OnEvent(void* c, uint16_t code, uintptr_t) {
        auto* self = static_cast<Instance*>(c);
        std::lock_guard<std::mutex> g(self->mutex);
        self->events.push_back(code);
        self->cv.notify_all();
    }
    static void OnNotice(void* c, int code, intptr_t value) {
        auto* self = static_cast<Instance*>(c);
        // For these two codes value is a pointer to text, copied here so that the test does not
        // depend on how long the text lives. For other codes it is a number, so a shared MAN 42 is
        // kept as "42".
        std::string text = code == kNoticeRxMpakError || code == kNoticeDirectory
                               ? std::string(reinterpret_cast<const char*>(value))
                               : std::to_string(value);
        std::lock_guard<std::mutex> g(self->mutex);
        self->notices.emplace_back(code, text);
        self->cv.notify_all();
    }
    // The other members are constructed before this body runs, so a callback that comes during
    // MobitexSimCreate finds its mutex and lists ready. The callbacks must not use sim, which is
    // set only after that call returns.
    Instance(const std::string& dir, uint32_t man, bool radio_on = true) {
        MobitexSimConfig config;
        config.man = man;
        config.directory = dir;
        config.event = OnEvent;
        config.notice = OnNotice;
        config.context = this;
        config.delay_percent = 0;
        // A fixed seed, so that the simulator's random choices start alike in each run.
        config.seed = 7;
        sim = MobitexSimCreate(config);
        if (radio_on) {
            MobitexSimSetRadioState(sim, 1);
            MobitexSimSetReceptionStopped(sim, false);
        }
    }
    // Runs before the members are destroyed, so callbacks during the shutdown still have a mutex
    // and lists to write to.
    ~Instance() { MobitexSimDestroy(sim); }
    // Waits until the event has come count times.
    bool WaitEvent(uint16_t code, size_t count = 1, int ms = 5000) {
        // count is the total since creation: a test that has seen one 51 waits for the second with
        // count 2. The condition is checked before sleeping, so events that came earlier count
        // too.
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return size_t(std::count(events.begin(), events.end(), code)) >= count;
        });
    }
    bool WaitNotice(int code, int ms = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (auto& n : notices)
                if (n.first == code) return true;
            return false;
        });
    }
    // The next received MPAK, taken as the radio task takes it.
    Bytes Receive(int ms = 5000) {
        // Event 52 announces a received MPAK. On a timeout the result is empty and taken stays as
        // it was, so a later call waits for the same event.
        if (!WaitEvent(52, taken + 1, ms)) return {};
        ++taken;
        uint8_t out[kSimMpakBytes];
        size_t n = MobitexSimTakeReceived(sim, out, sizeof out);
        // True tells the simulator that the MPAK was taken; after false it offers the same one
        // again.
        MobitexSimReceivedHandled(sim, true);
        return Bytes(out, out + n);
    }
    void Send(const Bytes& m) { MobitexSimTransmit(sim, m.data(), m.size()); }
    // Number of 52 events already used up. A test that deals with one itself must raise it, or the
    // next Receive returns at once on the old event.
    size_t taken = 0;
};
}  // namespace

// MobitexSimWriteSlot gives 1 for a written file, 0 when all ten slots are in use and -1 when the
// directory cannot be used.
TEST(MobitexSimFiles, SlotsAreWrittenWithoutReplacingAndReadInTurn) {
    TempDir d;
    int counter = 0;
    for (int i = 0; i < 10; ++i) {
        // Lengths 12 to 21, one for each MPAK, so that a file can be told by its size alone.
        Bytes m = Mpak(5, 77, 0, 1, size_t(12 + i));
        EXPECT_EQ(MobitexSimWriteSlot(d.path, 77, false, m.data(), m.size(), &counter), 1);
    }
    Bytes m = Mpak(5, 77, 0, 1);
    EXPECT_EQ(MobitexSimWriteSlot(d.path, 77, false, m.data(), m.size(), &counter), 0) << "ten waiting: full";
    EXPECT_EQ(Files(d.path).size(), 10u) << "the eleventh leaves no temporary file behind";
    EXPECT_EQ(MobitexSimWriteSlot(d.path, 1, false, m.data(), m.size(), &counter), 1) << "MAN 1: the network";
    EXPECT_EQ(MobitexSimWriteSlot(d.path + "/missing", 77, false, m.data(), m.size(), &counter), -1);

    // Each slot once, in the order written (slot 1 first: the counter advances before a write).
    char expected = '0';
    // One byte more than a file may hold, the most that a read delivers.
    uint8_t out[kSimFileReadBytes + 1];
    std::vector<int> lengths;
    int n;
    while ((n = MobitexSimReadSlot(d.path, 77, false, &expected, out)) >= 0) lengths.push_back(n);
    ASSERT_EQ(lengths.size(), 10u);
    // Sorted, so what is checked is that each length came exactly once, not the order of reading.
    std::sort(lengths.begin(), lengths.end());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(lengths[size_t(i)], 12 + i);
    EXPECT_TRUE(Files(d.path).empty()) << "read files are gone";
}

TEST(MobitexSimFiles, TwoWritersToOneAddresseeLoseNothing) {
    TempDir d;
    std::vector<std::thread> writers;
    std::atomic<int> written{0};
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            // Each writer has its own counter starting at 0, so both try the same slots and have
            // to settle who gets which.
            int counter = 0;
            for (int i = 0; i < 5; ++i) {
                // Writer 0 uses lengths 12 to 16 and writer 1 uses 17 to 21. Together they fill
                // exactly the ten slots, so no write may be refused.
                Bytes m = Mpak(uint32_t(100 + w), 77, 0, 1, size_t(12 + w * 5 + i));
                if (MobitexSimWriteSlot(d.path, 77, false, m.data(), m.size(), &counter) == 1) ++written;
            }
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(written.load(), 10);
    char expected = '0';
    uint8_t out[kSimFileReadBytes + 1];
    std::vector<int> lengths;
    int n;
    while ((n = MobitexSimReadSlot(d.path, 77, false, &expected, out)) >= 0) {
        lengths.push_back(n);
        // Every file holds one whole MPAK of its writer.
        EXPECT_EQ(out[2], n < 17 ? 100 : 101);
    }
    std::sort(lengths.begin(), lengths.end());
    EXPECT_EQ(lengths, (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
}

TEST(MobitexSimFiles, ReadingTakesAtMostOneByteMoreThanAFileMayHold) {
    TempDir d;
    // 5000 bytes are far above the limit. The read stops one byte past it, which is enough for the
    // check to report the length without loading the rest.
    WriteFile(MobitexSimFileName(d.path, 77, ".s0"), Mpak(9, 77, 0, 1, 5000));
    char expected = '0';
    uint8_t out[kSimFileReadBytes + 1];
    EXPECT_EQ(MobitexSimReadSlot(d.path, 77, false, &expected, out), int(kSimFileReadBytes + 1));
    EXPECT_STREQ(MobitexSimCheckReceived(out, kSimFileReadBytes + 1, 77), "Received Mpak is too long");
    // A slot file of another name in the folder is found too.
    WriteFile(MobitexSimFileName(d.path, 77, ".s7"), Mpak(5, 77, 0, 1));
    // 'x' is no slot digit, so the read cannot go by the expected name and has to find .s7 by
    // looking in the folder. Expected then moves to the slot after the one found, '8'.
    expected = 'x';
    EXPECT_EQ(MobitexSimReadSlot(d.path, 77, false, &expected, out), 16);
    EXPECT_EQ(expected, '8');
    EXPECT_EQ(MobitexSimReadSlot(d.path, 77, false, &expected, nullptr), -1) << "nothing waits";
}

// A MAN counts as present while a lock is held on its .man file; the file's mere existence means
// nothing.
TEST(MobitexSimFiles, PresenceIsTheLockOfARunningInstance) {
    TempDir d;
    std::string path = MobitexSimFileName(d.path, 42, ".man");
    EXPECT_FALSE(MobitexSimPresent(d.path, 42));
    WriteFile(path, {});
    EXPECT_FALSE(MobitexSimPresent(d.path, 42)) << "a file left by a killed instance";
    {
        Instance a(d.path, 42);
        EXPECT_TRUE(MobitexSimHasPresence(a.sim)) << "the stale file is taken over";
        EXPECT_TRUE(MobitexSimPresent(d.path, 42));
        // A second instance of the same MAN does not get the lock. It is told so by a notice
        // carrying the MAN and runs without presence.
        Instance b(d.path, 42);
        EXPECT_TRUE(b.WaitNotice(kNoticeSharing));
        EXPECT_EQ(b.notices[0].second, "42");
        EXPECT_FALSE(MobitexSimHasPresence(b.sim));
    }
    EXPECT_FALSE(fs::exists(path)) << "the presence goes with the instance";
    // With a directory that does not exist the instance is still created, and the notice's text is
    // the path it was given.
    Instance c(d.path + "/not-there", 43);
    EXPECT_TRUE(c.WaitNotice(kNoticeDirectory));
    EXPECT_EQ(c.notices[0].second, d.path + "/not-there");
}

TEST(MobitexSimFiles, CheckOfAReceivedMpak) {
    constexpr uint32_t own = 500;
    // A null text means the MPAK is accepted. Length limits depend on the type in byte 7: 524
    // bytes are too long for text (1) but fine for HP data (4), while 12 bytes are too short for
    // HP data.
    struct Case {
        const char* name;
        Bytes mpak;
        const char* text;
    } cases[] = {
        {"good text", Mpak(9, own, 0, 1), nullptr},
        {"returned to its sender", Mpak(own, 9, 0x60, 1), nullptr},
        {"the POSACK of an own MPAK", Mpak(own, 9, 0x02, 1), nullptr},
        {"another addressee", Mpak(9, 8, 0, 1), "Mpak addressee field incorrect MAN number"},
        {"a POSACK of another sender", Mpak(9, 8, 0x02, 1), "POSACK wrong Sender and / or addressee MAN"},
        {"returned to another", Mpak(9, own, 0x60, 1), "Returned MPAK wrong addressee MAN"},
        {"sendlist", Mpak(9, own, 0x04, 1), "Received MPAK has sendlist flag set"},
        {"unknown flag", Mpak(9, own, 0x08, 1), "Unknown MPAK flag must not be set!"},
        {"reserved flag", Mpak(9, own, 0x10, 1), "Received MPAK has the reserved flag set"},
        {"EF flag", Mpak(9, own, 0, 0x21), "Received MPAK must not have EF flag set"},
        {"class 3", Mpak(9, own, 0, 0xC7), "Received MPAK is not of class PSUBCOM, and not handled"},
        {"status of 13", Mpak(9, own, 0, 3, 13), "Received Mpak is too long"},
        {"text of 524", Mpak(9, own, 0, 1, 524), "Received Mpak is too long"},
        {"HP data of 524", Mpak(9, own, 0, 4, 524), nullptr},
        {"text of 11", Mpak(9, own, 0, 1, 11), "Received Mpak is too short"},
        {"HP data of 12", Mpak(9, own, 0, 4, 12), "Received Mpak is too short"},
        {"three bytes", Bytes{0, 0, 9}, "Received Mpak is too short"},
        {"empty", Bytes{}, "Received Mpak is too short"},
    };
    for (const Case& c : cases) {
        const char* got = MobitexSimCheckReceived(c.mpak.data(), c.mpak.size(), own);
        // got is printed only when the comparison fails, and then it is not null.
        if (!c.text) EXPECT_EQ(got, nullptr) << c.name << ": " << got;
        else EXPECT_STREQ(got ? got : "(none)", c.text) << c.name;
    }
}

TEST(MobitexSim, MpaksBetweenInstancesAndBackWhenTheAddresseeIsAbsent) {
    TempDir d;
    Instance a(d.path, 100), b(d.path, 200);
    a.Send(Mpak(100, 200, 0, 1, 20));
    Bytes got = b.Receive();
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got[0] << 16 | got[1] << 8 | got[2], 100);
    // Mpak left these three bytes zero, so any other value was put in on the way.
    uint32_t stamp = uint32_t(got[8]) << 16 | uint32_t(got[9]) << 8 | got[10];
    EXPECT_NE(stamp, 0u) << "the network stamps the time";
    EXPECT_TRUE(a.WaitEvent(51)) << "transmit done";

    // MAN 300 runs nowhere: A gets its MPAK back, traffic state 0x60, and
    // the transmission still counts as done.
    a.Send(Mpak(100, 300, 0, 2, 20));
    EXPECT_TRUE(a.WaitEvent(51, 2));
    Bytes back = a.Receive();
    ASSERT_EQ(back.size(), 20u);
    // The top three bits of byte 6 are the traffic state; the mask drops the flags below them.
    EXPECT_EQ(back[6] & 0xE0, 0x60);
    // Both transmissions count as sent, including the one that came back.
    EXPECT_EQ(MobitexSimViewOf(a.sim).sent, 2);
    EXPECT_EQ(MobitexSimViewOf(b.sim).received, 1);
}

TEST(MobitexSim, AFullInboxReturnsTheMpakToItsSender) {
    TempDir d;
    Instance a(d.path, 100);
    // MAN 200 is present (its lock is held) but takes nothing in.
    int b = open(MobitexSimFileName(d.path, 200, ".man").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_EQ(flock(b, LOCK_EX), 0);
    // These ten fill the slots of MAN 200. All must be done before the next is sent; its length of
    // 30 then identifies it when it returns.
    for (int i = 0; i < 10; ++i) a.Send(Mpak(100, 200, 0, 1, 12));
    ASSERT_TRUE(a.WaitEvent(51, 10));
    a.Send(Mpak(100, 200, 0, 1, 30));
    ASSERT_TRUE(a.WaitEvent(51, 11));
    Bytes back = a.Receive();
    close(b);
    ASSERT_EQ(back.size(), 30u);
    // 0xA0 marks a full inbox, unlike the 0x60 of an absent addressee.
    EXPECT_EQ(back[6] & 0xE0, 0xA0);
}

TEST(MobitexSim, APosackToOneselfIsDeliveredOnceAndOneToAnotherComesBack) {
    TempDir d;
    Instance a(d.path, 100), b(d.path, 200);
    a.Send(Mpak(100, 100, 0x02, 1, 14));
    Bytes self = a.Receive();
    ASSERT_EQ(self.size(), 14u);
    // A short wait, since nothing is expected; it adds 300 ms to a passing run.
    EXPECT_TRUE(a.Receive(300).empty()) << "no second POSACK";

    a.Send(Mpak(100, 200, 0x02, 1, 15));
    ASSERT_EQ(b.Receive().size(), 15u);
    Bytes posack = a.Receive();
    ASSERT_EQ(posack.size(), 15u) << "the POSACK of the MPAK, back at its sender";
    // The addressee is not swapped with the sender: byte 5, its low byte, is still 200 although
    // the MPAK was delivered to 100.
    EXPECT_EQ(posack[5], 200) << "still addressed to B";
    EXPECT_EQ(posack[6] & 0xE0, 0);
}

TEST(MobitexSim, SuccessModes) {
    TempDir d;
    Instance a(d.path, 100);
    // Event 56 reports a failed transmission and 51 a finished one. The number is the success
    // rate: 0 makes transmissions fail, 100 lets them through.
    MobitexSimPanelSuccessMode(a.sim, 0);
    for (int i = 0; i < 5; ++i) a.Send(Mpak(100, 100, 0, 1));
    ASSERT_TRUE(a.WaitEvent(56, 5)) << "random mode 0: (almost) every transmission fails";
    MobitexSimPanelSuccessMode(a.sim, 100);
    a.Send(Mpak(100, 100, 0, 1));
    EXPECT_TRUE(a.WaitEvent(51));
    MobitexSimPanelCoverage(a.sim, false, -83);
    a.Send(Mpak(100, 100, 0, 1));
    // The sixth failure, after the five above. The success mode is still 100, so missing coverage
    // overrides it.
    EXPECT_TRUE(a.WaitEvent(56, 6)) << "out of coverage";
    EXPECT_EQ(MobitexSimViewOf(a.sim).transmit_status, "Transmit Failed");
}

TEST(MobitexSim, ABadFileIsReportedAndDropped) {
    TempDir d;
    Instance a(d.path, 100);
    WriteFile(MobitexSimFileName(d.path, 100, ".s1"), Mpak(9, 100, 0, 0x21));
    // Asks for a look at the directory now instead of waiting for the next regular poll.
    MobitexSimCheckNow(a.sim);
    ASSERT_TRUE(a.WaitNotice(kNoticeRxMpakError));
    EXPECT_EQ(a.notices[0].second, "Received MPAK must not have EF flag set");
    // Only the presence file is left, so the bad slot file was deleted. Its name is the MAN in
    // decimal, padded to eight digits.
    EXPECT_TRUE(Files(d.path) == std::vector<std::string>{"00000100.man"});
}

TEST(MobitexSim, AnMpakNoSlotTookIsOfferedAgain) {
    TempDir d;
    Instance a(d.path, 100);
    a.Send(Mpak(100, 100, 0, 1, 13));
    ASSERT_TRUE(a.WaitEvent(52));
    MobitexSimReceivedHandled(a.sim, false);
    // The first 52 was used by the wait above, so Receive has to wait for a second one, which
    // comes only if the MPAK is offered again.
    ++a.taken;
    Bytes again = a.Receive();
    EXPECT_EQ(again.size(), 13u);
}

TEST(MobitexSim, OutOfCoverageTheNetworkKeepsMailboxMpaksAndReturnsTheRest) {
    TempDir d;
    Instance a(d.path, 100), b(d.path, 200);
    // B stays present, as its lock is held, but is out of coverage, so its files wait in the
    // directory.
    MobitexSimPanelCoverage(b.sim, false, -90);
    a.Send(Mpak(100, 200, 0x01, 1, 20));  // the mailbox may keep it
    a.Send(Mpak(100, 200, 0x00, 1, 21));
    // After two polls that found something the network takes over: B is
    // asked to look until the first is back at A (a request made while a
    // poll runs adds none).
    for (int i = 0; i < 200 && !a.WaitEvent(52, 1, 50); ++i) MobitexSimCheckNow(b.sim);
    std::vector<Bytes> at_a;
    for (int i = 0; i < 2; ++i) at_a.push_back(a.Receive());
    // The two may come back in either order; their lengths, 20 and 21, tell them apart.
    std::sort(at_a.begin(), at_a.end(), [](const Bytes& x, const Bytes& y) { return x.size() < y.size(); });
    ASSERT_EQ(at_a[0].size(), 20u);
    EXPECT_EQ(at_a[0][6] & 0xE0, 0x40) << "stored in B's mailbox";
    ASSERT_EQ(at_a[1].size(), 21u);
    EXPECT_EQ(at_a[1][6] & 0xE0, 0x60) << "returned";
    // Back in coverage, B gets the one from the mailbox.
    MobitexSimPanelCoverage(b.sim, true, -90);
    Bytes kept = b.Receive();
    ASSERT_EQ(kept.size(), 20u);
    // 0x20 is the state of an MPAK delivered from the mailbox; A saw 0x40 when it was stored.
    EXPECT_EQ(kept[6] & 0xE0, 0x20);
}
