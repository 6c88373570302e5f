// The Db family: named databases, each a chain of records, and orphan
// records, all addressed by 16-bit handles. Modifying calls raise the
// edition by at most one and end with the flash relocation test point.
#include "os/storage/db_api.h"

#include <cstring>

#include "os/storage/flash_device.h"
#include "os/storage/fs_core.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_DB_API;

constexpr uint32_t kMaxRecordSize = 0xFFFF;  // sizes from here on are refused
// OsDbMaxHandles reports this figure, while db_file.cpp sizes its slot array from its own constant
// of 10, so the two must change together.
constexpr uint32_t kFileSlots = 10;

// One modifying call: however many records moved, the edition rises by at
// most one; a structural change tells open files to look again.
struct ModifyingCall {
    uint32_t noted;
    bool test_point;
    bool structural;
    ModifyingCall(bool test_point_, bool structural_)
        : noted(g_fs.edition), test_point(test_point_), structural(structural_) {}
    // Runs on every return path, refusals included, so a refused structural call still makes open
    // files revalidate once.
    ~ModifyingCall() {
        // With noted at 7 and three steps that raised the edition to 10, it ends at 8. When one
        // guard nests in another, as in OsDbReplaceOrphan, the outer one folds the inner step into
        // its own.
        if (g_fs.edition != noted) g_fs.edition = noted + 1;
        // FileCall in db_file.cpp sets g_fs_in_file_call, so the Db calls a file makes for itself
        // do not invalidate its own cursors.
        if (structural && !g_fs_in_file_call) ++g_fs_structure_changes;
        if (test_point) SimFlashRelocationTestPoint(kRelocReasonDatabase);
    }
    ModifyingCall(const ModifyingCall&) = delete;
    ModifyingCall& operator=(const ModifyingCall&) = delete;
};

// Validity comes first because FsHeader is only meaningful for a handle in use.
bool IsDatabaseHandle(uint16_t h) { return FsIsValid(h) && FsIsDatabase(FsHeader(h)); }

uint8_t* Data(uint16_t h) { return FsHeader(h) + kRecordHeaderBytes; }

// The header is found through the handle, so the record is killed before the handle is freed. The
// caller must have unlinked the record and read its next link beforehand.
void DeleteAndFree(uint16_t h) {
    FsKillRecord(FsHeader(h));
    FsFreeHandle(h);
}

uint32_t LargestReclaimable() {
    uint32_t m = 0;
    for (uint32_t i = 0; i < g_fs.sector_count; ++i)
        if (i != g_fs.spare && g_fs.reclaimable[i] > m) m = g_fs.reclaimable[i];
    return m;
}
}  // namespace

// Finds the database or creates it. A new header gets its name before it joins the root chain, so
// a search along that chain does not meet a database whose name is still unwritten. This call asks
// for no relocation test point.
int16_t OsDbGetHandle(const char* name) {
    ModifyingCall call(false, true);
    if (!name) return kDbNullName;
    if (!FsRootReady()) return kDbNoRoom;
    int found = FsFindByName(name);
    if (found >= 0) return int16_t(found);
    // The bounded scan stops at 65535 bytes; a name without a terminator by then fails the size
    // test below. The sum counts the terminator, so a 3-character name needs kDbHeaderOverhead + 4
    // bytes.
    const size_t length = strnlen(name, kMaxRecordSize);
    const uint64_t data_bytes = kDbHeaderOverhead + uint64_t(length) + 1;
    if (data_bytes >= kMaxRecordSize) return kDbBadSize;
    const uint8_t* source = reinterpret_cast<const uint8_t*>(name);
    // FsNewRecord gets the address of source and can change it, so the write below uses source and
    // not name.
    int h = FsNewRecord(uint32_t(data_bytes), true, &source);
    if (h < 0) return int16_t(h);
    FsFlashWrite(Data(uint16_t(h)) + kDbHeaderOverhead, source, uint32_t(length + 1));
    int rc = FsAppendRecord(kRootHandle, uint16_t(h));
    if (rc < 0) return int16_t(rc);
    return int16_t(h);
}

