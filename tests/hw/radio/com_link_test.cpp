// The radio modem's COM link over a scripted line: the port's settings and
// lines, the receive ring with its one wake-up per burst, a full ring,
// writes, and line changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hw/radio_com.h"
#include "hw/serial_script.h"

namespace {
// The line that the latest OpenScripted call made. The tests reach the peer's side through it,
// while the radio port does the closing.
HwSerialLine* g_line = nullptr;
int g_opened_com = 0;
// Atomic because the tests poll these counts while the port may still be raising wakes on another
// thread.
std::atomic<int> g_bytes_wakes{0};
std::atomic<int> g_line_wakes{0};
std::atomic<uintptr_t> g_lines{0};  // data word 0 of the last line change

HwSerialLine* OpenScripted(int com, int*) {
    g_opened_com = com;
    g_line = HwSerialScriptCreate();
    return g_line;
}

HwSerialLine* OpenNothing(int, int* error) {
    *error = 2;
    return nullptr;
}

void CountWake(int level, uint16_t code, uintptr_t word0) {
    EXPECT_EQ(level, 3);
    if (code == kRadioBytesArrived) ++g_bytes_wakes;
    if (code == kRadioLinesChanged) {
        // Stored before the count goes up, so a test that has seen the new count also reads the
        // lines that belong to it.
        g_lines = word0;
        ++g_line_wakes;
    }
}

// Waits until cond holds, at most two seconds.
template <typename F>
bool Eventually(F cond) {
    for (int i = 0; i < 2000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last check, for a condition that came true during the final sleep.
    return cond();
}

struct ComLink : ::testing::Test {
    void SetUp() override {
        g_bytes_wakes = 0;
        g_line_wakes = 0;
        // The opener, sink and level go in before the open, so the port gets the scripted line and
        // even an early wake reaches CountWake with level 3.
        HwSerialSetComOpener(OpenScripted);
        RadioPortSetWakeSink(CountWake);
        RadioPortSetWakeLevel(3);
        ASSERT_EQ(RadioPortOpen(4), 1);
    }
    void TearDown() override {
        // The port closes while its sink is still installed; the globals are put back only after
        // that.
        RadioPortClose();
        HwSerialSetComOpener(nullptr);
        RadioPortSetWakeSink(nullptr);
    }
    static std::string ReadAll() {
        std::string out;
        // Larger than a full ring of 4095 bytes, so one read empties it.
        uint8_t b[5000];
        size_t n = RadioPortRead(b, sizeof b);
        out.assign(reinterpret_cast<char*>(b), n);
        return out;
    }
};
}  // namespace

TEST_F(ComLink, OpensAt9600WithDtrAndRts) {
    EXPECT_EQ(g_opened_com, 4);
    HwSerialScriptRecord r = HwSerialScriptRecordOf(g_line);
    EXPECT_EQ(r.settings.baud, 9600u);
    EXPECT_EQ(r.settings.data_bits, 8);
    EXPECT_EQ(r.settings.parity, kHwParityNone);
    EXPECT_EQ(r.settings.flow, kHwFlowNone);
    EXPECT_EQ(r.driven, uint32_t(kHwLineDtr | kHwLineRts));
    EXPECT_EQ(RadioPortSetLines(false), 1);
    EXPECT_EQ(HwSerialScriptRecordOf(g_line).driven, 0u);
    EXPECT_EQ(RadioPortOpen(4), 0) << "already open";
}

TEST_F(ComLink, OneWakeUpPerBurstUntilTheDeviceSideTakesIt) {
    HwSerialScriptPeerSend(g_line, "abc", 3);
    ASSERT_TRUE(Eventually([] { return RadioPortAvailable() == 3; }));
    // This burst arrives with three bytes still unread, so it adds to the ring without a second
    // wake.
    HwSerialScriptPeerSend(g_line, "de", 2);
    ASSERT_TRUE(Eventually([] { return RadioPortAvailable() == 5; }));
    EXPECT_EQ(g_bytes_wakes.load(), 1) << "the ring still held unread bytes";
    // Taking the wake and then emptying the ring lets the next byte, "f", raise wake number two.
    RadioPortWakeTaken();
    EXPECT_EQ(ReadAll(), "abcde");
    HwSerialScriptPeerSend(g_line, "f", 1);
    ASSERT_TRUE(Eventually([] { return g_bytes_wakes.load() == 2; }));
    EXPECT_EQ(ReadAll(), "f");
}

TEST_F(ComLink, AFullRingHolds4095BytesAndDropsTheRest) {
    std::string big(3000, 'x');
    HwSerialScriptPeerSend(g_line, big.data(), big.size());
    ASSERT_TRUE(Eventually([] { return RadioPortAvailable() == 3000; }));
    // With 3000 bytes unread, only 1095 of these fit and the other 1905 are dropped.
    HwSerialScriptPeerSend(g_line, big.data(), big.size());
    // The available count cannot show that dropped bytes were consumed, so the test waits for the
    // line's own input to run empty.
    ASSERT_TRUE(Eventually([] { return HwSerialScriptRecordOf(g_line).input_waiting == 0; }));
    EXPECT_EQ(RadioPortAvailable(), kRadioRingBytes - 1);
    EXPECT_EQ(ReadAll().size(), kRadioRingBytes - 1);
}

TEST_F(ComLink, WritesAndLineChanges) {
    const uint8_t frame[] = {0x9D, 0xAE, 0xBF, 0x85, 0, 0, 0, 0, 0xFB, 0xEA, 0xD9};
    EXPECT_EQ(RadioPortWrite(frame, sizeof frame), 1);
    // The frame contains zero bytes, so the expected string needs its explicit length.
    EXPECT_EQ(HwSerialScriptTakeSent(g_line), std::string(reinterpret_cast<const char*>(frame), sizeof frame));
    EXPECT_EQ(RadioPortWrite(nullptr, 3), 0);
    EXPECT_EQ(RadioPortWrite(frame, 0), 0);
    HwSerialScriptSetPeerLines(g_line, kHwLineCts | kHwLineDsr);
    ASSERT_TRUE(Eventually([] { return g_line_wakes.load() == 1; }));
    EXPECT_EQ(g_lines.load(), uintptr_t(kHwLineCts | kHwLineDsr)) << "the lines now on";
    HwSerialScriptSetPeerLines(g_line, kHwLineCts | kHwLineDsr | kHwLineRi);
    // A wake that must not come cannot be polled for, so the test allows it 600 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(g_line_wakes.load(), 1) << "only CTS and DSR count";
    // CTS and RI both drop here. CTS accounts for the wake, and word 0 carries DSR alone.
    HwSerialScriptSetPeerLines(g_line, kHwLineDsr);
    ASSERT_TRUE(Eventually([] { return g_line_wakes.load() == 2; }));
    EXPECT_EQ(g_lines.load(), uintptr_t(kHwLineDsr));
}

TEST_F(ComLink, AWriteThePortDoesNotTakeEndsWithinItsBound) {
    HwSerialScriptSetOutputRate(g_line, 1);  // a byte a second: the host queue stays full
    // The 100 bytes beyond the host queue would need well over a minute at this rate, so the write
    // has to give up.
    std::vector<uint8_t> big(kHwScriptQueueBytes + 100, 0x55);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RadioPortWrite(big.data(), big.size()), 0);
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the write kept trying for about two seconds; the upper one leaves
    // room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
}

// Runs without the fixture, so no port is open when the last write is tried.
TEST(ComLinkOpen, PortZeroAndAPortThatCannotOpen) {
    HwSerialSetComOpener(OpenNothing);
    EXPECT_EQ(RadioPortOpen(0), 0);
    EXPECT_EQ(RadioPortOpen(-2), 0);
    EXPECT_EQ(RadioPortOpen(7), 0);
    EXPECT_EQ(RadioPortWrite(reinterpret_cast<const uint8_t*>("x"), 1), 0) << "nothing is open";
    HwSerialSetComOpener(nullptr);
}
