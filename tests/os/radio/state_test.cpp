/*
 * Checks how the radio manager orders and holds back changes of state. Level 3 is the recorder
 * here, so a request shows up as a primitive and stays unacknowledged until the test sends the
 * matching Event. Tests therefore step through a change by hand and compare the primitives sent so
 * far, the messages the agents logged and the reported state.
 */
#include <algorithm>
#include <cstring>

#include "os/kernel/hooks.h"
#include "os/kernel/tasks.h"
#include "os/radio/datatac/radio_manager.h"
#include "radio_fixture.h"

namespace {
using State = RadioFixture;
using Codes = std::vector<uint16_t>;
using Lines = std::vector<std::string>;

// Global because the hook that reads it is a captureless lambda.
int g_battery_condition = 0;
int g_modem_service_runs = 0;

// The network list of the modem: two networks.
void KnowTwoNetworks() {
    std::vector<uint8_t> list = {2};
    for (const char* name : {"ALPHA", "Beta8ch"}) {
        uint8_t entry[12] = {};
        memcpy(entry, name, strlen(name));
        list.insert(list.end(), entry, entry + 12);
    }
    RadioFixture::Frame(0xD0, list);
}

// The primitives recorded after the first `from` of them, so a test can ignore what turning the
// radio on produced.
Codes Since(size_t from) {
    Codes codes = RadioFixture::PrimitiveCodes();
    return Codes(codes.begin() + long(from), codes.end());
}
}  // namespace

namespace {
// The modem service of this test: it runs once and ends.
void OneShotModemService() {
    ++g_modem_service_runs;
    OroTerminateThread();
}
}  // namespace

TEST_F(State, DeferredChangesFollowTheNetworkChangeInTheirOrder) {
    Start();
    RadioOn();
    KnowTwoNetworks();
    int found = -1;
    size_t from = primitives.size();
    Do(1, [&] {
        found = RadioChangeNetworks("beta8CH");  // the case does not matter
        RadioSetPower(0);
        RadioChangePowerSave(3);
    });
    // The return value tells that the name was found. The network's index, also 1 here, goes down
    // in the primitive.
    EXPECT_EQ(found, 1);
    EXPECT_EQ(Since(from), (Codes{kPrimNetwork})) << "the others wait for its acknowledgement";
    EXPECT_EQ(primitives.back().data[0], 1u);
    Event(kEvNetworkDone, 0);
    // One acknowledgement releases both waiting changes. Power save goes ahead of off although it
    // was requested after it.
    EXPECT_EQ(Since(from), (Codes{kPrimNetwork, kPrimPowerSave, kPrimOnOff}));
    EXPECT_EQ(primitives.back().data[0], 0u) << "off";
    Event(kEvOnOffDone, 0);
    EXPECT_EQ(RadioCurrentState(), uint32_t(kRadioOff));
    EXPECT_EQ(log.back(), "2:607 0");
}

TEST_F(State, NetworkNamesMustMatchWhole) {
    Start();
    int r = -1;
    Do(1, [&] { r = RadioChangeNetworks("ALPHA"); });
    EXPECT_EQ(r, 0) << "the network table is not known yet";
    KnowTwoNetworks();
    // The first two names are a shortened and a lengthened ALPHA, so comparing over the shorter
    // length would wrongly accept them.
    for (const char* name : {"ALPH", "ALPHAB", "Beta8chX", ""}) {
        Do(1, [&] { r = RadioChangeNetworks(name); });
        EXPECT_EQ(r, 0) << name;
    }
}

TEST_F(State, ANetworkChangeCancelsEveryQueuedSduFirst) {
    Start();
    RadioOn();
    KnowTwoNetworks();
    static const SduHeader header{1, 0, 0, 0};
    std::vector<int> sent;
    Do(1, [&] {
        sent.push_back(RadioSendSdu(&header, "a", 1));
        sent.push_back(RadioSendSdu(&header, "b", 1));
    });
    Do(2, [&] { sent.push_back(RadioSendSdu(&header, "c", 1)); });
    log.clear();
    Do(2, [] { RadioChangeNetworks("ALPHA"); });
    // The two cancellations go to different tasks, whose order in the log is not part of the rule.
    std::sort(log.begin(), log.end());
    // The first SDU had already gone to level 3 and is not cancelled. The two still queued fail
    // with reason 253, whichever task sent them.
    EXPECT_EQ(log, (Lines{"1:603 " + std::to_string(sent[1]) + " r253", "2:603 " + std::to_string(sent[2]) + " r253"}));
    // The network primitive goes down last, after the queue has been emptied.
    EXPECT_EQ(PrimitiveCodes().back(), kPrimNetwork);
}

