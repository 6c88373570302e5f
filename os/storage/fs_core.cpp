// File system core: handles, record writes, link changes, copy forward,
// chain surgery, making room, the sector reclaim, the secure wipe, name
// lookup and the bounded flash write.
//
// Flash only clears bits, so every change is a new copy plus a cleared flag
// in the old one, and each change is ordered so that an interruption leaves
// mount something consistent to keep: a new copy stays an orphan until the
// old one is deleted, and a reclaim's copy is marked finished before its
// source sector is erased.
#include "os/storage/fs_core.h"

#include <cstring>

#include "os/kernel/fatal.h"
#include "os/storage/flash_device.h"
#include "os/storage/fs_index.h"
#include "os/storage/hourglass.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FS_CORE;

uint8_t* AreaEnd() { return g_fs.base + uint64_t(g_fs.sector_count) * kFsSectorBytes; }

uint32_t RoomInCurrent() { return uint32_t(FsSectorEnd(g_fs.current) - g_fs.write_ptr); }

void WriteU16(uint8_t* p, uint16_t v) {
    uint8_t b[2];
    StoreU16(b, v);
    FsFlashWrite(p, b, 2);
}

void WriteByte(uint8_t* p, uint8_t v) { FsFlashWrite(p, &v, 1); }

// The header fields in the order that leaves a torn header recognisable:
// length, the constant, the database marker byte, the flags, the handle.
void WriteHeaderAt(uint8_t* p, uint32_t length, uint16_t handle, bool is_database) {
    WriteU16(p + kRecLengthAt, uint16_t(length));
    WriteByte(p + kRecConstAt, kRecConst);
    if (is_database) WriteByte(p + kDbMarkerAt, 1);
    WriteByte(p + kRecFlagsAt, is_database ? kFlagsNewDatabase : kFlagsNewRecord);
    WriteU16(p + kRecHandleAt, handle);
}

// Points the handle's table entry at data; a move raises the edition.
void SetEntry(uint16_t handle, uint8_t* data) {
    uint32_t a = Addr32(data);
    if (g_fs.table[handle] != 0 && g_fs.table[handle] != a) ++g_fs.edition;
    g_fs.table[handle] = a;
}

// Moves a relocatable source pointer along with a record copied from
// [from, from + bytes) to to.
void FollowSource(FsSource source, const uint8_t* from, uint32_t bytes, const uint8_t* to) {
    if (source && *source >= from && *source < from + bytes) *source = to + (*source - from);
}

}  // namespace

FileSystemState g_fs __attribute__((section("FilesysR")));
uint32_t g_fs_structure_changes = 0;
bool g_fs_in_file_call = false;

void FsCatastrophic(uint32_t check) {
    TRACE1(check);
    OsFatalErrorWithCode("Catastrophic Assertion Failure", 100);
}

uint16_t FsLinkValue(const uint8_t* pair) {
    uint16_t first = LoadU16(pair);
    if (first != 0) return first;
    uint16_t second = LoadU16(pair + 2);
    if (second != 0) return second;
    return kLinkEnd;
}

bool FsIsValid(uint32_t handle) {
    uint16_t h = uint16_t(handle);
    return h < kFsHandles && g_fs.table[h] != 0 && g_fs.table[h] != kTableConflict;
}

bool FsRootReady() { return g_fs.sector_count >= 2 && FsIsValid(kRootHandle) && FsIsDatabase(FsHeader(kRootHandle)); }

bool FsFlashWrite(uint8_t* destination, const void* source, uint32_t length) {
    if (length == 0) return true;
    if (length > kFsSectorBytes || destination < g_fs.base || destination > AreaEnd() ||
        length > uint64_t(AreaEnd() - destination)) {
        TRACE2(Addr32(destination), length);
        FsCatastrophic(kCheckWriteRange);
        return false;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        int rc = Flash().program(destination, source, length);
        if (rc == 0) return true;
        TRACE3(rc, Addr32(destination), length);
    }
    FsCatastrophic(kCheckProgram);
    return false;
}

