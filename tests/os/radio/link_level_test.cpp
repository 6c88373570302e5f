// The link level with a radio modem on a COM port (a scripted line): frames
// out to the port, and the frame parser filling the receive slots.
#include <chrono>
#include <thread>

#include "hw/kup_frame.h"
#include "hw/radio/datatac/sim_settings.h"
#include "hw/radio_com.h"
#include "hw/radio_slots.h"
#include "hw/serial_script.h"
#include "os/kernel/kernel.h"
#include "radio_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

HwSerialLine* g_line = nullptr;
HwSerialLine* OpenScripted(int, int*) { return g_line = HwSerialScriptCreate(); }
void NoWake(int, uint16_t, uintptr_t) {}

// The payload goes in at offset 6 before KupBuildFrame runs, because that call gets only the type
// and the payload size. With {0, 3, 'q'} the 'q' lands at index 8. An empty payload skips memcpy,
// since its data() may be null.
Bytes MakeFrame(uint8_t type, const Bytes& payload) {
    Bytes f(payload.size() + kKupOverheadBytes);
    if (!payload.empty()) memcpy(f.data() + 6, payload.data(), payload.size());
    KupBuildFrame(f.data(), type, payload.size());
    return f;
}

struct LinkLevel : RadioFixture {
    void SetUp() override {
        RadioFixture::SetUp();
        g_datatac_sim.com_port = 2;
        // The opener and the sink are in place before Start, because the tests use g_line as soon
        // as SetUp returns.
        HwSerialSetComOpener(OpenScripted);
        RadioPortSetWakeSink(NoWake);
        link_level = true;
        agents = 1;
        Start(false);
    }
    void TearDown() override {
        RadioPortClose();
        HwSerialSetComOpener(nullptr);
        RadioPortSetWakeSink(nullptr);
        g_datatac_sim.com_port = -1;
        RadioFixture::TearDown();
    }
    // The modem sends bytes; level 1 is told once they are in the ring.
    static void ModemSends(const Bytes& bytes) {
        // The wait counts from what the ring already held, so unread bytes of an earlier send
        // don't end it early. It gives up after 2000 rounds of a millisecond, so lost bytes fail
        // an expectation instead of hanging the test.
        size_t before = RadioPortAvailable();
        HwSerialScriptPeerSend(g_line, bytes.data(), bytes.size());
        for (int i = 0; i < 2000 && RadioPortAvailable() < before + bytes.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        OsPostKernelEvent(1, kRadioBytesArrived);
    }
    // Reads the whole history in primitives, so the counts grow over a test and a slot that is
    // filled twice appears twice.
    static std::vector<uintptr_t> SlotsIn() {
        std::vector<uintptr_t> slots;
        for (const KernelMessage& k : primitives)
            if (k.code == kRadioFrameInCode) slots.push_back(k.data[0]);
        return slots;
    }
};
}  // namespace

TEST_F(LinkLevel, FramesOutGoToThePortWholeAndOnlyWithTheMagic) {
    Bytes f = MakeFrame(0x85, {});
    KernelMessage k{};
    k.code = 500;
    k.data[0] = f.size();
    k.data[2] = reinterpret_cast<uintptr_t>(f.data());
    OsPostKernelMessage(1, &k);
    EXPECT_EQ(HwSerialScriptTakeSent(g_line), std::string(f.begin(), f.end()));
    // Eleven bytes without a frame's start. The empty result also shows that
    // HwSerialScriptTakeSent removes what it returns, or the first frame would still be there.
    Bytes junk = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    k.data[0] = junk.size();
    k.data[2] = reinterpret_cast<uintptr_t>(junk.data());
    OsPostKernelMessage(1, &k);
    EXPECT_EQ(HwSerialScriptTakeSent(g_line), "");
    EXPECT_EQ(HwSerialScriptRecordOf(g_line).driven, uint32_t(kHwLineDtr | kHwLineRts));
}

TEST_F(LinkLevel, TwoFramesInOneReadFillConsecutiveSlotsInOrder) {
    Bytes a = MakeFrame(0xA0, Bytes(12, 0));
    Bytes b = MakeFrame(0xB1, {0, 3, 'q'});
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    ModemSends(both);
    EXPECT_EQ(SlotsIn(), (std::vector<uintptr_t>{0, 1}));
    // Byte 3 of a frame is its type.
    EXPECT_EQ(RadioSlotFrame(0)[3], 0xA0);
    EXPECT_EQ(RadioSlotFrame(1)[3], 0xB1);
    EXPECT_EQ(RadioSlotFrame(1)[8], 'q');
}

TEST_F(LinkLevel, ABusySlotIsReadAgainFiftyTicksLater) {
    for (int i = 0; i < kRadioReceiveSlots; ++i) ModemSends(MakeFrame(0xA0, Bytes(12, uint8_t(i))));
    ASSERT_EQ(SlotsIn().size(), 5u);
    ModemSends(MakeFrame(0xD1, Bytes(67, 0)));
    EXPECT_EQ(SlotsIn().size(), 5u) << "every slot is busy";
    Tick(50);
    EXPECT_EQ(SlotsIn().size(), 5u) << "still busy";
    // The release alone delivers nothing. The waiting frame gets slot 0 at the next retry, 50
    // ticks on.
    RadioSlotRelease(0);
    Tick(50);
    ASSERT_EQ(SlotsIn().size(), 6u);
    EXPECT_EQ(SlotsIn().back(), 0u);
    EXPECT_EQ(RadioSlotFrame(0)[3], 0xD1);
}
