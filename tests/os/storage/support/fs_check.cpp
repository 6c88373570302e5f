/*
 * Reads the mounted file system in two independent ways. FsReadContent walks databases and records
 * through the public calls and copies them into an image, which can be digested or printed for
 * comparison. FsCheckConsistency instead scans the raw sectors, builds its own map of live
 * records, and holds the in-memory state, the handle table and the chains against that map. Both
 * need a mounted file system and neither changes the flash.
 */
#include "tests/os/storage/support/fs_check.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "hw/flash/flash_sim.h"
#include "os/storage/db_api.h"
#include "os/storage/fs_core.h"
#include "os/storage/fs_index.h"

namespace {
std::string Fmt(const char* f, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char buf[200];
    // Arguments the format does not use are ignored, and text beyond 199 characters is cut.
    snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}
}  // namespace

FsContent FsReadContent() {
    FsContent out;
    for (int16_t d = OsDbFindNext(-1, "*"); d >= 0; d = OsDbFindNext(d, "*")) {
        FsDatabaseImage db;
        db.handle = uint16_t(d);
        db.name = OsDbName(uint16_t(d));
        for (int16_t r = OsDbFirstRec(uint16_t(d)); r >= 0; r = OsDbNextRec(uint16_t(r))) {
            FsRecordImage rec;
            rec.handle = uint16_t(r);
            const uint8_t* data = PtrFrom32(OsDbPointTable()[r]);
            rec.data.assign(data, data + OsDbRecSize(uint16_t(r), 1));
            db.records.push_back(std::move(rec));
            // A damaged chain that loops would never end; one record more than there are handles
            // is proof enough to stop.
            if (db.records.size() > kFsHandles) break;
        }
        out.push_back(std::move(db));
        if (out.size() > kFsHandles) break;
    }
    return out;
}

// Xors in each byte and multiplies, so the order of databases and records matters as well as their
// content. Numbers are mixed as they lie in memory, so digests compare only between hosts of the
// same byte order.
uint64_t FsContentDigest(const FsContent& content) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (const auto& db : content) {
        // The terminator is included to mark where the name ends.
        mix(db.name.data(), db.name.size() + 1);
        mix(&db.handle, 2);
        uint32_t n = uint32_t(db.records.size());
        mix(&n, 4);
        for (const auto& r : db.records) {
            mix(&r.handle, 2);
            uint32_t l = uint32_t(r.data.size());
            // The length goes in ahead of the data so that moving a byte from one record to the
            // next changes the input.
            mix(&l, 4);
            mix(r.data.data(), r.data.size());
        }
    }
    return h;
}

std::string FsDescribe(const FsContent& content) {
    std::string s;
    for (const auto& db : content) {
        s += "db '" + db.name + "' #" + std::to_string(db.handle) + ":";
        // Each record prints as handle/size, so a line may read: db 'Notes' #3: 5/100 7/20.
        for (const auto& r : db.records) s += " " + std::to_string(r.handle) + "/" + std::to_string(r.data.size());
        s += "\n";
    }
    return s;
}

