// Mount: finishes or rolls back an interrupted sector reclaim, erases
// half-erased sectors, picks the spare, rebuilds the PointTable from a scan
// of every record, settles duplicate handles, removes everything the root
// does not reach, chooses the current sector and creates the root database
// on an empty area. Damage is repaired silently, with trace records.
#include "os/storage/fs_mount.h"

#include <cstring>

#include "os/storage/flash_device.h"
#include "os/storage/fs_core.h"
#include "os/storage/fs_index.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FS_MOUNT;

uint32_t g_first_free[kFsSectorSlots];  // offset where each sector's scan stopped
uint8_t g_reached[kFsHandles / 8];      // one bit per handle, for one sweep

bool Reached(uint16_t h) { return g_reached[h >> 3] & (1u << (h & 7)); }
void Reach(uint16_t h) { g_reached[h >> 3] = uint8_t(g_reached[h >> 3] | (1u << (h & 7))); }

bool DecodeCopyMarker(uint32_t marker, uint32_t n, uint32_t* source) {
    int32_t s = int32_t(marker / 255) - 2;
    if (s < 0 || uint32_t(s) >= n || FsCopyMarker(uint32_t(s)) != marker) return false;
    *source = uint32_t(s);
    return true;
}

bool SectorBlank(uint32_t i) { return Flash().is_blank(FsSectorBase(i), kFsSectorBytes); }

void EraseSector(uint32_t i) {
    TRACE1(i);
    FsFlashErase(FsSectorBase(i));
}

