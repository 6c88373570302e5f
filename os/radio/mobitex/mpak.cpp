/*
 * Builds, reads and vets MPAKs as plain bytes, keeping no state between calls. MpakEncode turns an
 * application header and data into bytes; MpakDecode goes the other way, with MpakHeaderLength
 * telling it where the data begins. MpakPreSendCheck judges finished bytes, whoever built them.
 * MANs and stamps are 24 bits, high byte first, while the decoded record uses the machine's own
 * byte order.
 */
#include "os/radio/mobitex/mpak.h"

#include <cstring>

namespace {
constexpr size_t kHpIdBytes = 1;
// Whole MPAK lengths without a send list: 523 is 8 header, 3 stamp and 512 data bytes, and type 4
// has one byte more. Index 0 is filler, as the check refuses type 0 first.
constexpr int kMaxLength[5] = {0, 523, 523, 12, 524};  // class 0 by type
constexpr int kMinLength[5] = {0, 12, 12, 12, 13};

bool IsClass0HpData(uint8_t b7) { return (b7 & (kMpakClassMask | kMpakEfFlag | kMpakTypeMask)) == MPAK_TYPE_HPDATA; }

void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
}  // namespace

uint32_t MpakGet24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

void MpakPut24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}

// A type 4 MPAK with a send list has 30 + 3 + 1 = 34 header bytes; classes 1 and 3 carry no stamp.
int MpakHeaderLength(const uint8_t* m, size_t n) {
    if (!m || n < kMpakBaseHeader) return -1;
    if (MpakClass(m) == 2) return -1;
    size_t h = (m[6] & kMpakFlagSendlist) ? kMpakSendlistHeader : kMpakBaseHeader;
    if (MpakClass(m) == 0) {
        h += kMpakStampBytes;
        if (IsClass0HpData(m[7])) h += kHpIdBytes;
    }
    return h <= n ? int(h) : -1;
}

int MpakEncode(const MpakHeader* header, const void* data, int length, uint32_t own_man, uint8_t* out,
               size_t room) {
    if (!data || length < 0 || !out) return -1;
    size_t n = size_t(length);
    if (!header) {
        // A raw MPAK holds at least its eight header bytes.
        if (n < kMpakBaseHeader || n > kMpakMaxRaw || n > room) return -1;
        memcpy(out, data, n);
        return int(n);
    }
    if (n > kMpakMaxData) return -1;
    uint8_t b7 = uint8_t(header->type);
    size_t h = kMpakBaseHeader + kMpakStampBytes + (IsClass0HpData(b7) ? kHpIdBytes : 0);
    if (h + n > room) return -1;
    memset(out, 0, h);
    MpakPut24(out, own_man);
    MpakPut24(out + 3, header->addressee);
    // Just these two flags pass from the application's header, so a send list has to come in as a
    // raw MPAK.
    out[6] = uint8_t(header->flags & (kMpakFlagMailbox | kMpakFlagPosack));
    out[7] = b7;
    if (IsClass0HpData(b7)) out[kMpakBaseHeader + kMpakStampBytes] = uint8_t(header->hp_id);
    memcpy(out + h, data, n);
    return int(h + n);
}

int MpakDecode(const uint8_t* m, size_t n, MpakHeader* header, uint8_t* data) {
    int h = MpakHeaderLength(m, n);
    if (h < 0 || !header) return -1;
    // The record is built by byte offset and copied out whole; the offsets 30 and 34 are not
    // multiples of four, hence Put32. Outside class 0 the type, id and date stay zero.
    uint8_t buf[MPAK_HEADER_RECORD_BYTES] = {};
    Put32(buf + 0, MpakSender(m));
    Put32(buf + 4, MpakAddressee(m));
    size_t stamp_at = (m[6] & kMpakFlagSendlist) ? kMpakSendlistHeader : kMpakBaseHeader;
    if (MpakClass(m) == 0) {
        Put32(buf + 8, MpakType(m));
        if (IsClass0HpData(m[7])) Put32(buf + 12, m[stamp_at + kMpakStampBytes]);
        uint32_t e = MpakGet24(m + stamp_at);
        // MpakEncode leaves a zero stamp, which decodes to an all-zero date.
        if (e != 0) {
            MpakDate d = MpakDateOf(e);
            buf[21] = uint8_t(d.minute);
            buf[22] = uint8_t(d.hour);
            buf[23] = uint8_t(d.day);
            buf[24] = uint8_t(d.month);
            uint16_t year = uint16_t(d.year);
            memcpy(buf + 26, &year, 2);
        }
        Put32(buf + 30, e);
    }
    Put32(buf + 16, m[6] & (kMpakFlagMailbox | kMpakFlagPosack | kMpakFlagSendlist | kMpakFlagUnknown));
    Put32(buf + 34, uint32_t(m[6] >> 5));
    memcpy(header, buf, sizeof buf);
    size_t rest = n - size_t(h);
    if (data && rest) memcpy(data, m + h, rest);
    return int(rest);
}

MpakCheckReport MpakPreSendCheck(const uint8_t* m, size_t n, uint32_t own_man) {
    if (!m || n < kMpakBaseHeader) return kReportBadLength;
    const uint8_t f = m[6], t = m[7];
    if (MpakSender(m) != (own_man & 0xFFFFFF)) return kReportBadSender;
    const uint32_t addressee = MpakAddressee(m);
    if (addressee == 0) return kReportBadAddressee;
    const bool sendlist = f & kMpakFlagSendlist;
    if (sendlist) {
        if (addressee != kNetworkMan) return kReportBadAddressee;
        if (n < kMpakSendlistHeader) return kReportBadSendlist;
        int count = m[kMpakBaseHeader];
        if (count < 1 || count > kMpakSendlistEntries) return kReportBadSendlist;
        for (int i = 0; i < kMpakSendlistEntries; ++i) {
            // The first count entries must be set and the rest zero: with a count of 2, entries 0
            // and 1 hold MANs and 2 to 6 are zero.
            bool set = MpakGet24(m + kMpakBaseHeader + 1 + 3 * i) != 0;
            if (set != (i < count)) return kReportBadSendlist;
        }
    }
    if ((t & (kMpakClassMask | kMpakEfFlag)) && (f & (kMpakFlagMailbox | kMpakFlagPosack | kMpakFlagSendlist)))
        return kReportBadFlags;
    if (f & (kMpakFlagUnknown | kMpakFlagReserved)) return kReportBadFlags;
    if (f & kMpakTrafficMask) return kReportBadTraffic;
    if (t & kMpakEfFlag) return kReportBadFlags;
    const int type = MpakType(m);
    switch (MpakClass(m)) {
        case 0: {
            if (type < 1 || type > 4) return kReportBadType;
            // The 22 bytes a send list adds come off first, so a 34-byte type 1 MPAK with one
            // counts as 12, the minimum.
            int length = int(n) - (sendlist ? int(kMpakSendlistHeader - kMpakBaseHeader) : 0);
            if (length < kMinLength[type] || length > kMaxLength[type]) return kReportBadLength;
            return kMpakCheckPassed;
        }
        case 3: {
            // Class 3 lengths are exact, and a type other than these three is refused.
            int want = type == 7 ? 12 : type == 8 ? 8 : type == 24 ? 9 : -1;
            if (want < 0) return kReportBadType;
            if (int(n) != want) return kReportBadLength;
            if (f != 0) return kReportBadFlags;
            if (addressee != kNetworkMan) return kReportBadAddressee;
            return kMpakCheckPassed;
        }
        default: return kReportBadType;
    }
}