TEST_F(State, OnAndOffRequestsAgainstTheRadioState) {
    Start();
    // Task 2 becomes the owner before the radio is on, which is why the 0x683 message below goes
    // to it and not to the requesting task.
    Do(2, [] { RadioSetup(RadioOptClaimOwner, 0); });
    RadioOn();
    log.clear();
    size_t from = primitives.size();
    int before = -1;
    Do(1, [&] { before = RadioSetPower(1); });
    EXPECT_EQ(before, 1);
    EXPECT_TRUE(Since(from).empty()) << "already on: nothing to level 3";
    Do(1, [] { RadioSetup(RadioOptPower, 1); });
    EXPECT_TRUE(Since(from).empty());
    EXPECT_EQ(log, (Lines{"2:683 0"})) << "the privileged owner still hears of it";

    // The battery gate changes only what is reported.
    g_hooks.OsBatteryCondition = [] { return uint32_t(g_battery_condition); };
    g_battery_condition = 1;
    Do(1, [] { RadioUpdateBatteryGate(); });
    Do(1, [&] { before = RadioSetPower(3); });
    // With the gate closed a caller is told 2, while the state underneath stays on. The request
    // sent nothing down: the gate primitive is still the last one.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(RadioCurrentState(), uint32_t(kRadioOn));
    EXPECT_EQ(PrimitiveCodes().back(), kPrimGateClosed);
    g_battery_condition = 0;
    Do(1, [] { RadioUpdateBatteryGate(); });
    Codes codes = PrimitiveCodes();
    // Opening the gate sends two primitives, the second of them for activity.
    EXPECT_EQ(Codes(codes.end() - 2, codes.end()), (Codes{kPrimGateOpen, kPrimActivity}));
}

TEST_F(State, AcknowledgementsOutOfStepAreARadioFailure) {
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"on/off done with none in flight", kEvOnOffDone},
        {"mode 0x400 done with none in flight", kEvMode400Done},
        {"mode 0x800 done with none in flight", kEvMode800Done},
    };
    Start();
    for (Case& c : cases) {
        // The fatal hook records the error and returns, so the manager runs on and the next case
        // can use the same kernel.
        fatal_numbers.clear();
        Event(c.code, 0);
        EXPECT_EQ(fatal_numbers, (std::vector<int>{110})) << c.name;
    }
}

TEST_F(State, ModeChangesWaitForTheirAcknowledgement) {
    Start();
    RadioOn();
    size_t from = primitives.size();
    Do(1, [] {
        RadioSetup(RadioOptMode800, 1);
        RadioSetup(RadioOptMode1000, 1);
        RadioSetup(RadioOptMode400, 0);
    });
    // One mode change is in flight at a time. The 0x800 request goes down at once and the other
    // two wait.
    EXPECT_EQ(Since(from), (Codes{kPrimMode800}));
    EXPECT_EQ(RadioCurrentState(), uint32_t(kRadioMode800));
    Event(kEvMode800Done, 0);
    // An acknowledgement releases one waiting change. The order among those waiting is fixed, not
    // that of the requests: 0x1000 was asked for before 0x400 and still goes last.
    EXPECT_EQ(Since(from), (Codes{kPrimMode800, kPrimMode400})) << "0x400 comes before 0x1000";
    Event(kEvMode400Done, 0);
    EXPECT_EQ(Since(from), (Codes{kPrimMode800, kPrimMode400, kPrimMode1000}));
    EXPECT_EQ(RadioCurrentState(), uint32_t(kRadioOff));
    EXPECT_TRUE(fatal_numbers.empty());
}