// Markers as read decide; a later decision overwrites an earlier one.
void ResolveMarkers(uint32_t n) {
    uint32_t read[kFsSectorSlots];
    int32_t code[kFsSectorSlots];
    bool named[kFsSectorSlots] = {};
    for (uint32_t i = 0; i < n; ++i) {
        read[i] = LoadU16(FsSectorBase(i));
        code[i] = int32_t(read[i]);
    }
    uint32_t s;
    for (uint32_t i = 0; i < n; ++i)
        if (read[i] != kMarkerInUse && read[i] != kMarkerErased && DecodeCopyMarker(read[i], n, &s)) named[s] = true;
    for (uint32_t i = 0; i < n; ++i) {
        if (read[i] == kMarkerInUse || read[i] == kMarkerErased) continue;
        if (!DecodeCopyMarker(read[i], n, &s)) {
            TRACE2(i, read[i]);
            code[i] = -1;
        } else if (!named[i]) {
            // i holds the finished copy of s.
            code[s] = -1;
            code[i] = -2;
        } else {
            code[i] = -1;
            if (read[s] == kMarkerErased) code[s] = -1;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        if (code[i] == -1 || (read[i] == kMarkerErased && !SectorBlank(i))) EraseSector(i);
    for (uint32_t i = 0; i < n; ++i)
        if (code[i] == -2) FsWriteMarker(i, kMarkerInUse);
}

void ResolveDuplicate(uint8_t* p, uint16_t h) {
    if (g_fs.table[h] == kTableConflict) {
        TRACE1(h);
        FsKillRecord(p);
        return;
    }
    uint8_t* q = FsHeader(h);
    const bool q_linked = !FsIsOrphan(q), p_linked = !FsIsOrphan(p);
    TRACE3(h, q_linked, p_linked);
    if (q_linked && !p_linked) {
        FsKillRecord(p);
    } else if (!q_linked && p_linked) {
        FsKillRecord(q);
        g_fs.table[h] = Addr32(p + kRecordHeaderBytes);
    } else {
        FsKillRecord(q);
        FsKillRecord(p);
        g_fs.table[h] = kTableConflict;
        --g_fs.handles_in_use;
    }
}

void ScanSectors() {
    g_fs.handles_in_use = 0;
    memset(g_fs.table, 0, sizeof g_fs.table);
    for (uint32_t i = 0; i < g_fs.sector_count; ++i) {
        uint8_t* const start = FsSectorBase(i);
        uint8_t* const end = FsSectorEnd(i);
        uint8_t* p = start + 2;
        uint8_t* stop;
        g_fs.reclaimable[i] = kFsSectorCapacity;
        for (;;) {
            if (p + kRecordHeaderBytes > end) {
                stop = p;
                break;
            }
            const uint8_t flags = FsRecFlags(p);
            if (!(flags & kFlagValid)) {
                stop = end;
                break;
            }
            const uint16_t length = FsRecLength(p);
            if (length == kRecLengthUnwritten) {
                if (Flash().is_blank(p, uint32_t(end - p))) {
                    stop = p;
                    break;
                }
                TRACE2(i, uint32_t(p - start));
                FsClearFlag(p, kFlagValid);
                stop = end;
                break;
            }
            const uint32_t bytes = uint32_t(length) + kRecordHeaderBytes;
            if (bytes > uint32_t(end - p)) {
                TRACE3(i, uint32_t(p - start), length);
                FsClearFlag(p, kFlagValid);
                stop = end;
                break;
            }
            if (flags & kFlagLive) {
                const uint16_t h = FsRecHandle(p);
                const uint16_t next = FsNext(p);
                // A database header too short to hold its first-record link
                // is damage like a bad handle: its link would be read from
                // (and written into) the bytes after it.
                const bool short_header = (flags & kFlagDatabase) && length < kDbHeaderOverhead;
                if (h >= kFsHandles || !(next < kFsHandles || next == kLinkEnd) || short_header) {
                    TRACE3(i, h, next);
                    FsClearFlag(p, kFlagLive);
                } else {
                    g_fs.reclaimable[i] -= bytes;
                    if (g_fs.table[h] != 0) {
                        ResolveDuplicate(p, h);
                    } else {
                        g_fs.table[h] = Addr32(p + kRecordHeaderBytes);
                        ++g_fs.handles_in_use;
                    }
                }
            }
            p += bytes;
        }
        g_first_free[i] = uint32_t(stop - start);
        g_fs.free_tail[i] = uint32_t(end - stop);
    }
}

// No sector reads erased: the one that loses least (most reclaimable space,
// the lowest index on a tie) gives its live records to the free space of
// the others as far as it will go, and is erased.
uint32_t FreeOneSector() {
    const uint32_t n = g_fs.sector_count;
    uint32_t x = 0;
    for (uint32_t i = 1; i < n; ++i)
        if (g_fs.reclaimable[i] > g_fs.reclaimable[x]) x = i;
    TRACE2(x, g_fs.reclaimable[x]);
    uint8_t* const end = FsSectorEnd(x);
    for (uint8_t* p = FsSectorBase(x) + 2; p + kRecordHeaderBytes <= end;) {
        const uint8_t flags = FsRecFlags(p);
        const uint16_t length = FsRecLength(p);
        if (!(flags & kFlagValid) || length == kRecLengthUnwritten) break;
        const uint32_t bytes = uint32_t(length) + kRecordHeaderBytes;
        if (bytes > uint32_t(end - p)) break;
        const uint16_t h = FsRecHandle(p);
        if ((flags & kFlagLive) && h < kFsHandles && g_fs.table[h] == Addr32(p + kRecordHeaderBytes)) {
            bool moved = false;
            for (uint32_t t = 0; t < n && !moved; ++t) {
                if (t == x || kFsSectorBytes - g_first_free[t] < bytes) continue;
                FsMoveRecord(p, FsSectorBase(t) + g_first_free[t]);
                g_first_free[t] += bytes;
                moved = true;
            }
            if (!moved) TRACE2(h, bytes);
        }
        p += bytes;
    }
    EraseSector(x);
    return x;
}

// The link's value when it leads to a record of the expected kind; any other
// value is cut in place and reads as the end.
uint16_t CheckedLink(uint8_t* hdr, uint8_t kind, uint32_t link_offset) {
    const uint16_t v = FsLinkValue(hdr + link_offset);
    if (v == kLinkEnd) return v;
    if (v < kFsHandles && g_fs.table[v] != 0 && g_fs.table[v] != kTableConflict &&
        (FsRecFlags(FsHeader(v)) & kFlagDatabase) == kind)
        return v;
    TRACE3(FsRecHandle(hdr), link_offset, v);
    FsCutLink(hdr + link_offset);
    return kLinkEnd;
}

// Marks everything the root reaches and removes the rest. A link that leads
// back to a record already reached (a loop, or a record in two chains) is
// cut there, so the chain keeps every record up to the cut.
int Sweep() {
    memset(g_reached, 0, sizeof g_reached);
    if (g_fs.table[kRootHandle] != 0 && g_fs.table[kRootHandle] != kTableConflict) {
        Reach(kRootHandle);
        uint8_t* pred = FsHeader(kRootHandle);
        uint32_t pred_offset = kDbFirstAt;
        uint16_t d = CheckedLink(pred, kFlagDatabase, kDbFirstAt);
        while (d != kLinkEnd) {
            if (Reached(d)) {
                TRACE1(d);
                FsCutLink(pred + pred_offset);
                break;
            }
            Reach(d);
            uint8_t* dh = FsHeader(d);
            uint8_t* rp = dh;
            uint32_t rp_offset = kDbFirstAt;
            uint16_t r = CheckedLink(dh, 0, kDbFirstAt);
            while (r != kLinkEnd) {
                if (Reached(r)) {
                    TRACE2(d, r);
                    FsCutLink(rp + rp_offset);
                    break;
                }
                Reach(r);
                rp = FsHeader(r);
                rp_offset = kRecNextAt;
                r = CheckedLink(rp, 0, kRecNextAt);
            }
            pred = dh;
            pred_offset = kRecNextAt;
            d = CheckedLink(dh, kFlagDatabase, kRecNextAt);
        }
    }
    for (uint32_t h = 0; h < kFsHandles; ++h) {
        if (g_fs.table[h] == kTableConflict) {
            g_fs.table[h] = 0;
        } else if (g_fs.table[h] != 0) {
            uint8_t* hdr = FsHeader(uint16_t(h));
            if (!Reached(uint16_t(h))) {
                FsKillRecord(hdr);
                FsFreeHandle(uint16_t(h));
            } else {
                FsClearFlag(hdr, kFlagOrphan);
            }
        }
    }
    return 1;
}

uint32_t ChooseCurrent() {
    int32_t best = -1;
    for (uint32_t i = 0; i < g_fs.sector_count; ++i) {
        if (i == g_fs.spare) continue;
        if (best < 0 || g_first_free[i] < g_first_free[best]) best = int32_t(i);
    }
    return uint32_t(best);
}

void Unusable(uint8_t* base) {
    memset(g_fs.table, 0, sizeof g_fs.table);
    g_fs.handles_in_use = 0;
    g_fs.sector_count = 0;
    g_fs.base = base;
    g_fs.write_ptr = nullptr;
    g_fs.spare = g_fs.current = 0;
    g_fs.edition = 0;
}
}  // namespace

void DbMount(uint32_t n, uint8_t* base) {
    ++g_fs_structure_changes;
    FsIndexReset();
    g_fs.table_ptr = g_fs.table;
    if (n > kFsMaxSectors) n = kFsMaxSectors;
    // Fewer than two sectors leave no sector besides the spare; addresses
    // must fit the PointTable's 32-bit entries.
    if (n < 2 || !base || uintptr_t(base) + uint64_t(n) * kFsSectorBytes > (uint64_t(1) << 32)) {
        TRACE2(n, Addr32(base));
        Unusable(base);
        return;
    }
    g_fs.sector_count = n;
    g_fs.base = base;

    ResolveMarkers(n);
    int32_t spare = -1;
    for (uint32_t i = 0; i < n && spare < 0; ++i)
        if (LoadU16(FsSectorBase(i)) == kMarkerErased) spare = int32_t(i);
    if (spare < 0) {
        ScanSectors();
        spare = int32_t(FreeOneSector());
    }
    g_fs.spare = uint32_t(spare);

    ScanSectors();
    if (FsIsValid(kRootHandle) && !FsIsDatabase(FsHeader(kRootHandle))) {
        // Handle 0 is always the root database; a plain record there is damage.
        TRACE0();
        FsKillRecord(FsHeader(kRootHandle));
        FsFreeHandle(kRootHandle);
    }
    for (uint32_t pass = 0; pass < kFsHandles && !Sweep(); ++pass) {}

    // An erased current sector gets its in-use marker with its first record
    // (FsWriteHeader), so that mounting again changes nothing.
    g_fs.current = ChooseCurrent();
    g_fs.write_ptr = FsSectorBase(g_fs.current) + g_first_free[g_fs.current];

    if (!FsIsValid(kRootHandle)) {
        bool room = true;
        if (uint32_t(FsSectorEnd(g_fs.current) - g_fs.write_ptr) < kRootDataBytes + kRecordHeaderBytes) {
            room = FsMakeRoom(kRootDataBytes + kRecordHeaderBytes, nullptr) == 0;
            if (!room) TRACE0();
        }
        if (room) {
            uint8_t* hdr = g_fs.write_ptr;
            FsWriteHeader(kRootDataBytes, kRootHandle, true);
            FsFlashWrite(hdr + kRecordHeaderBytes + kDbHeaderOverhead, kRootNameBytes, sizeof kRootNameBytes);
            FsClearFlag(hdr, kFlagOrphan);
            ++g_fs.handles_in_use;
        }
    }
    g_fs.edition = 0;
    TRACE4(n, g_fs.spare, g_fs.current, g_fs.handles_in_use);
}

void DbRelocate(int32_t displacement) {
    if (!g_fs.base) return;
    bool moved = false;
    for (uint32_t& e : g_fs.table) {
        if (e == 0) continue;
        e += uint32_t(displacement);
        moved = true;
    }
    g_fs.base += displacement;
    if (g_fs.write_ptr) g_fs.write_ptr += displacement;
    if (moved) ++g_fs.edition;
}
