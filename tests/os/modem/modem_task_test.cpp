// The modem service task on the fake device: its start, the sessions one
// after the other with the bytes handed over, and its end.
#include "oro_serial.h"
#include "tests/os/modem/modem_fake.h"
#include "tests/support/modem_client.h"

#include <gtest/gtest.h>

#include "os/modem/modem_service.h"

namespace {

using Texts = std::vector<std::string>;

// Each test runs the whole task in one call. All input must be queued beforehand, because
// OroGetMessage reports the device going off as soon as nothing is left, and that ends the task.
struct ModemTask : ::testing::Test {
    void SetUp() override {
        FakeReset();
        ModemReset();
    }
    void TearDown() override { EXPECT_EQ(g_fake.heap_in_use, 0u) << "the task left blocks on the heap"; }
    // Starts a fresh decoder and leaves to_pc as it is, so a second run in the same test must
    // clear the output first or the old replies show up again.
    Texts Replies() {
        NclDecoder d;
        d.Feed(g_fake.to_pc);
        Texts texts;
        for (const NclFrame& f : d.TakeAll()) texts.push_back(f.Text());
        return texts;
    }
    // Replaces the port's input instead of adding to it, and raises one message however many bytes
    // there are.
    void Data(const Bytes& bytes) {
        g_fake.from_pc = bytes;
        FakePost(AppMessage{DEVICE_SERIAL, SERIAL_EV_DATA, 0, {0, 0, 1, 0}});
    }
};

TEST_F(ModemTask, WithDtrLowThePortIsClosedAgainAndTheRadioLeftAlone) {
    g_fake.dtr = 0;
    g_fake.modem_protocol = int(kModemProtocolNcl);
    ModemServiceTask();
    EXPECT_TRUE(g_fake.opened);
    EXPECT_TRUE(g_fake.closed);
    EXPECT_EQ(g_fake.registered, 0);
    EXPECT_EQ(g_fake.claimed, 0);
    EXPECT_TRUE(g_fake.ended);
    EXPECT_EQ(g_fake.modem_protocol, 0) << "the stored code is used once";
}

TEST_F(ModemTask, SessionsFollowEachOtherWithTheBytesHandedOver) {
    g_fake.modem_protocol = int(kModemProtocolNcl);
    Bytes stream = NclCommand(1, "4K");
    Bytes kup = KupEncode(0x85, {});
    Bytes ncl = NclCommand(2, "4K");
    stream.insert(stream.end(), kup.begin(), kup.end());
    stream.insert(stream.end(), ncl.begin(), ncl.end());
    // One message covers all three frames, so the KUP frame and the last NCL frame are answered
    // only if each session passes on what it read beyond its own part.
    Data(stream);
    ModemServiceTask();
    EXPECT_EQ(g_fake.pid_names, (Texts{"NCL", "KUP", "NCL"}));
    // NCL answered 4K, KUP its status request, NCL again.
    NclDecoder n;
    KupDecoder k;
    // Both decoders get the same mixed output, and each picks out the frames of its own protocol.
    n.Feed(g_fake.to_pc);
    k.Feed(g_fake.to_pc);
    Texts ncl_replies;
    for (const NclFrame& f : n.TakeAll()) ncl_replies.push_back(f.Text());
    EXPECT_EQ(ncl_replies, (Texts{"B FFFF G1", "C 0001 17", "C 0002 17"})) << "no answer lost in the switch";
    std::vector<KupFrameIn> kup_frames = k.TakeAll();
    ASSERT_EQ(kup_frames.size(), 1u);
    EXPECT_EQ(kup_frames[0].type, 0xA0);
    EXPECT_EQ(g_fake.serial_calls, (Texts{"open 9600", "settings 9600", "flow 1", "flow 0"}))
        << "only the first session sets the rate";
    EXPECT_EQ(g_fake.dsr, 0);
    EXPECT_TRUE(g_fake.closed);
    EXPECT_EQ(g_fake.registered, 0) << "deregistered, which drops the privileged ownership";
    EXPECT_TRUE(g_fake.ended);
}

TEST_F(ModemTask, TheLineWatchsStartBytesBeginTheFirstSession) {
    g_fake.modem_protocol = int(kModemProtocolNcl);
    Bytes frame = NclCommand(7, "4K");
    // The first byte goes into the low end: the frame starts 01 41 00 02, which gives 0x02004101.
    // Only the bytes after these four are put in the port below.
    uint32_t reg = uint32_t(frame[0]) | uint32_t(frame[1]) << 8 | uint32_t(frame[2]) << 16 | uint32_t(frame[3]) << 24;
    ModemServiceTakeOver(1, reg);
    Data(Bytes(frame.begin() + 4, frame.end()));
    ModemServiceTask();
    EXPECT_EQ(Replies(), (Texts{"B FFFF G1", "C 0007 17"}));
    // The next task starts without them.
    g_fake.to_pc.clear();
    g_fake.modem_protocol = int(kModemProtocolNcl);
    Data(Bytes(frame.begin() + 4, frame.end()));
    ModemServiceTask();
    EXPECT_EQ(Replies(), Texts{"B FFFF G1"});
}

TEST_F(ModemTask, StartBytesForAnotherPortAreNotTaken) {
    g_fake.modem_protocol = int(kModemProtocolKup);
    // RadioModemServicePort answers 1, so bytes kept for port 0 do not match. Read from the low
    // end they are 9D AE BF 85, the KUP start sequence, yet the session sends nothing.
    ModemServiceTakeOver(0, 0x85BFAE9D);
    ModemServiceTask();
    EXPECT_EQ(g_fake.to_pc, Bytes{});
    EXPECT_EQ(g_fake.pid_names, Texts{"KUP"});
}

TEST_F(ModemTask, AnUnknownCodeMakesNoSession) {
    g_fake.modem_protocol = 0x123456;
    ModemServiceTask();
    // The task sets its name once even without a session, and the name is empty.
    EXPECT_EQ(g_fake.pid_names, Texts{""});
    EXPECT_TRUE(g_fake.closed);
    EXPECT_TRUE(g_fake.ended);
}

TEST_F(ModemTask, ASessionWithoutMemoryEndsTheTask) {
    g_fake.modem_protocol = int(kModemProtocolNcl);
    g_fake.heap_full = true;
    ModemServiceTask();
    EXPECT_EQ(g_fake.pid_names, Texts{""});
    EXPECT_TRUE(g_fake.ended);
    g_fake.heap_full = false;
    // The first allocation succeeds and the second returns null, so the heap check in TearDown
    // also shows that the first block was given back.
    g_fake.heap_fail_next = 2;  // the session object, not its context
    g_fake.modem_protocol = int(kModemProtocolKup);
    ModemServiceTask();
    EXPECT_TRUE(g_fake.closed);
}

}  // namespace