bool FsFlashErase(uint8_t* sector) {
    int rc = Flash().erase(sector);
    if (rc == 0) return true;
    TRACE2(rc, Addr32(sector));
    FsCatastrophic(kCheckErase);
    return false;
}

void FsWriteMarker(uint32_t sector, uint16_t value) { WriteU16(FsSectorBase(sector), value); }

int FsAllocHandle() {
    if (g_fs.handles_in_use > int32_t(kFsHandles - 1)) {
        FsCatastrophic(kCheckHandles);
        return -1;
    }
    for (uint32_t steps = 0; g_fs.table[g_fs.handle_cursor] != 0; ++steps) {
        if (steps >= kFsHandles) {
            FsCatastrophic(kCheckHandleCount);
            return -1;
        }
        g_fs.handle_cursor = uint16_t((g_fs.handle_cursor + 1) % kFsHandles);
    }
    ++g_fs.handles_in_use;
    return g_fs.handle_cursor;
}

void FsFreeHandle(uint16_t handle) {
    if (handle >= kFsHandles || g_fs.table[handle] == 0) return;
    if (FsIsValid(handle)) FsIndexHandleFreed(handle);
    ++g_fs.edition;
    g_fs.table[handle] = 0;
    --g_fs.handles_in_use;
}

void FsWriteHeader(uint32_t length, uint16_t handle, bool is_database) {
    uint8_t* p = g_fs.write_ptr;
    // A current sector that mount found erased is marked in use just before
    // its first record.
    if (LoadU16(FsSectorBase(g_fs.current)) != kMarkerInUse) FsWriteMarker(g_fs.current, kMarkerInUse);
    WriteHeaderAt(p, length, handle, is_database);
    SetEntry(handle, p + kRecordHeaderBytes);
    g_fs.reclaimable[g_fs.current] -= length + kRecordHeaderBytes;
    g_fs.free_tail[g_fs.current] -= length + kRecordHeaderBytes;
    g_fs.write_ptr = p + length + kRecordHeaderBytes;
}

int FsNewRecord(uint32_t length, bool is_database, FsSource source) {
    if (g_fs.sector_count < 2) return kDbNoRoom;
    if (g_fs.handles_in_use >= int32_t(kFsHandles)) return kDbNoHandle;
    const uint32_t bytes = length + kRecordHeaderBytes;
    // A record never spans sectors: one that cannot fit in an empty sector
    // gets no room, without reclaiming anything for it.
    if (bytes > kFsSectorCapacity) return kDbNoRoom;
    if (RoomInCurrent() < bytes) {
        int rc = FsMakeRoom(bytes, source);
        if (rc < 0) return rc;
        if (RoomInCurrent() < bytes) {
            TRACE2(bytes, RoomInCurrent());
            return kDbNoRoom;
        }
    }
    int handle = FsAllocHandle();
    if (handle < 0) return kDbNoHandle;
    FsWriteHeader(length, uint16_t(handle), is_database);
    return handle;
}

void FsClearFlag(uint8_t* hdr, uint8_t flag) {
    uint8_t flags = FsRecFlags(hdr);
    if (flags & flag) WriteByte(hdr + kRecFlagsAt, uint8_t(flags & ~flag));
}

void FsKillRecord(uint8_t* hdr) {
    g_fs.reclaimable[FsSectorOf(hdr)] += FsRecBytes(hdr);
    FsClearFlag(hdr, kFlagLive);
}

void FsCutLink(uint8_t* pair) {
    FsIndexReset();
    if (LoadU16(pair) != kLinkEnd && LoadU16(pair) != 0) WriteU16(pair, 0);
    if (LoadU16(pair + 2) != kLinkEnd && LoadU16(pair + 2) != 0) WriteU16(pair + 2, 0);
}