int32_t OsDbDelete(const char* name) {
    ModifyingCall call(true, true);
    if (!name) return kDbNullName;
    if (!FsRootReady()) return kDbNoSuchName;
    int found = FsFindByName(name);
    if (found < 0) return kDbNoSuchName;
    const uint16_t db = uint16_t(found);
    if (DbFileIsOpenOn(db)) return kDbFileOpen;
    // Unlinking comes before any deletion: if it fails, the header and its records have not been
    // killed.
    int rc = FsRelink(kRootHandle, db, 0);
    if (rc < 0) return rc;
    // The first link lives in the database header, so it is read before the header is deleted.
    uint16_t r = FsFirst(FsHeader(db));
    DeleteAndFree(db);
    // The step limit ends the walk even if damaged links form a loop, and an invalid handle ends
    // it early.
    for (uint32_t steps = 0; r != kLinkEnd && steps < kFsHandles && FsIsValid(r); ++steps) {
        uint16_t next = FsNext(FsHeader(r));
        DeleteAndFree(r);
        r = next;
    }
    return 0;
}

// A negative start begins at the head of the root chain; otherwise the search resumes after start.
// Passing each result back in as start therefore visits the matches one by one.
int16_t OsDbFindNext(int16_t start, const char* pattern) {
    if (!pattern) return kDbNullName;
    uint16_t d;
    if (start < 0) {
        if (!FsRootReady()) return kDbNoMatch;
        d = FsFirst(FsHeader(kRootHandle));
    } else {
        if (!FsIsValid(uint16_t(start))) return kDbBadHandle;
        if (!FsIsDatabase(FsHeader(uint16_t(start)))) return kDbNotDatabase;
        d = FsNext(FsHeader(uint16_t(start)));
    }
    for (uint32_t steps = 0; d != kLinkEnd && steps < kFsHandles && FsIsValid(d); ++steps) {
        const uint8_t* hdr = FsHeader(d);
        if (FsNameMatch(pattern, reinterpret_cast<const char*>(hdr + kDbNameAt), FsNameCapacity(hdr))) return int16_t(d);
        d = FsNext(hdr);
    }
    return kDbNoMatch;
}

// The result points into the stored header and is not a copy, so it should not be kept across
// calls that may move records.
const char* OsDbName(uint16_t database) {
    if (!IsDatabaseHandle(database)) return nullptr;
    return reinterpret_cast<const char*>(FsHeader(database) + kDbNameAt);
}

int32_t OsDbSize(uint16_t database, int data_only) {
    if (!FsIsValid(database)) return kDbBadHandle;
    const uint8_t* hdr = FsHeader(database);
    if (!FsIsDatabase(hdr)) return kDbNotDatabase;
    // With data_only the header counts for nothing: records of 100 and 50 data bytes give 150,
    // which OsDbFileOpen takes as the file length. Otherwise the sum starts with the header's own
    // footprint.
    uint32_t total = data_only ? 0 : FsRecBytes(hdr);
    uint16_t r = FsFirst(hdr);
    for (uint32_t steps = 0; r != kLinkEnd && steps < kFsHandles && FsIsValid(r); ++steps) {
        const uint8_t* rh = FsHeader(r);
        total += data_only ? FsRecLength(rh) : FsRecBytes(rh);
        r = FsNext(rh);
    }
    return int32_t(total);
}

int16_t OsDbAddRec(int16_t database, uint32_t size, const void* data) {
    TRACE3(uint16_t(database), size, Addr32(data));
    ModifyingCall call(true, true);
    const bool orphan_mode = database < 0;
    if (!orphan_mode) {
        if (!FsIsValid(uint16_t(database))) return kDbBadHandle;
        if (database == kRootHandle) return kDbRootRefused;
        if (!FsIsDatabase(FsHeader(uint16_t(database)))) return kDbNotDatabase;
    }
    if (size >= kMaxRecordSize) return kDbBadSize;
    const uint8_t* source = static_cast<const uint8_t*>(data);
    int h = FsNewRecord(size, false, &source);
    if (h < 0) return int16_t(h);
    // Data goes in before the record is linked, so the chain does not expose a half-written
    // record. With null data nothing is written, and the caller can fill the record later through
    // OsDbAndRec, as the file staging does.
    if (source) FsFlashWrite(Data(uint16_t(h)), source, size);
    if (!orphan_mode) {
        int rc = FsAppendRecord(uint16_t(database), uint16_t(h));
        if (rc < 0) return int16_t(rc);
    }
    return int16_t(h);
}

