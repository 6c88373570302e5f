// The MPAK, the Mobitex packet, as bytes: the fields of its header, the
// application header record's encoding into an MPAK and its decoding back,
// the checks an MPAK passes before it goes on the air, and its time stamp.
// Pure functions over byte buffers with explicit lengths.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hw/mpak_stamp.h"
#include "oro_radio_mobitex.h"

constexpr size_t kMpakBaseHeader = 8;        // sender, addressee, flags, class and type
constexpr size_t kMpakSendlistHeader = 30;   // with the count byte and seven MANs
constexpr size_t kMpakStampBytes = 3;
constexpr size_t kMpakMaxData = MPAK_MAX_DATA;
constexpr size_t kMpakMaxRaw = MPAK_MAX_RAW;
constexpr size_t kMpakSlotBytes = MPAK_SLOT_BYTES;
constexpr int kMpakSendlistEntries = 7;
constexpr uint32_t kNetworkMan = 1;  // the network itself; MAN 0 is invalid

// Byte 6.
constexpr uint8_t kMpakFlagMailbox = 0x01;
constexpr uint8_t kMpakFlagPosack = 0x02;
constexpr uint8_t kMpakFlagSendlist = 0x04;
constexpr uint8_t kMpakFlagUnknown = 0x08;
constexpr uint8_t kMpakFlagReserved = 0x10;
constexpr uint8_t kMpakTrafficMask = 0xE0;
// Traffic states the network sets in byte 6.
constexpr uint8_t kTrafficFromMailbox = 0x20;
constexpr uint8_t kTrafficStored = 0x40;
constexpr uint8_t kTrafficReturned = 0x60;
constexpr uint8_t kTrafficInboxFull = 0xA0;
// Byte 7.
constexpr uint8_t kMpakClassMask = 0xC0;
constexpr uint8_t kMpakEfFlag = 0x20;
constexpr uint8_t kMpakTypeMask = 0x1F;
constexpr uint8_t kMpakActiv = 0xC7;  // class 3 type 7
constexpr uint8_t kMpakInact = 0xC8;  // class 3 type 8

// Reports of the pre-send check (each stands for a result code of 0x603).
enum MpakCheckReport : uint16_t {
    kMpakCheckPassed = 0,
    kReportBadType = 459,
    kReportBadTraffic = 460,
    kReportBadFlags = 461,
    kReportBadSendlist = 462,
    kReportBadLength = 463,
    kReportBadAddressee = 464,
    kReportBadSender = 466,
};

uint32_t MpakGet24(const uint8_t* p);
void MpakPut24(uint8_t* p, uint32_t value);
inline uint32_t MpakSender(const uint8_t* m) { return MpakGet24(m); }
inline uint32_t MpakAddressee(const uint8_t* m) { return MpakGet24(m + 3); }
inline int MpakClass(const uint8_t* m) { return m[7] >> 6; }
inline int MpakType(const uint8_t* m) { return m[7] & kMpakTypeMask; }

// The length of the header of an MPAK of n bytes, or -1 when it is not one
// that decodes (class 2, or shorter than its header).
int MpakHeaderLength(const uint8_t* mpak, size_t n);

// Encodes an MPAK into out (room bytes): without a header the data is the
// whole MPAK (8 to 560 bytes); with one at most 512 data bytes follow an
// 11-byte header (12 for type 4), the sender being own_man and the time
// stamp 0. Returns the MPAK's length, or -1 when it cannot be encoded.
int MpakEncode(const MpakHeader* header, const void* data, int length, uint32_t own_man, uint8_t* out,
               size_t room);

// Decodes an MPAK of n bytes into the header record; returns the length of
// its data (copied to data when not null), or -1 when it does not decode.
int MpakDecode(const uint8_t* mpak, size_t n, MpakHeader* header, uint8_t* data);

// The checks before the air: kMpakCheckPassed or the report of the first
// check the MPAK fails.
MpakCheckReport MpakPreSendCheck(const uint8_t* mpak, size_t n, uint32_t own_man);