TEST_F(State, RadioSetupOptions) {
    Start();
    intptr_t r = 0;
    Do(1, [&] { r = RadioSetup(0x12345678, 0); });
    EXPECT_EQ(r, RADIO_ERR_UNKNOWN_OPTION);
    RadioSduDescription d{};
    // Entry 7 is out of range, while entry 2 below is a valid number that holds no SDU. The two
    // give different errors.
    d.entry = 7;
    Do(1, [&] { r = RadioSetup(RadioOptDescribeSdu, intptr_t(&d)); });
    EXPECT_EQ(r, RADIO_ERR_BAD_ENTRY);
    d.entry = 2;
    Do(1, [&] { r = RadioSetup(RadioOptDescribeSdu, intptr_t(&d)); });
    EXPECT_EQ(r, RADIO_ERR_ENTRY_FREE);
    Do(1, [&] { r = RadioSetup(RadioOptQueryClass17, 0); });
    EXPECT_EQ(r, -1);
    Do(1, [&] { r = RadioSetup(RadioOptSetModemProtocol, ORO_MODEM_PROTOCOL_KUP); });
    Do(1, [&] { r = RadioSetup(RadioOptGetModemProtocol, 0); });
    EXPECT_EQ(r, ORO_MODEM_PROTOCOL_KUP);

    // The information query fills only a buffer large enough for its class.
    uint8_t buffer[200];
    memset(buffer, 0xAB, sizeof buffer);
    // The result is preset to 99, so the 0 checked below must have been written by the query. The
    // size of 100 is less than the 172 bytes class 2 needs.
    RadioQueryInfoRecord q{2, 99, buffer, 100};
    Do(1, [&] { RadioSetup(RadioOptQueryInfo, intptr_t(&q)); });
    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(buffer[0], 0xAB) << "nothing written";
    q = RadioQueryInfoRecord{2, 99, buffer, sizeof buffer};
    Do(1, [&] { RadioSetup(RadioOptQueryInfo, intptr_t(&q)); });
    EXPECT_EQ(q.result, 172);
    int32_t count;
    memcpy(&count, buffer + 8, 4);
    EXPECT_EQ(count, -1) << "no network list yet";
    // The first byte after the record still has its fill value, so the query wrote no more than it
    // reported.
    EXPECT_EQ(buffer[172], 0xAB);
    // Class 28 is a text cut to fit. With 95 bytes at most 94 are characters, and the result is
    // where the closing zero stands.
    q = RadioQueryInfoRecord{28, 0, buffer, 95};
    Do(1, [&] { RadioSetup(RadioOptQueryInfo, intptr_t(&q)); });
    EXPECT_GT(q.result, 0);
    EXPECT_LE(q.result, 94);
    EXPECT_EQ(buffer[q.result], 0);
}

TEST_F(State, TheModemServiceStartsOnceAtATimeAndAgainAfterItEnded) {
    Start();
    g_modem_service_runs = 0;
    int r = -1;
    g_hooks.ModemServiceTaskEntry = []() -> OsTaskEntry { return nullptr; };
    Do(1, [&] { r = RadioStartModemService(1, ORO_MODEM_PROTOCOL_NCL); });
    EXPECT_EQ(r, 0) << "no modem service";
    g_hooks.ModemServiceTaskEntry = []() -> OsTaskEntry { return OneShotModemService; };
    // Sets the stored code to 0, so that the query below shows whether the refused one replaced
    // it.
    Do(1, [] { RadioSetup(RadioOptSetModemProtocol, 0); });
    Do(1, [&] { r = RadioStartModemService(1, 0x123456); });
    EXPECT_EQ(r, 0);
    Do(1, [&] { r = int(RadioSetup(RadioOptGetModemProtocol, 0)); });
    EXPECT_EQ(r, 0) << "a refused code is not stored";
    // 0xFF004101 without its top byte is 0x004101, which is accepted and stored as the NCL code.
    Do(1, [&] { r = RadioStartModemService(1, 0xFF004101u); });  // only the low 24 bits count
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g_modem_service_runs, 1);
    // A code of 0 also starts the service, and the query below shows that it leaves the stored
    // code as it was.
    Do(1, [&] { r = RadioStartModemService(1, 0); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(g_modem_service_runs, 2) << "the service that ended can be started again";
    Do(1, [&] { r = int(RadioSetup(RadioOptGetModemProtocol, 0)); });
    EXPECT_EQ(r, ORO_MODEM_PROTOCOL_NCL);
}
