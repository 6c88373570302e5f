// Z7 'Q' device control: the operations and their lengths, the remote
// display session with its recorded keys, and the checks of what the
// computer sends.
#include "oro_codes.h"
#include "os/kernel/heap.h"
#include "tests/os/modem/modem_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Each test starts from a session opened with code 1. Q puts Z7Q in front of the rest and returns
// the decoded replies as text, so a test compares those with the expected reply and
// g_fake.device_calls with what reached the device.
struct DeviceControl : NclTest {
    void SetUp() override {
        NclTest::SetUp();
        Start(1);
    }
    Texts Q(const std::string& rest) { return Command(1, "Z7Q" + rest); }
};

TEST_F(DeviceControl, OperationsAndTheirLengths) {
    // Strings holding a zero byte need an explicit length, or the literal would end there. Words
    // arrive low byte first: in the D case E8 03 is 1000 and 64 00 is 100, while 32 and 50 are
    // single bytes, 50 and 80. The byte after O is signed, so FE gives -2.
    struct Case {
        std::string rest;
        const char* reply;
        Texts calls;
    } cases[] = {
        {std::string("D\xE8\x03\x64\x00\x32\x50", 7), "C 0001 Z71Q\\x00", {"beep 1000 100 50 80"}},
        {std::string("E\x10\x27\x00", 4), "C 0001 Z71Q\\x00", {"alert 1 duty 0 vibrate 100 mode 1"}},
        {"F2\x05\x06\x07\x08", "C 0001 Z71Q\\x00", {"line 2 5 6 7", "refresh"}},
        {"G", "C 0001 Z71Q\\x00", {"clear", "refresh"}},
        {"H\x30", "C 0001 Z71Q\\x00", {"contrast 48"}},
        {"I1", "C 0001 Z71Q\\x00", {"backlight 1"}},
        {"J6\x10\x08\x02\x03", "C 0001 Z71Q\\x00", {"rop 6 16 8 2", "refresh"}},
        {"K\x04\x05hi there", "C 0001 Z71Q\\x00", {"text 4 5 hi there", "refresh"}},
        {"K\x04\x05", "C 0001 Z71Q\\x00", {"text 4 5 ", "refresh"}},
        {std::string("M\x01\x02\x00\x00", 5), "C 0001 Z71Q\\x00", {"setup 6 513"}},
        {std::string("N\x00\x00\x00\x10", 5), "C 0001 Z71Q\\x00\\xFF\\xFF\\xFF\\xFF", {}},
        {"O\xFE", "C 0001 Z71Q\\x00", {"setup 7 -2"}},
        {"P12", "C 0001 Z71Q\\x00", {"led 1 2"}},
        {"R", "C 0001 Z71Q\\x00", {"storage mode"}},
        {"B", "C 0001 Z71Q\\x00\\xF4\\x01\\xF4\\x01\\x04\\x1011", {}},
        {"D\x01", "C 0001 Z73Qb", {}},
        {"G!", "C 0001 Z73Qb", {}},
        {"K\x04", "C 0001 Z73Qb", {}},
        {"S", "C 0001 Z73Qb", {}},
        {"", "C 0001 Z73Qb", {}},
    };
    for (const Case& c : cases) {
        // The log is emptied for each case, so the refused ones also prove that nothing reached
        // the device before the Z73Qb reply.
        g_fake.device_calls.clear();
        EXPECT_EQ(Q(c.rest), Texts{c.reply}) << c.rest;
        EXPECT_EQ(g_fake.device_calls, c.calls) << c.rest;
    }
}

TEST_F(DeviceControl, TilesFillTheScreenRowByRowAndMustAllBeThere) {
    // Four tiles of 64 x 8 pixels on a 160-pixel screen: a row goes on until
    // it has reached the edge.
    std::string bits;
    // At one bit per pixel a 64 x 8 tile takes 64 bytes. Each tile is filled with its own letter,
    // and the 61 to 64 closing the region calls tell which tile landed where.
    for (int t = 0; t < 4; ++t) bits += std::string(64, char('a' + t));
    // After the Q come x 16, y 32, width 64, height 8 and a count of 4. Tiles start at 16, 80 and
    // 144; the third runs to 208, past 160, so the fourth goes back to x 16 at y 40.
    EXPECT_EQ(Q(std::string("Q\x10\x20\x40\x08\x04", 6) + bits), Texts{"C 0001 Z71Q\\x00"});
    EXPECT_EQ(g_fake.device_calls,
              (Texts{"region 16 32 64 8 61", "region 80 32 64 8 62", "region 144 32 64 8 63", "region 16 40 64 8 64"}));
    g_fake.device_calls.clear();
    EXPECT_EQ(Q(std::string("Q\x10\x20\x40\x08\x04", 6) + bits.substr(0, 255)), Texts{"C 0001 Z73Qb"})
        << "a byte short of the fourth tile";
    EXPECT_EQ(Q(std::string("Q\x00\x00\xFF\xFF\xFF", 6)), Texts{"C 0001 Z73Qb"});
    // Neither refused request drew anything, not even the three tiles that were complete in the
    // shorter one.
    EXPECT_EQ(g_fake.device_calls, Texts{});
}

