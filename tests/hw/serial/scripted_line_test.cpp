// The scripted line that the serial and radio tests stand on: flow control
// that holds output, the output rate on the host clock, and what it reports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hw/serial_script.h"
#include "port/clock.h"

namespace {

struct ScriptedLine : ::testing::Test {
    HwSerialLine* line = HwSerialScriptCreate();
    void TearDown() override {
        HwSerialClose(line);
        // Puts the host clock back after a test that installed the fake one.
        HostSetClock(nullptr);
    }
    void Settings(uint8_t flow) {
        HwSerialSettings s{9600, 8, kHwParityNone, 1, flow};
        ASSERT_EQ(HwSerialConfigure(line, &s), 1);
    }
};

TEST_F(ScriptedLine, FlowControlHoldsOutputInTheHostQueue) {
    // XOFF (0x13) is plain data without flow control and stays in the input. Under XON/XOFF it is
    // consumed and holds output until XON (0x11) follows.
    struct Case {
        uint8_t flow;
        uint32_t peer_lines;
        const char* peer_sends;
        bool held;
        uint32_t input_left;
    } cases[] = {
        {kHwFlowNone, 0, "\x13", false, 1},        {kHwFlowRtsCts, 0, "", true, 0},
        {kHwFlowRtsCts, kHwLineCts, "", false, 0}, {kHwFlowXonXoff, 0, "\x13", true, 0},
        {kHwFlowXonXoff, 0, "\x13\x11", false, 0},
    };
    for (const Case& c : cases) {
        Settings(c.flow);
        // Set for each case because the line is shared and the previous round left CTS on.
        HwSerialScriptSetPeerLines(line, c.peer_lines);
        HwSerialScriptPeerSend(line, c.peer_sends, strlen(c.peer_sends));
        ASSERT_EQ(HwSerialWrite(line, "abc", 3), 3);
        HwSerialScriptRecord r = HwSerialScriptRecordOf(line);
        EXPECT_EQ(r.output_queued, c.held ? 3u : 0u) << int(c.flow) << " " << c.peer_sends;
        EXPECT_EQ(r.input_waiting, c.input_left) << int(c.flow);
        EXPECT_EQ(HwSerialScriptTakeSent(line), c.held ? "" : "abc");
        // Flow characters go ahead of a held queue.
        EXPECT_EQ(HwSerialSendFlowChar(line, 1), 1);
        EXPECT_EQ(HwSerialScriptTakeSent(line), "\x11");
        // CTS releases an RTS/CTS hold and the resume releases an XOFF hold, so these two calls
        // free every held case. Where nothing was held, "abc" has already been taken.
        HwSerialScriptSetPeerLines(line, kHwLineCts);
        HwSerialResumeOutput(line);
        EXPECT_EQ(HwSerialScriptTakeSent(line), c.held ? "abc" : "");
        // Clears what a case leaves behind, such as the unread 0x13 of the first one.
        HwSerialPurge(line, 1, 1);
    }
}

TEST_F(ScriptedLine, OutputLeavesAtItsRateOnTheHostClock) {
    FakeClockInstall(1000);
    HwSerialScriptSetOutputRate(line, 960);
    ASSERT_EQ(HwSerialWrite(line, std::string(96, 'x').data(), 96), 96);
    EXPECT_EQ(HwSerialOutputQueued(line), 96u);
    // 960 bytes a second for 50 ms is 48 bytes, half of the 96 queued.
    FakeClockAdvance(50);
    EXPECT_EQ(HwSerialOutputQueued(line), 48u);
    FakeClockAdvance(50);
    EXPECT_EQ(HwSerialOutputQueued(line), 0u);
    EXPECT_EQ(HwSerialScriptTakeSent(line).size(), 96u);
    // The host queue takes no more than it holds.
    EXPECT_EQ(HwSerialWrite(line, std::string(5000, 'y').data(), 5000), long(kHwScriptQueueBytes));
}

TEST_F(ScriptedLine, ReceiveOverflowLinesAndWakesAreReported) {
    std::string flood(kHwScriptQueueBytes + 10, 'z');
    HwSerialScriptPeerSend(line, flood.data(), flood.size());
    EXPECT_EQ(HwSerialInputWaiting(line), kHwScriptQueueBytes);
    // Errors end a wait even when the caller asks for nothing. Taking them clears them, so the
    // next wait reports readable alone.
    EXPECT_EQ(HwSerialWait(line, 0, 0), uint32_t(kHwWaitErrors));
    EXPECT_EQ(HwSerialTakeErrors(line), uint32_t(kHwErrorRxOverflow));
    EXPECT_EQ(HwSerialWait(line, kHwWaitReadable, 0), uint32_t(kHwWaitReadable));
    // Without this purge the unread flood would add readable to the line change expected below.
    HwSerialPurge(line, 1, 0);
    HwSerialScriptSetPeerLines(line, kHwLineDsr);
    EXPECT_EQ(HwSerialWait(line, kHwWaitReadable, 1000), uint32_t(kHwWaitLines));
    EXPECT_EQ(HwSerialWait(line, kHwWaitReadable, 0), 0u);  // reported once
    // The wake comes before the wait and is kept for it, so one thread is enough here.
    HwSerialWake(line);
    EXPECT_EQ(HwSerialWait(line, kHwWaitReadable, 1000), uint32_t(kHwWaitWoken));
    EXPECT_EQ(HwSerialLines(line), uint32_t(kHwLineDsr));
}

}  // namespace
