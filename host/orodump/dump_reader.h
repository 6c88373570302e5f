// Reading a crash dump out of a flash image: the header and the trace
// records of the fixed sector's unit at 0xA000 (layout in oro_codes.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DumpRecord {
    uint32_t module;             // bits 20-31 of the code
    uint32_t line;               // bits 8-19
    std::vector<uint8_t> bytes;  // the whole record
};

struct CrashDump {
    std::string banner, build_date, build_time;
    int second, minute, hour, day, month, weekday, year;
    uint32_t tick;
    std::vector<DumpRecord> recent;  // the staging ring, oldest first
    std::vector<DumpRecord> dumps;   // the records of the kernel and task dumps
};

// Decodes the dump in the fixed sector (its 64 KB); false with the reason
// when the unit holds none.
bool ReadCrashDump(const uint8_t* fixed_sector, size_t size, CrashDump* out, std::string* error);

// Splits bytes into whole records: from the first offset at which records
// follow each other up to the end (or to an erased 0xFF byte where a record
// would start), so that a record cut at the front is skipped.
std::vector<DumpRecord> SplitRecords(const uint8_t* bytes, size_t size);

// One line per record, as ORO_TRACE writes them: "MMM:LLL b b b ...".
std::string FormatRecord(const DumpRecord& r);
