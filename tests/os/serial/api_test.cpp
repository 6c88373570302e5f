// The Serial and Comm families: the settings record, ownership by task,
// the failure results of refused calls, the lazy serial events, and the
// release of a port when its task ends.
#include <cstring>

#include "os/kernel/tasks.h"
#include "serial_fixture.h"

namespace {

using Api = SerialTest;

// An open applies the fields that lie wholly within the given size and leaves the rest at their
// defaults of 9600 baud, 8 data bits, no parity, 1 stop bit, rings of 2048 and no flow control.
// Ring sizes go up to a power of two with 2048 as the floor, so 3000 gives 4096, 5000 gives 8192
// and 16 gives 2048.
TEST_F(Api, OpenTakesTheRecordAsFarAsItsSizeCoversIt) {
    struct Case {
        const char* what;
        bool null_record;
        bool host_refuses;
        // Counted in bytes, four to a field: 12 covers rate, data bits and parity, so the 2 stop
        // bits and the rings of 8192 in that row are ignored. 24 stops just before the flow mode
        // and 28 takes it in.
        uint32_t size;
        SerialSettingsRecord r;
        int result;
        uint32_t rx, tx;
        // Compared only when the open succeeds; a refused open is checked by its owner, rings and
        // active ports.
        HwSerialSettings host;
    } cases[] = {
        // what, no record, the host refuses, size, record, result, rings, host settings
        {"size 0", false, false, 0, Settings(19200, 7, 1, 2, 8192, 8192, 1), 1, 2048, 2048, {9600, 8, 0, 1, 0}},
        {"rings of 8192 and 2048", false, false, 28, Settings(9600, 8, 0, 1, 8192), 1, 8192, 2048, {9600, 8, 0, 1, 0}},
        {"rings rounded up", false, false, 28, Settings(9600, 8, 0, 1, 3000, 5000), 1, 4096, 8192, {9600, 8, 0, 1, 0}},
        {"small rings are 2048",
         false,
         false,
         28,
         Settings(9600, 8, 0, 1, 1000, 16),
         1,
         2048,
         2048,
         {9600, 8, 0, 1, 0}},
        {"three fields",
         false,
         false,
         12,
         Settings(19200, 7, 1, 2, 8192, 8192),
         1,
         2048,
         2048,
         {19200, 7, kHwParityEven, 1, 0}},
        {"odd parity, two stop bits",
         false,
         false,
         16,
         Settings(2400, 8, 2, 2),
         1,
         2048,
         2048,
         {2400, 8, kHwParityOdd, 2, 0}},
        {"flow mode covered",
         false,
         false,
         28,
         Settings(9600, 8, 0, 1, 2048, 2048, 1),
         1,
         2048,
         2048,
         {9600, 8, 0, 1, kHwFlowXonXoff}},
        {"flow mode not covered",
         false,
         false,
         24,
         Settings(9600, 8, 0, 1, 2048, 2048, 2),
         1,
         2048,
         2048,
         {9600, 8, 0, 1, 0}},
        {"a size beyond the record", false, false, 4000, Settings(4800), 1, 2048, 2048, {4800, 8, 0, 1, 0}},
        {"no record for a size", true, false, 28, Settings(9600), 0, 2048, 2048, {9600, 8, 0, 1, 0}},
        {"settings the host refuses",
         false,
         true,
         28,
         Settings(19200, 8, 0, 1, 8192, 8192),
         0,
         2048,
         2048,
         {9600, 8, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // The test framework has already set up the fixture for the first row. Later rows need a
        // fresh one, or the port would still be owned from the row before.
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        Boot();
        // The refusal is switched on after Boot, so it meets the settings made by SerialOpen and
        // not those of the start.
        HwSerialScriptRefuseSettings(line[1], c.host_refuses);
        int result = -1;
        InTask(1, [&] { result = SerialOpen(1, c.null_record ? nullptr : &c.r, c.size); });
        EXPECT_EQ(result, c.result) << c.what;
        SerialPortStatus s = Status(1);
        // An owner of -1 means that no task holds the port.
        EXPECT_EQ(s.owner, c.result ? 1 : -1) << c.what;
        EXPECT_EQ(s.rx_ring_bytes, c.rx) << c.what;
        EXPECT_EQ(s.tx_ring_bytes, c.tx) << c.what;
        HwSerialSettings h = Host(1).settings;
        if (c.result) {
            EXPECT_EQ(h.baud, c.host.baud) << c.what;
            EXPECT_EQ(h.data_bits, c.host.data_bits) << c.what;
            EXPECT_EQ(h.parity, c.host.parity) << c.what;
            EXPECT_EQ(h.stop_bits, c.host.stop_bits) << c.what;
            EXPECT_EQ(h.flow, c.host.flow) << c.what;
            // Line names are crossed between the two ends: the DSR that the device sets is the
            // host's DTR output, and its CTS is the host's RTS.
            EXPECT_TRUE(Host(1).driven & kHwLineDtr) << c.what << ": DSR goes on";
            // A mask by port number, not a count: port 1 alone gives 1 << 1 = 2.
            EXPECT_EQ(g_serial.active_ports.load(), 2u) << c.what;
        } else {
            EXPECT_EQ(g_serial.active_ports.load(), 0u) << c.what;
        }
    }
}

TEST_F(Api, CallsOfTasksThatDoNotOwnThePortAreRefused) {
    Boot(2);
    InTask(1, [] {
        ASSERT_EQ(SerialOpen(1, nullptr, 0), 1);
        EXPECT_EQ(SerialSend(1, "abc", 3), 3);
    });
    // Three bytes wait in the ring before task 2 tries its calls, so a zero from its read or its
    // count is a refusal and not an empty port. The same round sends off the "abc" of task 1,
    // which is why the transmit count below is 0.
    PeerSends(1, "xyz");
    Round(1);
    InTask(2, [] {
        char buf[8];
        EXPECT_EQ(SerialOpen(1, nullptr, 0), 0);
        EXPECT_EQ(SerialRead(1, buf, sizeof buf), 0);
        // The character read reports refusal as -1 because 0 is a valid byte, while the buffer
        // read reports it as 0 bytes.
        EXPECT_EQ(SerialReadChar(1), -1);
        EXPECT_EQ(SerialSend(1, "a", 1), -1);
        EXPECT_EQ(SerialSendChar(1, 'a'), -1);
        EXPECT_EQ(SerialSettings(1, 19200, 8, 0, 1), 0);
        EXPECT_EQ(SerialRxCount(1), 0);
        // These calls return nothing, so their refusal can be seen only in the port's state after
        // the block: owner, waiting bytes, flow mode and DSR must be as task 1 left them.
        SerialSetDSR(1, 0);
        SerialRxFlush(1);
        SerialTxFlush(1);
        SerialSetFlowControl(1, SERIAL_FLOW_XON_XOFF);
        SerialClose(1);
        // These need no ownership.
        EXPECT_EQ(SerialTxCount(1), 0);
        EXPECT_EQ(SerialGetDTR(1), 0);
        EXPECT_EQ(SerialGetRTS(1), 0);
    });
    EXPECT_EQ(Status(1).owner, 1);
    EXPECT_EQ(Status(1).rx_waiting, 3u);
    EXPECT_EQ(Host(1).settings.baud, 9600u);
    EXPECT_EQ(Host(1).settings.flow, kHwFlowNone);
    EXPECT_TRUE(Host(1).driven & kHwLineDtr);
    InTask(1, [] {
        EXPECT_EQ(SerialOpen(1, nullptr, 0), 0);  // the owner's second open too
        EXPECT_EQ(SerialRxCount(1), 3);
    });
}

TEST_F(Api, PortsTwoAndAboveAreRefused) {
    Boot();
    InTask(1, [] {
        char buf[4];
        SerialSettingsRecord r = Settings(9600);
        // 2 is the first number past the two ports. 0xFFFFFFFF is -1 when taken as signed, so it
        // would slip through a signed test for less than 2.
        for (unsigned port : {2u, 7u, 0xFFFFFFFFu}) {
            EXPECT_EQ(SerialOpen(port, &r, sizeof r), 0) << port;
            // A port that does not exist gives -1 here, unlike the 0 that a task gets for an
            // existing port it does not own.
            EXPECT_EQ(SerialRead(port, buf, 4), -1) << port;
            EXPECT_EQ(SerialReadChar(port), -1) << port;
            EXPECT_EQ(SerialSend(port, buf, 4), -1) << port;
            EXPECT_EQ(SerialSettings(port, 9600, 8, 0, 1), 0) << port;
            EXPECT_EQ(SerialRxCount(port), 0) << port;
            EXPECT_EQ(SerialTxCount(port), 0) << port;
            EXPECT_EQ(SerialGetDTR(port), 0) << port;
            SerialClose(port);
            SerialStandby(port, 1);
        }
    });
    EXPECT_EQ(g_serial.active_ports.load(), 0u);
}

TEST_F(Api, SendAndReadAtTheLimitsOfTheRings) {
    Boot();
    InTask(1, [] {
        ASSERT_EQ(SerialOpen(1, nullptr, 0), 1);
        std::string big(0x8000, 'b');
        // A length of 0x8000 is refused whole with -1, where the 3000 bytes below are cut to what
        // fits.
        EXPECT_EQ(SerialSend(1, big.data(), 0x8000), -1);
        EXPECT_EQ(SerialSend(1, nullptr, 10), -1);  // refused, not fatal
        EXPECT_EQ(SerialReadChar(1), -1);
        // A ring of 2048 holds 2047 bytes, so 953 of the 3000 are not taken and the caller has to
        // send them again. Once the ring is full the result is 0, not -1.
        EXPECT_EQ(SerialSend(1, big.data(), 3000), 2047);
        EXPECT_EQ(SerialTxCount(1), 2047);
        EXPECT_EQ(SerialSend(1, "c", 1), 0);
    });
    Round(1);
    EXPECT_EQ(Wire(1), std::string(2047, 'b'));
    // The explicit length keeps the zero byte in the string. 0xFF and 0 are the bytes that a
    // signed or zero-ended read would confuse with failure or the end of data.
    PeerSends(1, std::string("\xff\x00z", 3));
    Round(1);
    // Taken beforehand so that the check below counts just the purges of this block: throwing away
    // input must also empty the host's queue, once.
    int purges = int(Host(1).rx_purges);
    InTask(1, [] {
        EXPECT_EQ(SerialTxCount(1), 0);
        EXPECT_EQ(SerialRxCount(1), 3);
        EXPECT_EQ(SerialReadChar(1), 0xFF);
        EXPECT_EQ(SerialReadChar(1), 0);
        EXPECT_EQ(SerialRead(1, nullptr, 5), 0);  // no buffer: what came is thrown away
        EXPECT_EQ(SerialRxCount(1), 0);
        EXPECT_EQ(SerialSendChar(1, 0x1FF), 1);
        EXPECT_EQ(SerialSend(1, "de", 2), 2);
        SerialTxFlush(1);
        EXPECT_EQ(SerialTxCount(1), 0);
    });
    EXPECT_EQ(int(Host(1).rx_purges), purges + 1);
    Round(1);
    // Wire gives what was sent since it was last asked, so the 2047 bytes seen above do not come
    // back. Empty here means that the flush removed all three queued bytes before a round could
    // send them.
    EXPECT_EQ(Wire(1), "");
}

// The owner is posted a bare notice; the event is made from the port's news
// when it is taken, one condition at a time, each further one posted again.
TEST_F(Api, SerialEventsAreMadeWhenTheOwnerTakesThem) {
    // Each expected string reads task, event, detail, port: "1: 502 5 1" is task 1 getting event
    // 502 with detail 5 (break) for port 1. The order within a row is the order in which
    // conditions must be reported.
    struct Case {
        const char* what;
        std::function<void()> news;
        std::vector<std::string> taken;
    } cases[] = {
        {"data", [] { PeerSends(1, "abc"); }, {"1: 503 0 1"}},
        {"the peer's DTR before data",
         [] { PeerLines(1, kHwLineDsr), PeerSends(1, "a"); },
         {"1: 501 1 1", "1: 503 0 1"}},
        {"the peer's DTR before its RTS", [] { PeerLines(1, kHwLineDsr | kHwLineCts); }, {"1: 501 1 1", "1: 505 1 1"}},
        {"break before parity",
         [] { HwSerialScriptRaiseErrors(line[1], kHwErrorParity | kHwErrorBreak); },
         {"1: 502 5 1", "1: 502 2 1"}},
        {"framing before overrun",
         [] { HwSerialScriptRaiseErrors(line[1], kHwErrorOverrun | kHwErrorFraming | kHwErrorRxOverflow); },
         {"1: 502 3 1", "1: 502 4 1"}},
        {"transmitter empty", [] { InTask(1, [] { SerialSend(1, "xy", 2); }); }, {"1: 504 0 1"}},
        {"nothing new", [] {}, {}},
    };
    Boot();
    InTask(1, [] { ASSERT_EQ(SerialOpen(1, nullptr, 0), 1); });
    for (const Case& c : cases) {
        c.news();
        Round(1);
        EXPECT_EQ(Take(1), c.taken) << c.what;
        // All rows share one open port, so each must leave it quiet. Unread bytes would bring
        // another data event, and dropping the peer's lines is news itself, which the last round
        // and Take swallow.
        InTask(1, [] { SerialRead(1, nullptr, 0); });
        PeerLines(1, 0);
        Round(1);
        Take(1);
    }
}

TEST_F(Api, BytesLeftUnreadBringAnotherDataEvent) {
    Boot();
    InTask(1, [] { ASSERT_EQ(SerialOpen(0, nullptr, 0), 1); });
    PeerSends(0, "abcd");
    Round(0);
    PeerSends(0, "ef");
    Round(0);  // the ring was not empty: no news
    // Two arrivals give one event, as the second found bytes already waiting. The last number is
    // the port, here 0.
    EXPECT_EQ(Take(1), std::vector<std::string>{"1: 503 0 0"});
    InTask(1, [] {
        char buf[4];
        // Reading 4 of the 6 bytes leaves 2, which is what raises the next event. The read after
        // it empties the ring, and no event follows.
        EXPECT_EQ(SerialRead(0, buf, 4), 4);
    });
    EXPECT_EQ(Take(1), std::vector<std::string>{"1: 503 0 0"});
    InTask(1, [] {
        char buf[4];
        EXPECT_EQ(SerialRead(0, buf, 4), 2);
    });
    EXPECT_EQ(Take(1), std::vector<std::string>{});
}

// A notice taken by a task that no longer owns the port goes on to the new
// owner, or, without one, lets the next news raise a notice of its own.
TEST_F(Api, ANoticeFollowsThePortsOwner) {
    Boot(2);
    InTask(1, [] { ASSERT_EQ(SerialOpen(1, nullptr, 0), 1); });
    PeerSends(1, "a");
    Round(1);
    InTask(1, [] { SerialClose(1); });
    // The notice for "a" is still queued when the port is closed. Taking it yields no event, but
    // it must also clear the pending state, or later news would stay silent.
    EXPECT_EQ(Take(1), std::vector<std::string>{});
    PeerSends(1, "b");  // unowned, outside the line watch: thrown away
    Round(1);
    EXPECT_EQ(Status(1).rx_waiting, 0u);

    InTask(1, [] { ASSERT_EQ(SerialOpen(1, nullptr, 0), 1); });
    PeerSends(1, "c");
    Round(1);
    InTask(1, [] { SerialClose(1); });
    InTask(2, [] { ASSERT_EQ(SerialOpen(1, nullptr, 0), 1); });
    PeerSends(1, "d");
    Round(1);
    // Task 1 takes first because that is what hands its stale notice on to task 2. Task 2 then
    // sees a single event for the port it now owns.
    EXPECT_EQ(Take(1), std::vector<std::string>{});
    EXPECT_EQ(Take(2), std::vector<std::string>{"2: 503 0 1"});
}

TEST_F(Api, AnEndingTaskReleasesItsPortsAndPatterns) {
    Boot(2);
    InTask(1, [] {
        // Every value differs from the defaults where the checks below look, so a setting that was
        // not put back would show.
        SerialSettingsRecord r = Settings(19200, 8, 0, 1, 8192, 8192, 1);
        ASSERT_EQ(SerialOpen(1, &r, sizeof r), 1);
        uint32_t pattern = 0x44434241;
        ASSERT_EQ(CommRegisterNotifyPattern(&pattern), COMM_PATTERN_REGISTERED);
        // The task ends without closing the port or removing its pattern; the release has to come
        // from the end of the task itself.
        OroTerminateThread();
    });
    SerialPortStatus s = Status(1);
    EXPECT_EQ(s.owner, -1);
    EXPECT_EQ(s.rx_ring_bytes, 2048u);
    EXPECT_EQ(s.notify_task[0], -1);
    EXPECT_EQ(s.notify_pattern[0], 0u);
    EXPECT_EQ(g_serial.active_ports.load(), 0u);
    HwSerialScriptRecord h = Host(1);
    EXPECT_EQ(h.settings.baud, 9600u);
    EXPECT_EQ(h.settings.flow, kHwFlowNone);
    EXPECT_FALSE(h.driven & kHwLineDtr);
    // The port is really free: another task can open it.
    InTask(2, [] { EXPECT_EQ(SerialOpen(1, nullptr, 0), 1); });
}

TEST_F(Api, LinesStandbyAndTheCommFamily) {
    Boot();
    // The peer's CTS is what the device reads as RTS. It also has to stay on for the sends further
    // down, since under RTS/CTS a peer holding it off keeps the bytes in the host's queue.
    PeerLines(1, kHwLineCts);
    InTask(1, [] {
        EXPECT_EQ(SerialGetRTS(1), 1);
        EXPECT_EQ(CommGetDtr(), 0);
        // The Comm calls work on port 1, as the checks through Status(1) and Host(1) show. This
        // open takes no flow mode, so flow control stays off.
        EXPECT_EQ(CommOpenPort(19200, 7, 1, 1, 8192, 4096), 1);
        SerialSetCTS(1, 0);
        // RI has no effect on the driven lines: with CTS and DSR switched off the mask must be 0
        // even though RI was set.
        SerialSetRI(1, 1);
        CommSetDsr(0);
    });
    EXPECT_EQ(Status(1).rx_ring_bytes, 8192u);
    EXPECT_EQ(Status(1).tx_ring_bytes, 4096u);
    EXPECT_EQ(Host(1).settings.baud, 19200u);
    EXPECT_EQ(Host(1).settings.flow, kHwFlowNone);
    EXPECT_EQ(Host(1).driven, 0u);
    InTask(1, [] {
        CommSetFlowControl(SERIAL_FLOW_RTS_CTS);
        SerialSetCTS(1, 1);  // the driver drives CTS in RTS/CTS
        CommStandbyMode(1);
    });
    // Standby drops the driven lines and the active bit, but the task keeps the port: after
    // standby ends it sends without opening again.
    EXPECT_EQ(Host(1).driven, 0u);
    EXPECT_EQ(g_serial.active_ports.load(), 0u);
    InTask(1, [] {
        CommStandbyMode(0);
        EXPECT_EQ(CommSettings(9600, 8, 0, 1), 1);
        EXPECT_EQ(CommSendBuffer("hello", 5), 5);
        EXPECT_EQ(CommSendChar('!'), 1);
        // Nothing leaves the ring until a round runs, so the count is 5 + 1 = 6.
        EXPECT_EQ(CommTxCount(), 6);
    });
    EXPECT_EQ(g_serial.active_ports.load(), 2u);
    Round(1);
    EXPECT_EQ(Wire(1), "hello!");
    PeerSends(1, "ok");
    Round(1);
    InTask(1, [] {
        char buf[4] = {};
        EXPECT_EQ(CommReadChar(), 'o');
        // Four bytes are asked for and one is left after 'o', so the read returns 1 at once
        // instead of waiting for more.
        EXPECT_EQ(CommReadBuffer(buf, 4), 1);
        EXPECT_EQ(buf[0], 'k');
        CommClosePort();
    });
    EXPECT_EQ(Status(1).owner, -1);
}

}  // namespace