namespace {
// The in-place change of a link, else a new copy of the record.
int ChangeLink(uint8_t* hdr, uint16_t value, uint32_t link_offset) {
    uint8_t* pair = hdr + link_offset;
    if (LoadU16(pair) == kLinkEnd) {
        WriteU16(pair, value);
        return 0;
    }
    if (LoadU16(pair + 2) == kLinkEnd) {
        WriteU16(pair + 2, value);
        WriteU16(pair, 0);
        return 0;
    }
    return FsRecopyRecord(hdr, hdr + kRecordHeaderBytes, FsRecLength(hdr), value, link_offset == kDbFirstAt ? 5 : 0,
                          link_offset);
}
}  // namespace

int FsSetLink(uint8_t* hdr, uint16_t value, uint32_t link_offset) {
    // A chain changed outside the chain operations: the indexes cannot tell
    // which, so they start again from the chains.
    FsIndexReset();
    return ChangeLink(hdr, value, link_offset);
}

int FsRecopyRecord(uint8_t* old_hdr, const uint8_t* source, uint32_t length, uint16_t link_value, uint32_t skip,
                   uint32_t link_offset) {
    const uint32_t bytes = length + kRecordHeaderBytes;
    if (bytes > kFsSectorCapacity) return kDbNoRoom;
    if (RoomInCurrent() < bytes) {
        const uint16_t handle = FsRecHandle(old_hdr);
        int rc = FsMakeRoom(bytes, source ? &source : nullptr);
        if (rc < 0) return rc;
        if (!FsIsValid(handle)) return kDbBadHandle;
        old_hdr = FsHeader(handle);
        if (RoomInCurrent() < bytes) return kDbNoRoom;
    }
    const uint16_t handle = FsRecHandle(old_hdr);
    const bool is_database = FsIsDatabase(old_hdr);
    const bool was_orphan = FsIsOrphan(old_hdr);
    uint8_t* new_hdr = g_fs.write_ptr;
    FsWriteHeader(length, handle, is_database);
    if (source && skip < length) FsFlashWrite(new_hdr + kRecordHeaderBytes + skip, source + skip, length - skip);
    if (link_offset == kDbFirstAt) {
        uint16_t next = FsNext(old_hdr);
        if (next != kLinkEnd) WriteU16(new_hdr + kRecNextAt, next);
    }
    if (link_value != kLinkEnd) WriteU16(new_hdr + link_offset, link_value);
    FsKillRecord(old_hdr);
    if (!was_orphan) FsClearFlag(new_hdr, kFlagOrphan);
    return 0;
}

int FsRelink(uint16_t database, int32_t record, uint16_t value) {
    if (!FsIsValid(database)) return kDbBadHandle;
    uint16_t pred = database;
    uint32_t pred_offset = kDbFirstAt;
    // An append goes after the cached last record when there is one; the
    // chain is walked otherwise, and always to find the record to unlink.
    const int32_t tail = record < 0 ? FsTailLookup(database) : -1;
    if (tail >= 0) {
        if (tail != kLinkEnd) {
            pred = uint16_t(tail);
            pred_offset = kRecNextAt;
        }
    } else {
        uint16_t cur = FsFirst(FsHeader(database));
        for (uint32_t steps = 0;; ++steps) {
            if (record < 0 ? cur == kLinkEnd : cur == uint16_t(record)) break;
            if (cur == kLinkEnd || !FsIsValid(cur) || steps > kFsHandles) return kDbNotInChain;
            pred = cur;
            pred_offset = kRecNextAt;
            cur = FsNext(FsHeader(cur));
        }
    }
    const uint16_t new_value = record < 0 ? value : FsNext(FsHeader(uint16_t(record)));
    const int rc = ChangeLink(FsHeader(pred), new_value, pred_offset);
    if (rc < 0) {
        FsTailForget(database);
        return rc;
    }
    if (record < 0) {
        // The appended record ends the chain unless it brought a link of its own.
        if (FsIsValid(value) && FsNext(FsHeader(value)) == kLinkEnd) FsTailSet(database, value);
        else FsTailForget(database);
    } else {
        if (new_value == kLinkEnd) FsTailSet(database, pred == database ? kLinkEnd : pred);
        if (database == kRootHandle) FsNameIndexRemove(uint16_t(record));
    }
    return 0;
}