int32_t OsDbAddOrphan(uint16_t database, uint16_t orphan) {
    ModifyingCall call(true, true);
    if (!FsIsValid(database)) return kDbBadHandle;
    if (database == kRootHandle) return kDbRootRefused;
    if (!FsIsDatabase(FsHeader(database))) return kDbNotDatabase;
    if (!FsIsValid(orphan)) return kDbBadHandle;
    if (!FsIsOrphan(FsHeader(orphan))) return kDbNotOrphan;
    // A database header never goes into a record chain.
    if (FsIsDatabase(FsHeader(orphan))) return kDbIsDatabase;
    return FsAppendRecord(database, orphan);
}

int32_t OsDbRecSize(uint16_t handle, int data_only) {
    if (!FsIsValid(handle)) return kDbBadHandle;
    const uint8_t* hdr = FsHeader(handle);
    return int32_t(data_only ? FsRecLength(hdr) : FsRecBytes(hdr));
}

int16_t OsDbFirstRec(uint16_t database) {
    if (!FsIsValid(database)) return kDbBadHandle;
    const uint8_t* hdr = FsHeader(database);
    if (!FsIsDatabase(hdr)) return kDbNotDatabase;
    uint16_t r = FsFirst(hdr);
    return r == kLinkEnd ? int16_t(kDbEnd) : int16_t(r);
}

int16_t OsDbNextRec(uint16_t handle) {
    if (!FsIsValid(handle)) return kDbBadHandle;
    uint16_t r = FsNext(FsHeader(handle));
    return r == kLinkEnd ? int16_t(kDbEnd) : int16_t(r);
}

// Database headers are refused here; they go through OsDbDelete, which also removes their records.
// A negative database accepts only an orphan, which needs no unlinking.
int32_t OsDbDeleteRec(int16_t database, uint16_t record) {
    TRACE2(uint16_t(database), record);
    ModifyingCall call(true, true);
    if (!FsIsValid(record)) return kDbBadHandle;
    if (FsIsDatabase(FsHeader(record))) return kDbIsDatabase;
    if (database < 0) {
        if (!FsIsOrphan(FsHeader(record))) return kDbNotOrphan;
    } else {
        if (!FsIsValid(uint16_t(database))) return kDbBadHandle;
        if (!FsIsDatabase(FsHeader(uint16_t(database)))) return kDbNotDatabase;
        int rc = FsRelink(uint16_t(database), record, 0);
        if (rc < 0) return rc;
    }
    DeleteAndFree(record);
    return 0;
}

// Writes into the record where it lies, without a new copy, and takes no ModifyingCall.
int32_t OsDbAndRec(uint16_t record, const void* data, int32_t length, int32_t offset) {
    TRACE4(record, Addr32(data), uint32_t(length), uint32_t(offset));
    if (!FsIsValid(record)) return kDbBadHandle;
    uint8_t* hdr = FsHeader(record);
    if (FsIsDatabase(hdr)) return kDbIsDatabase;
    // Negatives are refused first, since offset -1 with length 1 would wrap to 0 in the 64-bit
    // sum. In a 10-byte record, offset 4 with length 6 passes and length 7 does not.
    if (length < 0 || offset < 0 || uint64_t(offset) + uint64_t(length) > FsRecLength(hdr)) return kDbBadRange;
    FsFlashWrite(hdr + kRecordHeaderBytes + offset, data, uint32_t(length));
    return 0;
}

namespace {
int32_t ReplaceRecord(uint16_t record, uint32_t size, const void* data) {
    if (!FsIsValid(record)) return kDbBadHandle;
    uint8_t* hdr = FsHeader(record);
    if (FsIsDatabase(hdr)) return kDbIsDatabase;
    if (size >= kMaxRecordSize) return kDbBadSize;
    // The current next link is passed on to the new copy, so the record keeps its place in the
    // chain.
    return FsRecopyRecord(hdr, static_cast<const uint8_t*>(data), size, FsNext(hdr), 0, kRecNextAt);
}
}  // namespace

