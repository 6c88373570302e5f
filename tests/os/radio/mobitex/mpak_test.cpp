// The MPAK as bytes: encoding an application header, decoding it back, the
// checks before the air and the time stamp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/radio/mobitex/mpak.h"

namespace {
using Bytes = std::vector<uint8_t>;
constexpr uint32_t kOwn = 0x123456;

// An MPAK of n bytes from own to addressee with flags and byte 7.
Bytes Mpak(size_t n, uint32_t addressee, uint8_t flags, uint8_t b7, uint32_t sender = kOwn) {
    Bytes m(n, 0x55);
    if (n < 8) return m;
    MpakPut24(m.data(), sender);
    MpakPut24(m.data() + 3, addressee);
    m[6] = flags;
    m[7] = b7;
    return m;
}

// A sendlist MPAK: count and the seven entries (0 for an empty one).
Bytes Sendlist(size_t n, uint8_t b7, int count, std::vector<uint32_t> entries) {
    Bytes m = Mpak(n, kNetworkMan, kMpakFlagSendlist, b7);
    m[8] = uint8_t(count);
    entries.resize(7, 0);
    for (int i = 0; i < 7; ++i) MpakPut24(m.data() + 9 + 3 * i, entries[size_t(i)]);
    return m;
}

MpakHeader Header(uint32_t addressee, uint32_t type, uint32_t flags = 0, uint32_t hp = 0) {
    MpakHeader h{};
    h.addressee = addressee;
    h.type = type;
    h.flags = flags;
    h.hp_id = hp;
    return h;
}
}  // namespace

TEST(MpakFormat, HeaderRecordIsThirtyEightPackedBytes) {
    static_assert(sizeof(MpakHeader) == 38);
    static_assert(sizeof(MobitexDetailedInfo) == 46);
    static_assert(sizeof(MobitexNetworks) == 132);
    EXPECT_EQ(offsetof(MpakHeader, time_stamp), 30u);
    EXPECT_EQ(offsetof(MpakHeader, traffic_state), 34u);
    EXPECT_EQ(offsetof(MobitexDetailedInfo, network_id), 24u);
}

TEST(MpakFormat, EncodeLimits) {
    uint8_t out[kMpakSlotBytes];
    uint8_t data[600] = {};
    struct Case {
        const char* name;
        bool with_header;
        uint32_t type;
        int length;
        int expected;
    } cases[] = {
        {"header, 512 data bytes", true, 1, 512, 523},
        {"header, 513 data bytes", true, 1, 513, -1},
        {"header, type 4 carries the HP id", true, 4, 512, 524},
        {"header, no data", true, 2, 0, 11},
        {"header, negative length", true, 1, -1, -1},
        {"raw, 560 bytes", false, 0, 560, 560},
        {"raw, 561 bytes", false, 0, 561, -1},
        {"raw, 8 bytes", false, 0, 8, 8},
        {"raw, below a header", false, 0, 7, -1},
    };
    for (const Case& c : cases) {
        MpakHeader h = Header(77, c.type, 3, 9);
        EXPECT_EQ(MpakEncode(c.with_header ? &h : nullptr, data, c.length, kOwn, out, sizeof out), c.expected)
            << c.name;
    }
    MpakHeader h = Header(77, 1);
    EXPECT_EQ(MpakEncode(&h, nullptr, 4, kOwn, out, sizeof out), -1) << "no data pointer";
}

TEST(MpakFormat, EncodeThenDecodeKeepsTheFields) {
    uint8_t out[kMpakSlotBytes];
    const char text[] = "hello";
    MpakHeader in = Header(0xABCDEF, 4, kMpakFlagMailbox | kMpakFlagPosack | kMpakFlagUnknown, 0x42);
    int n = MpakEncode(&in, text, 5, kOwn, out, sizeof out);
    ASSERT_EQ(n, 17);
    EXPECT_EQ(MpakSender(out), kOwn);
    EXPECT_EQ(out[6], kMpakFlagMailbox | kMpakFlagPosack) << "only the mailbox and POSACK flags are sent";
    EXPECT_EQ(out[11], 0x42);
    EXPECT_EQ(MpakGet24(out + 8), 0u) << "the network stamps the time";

    MpakHeader h;
    uint8_t data[16] = {};
    ASSERT_EQ(MpakDecode(out, size_t(n), &h, data), 5);
    EXPECT_EQ(h.sender, kOwn);
    EXPECT_EQ(h.addressee, 0xABCDEFu);
    EXPECT_EQ(h.type, 4u);
    EXPECT_EQ(h.hp_id, 0x42u);
    EXPECT_EQ(h.flags, uint32_t(kMpakFlagMailbox | kMpakFlagPosack));
    EXPECT_EQ(memcmp(data, "hello", 5), 0);
    EXPECT_EQ(h.minute | h.hour | h.day | h.month | h.year | h.time_stamp, 0u) << "stamp 0 leaves every date field 0";
}