int FsAppendRecord(uint16_t database, uint16_t record) {
    int rc = FsRelink(database, -1, record);
    if (rc == 0 && FsIsValid(record)) {
        FsClearFlag(FsHeader(record), kFlagOrphan);
        if (database == kRootHandle) FsNameIndexAdd(record);
    }
    return rc;
}

int FsMakeRoom(uint32_t bytes, FsSource source) {
    const uint32_t n = g_fs.sector_count;
    if (n < 2) return kDbNoRoom;
    int32_t best = -1;
    for (uint32_t k = 1; k <= n; ++k) {
        uint32_t i = (g_fs.current + k) % n;
        if (i == g_fs.spare) continue;
        if (best < 0 || g_fs.reclaimable[i] > g_fs.reclaimable[best]) best = int32_t(i);
    }
    if (best < 0) return kDbNoRoom;
    uint32_t s = uint32_t(best);
    if (g_fs.reclaimable[s] > kFsSectorBytes) {
        TRACE2(s, g_fs.reclaimable[s]);
        FsCatastrophic(kCheckReclaimable);
        return kDbNoRoom;
    }
    if (g_fs.reclaimable[s] < bytes) {
        FsHourglassShow();
        int r = DbCompact(bytes, source);
        FsHourglassHide();
        if (r < 0) return kDbNoRoom;
        s = uint32_t(r);
    }
    if (g_fs.reclaimable[s] < kFsSectorCapacity) {
        FsReclaimSector(s, source);
    } else {
        if (!Flash().is_blank(FsSectorBase(s), kFsSectorBytes)) {
            FsHourglassShow();
            FsFlashErase(FsSectorBase(s));
            FsHourglassHide();
        }
        g_fs.current = s;
        FsWriteMarker(s, kMarkerInUse);
        g_fs.write_ptr = FsSectorBase(s) + 2;
        g_fs.reclaimable[s] = kFsSectorCapacity;
        g_fs.free_tail[s] = kFsSectorCapacity;
    }
    return 0;
}

void FsReclaimSector(uint32_t s, FsSource source) {
    if (kFsKeepsFreeTails && g_fs.reclaimable[s] == g_fs.free_tail[s]) {
        // Nothing deleted: the sector only goes on in its free tail.
        g_fs.current = s;
        g_fs.write_ptr = FsSectorEnd(s) - g_fs.free_tail[s];
        ++g_fs.reclaim_count;
        return;
    }
    const uint32_t spare = g_fs.spare;
    uint8_t* w = FsSectorBase(spare) + 2;
    uint8_t* const end = FsSectorEnd(s);
    for (uint8_t* p = FsSectorBase(s) + 2; p + kRecordHeaderBytes <= end;) {
        const uint8_t flags = FsRecFlags(p);
        const uint16_t length = FsRecLength(p);
        if (!(flags & kFlagValid) || length == kRecLengthUnwritten) break;
        const uint32_t bytes = uint32_t(length) + kRecordHeaderBytes;
        if (bytes > uint32_t(end - p)) break;
        if (flags & kFlagLive) {
            const uint16_t h = FsRecHandle(p);
            if (h < kFsHandles && g_fs.table[h] == Addr32(p + kRecordHeaderBytes)) {
                FollowSource(source, p, bytes, w);
                SetEntry(h, w + kRecordHeaderBytes);
                FsFlashWrite(w, p, bytes);
                w += bytes;
            } else {
                TRACE2(h, Addr32(p));
            }
        }
        p += bytes;
    }
    FsWriteMarker(spare, uint16_t(FsCopyMarker(s)));
    FsHourglassShow();
    FsFlashErase(FsSectorBase(s));
    FsHourglassHide();
    FsWriteMarker(spare, kMarkerInUse);
    g_fs.reclaimable[s] = kFsSectorCapacity;
    g_fs.free_tail[s] = kFsSectorCapacity;
    g_fs.reclaimable[spare] = g_fs.free_tail[spare] = uint32_t(FsSectorEnd(spare) - w);
    g_fs.current = spare;
    g_fs.write_ptr = w;
    g_fs.spare = s;
    ++g_fs.reclaim_count;
}