TEST_F(DeviceControl, LoadedApplicationsComeAsABlock) {
    PcSends(NclCommand(1, "Z7QL"));
    decoder.Feed(g_fake.to_pc);
    NclFrame f;
    ASSERT_TRUE(decoder.Next(&f));
    // The first 5 bytes are Z71Q and the zero result, as in the text replies; 30 times 48 bytes of
    // data follow, and the name checked below starts 12 bytes into them.
    ASSERT_EQ(f.payload.size(), 5u + 30 * 48);
    EXPECT_TRUE(f.sum_ok);
    EXPECT_EQ(std::string(f.payload.begin() + 5 + 12, f.payload.begin() + 5 + 19), "PagerK2");
}

TEST_F(DeviceControl, TheRemoteDisplayRecordsKeysUntilItEnds) {
    EXPECT_EQ(Q("A0"), Texts{"C 0001 Z72Q\\x0D"}) << "none open";
    EXPECT_EQ(Q("C"), Texts{"C 0001 Z72Q\\x0D"});
    EXPECT_EQ(Q("A1"), Texts{"C 0001 Z71Q\\x00"});
    EXPECT_EQ(g_fake.device_calls, (Texts{"pid foreground 1", "setup 0 0", "context", "foreground 3", "switch off",
                                          "clear"}));
    // With the top bit set, 0x201 is recorded as a copied key. Each record takes three bytes, the
    // code low byte first and then the key, so this one reads back as 01 02 61. Code 518 is 0x206
    // and is recorded without that bit.
    Post(DEVICE_KEYPAD, 0x80000201u, 'a');
    Post(DEVICE_KEYPAD, 0x201, 'b');  // the task's own key message: not a copy
    Post(DEVICE_KEYPAD, 518, 2);
    Pump();
    EXPECT_EQ(Q("C"), Texts{"C 0001 Z71Q\\x00\\x01\\x02a\\x06\\x02\\x02"});
    EXPECT_EQ(Q("C"), Texts{"C 0001 Z71Q\\x00"}) << "counted again from 0";
    // 150 events exceed the room for 100, and 100 records of three bytes make the 300 expected
    // below.
    for (int i = 0; i < 150; ++i) Post(DEVICE_KEYPAD, 519, uint32_t(i));
    Pump();
    PcSends(NclCommand(2, "Z7QC"));
    decoder.Feed(g_fake.to_pc);
    // The decoder already has these bytes; left here, they would be there again for the next
    // command's reply.
    g_fake.to_pc.clear();
    NclFrame f;
    ASSERT_TRUE(decoder.Next(&f));
    EXPECT_EQ(f.payload.size(), 5u + 300) << "100 keys at most, sent as a block";
    g_fake.device_calls.clear();
    EXPECT_EQ(Q("A0"), Texts{"C 0001 Z71Q\\x00"});
    EXPECT_EQ(g_fake.device_calls, (Texts{"destroy 4002", "switch on", "foreground 5", "pid foreground 0", "clear"}));
}

TEST_F(DeviceControl, ARemoteDisplayLeftOpenEndsWithTheSession) {
    EXPECT_EQ(Q("A1"), Texts{"C 0001 Z71Q\\x00"});
    g_fake.device_calls.clear();
    // Deleting the session without A0 has to give back the display and the switch as well; only
    // the final clear is absent. The pointer is nulled at once so that nothing later uses the
    // freed session.
    OsHeapDelete(session);
    session = nullptr;
    EXPECT_EQ(g_fake.device_calls, (Texts{"destroy 4002", "switch on", "foreground 5", "pid foreground 0"}));
}

}  // namespace
