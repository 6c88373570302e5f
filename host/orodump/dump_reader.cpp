/*
 * Decodes a crash dump from the raw bytes of a flash image's fixed sector. ReadCrashDump checks
 * size and banner, reads the header fields, and passes the trace ring and the dump area to
 * SplitRecords. That finds the first offset from which record lengths chain cleanly, then cuts the
 * bytes into records, which FormatRecord turns into text.
 */
#include "host/orodump/dump_reader.h"

#include <cstdio>
#include <cstring>

#include "oro_codes.h"

namespace {
constexpr size_t kFixedSectorBytes = 0x10000;
constexpr uint8_t kErased = 0xFF;
constexpr size_t kRecordMin = 4;
constexpr size_t kLengthMask = 0x3F;

size_t RecordLength(uint8_t first) { return first & kLengthMask; }

// Whether records follow each other from 'from' to the end of the bytes or
// to an erased byte at a record start.
bool ChainsFrom(const uint8_t* b, size_t size, size_t from) {
    size_t at = from;
    while (at < size) {
        // An erased byte ends a chain only after at least one record, so an offset that is itself
        // erased is no start.
        if (b[at] == kErased) return at > from;
        const size_t len = RecordLength(b[at]);
        // A record must hold its four-byte code; this also rejects length 0, which would never
        // advance.
        if (len < kRecordMin || at + len > size) return false;
        at += len;
    }
    return at == size && at > from;
}

// Stops at max as well, since a full field has no terminator.
std::string Text(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n] && p[n] != kErased) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}
}  // namespace

std::vector<DumpRecord> SplitRecords(const uint8_t* bytes, size_t size) {
    std::vector<DumpRecord> out;
    size_t start = 0;
    while (start < size && !ChainsFrom(bytes, size, start)) ++start;
    for (size_t at = start; at < size && bytes[at] != kErased;) {
        const size_t len = RecordLength(bytes[at]);
        if (len < kRecordMin || at + len > size) break;
        DumpRecord r;
        uint32_t code = 0;
        memcpy(&code, bytes + at, 4);
        r.module = code >> 20;
        r.line = (code >> 8) & 0xFFF;
        r.bytes.assign(bytes + at, bytes + at + len);
        out.push_back(std::move(r));
        at += len;
    }
    return out;
}

bool ReadCrashDump(const uint8_t* fixed, size_t size, CrashDump* out, std::string* error) {
    if (size != kFixedSectorBytes) {
        *error = "the fixed sector is not 64 KB";
        return false;
    }
    const uint8_t* h = fixed + ORO_DUMP_HEADER;
    *out = CrashDump{};
    out->banner = Text(h + ORO_DUMP_HEADER_BANNER, 16);
    if (out->banner.rfind("Tarn ", 0) != 0) {
        *error = "no crash dump";
        return false;
    }
    out->build_date = Text(h + ORO_DUMP_HEADER_DATE, 12);
    out->build_time = Text(h + ORO_DUMP_HEADER_TIME, 9);
    const uint8_t* c = h + ORO_DUMP_HEADER_CLOCK;
    out->second = c[0];
    out->minute = c[1];
    out->hour = c[2];
    out->day = c[3];
    out->month = c[4];
    out->weekday = c[5];
    // Low byte first: 0xE8, 0x07 is 2024.
    out->year = c[6] | c[7] << 8;
    memcpy(&out->tick, h + ORO_DUMP_HEADER_TICK, 4);
    out->recent = SplitRecords(fixed + ORO_DUMP_TRACE_RING, ORO_DUMP_TRACE_RING_BYTES);
    out->dumps = SplitRecords(fixed + ORO_DUMP_RECORDS, ORO_DUMP_RECORDS_END - ORO_DUMP_RECORDS);
    return true;
}

std::string FormatRecord(const DumpRecord& r) {
    char head[16];
    snprintf(head, sizeof head, "%03X:%u", unsigned(r.module), unsigned(r.line));
    std::string s = head;
    // The first four bytes are the code, already shown as module and line.
    for (size_t i = 4; i < r.bytes.size(); ++i) {
        char b[4];
        snprintf(b, sizeof b, " %02X", r.bytes[i]);
        s += b;
    }
    return s;
}
