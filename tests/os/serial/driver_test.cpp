// The port driver: attaching the COM ports of the /S options, the rings and
// their water marks in both flow modes, reading only what fits, the waits
// for the transmitter (bounded when the peer holds flow control) and
// leaving a flow mode while the sender is stopped.
#include <atomic>
#include <chrono>

#include "os/kernel/hooks.h"
#include "port/clock.h"
#include "serial_fixture.h"

namespace {

using Driver = SerialTest;

TEST_F(Driver, AttachesTheComPortsOfTheSOptions) {
    struct Case {
        const char* what;
        int com0, com1, failing;
        bool attached0, attached1;
        std::vector<std::pair<int, intptr_t>> notices;
    } cases[] = {
        {"no /S options", -1, -1, -1, false, false, {}},
        {"one /S option is port 1", -1, kPort1Com, -1, false, true, {}},
        {"two /S options", kPort0Com, kPort1Com, -1, true, true, {}},
        {"a COM port that cannot be opened", kPort0Com, kPort1Com, kPort0Com, false, true, {{10, kPort0Com}}},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        failing_com = c.failing;
        Boot(1, c.com0, c.com1);
        EXPECT_EQ(Status(0).attached, c.attached0) << c.what;
        EXPECT_EQ(Status(1).attached, c.attached1) << c.what;
        EXPECT_EQ(notices, c.notices) << c.what;
        int opened[2] = {-1, -1};
        InTask(1, [&] {
            for (unsigned port = 0; port < 2; ++port) opened[port] = SerialOpen(port, nullptr, 0);
        });
        EXPECT_EQ(opened[0], c.attached0 ? 1 : 0) << c.what;
        EXPECT_EQ(opened[1], c.attached1 ? 1 : 0) << c.what;
        // The notice comes once, at start, not again with each refused open.
        EXPECT_EQ(notices, c.notices) << c.what;
    }
}

TEST_F(Driver, AttachingLeavesTheHostAt9600WithDsrOffAndCtsOn) {
    Boot();
    HwSerialScriptRecord h = Host(1);
    EXPECT_EQ(h.settings.baud, 9600u);
    EXPECT_EQ(h.settings.data_bits, 8);
    EXPECT_EQ(h.settings.parity, kHwParityNone);
    EXPECT_EQ(h.settings.stop_bits, 1);
    EXPECT_EQ(h.settings.flow, kHwFlowNone);
    EXPECT_EQ(h.driven, uint32_t(kHwLineRts));
    SerialPortStatus s = Status(1);
    EXPECT_EQ(s.owner, -1);
    EXPECT_EQ(s.rx_ring_bytes, 2048u);
    EXPECT_EQ(s.tx_ring_bytes, 2048u);
}

// The receive fill that stops the sender and the one below which it goes on,
// in both flow modes; a transmit ring full of unsent bytes does not hold the
// XON back.
TEST_F(Driver, WaterMarksStopAndResumeTheSenderInBothFlowModes) {
    struct Case {
        uint32_t flow;
        uint32_t rx_asked, rx_size, high, low;
    } cases[] = {
        {kSerialFlowXonXoff, 2048, 2048, 1741, 307},
        {kSerialFlowRtsCts, 2048, 2048, 1741, 307},
        {kSerialFlowXonXoff, 3000, 4096, 3482, 614},
        {kSerialFlowRtsCts, 3000, 4096, 3482, 614},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        std::string what = "flow " + std::to_string(c.flow) + " ring " + std::to_string(c.rx_asked);
        Boot();
        PeerLines(1, kHwLineCts | kHwLineDsr);
        Round(1);
        SerialSettingsRecord r = Settings(9600, 8, 0, 1, c.rx_asked, 2048, c.flow);
        InTask(1, [&] { ASSERT_EQ(SerialOpen(1, &r, sizeof r), 1); });
        Take(1);
        ASSERT_EQ(Status(1).rx_ring_bytes, c.rx_size) << what;
        auto stopped = [&] {
            HwSerialScriptRecord h = Host(1);
            return c.flow == kSerialFlowXonXoff ? h.flow_chars.size() % 2 == 1 : !(h.driven & kHwLineRts);
        };
        PeerSends(1, Bytes(c.high - 1));
        Round(1);
        EXPECT_FALSE(stopped()) << what;
        PeerSends(1, "x");
        Round(1);
        EXPECT_TRUE(stopped()) << what;
        if (c.flow == kSerialFlowXonXoff) {
            EXPECT_EQ(Wire(1), "\x13") << what;
        }

        InTask(1, [&] {
            std::string full(2047, 'q');
            EXPECT_EQ(SerialSend(1, full.data(), uint32_t(full.size())), 2047);
            std::string buf(c.high, '\0');
            EXPECT_EQ(SerialRead(1, buf.data(), c.high - c.low), int(c.high - c.low));
        });
        EXPECT_TRUE(stopped()) << what << ": the fill is at the low-water mark, not below it";
        InTask(1, [&] {
            char b;
            EXPECT_EQ(SerialRead(1, &b, 1), 1);
        });
        EXPECT_FALSE(stopped()) << what;
        if (c.flow == kSerialFlowXonXoff) {
            EXPECT_EQ(Wire(1), "\x11") << what;
        }
        EXPECT_EQ(Status(1).rx_waiting, c.low - 1) << what;
    }
}

// What does not fit into the receive ring waits in the host, in order, and
// the port thread waits for room instead of reading on.
TEST_F(Driver, OnlyWhatFitsIsReadTheRestWaitsInTheHost) {
    Boot();
    InTask(1, [] { ASSERT_EQ(SerialOpen(1, nullptr, 0), 1); });
    std::string sent = Bytes(4000);
    PeerSends(1, sent);
    Round(1);
    EXPECT_EQ(Status(1).rx_waiting, 2047u);
    EXPECT_EQ(Host(1).input_waiting, 4000u - 2047u);
    EXPECT_FALSE(SerialPortWaitWants(1) & kHwWaitReadable);
    std::string got(4000, '\0');
    InTask(1, [&] { EXPECT_EQ(SerialRead(1, got.data(), 4000), 2047); });
    EXPECT_TRUE(SerialPortWaitWants(1) & kHwWaitReadable);
    Round(1);
    InTask(1, [&] { EXPECT_EQ(SerialRead(1, got.data() + 2047, 4000), int(4000 - 2047)); });
    EXPECT_EQ(got, sent);
    EXPECT_EQ(Host(1).input_waiting, 0u);
}

// Leaving XON/XOFF sends XON when the device had stopped the sender, and
// output goes on as if the peer's XON had come; leaving RTS/CTS sets CTS
// by the fill.
TEST_F(Driver, LeavingAFlowModeReleasesOrHoldsTheSenderByTheFill) {
    struct Case {
        const char* what;
        uint32_t flow;
        size_t fill;
        const char* wire;
        bool cts_on;
        uint8_t throttled;
    } cases[] = {
        {"XON/XOFF, sender stopped", kSerialFlowXonXoff, 1800, "\x13\x11", true, 1},
        {"XON/XOFF, sender running", kSerialFlowXonXoff, 100, "", true, 0},
        {"RTS/CTS, ring above the high-water mark", kSerialFlowRtsCts, 1800, "", false, 1},
        {"RTS/CTS, ring below it", kSerialFlowRtsCts, 100, "", true, 0},
    };
    for (const Case& c : cases) {
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        Boot();
        PeerLines(1, kHwLineCts);
        Round(1);
        SerialSettingsRecord r = Settings(9600, 8, 0, 1, 2048, 2048, c.flow);
        InTask(1, [&] { ASSERT_EQ(SerialOpen(1, &r, sizeof r), 1); });
        PeerSends(1, Bytes(c.fill));
        Round(1);
        uint32_t resumes = Host(1).resumes;
        InTask(1, [] { SerialSetFlowControl(1, SERIAL_FLOW_NONE); });
        HwSerialScriptRecord h = Host(1);
        EXPECT_EQ(Wire(1), c.wire) << c.what;
        EXPECT_EQ(h.settings.flow, kHwFlowNone) << c.what;
        EXPECT_EQ(h.resumes - resumes, c.flow == kSerialFlowXonXoff ? 1u : 0u) << c.what;
        EXPECT_EQ(bool(h.driven & kHwLineRts), c.cts_on) << c.what;
        EXPECT_EQ(g_serial.port[1].throttled.load(), c.throttled) << c.what;
    }
}

// A peer that holds CTS off keeps bytes in the host's queue; a change of
// settings waits for them only so long, then applies.
TEST_F(Driver, SettingsWaitForAPeerHoldingCtsOffOnlySoLong) {
    Boot();
    SerialSettingsRecord r = Settings(9600, 8, 0, 1, 2048, 2048, SERIAL_FLOW_RTS_CTS);
    InTask(1, [&] {
        ASSERT_EQ(SerialOpen(1, &r, sizeof r), 1);
        EXPECT_EQ(SerialSend(1, Bytes(100).data(), 100), 100);
    });
    Round(1);
    ASSERT_EQ(Host(1).output_queued, 100u);
    uint64_t before = HostNowMs();
    int result = -1;
    InTask(1, [&] { result = SerialSettings(1, 19200, 8, 0, 1); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Host(1).settings.baud, 19200u);
    EXPECT_EQ(Host(1).output_queued, 100u);
    // Each of the two waits lasts the bytes' time on the wire and a second.
    EXPECT_GE(HostNowMs() - before, 2u * 1000u);
    EXPECT_LT(HostNowMs() - before, 4u * 1000u);
    InTask(1, [] { SerialClose(1); });
    EXPECT_EQ(Status(1).owner, -1);
}

// Settings the host refuses are not kept: the line still runs at the old
// ones, and the next change waits for the last byte at that rate.
TEST_F(Driver, RefusedSettingsLeaveTheLineAsItRuns) {
    Boot();
    InTask(1, [] { ASSERT_EQ(SerialOpen(1, nullptr, 0), 1); });
    HwSerialScriptRefuseSettings(line[1], 1);
    InTask(1, [] { EXPECT_EQ(SerialSettings(1, 3, 9, 0, 1), 0); });
    HwSerialScriptRefuseSettings(line[1], 0);
    uint64_t before = HostNowMs();
    InTask(1, [] { SerialSetFlowControl(1, SERIAL_FLOW_XON_XOFF); });
    EXPECT_EQ(Host(1).settings.baud, 9600u);
    EXPECT_EQ(Host(1).settings.data_bits, 8u);
    EXPECT_EQ(Host(1).settings.flow, kHwFlowXonXoff);
    InTask(1, [] { SerialClose(1); });
    EXPECT_LT(HostNowMs() - before, 1000u) << "two waits for the last byte at 9600";
    EXPECT_EQ(Status(1).owner, -1);
}

// Changing the rate waits until the transmitter is empty and then for the
// last byte to leave the wire at the old rate (83 ms at 9600).
TEST_F(Driver, ChangingTheRateWaitsForTheTransmitterThenTheLastByte) {
    HostSetClock(nullptr);
    g_serial.manual_rounds = false;
    static std::atomic<int> news{0};
    g_serial.post_news = [](int) { ++news; };
    Boot();
    HwSerialScriptSetOutputRate(line[1], 960);
    uint64_t elapsed = 0;
    InTask(1, [&] {
        ASSERT_EQ(SerialOpen(1, nullptr, 0), 1);
        uint64_t before = HostNowMs();
        ASSERT_EQ(SerialSend(1, Bytes(48).data(), 48), 48);
        EXPECT_EQ(SerialSettings(1, 115200, 8, 0, 1), 1);
        elapsed = HostNowMs() - before;
    });
    HwSerialScriptRecord h = Host(1);
    EXPECT_EQ(h.settings.baud, 115200u);
    EXPECT_EQ(h.queued_at_configure, 0u);
    EXPECT_EQ(Wire(1), Bytes(48));
    // 48 bytes at 960 a second, then 320000 / 9600 + 50 ms (less the part of
    // a millisecond the clock reads cannot show).
    EXPECT_GE(elapsed + 1, 50u + 83u);
}

}  // namespace