TEST(MpakFormat, DecodeByClassAndFlags) {
    struct Case {
        const char* name;
        Bytes mpak;
        int data_length;
        uint32_t type;
        uint32_t traffic;
    } cases[] = {
        {"class 0 text", Mpak(20, kOwn, 0, 1), 9, 1, 0},
        {"class 0 HP data", Mpak(20, kOwn, 0, 4), 8, 4, 0},
        {"HP data with the EF flag has no HP id", Mpak(20, kOwn, 0, 0x24), 9, 4, 0},
        {"class 3 has no stamp", Mpak(12, kNetworkMan, 0, kMpakActiv), 4, 0, 0},
        {"returned, inbox full", Mpak(20, kOwn, kTrafficInboxFull, 1), 9, 1, 5},
        {"sendlist header", Sendlist(40, 1, 1, {5}), 7, 1, 0},
        {"class 2 is refused", Mpak(20, kOwn, 0, 0x81), -1, 0, 0},
        {"shorter than its header", Mpak(10, kOwn, 0, 1), -1, 0, 0},
        {"sendlist shorter than its list", Mpak(25, kNetworkMan, kMpakFlagSendlist, 1), -1, 0, 0},
        {"below eight bytes", Mpak(7, kOwn, 0, 1), -1, 0, 0},
    };
    for (const Case& c : cases) {
        MpakHeader h;
        EXPECT_EQ(MpakDecode(c.mpak.data(), c.mpak.size(), &h, nullptr), c.data_length) << c.name;
        if (c.data_length < 0) continue;
        EXPECT_EQ(h.type, c.type) << c.name;
        EXPECT_EQ(h.traffic_state, c.traffic) << c.name;
    }
}

TEST(MpakFormat, PreSendCheck) {
    struct Case {
        const char* name;
        Bytes mpak;
        MpakCheckReport expected;
    } cases[] = {
        {"text of 12 bytes", Mpak(12, 77, 0, 1), kMpakCheckPassed},
        {"text of 523 bytes", Mpak(523, 77, 0, 1), kMpakCheckPassed},
        {"text of 524 bytes", Mpak(524, 77, 0, 1), kReportBadLength},
        {"text of 11 bytes", Mpak(11, 77, 0, 1), kReportBadLength},
        {"status of 13 bytes", Mpak(13, 77, 0, 3), kReportBadLength},
        {"HP data of 524 bytes", Mpak(524, 77, 0, 4), kMpakCheckPassed},
        {"HP data of 525 bytes", Mpak(525, 77, 0, 4), kReportBadLength},
        {"HP data of 12 bytes", Mpak(12, 77, 0, 4), kReportBadLength},
        {"sendlist HP data of 546 bytes", Sendlist(546, 4, 2, {5, 6}), kMpakCheckPassed},
        {"sendlist HP data of 547 bytes", Sendlist(547, 4, 2, {5, 6}), kReportBadLength},
        {"type 5 of class 0", Mpak(20, 77, 0, 5), kReportBadType},
        {"class 1", Mpak(20, 77, 0, 0x41), kReportBadType},
        {"class 2", Mpak(20, 77, 0, 0x81), kReportBadType},
        {"another sender", Mpak(20, 77, 0, 1, 0x111111), kReportBadSender},
        {"addressee 0", Mpak(20, 0, 0, 1), kReportBadAddressee},
        {"traffic state set", Mpak(20, 77, kTrafficReturned, 1), kReportBadTraffic},
        {"unknown flag", Mpak(20, 77, kMpakFlagUnknown, 1), kReportBadFlags},
        {"reserved flag", Mpak(20, 77, kMpakFlagReserved, 1), kReportBadFlags},
        {"EF flag", Mpak(20, 77, 0, 0x21), kReportBadFlags},
        {"Activ of 12 bytes to MAN 1", Mpak(12, kNetworkMan, 0, kMpakActiv), kMpakCheckPassed},
        {"Activ to another MAN", Mpak(12, 77, 0, kMpakActiv), kReportBadAddressee},
        {"Activ of 13 bytes", Mpak(13, kNetworkMan, 0, kMpakActiv), kReportBadLength},
        {"Activ with the mailbox flag", Mpak(12, kNetworkMan, kMpakFlagMailbox, kMpakActiv), kReportBadFlags},
        {"Inact of 8 bytes", Mpak(8, kNetworkMan, 0, kMpakInact), kMpakCheckPassed},
        {"class 3 type 24 of 9 bytes", Mpak(9, kNetworkMan, 0, 0xD8), kMpakCheckPassed},
        {"class 3 type 9", Mpak(12, kNetworkMan, 0, 0xC9), kReportBadType},
        {"sendlist of 3, third empty", Sendlist(40, 1, 3, {5, 6}), kReportBadSendlist},
        {"sendlist of 3, fifth set too", Sendlist(40, 1, 3, {5, 6, 0, 0, 9}), kReportBadSendlist},
        {"sendlist of 3, an entry beyond it", Sendlist(40, 1, 3, {5, 6, 7, 8}), kReportBadSendlist},
        {"sendlist count 0", Sendlist(40, 1, 0, {}), kReportBadSendlist},
        {"sendlist count 8", Sendlist(40, 1, 8, {1, 2, 3, 4, 5, 6, 7}), kReportBadSendlist},
        {"sendlist not to MAN 1", Mpak(40, 77, kMpakFlagSendlist, 1), kReportBadAddressee},
        {"sendlist shorter than its list", Mpak(25, kNetworkMan, kMpakFlagSendlist, 1), kReportBadSendlist},
        {"a short raw MPAK", Mpak(5, 77, 0, 1), kReportBadLength},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MpakPreSendCheck(c.mpak.data(), c.mpak.size(), kOwn), c.expected) << c.name;
}

