// The radio task on the network simulator: the checks before the air, MPAKs
// to oneself and to an absent MAN, coverage, networks and the radio's off.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mobitex_fixture.h"
#include "os/radio/mobitex/mpak.h"
#include "os/radio/mobitex/radio_api.h"
#include "os/radio/mobitex/radio_task.h"
#include "os/radio/mobitex/rf_profile.h"

namespace {
struct SimTask : MobitexFixture {
    SimTask() {
        radio = Radio::kSimulator;
        agents = 1;
    }
};
using Bytes = std::vector<uint8_t>;

Bytes Raw(size_t n, uint32_t addressee, uint8_t flags, uint8_t b7) {
    Bytes m(n, 'q');
    MpakPut24(m.data(), 1234);
    MpakPut24(m.data() + 3, addressee);
    m[6] = flags;
    m[7] = b7;
    return m;
}

Bytes Sendlist(size_t n, int count, std::vector<uint32_t> entries) {
    Bytes m = Raw(n, kNetworkMan, kMpakFlagSendlist, MPAK_TYPE_TEXT);
    m[8] = uint8_t(count);
    entries.resize(7, 0);
    for (int i = 0; i < 7; ++i) MpakPut24(m.data() + 9 + 3 * i, entries[size_t(i)]);
    return m;
}

bool HasLineStarting(const std::string& prefix) {
    for (const std::string& l : MobitexFixture::log)
        if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}
}  // namespace

TEST_F(SimTask, TheChecksBeforeTheAirAnswerWithTheirResultCodes) {
    Start();
    RadioOn();
    struct Case {
        const char* name;
        Bytes mpak;
        int result;  // 0: sent
    } cases[] = {
        {"sendlist of 3 with an empty third", Sendlist(40, 3, {5, 6}), 259},
        {"sendlist of 3 with a fifth", Sendlist(40, 3, {5, 6, 0, 0, 9}), 259},
        {"Activ of 12 bytes to MAN 1", Raw(12, kNetworkMan, 0, kMpakActiv), 0},
        {"Activ to another MAN", Raw(12, 77, 0, kMpakActiv), 261},
        {"HP data of 524 bytes", Raw(524, 77, 0, MPAK_TYPE_HPDATA), 0},
        {"HP data of 525 bytes", Raw(525, 77, 0, MPAK_TYPE_HPDATA), 260},
        {"a traffic state", Raw(20, 77, kTrafficReturned, 1), 257},
        {"class 1", Raw(20, 77, 0, 0x41), 256},
    };
    for (const Case& c : cases) {
        log.clear();
        int tag = -1;
        Do(1, [&] { tag = RadioSendMpak(nullptr, c.mpak.data(), int(c.mpak.size())); });
        ASSERT_GE(tag, 0) << c.name;
        std::string want = c.result ? "1:603 " + std::to_string(tag) + " r" + std::to_string(c.result)
                                    : "1:602 " + std::to_string(tag);
        EXPECT_TRUE(PumpUntil([&] { return Logged(want); })) << c.name;
    }
}