// Returns the first problem found, or an empty string. The order matters: the sector scan fills
// the live map, the table is compared with it, and only then are the chains followed through it.
// With after_mount the rules are stricter, since records that run past the sector and orphans are
// then errors too.
std::string FsCheckConsistency(bool after_mount) {
    const FileSystemState& fs = g_fs;
    const uint32_t n = fs.sector_count;
    // With fewer than two sectors nothing is checked and the result is empty.
    if (n < 2) return "";
    std::map<uint16_t, const uint8_t*> live;  // handle -> header
    std::set<const uint8_t*> live_headers;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* sec = FsSectorBase(i);
        const uint8_t* end = sec + kFsSectorBytes;
        const uint16_t marker = LoadU16(sec);
        // The spare has to be blank down to its marker, so there are no records to walk.
        if (i == fs.spare) {
            if (!SimFlashIsBlank(sec, kFsSectorBytes)) return Fmt("spare %u is not blank", i);
            if (fs.reclaimable[i] != kFsSectorCapacity) return Fmt("spare %u reclaimable %u", i, fs.reclaimable[i]);
            continue;
        }
        // A sector without the in-use marker passes only if it is erased throughout.
        if (marker != kMarkerInUse && !(marker == kMarkerErased && SimFlashIsBlank(sec, kFsSectorBytes)))
            return Fmt("sector %u marker %04x", i, marker);
        uint32_t live_bytes = 0;
        const uint8_t* p = sec + 2;
        // Where free space begins, or end if the rest of the sector cannot be used. The free tail
        // and the write pointer are both checked against it.
        const uint8_t* stop = nullptr;
        for (;;) {
            // Too little room for another header; the few bytes left still count as free tail.
            if (p + kRecordHeaderBytes > end) {
                stop = p;
                break;
            }
            const uint8_t flags = FsRecFlags(p);
            const uint16_t len = FsRecLength(p);
            // A header that is not valid gives no length to step over, so the walk ends and the
            // free tail must be 0.
            if (!(flags & kFlagValid)) {
                stop = end;
                break;
            }
            // An unwritten length marks the free position, and everything from there to the end
            // must still be erased.
            if (len == kRecLengthUnwritten) {
                if (!SimFlashIsBlank(p, uint32_t(end - p)))
                    return Fmt("sector %u: bytes after the free position %u", i, unsigned(p - sec));
                stop = p;
                break;
            }
            const uint32_t bytes = uint32_t(len) + kRecordHeaderBytes;
            // The length cannot be followed past the sector. Before a mount this is tolerated and
            // the sector counts as having no free tail.
            if (bytes > uint32_t(end - p)) {
                if (after_mount) return Fmt("sector %u: valid header at %u runs past the end", i, unsigned(p - sec));
                stop = end;
                break;
            }
            // Dead records are stepped over but add nothing to live_bytes, so their space counts
            // as reclaimable below.
            if (flags & kFlagLive) {
                const uint16_t h = FsRecHandle(p);
                if (h >= kFsHandles) return Fmt("live record with handle %u", h);
                if (live.count(h)) return Fmt("handle %u has two live records", h);
                live[h] = p;
                live_headers.insert(p);
                live_bytes += bytes;
            }
            p += bytes;
        }
        // Reclaimable covers dead records and free space alike: with one live record of 100 bytes
        // it is the capacity less 100 and one header.
        if (fs.reclaimable[i] != kFsSectorCapacity - live_bytes)
            return Fmt("sector %u reclaimable %u, live bytes %u", i, fs.reclaimable[i], live_bytes);
        if (fs.free_tail[i] != uint32_t(end - stop))
            return Fmt("sector %u free tail %u, scan says %u", i, fs.free_tail[i], unsigned(end - stop));
        if (i == fs.current && fs.write_ptr != stop)
            return Fmt("write pointer at %u, free position %u", unsigned(fs.write_ptr - sec), unsigned(stop - sec));
    }
    int32_t in_use = 0;
    for (uint32_t h = 0; h < kFsHandles; ++h) {
        // Checked in both directions: a zero entry must have no live record, and any other must
        // point just past the header of its own.
        if (fs.table[h] == 0) {
            if (live.count(uint16_t(h))) return Fmt("live record of handle %u is not in the table", h);
            continue;
        }
        ++in_use;
        auto it = live.find(uint16_t(h));
        if (it == live.end()) return Fmt("table entry %u has no live record", h);
        if (fs.table[h] != Addr32(it->second + kRecordHeaderBytes)) return Fmt("table entry %u points elsewhere", h);
    }
    if (in_use != fs.handles_in_use) return Fmt("handles in use %u, table has %u", unsigned(fs.handles_in_use), in_use);
    // Needed before the walk, because live[] on a missing key would insert a null header.
    if (!live.count(kRootHandle)) return "no root";
    // Reachability: every chain ends, nothing is reached twice.
    // The chain indexes agree with the chains: a cached last record is the
    // last one, and each name finds the first database that has it.
    std::set<uint16_t> reached{kRootHandle};
    std::map<std::string, uint16_t> first_named;
    uint16_t d = FsFirst(live[kRootHandle]);
    // Stays kLinkEnd when the chain is empty, so a cached last entry must then say the same.
    uint16_t last_db = kLinkEnd;
    while (d != kLinkEnd) {
        // The count test comes first so that live[d] is read only for a handle known to be there.
        if (!live.count(d) || !FsIsDatabase(live[d])) return Fmt("root chain leads to %u, not a database", d);
        // A handle that is already in the set means a loop or two chains sharing an entry;
        // stopping here also guarantees that the walk ends.
        if (!reached.insert(d).second) return Fmt("database %u reached twice", d);
        const uint8_t* name = live[d] + kDbNameAt;
        // The name is measured with a limit because one that fills its field may have no
        // terminator. emplace keeps the first handle when a name occurs twice.
        first_named.emplace(std::string(reinterpret_cast<const char*>(name),
                                        strnlen(reinterpret_cast<const char*>(name), FsNameCapacity(live[d]))),
                            d);
        uint16_t r = FsFirst(live[d]);
        uint16_t last = kLinkEnd;
        while (r != kLinkEnd) {
            if (!live.count(r) || FsIsDatabase(live[r])) return Fmt("chain of %u leads to %u, not a record", d, r);
            if (!reached.insert(r).second) return Fmt("record %u reached twice", r);
            last = r;
            r = FsNext(live[r]);
        }
        const int32_t cached = FsTailLookup(d);
        // A negative answer means nothing is cached, which is allowed; only a wrong entry is a
        // problem.
        if (cached >= 0 && cached != last)
            return Fmt("database %u: cached last record %u, the chain ends with %u", d, unsigned(cached), last);
        last_db = d;
        d = FsNext(live[d]);
    }
    const int32_t cached_db = FsTailLookup(kRootHandle);
    if (cached_db >= 0 && cached_db != last_db)
        return Fmt("root: cached last database %u, the chain ends with %u", unsigned(cached_db), last_db);
    for (const auto& [name, handle] : first_named) {
        const int found = FsFindByName(name.c_str());
        if (found != handle)
            return "name '" + name + "' finds " + std::to_string(found) + ", not " + std::to_string(handle);
    }
    // Each live record must be either reachable or flagged as an orphan, never both and never
    // neither.
    for (const auto& [h, hdr] : live) {
        const bool is_reached = reached.count(h) != 0;
        if (is_reached && FsIsOrphan(hdr)) return Fmt("reachable record %u has its orphan bit set", h);
        if (!is_reached && !FsIsOrphan(hdr)) return Fmt("unreachable record %u is not an orphan", h);
        if (!is_reached && after_mount) return Fmt("orphan %u survived mount", h);
    }
    return "";
}
