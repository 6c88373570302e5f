// The debug link of a running simulator, driven by the tests' debugger over
// the debug channel as an outside debugger would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

#include "os/radio/mobitex/trace_ids.h"
#include "tests/host/diag/diag_sim.h"

namespace {

constexpr uint32_t kConfigBlock = 0x3FFA000;  // the fixed sector's unit at 0xA000
constexpr uint32_t kConfigMagic = 0x428A2F00;
constexpr uint32_t kLoaderGuard = 0x44414F4C;
constexpr int kWait = 10000;

// The payload of a memory read: count, class, an address expression.
Bytes ReadPayload(uint16_t count, uint8_t record_class, const Bytes& spec) {
    Bytes p;
    PutU16(p, count);
    p.push_back(record_class);
    p.insert(p.end(), spec.begin(), spec.end());
    return p;
}

// An expression of one 32-bit literal.
Bytes Literal(uint32_t address) {
    Bytes s{5, 0x80};
    PutU32(s, address);
    return s;
}

bool IsVersionReply(const Bytes& r) { return RecordCode(r) == 0x00002026; }
bool IsMemoryRecord(const Bytes& r) { return FromLink(r) && (RecordCode(r) >> 8) == 2; }
bool IsNoPasswordRefused(const Bytes& r) { return RecordCode(r) == 0x00001004; }
bool IsPasswordRefused(const Bytes& r) { return RecordCode(r) == 0x00001108; }

struct DebugLink : ::testing::Test {
    DiagSim s;
};

TEST_F(DebugLink, VersionReplyIs38BytesWithTheBanner) {
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    s.peer.SendFrame(0x999, {});
    Bytes r = s.peer.RecordWhere(IsVersionReply, kWait);
    ASSERT_EQ(r.size(), 38u);
    EXPECT_EQ(GetU32(r, 4), 0x02050500u);
    EXPECT_EQ(r[8] | r[9] << 8, 2);
    EXPECT_EQ(std::string(r.begin() + 10, r.begin() + 20), "Tarn 2.5.5");
    // "Mmm dd yyyy" and its NUL, then "hh:mm" and a reserved zero.
    EXPECT_TRUE(
        std::regex_match(std::string(r.begin() + 20, r.begin() + 31), std::regex("[A-Z][a-z]{2} [ 0-9]\\d \\d{4}")));
    EXPECT_EQ(r[31], 0);
    EXPECT_TRUE(std::regex_match(std::string(r.begin() + 32, r.begin() + 37), std::regex("\\d\\d:\\d\\d")));
    EXPECT_EQ(r[37], 0);
}

TEST_F(DebugLink, MemoryReadOf40BytesComesInThreeRecordsAndNZeroGoesOn) {
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    s.peer.SendFrame(0x930, ReadPayload(40, 2, Literal(kConfigBlock)));
    std::vector<Bytes> parts;
    for (int i = 0; i < 3; ++i) parts.push_back(s.peer.RecordWhere(IsMemoryRecord, kWait));
    ASSERT_EQ(parts[0].size(), 8u + 16);
    ASSERT_EQ(parts[1].size(), 8u + 16);
    ASSERT_EQ(parts[2].size(), 8u + 8);
    EXPECT_EQ(RecordCode(parts[0]), 0x218u);
    EXPECT_EQ(RecordCode(parts[2]), 0x210u);
    EXPECT_EQ(GetU32(parts[0], 4), kConfigBlock);
    EXPECT_EQ(GetU32(parts[1], 4), kConfigBlock + 16);
    EXPECT_EQ(GetU32(parts[2], 4), kConfigBlock + 32);
    EXPECT_EQ(GetU32(parts[2], 8), kConfigMagic) << "the configuration block's magic at +32";
    // n = 0: the next read starts where the last one ended.
    s.peer.SendFrame(0x930, ReadPayload(4, 2, {0}));
    Bytes next = s.peer.RecordWhere(IsMemoryRecord, kWait);
    ASSERT_EQ(next.size(), 12u);
    EXPECT_EQ(GetU32(next, 4), kConfigBlock + 40);
}

TEST_F(DebugLink, BadAddressesAndExpressionsAreDroppedAndTheLinkGoesOn) {
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    s.peer.SendFrame(0x930, ReadPayload(16, 2, Literal(0x10)));    // unmapped
    s.peer.SendFrame(0x930, ReadPayload(16, 2, {2, 0xA0, 0}));     // invalid width
    s.peer.SendFrame(0x930, ReadPayload(16, 2, {20, 0x80, 1}));    // n past the frame
    s.peer.SendFrame(0x930, ReadPayload(16, 2, {2, 0x90, 0x10}));  // read at address 0
    Bytes write;
    PutU16(write, 4);
    Bytes spec = Literal(kConfigBlock);
    write.insert(write.end(), spec.begin(), spec.end());
    write.insert(write.end(), {1, 2});  // count 4, 2 bytes sent
    s.peer.SendFrame(0x998, write);
    s.peer.SendFrame(0x999, {});
    std::vector<Bytes> before;
    ASSERT_FALSE(s.peer.RecordWhere(IsVersionReply, kWait, &before).empty()) << s.Err();
    for (const Bytes& r : before) EXPECT_FALSE(IsMemoryRecord(r)) << "no memory record for a refused command";
}

TEST_F(DebugLink, FramesOfLength3Or32AndCutFramesAreSkippedUntilTheNextGoodOne) {
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    for (uint8_t bad : {uint8_t(3), uint8_t(32)}) {
        s.peer.Write({bad, 0x99, 0x09, 0x00, 4, 0x99, 0x09, 0x00});
        EXPECT_FALSE(s.peer.RecordWhere(IsVersionReply, kWait).empty()) << int(bad);
    }
    // A frame that promises 2 payload bytes and sends 1: after the frame
    // time-out the reader takes the next frame.
    s.peer.Write({6, 0x30, 0x09, 0x00, 1});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s.peer.SendFrame(0x999, {});
    EXPECT_FALSE(s.peer.RecordWhere(IsVersionReply, kWait).empty());
}

TEST_F(DebugLink, NoPasswordCheckSucceedsWithoutOneAndIsRefusedWithOne) {
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    s.peer.SendFrame(0x9CC, {});
    s.peer.SendFrame(0x999, {});
    std::vector<Bytes> before;
    ASSERT_FALSE(s.peer.RecordWhere(IsVersionReply, kWait, &before).empty());
    for (const Bytes& r : before) EXPECT_FALSE(IsNoPasswordRefused(r));
    EXPECT_EQ(s.Finish(0), -1);

    DiagSim with;
    ASSERT_TRUE(with.Start({"/N"}, "password")) << with.Err();
    ASSERT_TRUE(with.WaitErr("password set: 1")) << with.Err();
    with.peer.SendFrame(0x9CC, {});
    Bytes refused = with.peer.RecordWhere(IsNoPasswordRefused, kWait);
    EXPECT_EQ(refused.size(), 4u);
    // A wrong password: the reply carries the failure count.
    with.peer.SendFrame(0x9CA, Bytes(20, 'q'));
    Bytes counted = with.peer.RecordWhere(IsPasswordRefused, kWait);
    ASSERT_EQ(counted.size(), 8u);
    EXPECT_EQ(GetU32(counted, 4), 1u);
    with.peer.SendFrame(0x9CA, Bytes(20, 'p'));
    with.peer.SendFrame(0x999, {});
    before.clear();
    ASSERT_FALSE(with.peer.RecordWhere(IsVersionReply, kWait, &before).empty());
    for (const Bytes& r : before) EXPECT_FALSE(IsPasswordRefused(r)) << "the right password is taken";
}

// {u16 count, a literal address, the data}: the payload of 0x998 and 0x9A0.
Bytes WritePayload(uint32_t address, const Bytes& data) {
    Bytes p;
    PutU16(p, uint16_t(data.size()));
    Bytes spec = Literal(address);
    p.insert(p.end(), spec.begin(), spec.end());
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

bool IsWrittenRecord(const Bytes& r) { return (RecordCode(r) & ~0xFFu) == 0x02615800u; }

TEST_F(DebugLink, FlashWritesProgramTheFlashOnlyAndAPasswordSoWrittenIsChecked) {
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    // Outside the flash, and more than 16 bytes: refused without a record.
    s.peer.SendFrame(0x9A0, WritePayload(0x10000, Bytes(4, 'q')));
    s.peer.SendFrame(0x9A0, WritePayload(kConfigBlock, Bytes(17, 'q')));
    // The password field of the configuration block, 16 and 4 bytes.
    s.peer.SendFrame(0x9A0, WritePayload(kConfigBlock, Bytes(16, 'q')));
    std::vector<Bytes> before;
    Bytes written = s.peer.RecordWhere(IsWrittenRecord, kWait, &before);
    ASSERT_EQ(written.size(), 24u);
    EXPECT_EQ(GetU32(written, 4), kConfigBlock) << "the first write that was taken is the third";
    EXPECT_EQ(Bytes(written.begin() + 8, written.end()), Bytes(16, 'q'));
    s.peer.SendFrame(0x9A0, WritePayload(kConfigBlock + 16, Bytes(4, 'q')));
    ASSERT_FALSE(s.peer.RecordWhere(IsWrittenRecord, kWait).empty());
    s.peer.SendFrame(0x9CC, {});
    EXPECT_FALSE(s.peer.RecordWhere(IsNoPasswordRefused, kWait).empty()) << "a password is set now";
    // Plain memory writes do not reach the flash, which is read-only to them.
    s.peer.SendFrame(0x998, WritePayload(kConfigBlock + 20, {0}));
    s.peer.SendFrame(0x999, {});
    before.clear();
    ASSERT_FALSE(s.peer.RecordWhere(IsVersionReply, kWait, &before).empty());
    for (const Bytes& r : before) EXPECT_FALSE(IsWrittenRecord(r));
}

int Ticks(const std::string& err) {
    int n = 0;
    for (size_t at = err.find("tick "); at != std::string::npos; at = err.find("tick ", at + 1)) ++n;
    return n;
}

TEST_F(DebugLink, LoaderModeStopsTheDeviceClockUntilItEnds) {
    ASSERT_TRUE(s.Start({"/N"}, "tick")) << s.Err();
    ASSERT_TRUE(s.WaitErr("tick ")) << s.Err();
    // The link takes its frames in order: the reply to a version request
    // sent after a frame shows that the frame was taken.
    auto taken = [&] {
        s.peer.SendFrame(0x999, {});
        return !s.peer.RecordWhere(IsVersionReply, kWait).empty();
    };
    auto ticks_after = [&](int seen) { return Eventually([&] { return Ticks(s.Err()) > seen; }, kWait, 20); };
    Bytes guard;
    PutU32(guard, kLoaderGuard ^ 1);
    s.peer.SendFrame(0x9B8, guard);  // the wrong guard is ignored
    ASSERT_TRUE(taken());
    EXPECT_TRUE(ticks_after(Ticks(s.Err()))) << "the clock runs after a wrong guard";

    guard.clear();
    PutU32(guard, kLoaderGuard);
    s.peer.SendFrame(0x9B8, guard);
    // The link still answers while it holds the device.
    ASSERT_TRUE(taken());
    const int held = Ticks(s.Err());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Ticks(s.Err()), held) << "no timer fires in loader mode";

    s.peer.SendFrame(0x9C0, {});
    EXPECT_TRUE(ticks_after(held)) << "the clock runs again";
}

bool IsHeapSummary(const Bytes& r) {
    if ((RecordCode(r) >> 20) != 0x01C) return false;  // the heap's module
    std::vector<uint32_t> v = Values(r);
    return v.size() >= 2 && v[0] > 0x10000 && v[0] == v[1];
}

TEST_F(DebugLink, HeapDumpOfTaskZeroListsEveryBlock) {
    ASSERT_TRUE(s.Start({"/N"}, "tick")) << s.Err();
    s.Command('h', "", 0);
    // The dump's last record: the bytes listed equal the heap's size.
    EXPECT_FALSE(s.peer.RecordWhere(IsHeapSummary, kWait).empty());
}

bool FromMobitexApi(const Bytes& r) { return (RecordCode(r) >> 20) == TRACE_MODULE_MOBITEX_API; }

// The Mobitex debug statistics: the first 'p' starts the counting, the next
// one tells what the display and the heap did since, a counter a record.
TEST_F(DebugLink, TheMobitexStatisticsTellTheDrawsAllocationsAndFrees) {
    ASSERT_TRUE(s.Start({"--mobitex", "/N"}, "draw")) << s.Err();
    ASSERT_TRUE(s.WaitErr("tick ")) << s.Err();
    s.Command('p');
    ASSERT_FALSE(s.peer.RecordWhere(FromMobitexApi, kWait).empty()) << "the counting starts";
    const int from = Ticks(s.Err());
    for (int i = 0; i < 1000 && Ticks(s.Err()) < from + 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    s.Command('p');
    // The dump: its header (the one value 5, the number of counters), a
    // record per counter that is not 0 {value, index}, and a closing record
    // without a value.
    std::set<uint32_t> told;
    bool header = false;
    for (int n = 0; n < 20; ++n) {
        Bytes r = s.peer.RecordWhere(FromMobitexApi, kWait);
        ASSERT_FALSE(r.empty()) << "the dump ends with its closing record";
        if (!header) {
            header = r.size() == 5 && OneValue(r) == 5;
            continue;
        }
        if (r.size() == 4) break;
        std::vector<uint32_t> v = Values(r);
        if (v[0] >= 1) told.insert(v[1]);
    }
    EXPECT_EQ(told, (std::set<uint32_t>{2, 3, 4})) << "text draws, allocations and frees";
}

TEST_F(DebugLink, TrackwheelPressAndReleaseReachTheApplication) {
    ASSERT_TRUE(s.Start({"/N"}, "keys")) << s.Err();
    ASSERT_TRUE(s.WaitErr("still running")) << s.Err();
    s.Command('r', "+");
    s.Command('r', "-");
    EXPECT_TRUE(s.WaitErr("key event 516")) << s.Err();
    EXPECT_TRUE(s.WaitErr("key event 517")) << s.Err();
    // A letter key in upper case, down (the application asked for no key ups).
    s.Command('k', "a");
    s.Command('k', "a-");
    EXPECT_TRUE(s.WaitErr("key event 513 key 65")) << s.Err();
}

// "tt": device time moves on by the minutes asked, the clock with it, and
// an alarm within them wakes its task; a move beyond the limit does nothing.
TEST_F(DebugLink, AdvancingDeviceTimeBringsTheAlarmOfThoseMinutes) {
    ASSERT_TRUE(s.Start({"/N"}, "alarm")) << s.Err();
    ASSERT_TRUE(s.WaitErr("alarm set 1")) << s.Err();
    s.Command('t', "t", 200000);  // refused: past the limit of a move
    s.Command('t', "t", 4);       // 12:04
    s.peer.SendFrame(0x999, {});  // answered once the moves are done
    ASSERT_FALSE(s.peer.RecordWhere(IsVersionReply, kWait).empty()) << s.Err();
    EXPECT_EQ(s.Err().find("alarm at"), std::string::npos) << s.Err();
    s.Command('t', "t", 1);
    EXPECT_TRUE(s.WaitErr("alarm at 12:05")) << s.Err();
}

TEST_F(DebugLink, EchoAndHelpAnswerAsTraceRecords) {
    ASSERT_TRUE(s.Start({"/N"})) << s.Err();
    s.Command('e', "hello there");
    Bytes echo = s.peer.RecordWhere(
        [](const Bytes& r) { return r.size() == 15 && !memcmp(r.data() + 4, "hello there", 11); }, kWait);
    EXPECT_FALSE(echo.empty());
    s.Command('?');
    std::vector<Bytes> help;
    Bytes first = s.peer.RecordWhere(
        [](const Bytes& r) {
            return r.size() == 4 && RecordCode(r) >> 20 == 0x152 && ((RecordCode(r) >> 8) & 0xFFF) == 239;
        },
        kWait);
    ASSERT_FALSE(first.empty());
    std::vector<Bytes> rest = s.peer.Records(33, kWait);
    ASSERT_EQ(rest.size(), 33u);
    EXPECT_EQ((RecordCode(rest.back()) >> 8) & 0xFFF, 272u);
    EXPECT_EQ(RecordCode(rest.back()) >> 20, RecordCode(first) >> 20);
}

}  // namespace