int32_t OsDbReplaceRec(uint16_t record, uint32_t size, const void* data) {
    ModifyingCall call(true, true);
    return ReplaceRecord(record, size, data);
}

// Copies the orphan's data into record, which keeps its handle, then frees the orphan. On failure
// the orphan is left to the caller; Commit in db_file.cpp relies on that to keep its staging
// handle.
int32_t OsDbReplaceOrphan(uint16_t record, uint16_t orphan) {
    ModifyingCall call(true, true);
    if (!FsIsValid(orphan)) return kDbBadHandle;
    const uint8_t* oh = FsHeader(orphan);
    if (!FsIsOrphan(oh)) return kDbNotOrphan;
    if (FsIsDatabase(oh)) return kDbIsDatabase;
    // Replacing a record by itself would only delete it.
    if (record == orphan) return kDbBadHandle;
    int32_t rc = OsDbReplaceRec(record, FsRecLength(oh), oh + kRecordHeaderBytes);
    if (rc < 0) return rc;
    // The nested replace has run its own relocation test point by now, so the orphan's handle is
    // checked afresh and oh is not used again.
    if (FsIsValid(orphan)) DeleteAndFree(orphan);
    return 0;
}

void OsDbSecure() {
    // The spare sector is included here, unlike in the space counts.
    for (uint32_t i = 0; i < g_fs.sector_count; ++i) FsWipeSector(i);
    SimFlashRelocationTestPoint(kRelocReasonDatabase);
}

// A sum over sectors, not the room for one record: 300 and 500 reclaimable bytes give 800, while
// OsDbMaxNewRecSize starts from 500.
uint32_t OsDbFreeSpace() {
    uint32_t total = 0;
    for (uint32_t i = 0; i < g_fs.sector_count; ++i)
        if (i != g_fs.spare) total += g_fs.reclaimable[i];
    return total;
}

int32_t OsDbMaxNewRecSize(int kind) {
    const uint32_t m = LargestReclaimable();
    // No sector can offer more than its own size, so a larger count means the bookkeeping is
    // corrupt.
    if (m > kFsSectorBytes) {
        FsCatastrophic(kCheckReclaimable);
        return 0;
    }
    int32_t r = int32_t(m);
    // With 100 bytes reclaimable, kinds 0 and 1 give 90, kind 2 gives 86 and other kinds give 100.
    // A result below zero is reported as 0.
    if (kind == 0 || kind == 1) r -= 10;
    else if (kind == 2) r -= 14;
    return r < 0 ? 0 : r;
}

int32_t OsDbFreeRec() {
    if (g_fs.handles_in_use > int32_t(kFsHandles)) {
        FsCatastrophic(kCheckHandles);
        return 0;
    }
    return int32_t(kFsHandles) - g_fs.handles_in_use;
}

// Hands out the live table, not a snapshot; a change in OsDbPointTableEdition tells the caller
// that what it read earlier may be stale.
const uint32_t* OsDbPointTable() { return g_fs.table; }

uint32_t OsDbPointTableEdition() { return g_fs.edition; }

void OsDbMaxHandles(uint32_t* handles, uint32_t* file_slots) {
    if (handles) *handles = kFsHandles;
    if (file_slots) *file_slots = kFileSlots;
}

void OsDbFileSysInfo(void* record) {
    if (!record) return;
    const uint32_t words[4] = {Addr32(g_fs.base), g_fs.sector_count, kFsSectorBytes, g_fs.reclaim_count};
    memcpy(record, words, sizeof words);
}

// Tests the table the caller passes, not g_fs.table; it must have kFsHandles entries, and a zero
// entry means the handle is not in use.
int OsValidHandle(int16_t handle, const uint32_t* table) {
    if (!table || handle < 0 || uint16_t(handle) >= kFsHandles) return 0;
    return table[uint16_t(handle)] != 0;
}
