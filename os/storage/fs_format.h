// The on-flash format of the record file system: sector markers, record
// headers, link pairs and database headers. All multi-byte fields are
// little-endian and are read through the byte helpers.
#pragma once
#include <cstdint>

constexpr uint32_t kFsSectorBytes = 0x10000;
constexpr uint32_t kFsSectorCapacity = 0xFFFE;  // record bytes after the 2-byte marker
constexpr uint16_t kMarkerErased = 0xFFFF;
constexpr uint16_t kMarkerInUse = 0;
// Marker of a sector that holds a finished copy of sector i.
constexpr uint32_t FsCopyMarker(uint32_t i) { return 255 * i + 510; }

// RecordHeader: 10 bytes, then the data.
constexpr uint32_t kRecordHeaderBytes = 10;
enum : uint32_t {
    kRecLengthAt = 0,  // u16 data length, 0xFFFF not written
    kRecFlagsAt = 2,   // RecordFlags
    kRecHandleAt = 3,  // u16 handle
    kRecNextAt = 5,    // LinkPair
    kRecConstAt = 9,   // the constant 0x0A
    kDbMarkerAt = 10,  // database header data byte 0, the constant 1
    kDbFirstAt = 11,   // database header: LinkPair of the first record
    kDbNameAt = 15,    // database header: NUL-terminated name
};
constexpr uint8_t kRecConst = 0x0A;
constexpr uint32_t kDbHeaderOverhead = 5;  // marker byte and link pair before the name
constexpr uint16_t kRecLengthUnwritten = 0xFFFF;

// RecordFlags: bits are only ever cleared after the header is written.
enum : uint8_t {
    kFlagOrphan = 0x80,
    kFlagDatabase = 0x40,
    kFlagLive = 0x20,
    kFlagValid = 0x10,
    kFlagAlways = 0x02,
};
constexpr uint8_t kFlagsNewRecord = 0xB2;    // orphan, live, valid
constexpr uint8_t kFlagsNewDatabase = 0xF2;  // the same plus database

constexpr uint16_t kLinkEnd = 0xFFFF;

// The root database: handle 0, 13 bytes of data.
constexpr uint16_t kRootHandle = 0;
constexpr uint32_t kRootDataBytes = 13;
constexpr uint8_t kRootNameBytes[8] = {0x01, 0x02, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00};