TEST_F(SimTask, AnMpakToOneselfComesBackStampedAndOneToAnAbsentManIsReturned) {
    Start();
    RadioOn();
    log.clear();
    MpakHeader h{};
    h.addressee = 1234;
    h.type = MPAK_TYPE_DATA;
    int tag = -1;
    Do(1, [&] { tag = RadioSendMpak(&h, "ping", 4); });
    EXPECT_EQ(h.sender, 1234u) << "the sender is written back";
    // The network hands the MPAK back as the air time ends, before the
    // transmission's end is told: 601 and 602 come in either order.
    ASSERT_TRUE(PumpUntil([&] { return HasLineStarting("1:601 ") && Logged("1:602 " + std::to_string(tag)); }));
    ASSERT_EQ(received.size(), 1u);
    const MpakHeader& got = received[0].header;
    EXPECT_EQ(received[0].data, "ping");
    EXPECT_EQ(got.sender, 1234u);
    EXPECT_EQ(got.type, uint32_t(MPAK_TYPE_DATA));
    EXPECT_NE(got.time_stamp, 0u);
    EXPECT_GE(got.year, 2024) << "a stamp of today reads as today";

    log.clear();
    h.addressee = 4321;
    Do(1, [&] { tag = RadioSendMpak(&h, "gone", 4); });
    ASSERT_TRUE(PumpUntil([&] { return HasLineStarting("1:601 ") && Logged("1:602 " + std::to_string(tag)); }))
        << "the sender still gets 0x602";
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].header.traffic_state, uint32_t(MPAK_TRAFFIC_RETURNED));
    EXPECT_EQ(received[1].header.addressee, 4321u);
    EXPECT_EQ(received[1].data, "gone");
    char events[kProfileRingBytes + 1];
    RfProfileLastEvents(events, 8);
    std::vector<std::string> last;
    for (int i = 0; i < 8; i += 2) last.emplace_back(events + i, 2);
    EXPECT_EQ(std::count(last.begin(), last.end(), "Tm"), 2) << events << ": two sent";
    EXPECT_EQ(std::count(last.begin(), last.end(), "Rm"), 2) << events << ": two received";
}

TEST_F(SimTask, CoverageNetworksAndTheRadioTurningOff) {
    Start();
    RadioOn();
    log.clear();
    MobitexSimPanelCoverage(sim, false, -90);
    ASSERT_TRUE(PumpUntil([] { return Logged("1:604 -256"); }));
    MobitexSimPanelCoverage(sim, true, -70);
    ASSERT_TRUE(PumpUntil([] { return Logged("1:604 -70"); }));

    log.clear();
    Do(1, [] { RadioChangeNetworks(0xC4D7, "CANTEL"); });
    ASSERT_TRUE(PumpUntil([] { return Logged("1:605 0"); }));
    EXPECT_STREQ(MobitexRadio().network_name, "CANTEL");
    Do(1, [] { RadioChangeNetworks(0xC4D7, "OTHER"); });
    EXPECT_STREQ(MobitexRadio().network_name, "CANTEL") << "the id with another name is no network";

    log.clear();
    Do(1, [] { MobitexSetPower(0); });
    ASSERT_TRUE(PumpUntil([] { return Logged("1:607 0"); }));
    EXPECT_EQ(MobitexApi().radio_state, 0);
    EXPECT_EQ(MobitexSimViewOf(sim).active_status, "Radio off");
}

// The simulator cannot take back an MPAK it is sending: a cancelled MPAK's
// transmission ends later, and its outcome belongs to no MPAK in flight.
TEST_F(SimTask, ACancelledTransmissionsOutcomeIsNotTakenForTheNextMpak) {
    Start();
    RadioOn();
    log.clear();
    MpakHeader h{};
    h.addressee = 4321;
    h.type = MPAK_TYPE_TEXT;
    int first = -1, second = -1;
    Do(1, [&] { first = RadioSendMpak(&h, "one", 3); });
    // The first one is through the simulator; its outcome waits undelivered.
    auto sent = [&] { return MobitexSimViewOf(sim).sent == 1; };
    for (int i = 0; i < 5000 && !sent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(sent());
    // Every later transmission fails.
    MobitexSimPanelSuccessMode(sim, 0);
    Do(1, [&] {
        second = RadioSendMpak(&h, "two", 3);
        RadioCancelSendMpak(first);
    });
    ASSERT_GE(second, 0);
    EXPECT_TRUE(Logged("1:603 " + std::to_string(first) + " r251")) << "the simulator's cancel";
    ASSERT_TRUE(PumpUntil([&] { return Logged("1:603 " + std::to_string(second) + " r251"); }))
        << "the second one's own failure";
    EXPECT_FALSE(Logged("1:602 " + std::to_string(second))) << "the first one's success is not the second's";
}