void FsMoveRecord(uint8_t* q, uint8_t* w) {
    const uint16_t length = FsRecLength(q);
    const uint16_t handle = FsRecHandle(q);
    const bool is_database = FsIsDatabase(q);
    const bool was_orphan = FsIsOrphan(q);
    WriteHeaderAt(w, length, handle, is_database);
    SetEntry(handle, w + kRecordHeaderBytes);
    // The database marker byte is already 1; copying it again changes nothing.
    FsFlashWrite(w + kRecordHeaderBytes, q + kRecordHeaderBytes, length);
    uint16_t next = FsNext(q);
    if (next != kLinkEnd) WriteU16(w + kRecNextAt, next);
    FsKillRecord(q);
    if (!was_orphan) FsClearFlag(w, kFlagOrphan);
    if (g_fs.table[handle] == 0) FsCatastrophic(kCheckMoveLost);
}

int FsFindByName(const char* name) {
    if (!FsRootReady()) {
        FsCatastrophic(kCheckRoot);
        return -1;
    }
    return FsNameIndexFind(name);
}

// '*' matches any run, the empty run included. The match keeps only the
// position of the last '*' seen: a later mismatch retries from there with
// the run one character longer, which finds a match whenever the shortest-
// first search over every '*' would, in time proportional to the product of
// the two lengths.
int FsNameMatch(const char* pattern, const char* name, uint32_t name_max) {
    const size_t n = strnlen(name, name_max);
    size_t p = 0, i = 0;
    size_t star = SIZE_MAX, resume = 0;
    while (i < n) {
        if (pattern[p] == '*') {
            star = p++;
            resume = i;
        } else if (pattern[p] != 0 && pattern[p] == name[i]) {
            ++p;
            ++i;
        } else if (star != SIZE_MAX) {
            p = star + 1;
            i = ++resume;
        } else {
            return 0;
        }
    }
    while (pattern[p] == '*') ++p;
    return pattern[p] == 0;
}

void FsWipeSector(uint32_t sector) {
    uint8_t* const end = FsSectorEnd(sector);
    for (uint8_t* p = FsSectorBase(sector) + 2; p + kRecordHeaderBytes <= end;) {
        const uint8_t flags = FsRecFlags(p);
        const uint16_t length = FsRecLength(p);
        uint8_t* data = p + kRecordHeaderBytes;
        if ((flags & kFlagValid) && length == kRecLengthUnwritten) return;
        if (!(flags & kFlagValid) || uint32_t(length) + kRecordHeaderBytes > uint32_t(end - p)) {
            // A torn header: nothing after it can be told apart from data.
            bool zero = true;
            for (uint8_t* q = data; q < end && zero; ++q) zero = *q == 0;
            if (!zero) FsFlashWrite(data, nullptr, uint32_t(end - data));
            return;
        }
        if (!(flags & kFlagLive)) {
            uint32_t from = (flags & kFlagDatabase) ? kDbHeaderOverhead : 0;
            bool zero = true;
            for (uint32_t k = from; k < length && zero; ++k) zero = data[k] == 0;
            if (!zero) FsFlashWrite(data + from, nullptr, length - from);
        }
        p = data + length;
    }
}