TEST(MpakFormat, TimeStamps) {
    struct Case {
        MpakDate date;
        uint32_t stamp;
        bool read_back;  // the date lies in the window stamps are read in (2000 to late 2031)
    } cases[] = {
        {{1985, 1, 1, 0, 1}, 1, false},
        {{1985, 1, 2, 1, 30}, 1440 + 90, false},
        {{1988, 3, 1, 0, 0}, (365 * 3 + 31 + 29) * 1440u, false},  // after a leap day
        {{2000, 1, 1, 0, 0}, kStampWindowStart, true},
        {{2016, 11, 9, 12, 0}, 16755120, true},
        // The 24-bit count wrapped on 2016-11-24 20:16; later dates wrap too.
        {{2016, 11, 24, 20, 16}, 0, false},
        {{2016, 11, 24, 20, 17}, 1, true},
        {{2026, 6, 15, 8, 45}, 5024909, true},
        {{2031, 11, 1, 0, 0}, 7853984, true},
    };
    for (const Case& c : cases) {
        const MpakDate& d = c.date;
        EXPECT_EQ(MpakStampOf(d), c.stamp) << d.year << "-" << d.month << "-" << d.day;
        if (!c.read_back) continue;
        MpakDate back = MpakDateOf(c.stamp);
        EXPECT_EQ(back.year, d.year);
        EXPECT_EQ(back.month, d.month);
        EXPECT_EQ(back.day, d.day);
        EXPECT_EQ(back.hour, d.hour);
        EXPECT_EQ(back.minute, d.minute);
    }
    EXPECT_LT(MpakStampOf({2026, 6, 15, 8, 45}), kStampWindowStart) << "today's stamps lie in the second era";

    // A decoded stamp fills the header's date fields.
    uint32_t stamp = MpakStampOf({2026, 3, 7, 14, 5});
    Bytes m = Mpak(20, kOwn, 0, 1);
    MpakPut24(m.data() + 8, stamp);
    MpakHeader h;
    ASSERT_EQ(MpakDecode(m.data(), m.size(), &h, nullptr), 9);
    EXPECT_EQ(h.year, 2026);
    EXPECT_EQ(h.month, 3);
    EXPECT_EQ(h.day, 7);
    EXPECT_EQ(h.hour, 14);
    EXPECT_EQ(h.minute, 5);
    EXPECT_EQ(h.time_stamp, stamp);
}
