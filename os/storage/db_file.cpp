// Byte-stream files: one database read and written as the data of its
// records, in chain order. Writes that cover a whole record replace it at
// once; writes into part of a record are collected in a staging orphan of
// the same size and committed with DbReplaceOrphan, so a record is never
// left half rewritten. At most 10 files are open, one per database.
#include <cstring>

#include "os/kernel/tasks.h"
#include "os/storage/db_api.h"
#include "os/storage/fs_core.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_DB_FILES;

constexpr int kFileSlots = 10;
constexpr int32_t kNone = -1;
constexpr uint32_t kMaxChunk = 0xFFFE;

struct FileCursor {
    int32_t handle;  // kNone when unset
    uint32_t start;  // offset of the record's first byte in the file
    uint32_t length; // the record's data length
};

struct OpenFileSlot {
    uint32_t in_use;
    uint16_t database;
    uint32_t chunk;
    uint32_t length;
    uint32_t position;
    FileCursor read;
    FileCursor write;
    int32_t staging;  // orphan collecting a partial write into the write record
    uint32_t fill;    // bytes 0..fill-1 of the staging orphan hold final data
    int owner;        // the task that opened the file
    uint32_t seen_changes;
};

OpenFileSlot g_slots[kFileSlots];

// One file call: its own Db calls do not count as changes by others; a
// writing call raises the edition by at most one.
struct FileCall {
    uint32_t noted;
    bool edition_step;
    bool saved;
    explicit FileCall(bool edition_step_) : noted(g_fs.edition), edition_step(edition_step_), saved(g_fs_in_file_call) {
        g_fs_in_file_call = true;
    }
    ~FileCall() {
        g_fs_in_file_call = saved;
        if (edition_step && g_fs.edition != noted) g_fs.edition = noted + 1;
    }
    FileCall(const FileCall&) = delete;
    FileCall& operator=(const FileCall&) = delete;
};

int32_t Slot(int8_t slot, OpenFileSlot** out) {
    if (slot < 0 || slot >= kFileSlots) return kDbBadSlot;
    if (!g_slots[slot].in_use) return kDbSlotClosed;
    *out = &g_slots[slot];
    return 0;
}

uint8_t* Data(int32_t h) { return FsHeader(uint16_t(h)) + kRecordHeaderBytes; }
uint32_t Length(int32_t h) { return FsRecLength(FsHeader(uint16_t(h))); }

bool Holds(const FileCursor& c, uint32_t p) {
    return c.handle != kNone && p >= c.start && uint64_t(p) < uint64_t(c.start) + c.length;
}

bool InChain(uint16_t database, int32_t record) {
    int16_t r = OsDbFirstRec(database);
    for (uint32_t steps = 0; r >= 0 && steps < kFsHandles; ++steps) {
        if (r == record) return true;
        r = OsDbNextRec(uint16_t(r));
    }
    return false;
}

void DropStaging(OpenFileSlot& f) {
    if (f.staging != kNone && FsIsValid(uint16_t(f.staging)) && FsIsOrphan(FsHeader(uint16_t(f.staging))))
        OsDbDeleteRec(-1, uint16_t(f.staging));
    f.staging = kNone;
}

int32_t Commit(OpenFileSlot& f) {
    if (f.write.handle == kNone || f.staging == kNone) return 0;
    if (f.fill < f.write.length) {
        int32_t rc = OsDbAndRec(uint16_t(f.staging), Data(f.write.handle) + f.fill, int32_t(f.write.length - f.fill),
                                int32_t(f.fill));
        if (rc < 0) return rc;
        f.fill = f.write.length;
    }
    int32_t rc = OsDbReplaceOrphan(uint16_t(f.write.handle), uint16_t(f.staging));
    if (rc < 0) return rc;
    f.staging = kNone;
    return 0;
}

// Another task (or a mount) changed the file system since this file's last
// call: the cursors may name records that moved in the chain or are gone.
// A staged write is committed while its record is still this database's and
// unchanged in size, else dropped; both cursors are looked up afresh.
int32_t Revalidate(OpenFileSlot& f) {
    if (f.seen_changes == g_fs_structure_changes) return 0;
    TRACE3(f.database, f.seen_changes, g_fs_structure_changes);
    if (f.staging != kNone) {
        const int32_t w = f.write.handle;
        const int32_t s = f.staging;
        bool intact = w != kNone && FsIsValid(uint16_t(w)) && !FsIsDatabase(FsHeader(uint16_t(w))) &&
                      Length(w) == f.write.length && InChain(f.database, w) && FsIsValid(uint16_t(s)) &&
                      FsIsOrphan(FsHeader(uint16_t(s))) && !FsIsDatabase(FsHeader(uint16_t(s))) &&
                      Length(s) == f.write.length;
        if (!intact || Commit(f) < 0) DropStaging(f);
        f.staging = kNone;
    }
    f.read.handle = f.write.handle = kNone;
    f.seen_changes = g_fs_structure_changes;
    int32_t size = OsDbSize(f.database, 1);
    if (size < 0) return size;
    if (f.length > uint32_t(size)) f.length = uint32_t(size);
    return 0;
}

// Takes back the records a failed locate appended: the chain is cut after
// last (or at the database header when it was empty) and they are deleted.
void RemoveAppended(OpenFileSlot& f, int32_t last) {
    uint8_t* hdr = FsHeader(last == kNone ? f.database : uint16_t(last));
    const uint32_t offset = last == kNone ? kDbFirstAt : kRecNextAt;
    uint16_t r = FsLinkValue(hdr + offset);
    if (r == kLinkEnd) return;
    if (FsSetLink(hdr, kLinkEnd, offset) < 0) {
        TRACE1(r);
        return;
    }
    for (uint32_t steps = 0; r != kLinkEnd && steps < kFsHandles && FsIsValid(r); ++steps) {
        uint16_t next = FsNext(FsHeader(r));
        FsKillRecord(FsHeader(r));
        FsFreeHandle(r);
        r = next;
    }
}

// The record whose bytes hold position p; chunk-sized erased records are
// appended while the chain ends before p. A request the flash cannot hold
// is refused before anything is written, and a failure on the way takes
// back what this call appended.
int32_t Locate(OpenFileSlot& f, FileCursor& c, uint32_t p) {
    int16_t r = OsDbFirstRec(f.database);
    if (r < 0 && r != kDbEnd) return r;
    uint64_t start = 0;
    int32_t last = kNone;
    for (uint32_t steps = 0; r >= 0 && steps < kFsHandles; ++steps) {
        const uint32_t length = Length(r);
        if (p < start + length) {
            c = {r, uint32_t(start), length};
            return 0;
        }
        start += length;
        last = r;
        r = OsDbNextRec(uint16_t(r));
    }
    const uint64_t records = (uint64_t(p) - start) / f.chunk + 1;
    if (records > uint64_t(OsDbFreeRec())) return kDbNoHandle;
    if (records * (f.chunk + kRecordHeaderBytes) > OsDbFreeSpace()) return kDbNoRoom;
    const int32_t chain_end = last;
    for (;;) {
        int16_t h = OsDbAddRec(int16_t(f.database), f.chunk, nullptr);
        if (h < 0) {
            RemoveAppended(f, chain_end);
            return h;
        }
        if (p < start + f.chunk) {
            c = {h, uint32_t(start), f.chunk};
            return 0;
        }
        start += f.chunk;
    }
}

// Moves a cursor to the next record that holds data; at the end of the
// chain the write cursor gets a new chunk-sized record, the read cursor
// none.
int32_t NextRecord(OpenFileSlot& f, FileCursor& c, bool append) {
    for (uint32_t steps = 0; steps < kFsHandles; ++steps) {
        c.start += c.length;
        int16_t n = OsDbNextRec(uint16_t(c.handle));
        if (n == kDbEnd) {
            if (!append) {
                c.handle = kNone;
                return 0;
            }
            n = OsDbAddRec(int16_t(f.database), f.chunk, nullptr);
        }
        if (n < 0) return n;
        c.handle = n;
        c.length = Length(n);
        if (c.length > 0) return 0;
    }
    c.handle = kNone;
    return kDbEnd;
}

int32_t NextWriteRecord(OpenFileSlot& f) {
    int32_t rc = NextRecord(f, f.write, true);
    f.staging = kNone;
    return rc;
}

int32_t EnsureStaging(OpenFileSlot& f) {
    if (f.staging != kNone) return 0;
    int16_t h = OsDbAddRec(-1, f.write.length, nullptr);
    if (h < 0) return h;
    f.staging = h;
    f.fill = 0;
    return 0;
}

// Copies the write record's bytes fill..off-1 into the staging orphan, then
// count bytes of data at off.
int32_t Stage(OpenFileSlot& f, uint32_t off, const uint8_t* data, uint32_t count) {
    if (f.fill < off) {
        int32_t rc = OsDbAndRec(uint16_t(f.staging), Data(f.write.handle) + f.fill, int32_t(off - f.fill), int32_t(f.fill));
        if (rc < 0) return rc;
        f.fill = off;
    }
    return OsDbAndRec(uint16_t(f.staging), data, int32_t(count), int32_t(off));
}

int32_t WriteBytes(OpenFileSlot& f, const uint8_t* data, uint32_t n) {
    if (f.write.handle != kNone && f.staging != kNone) {
        const int64_t off = int64_t(f.position) - int64_t(f.write.start);
        if (off < int64_t(f.fill) || off >= int64_t(f.write.length)) {
            int32_t rc = Commit(f);
            if (rc < 0) return rc;
        }
    }
    if (!Holds(f.write, f.position)) {
        int32_t rc = Locate(f, f.write, f.position);
        if (rc < 0) return rc;
    }
    uint32_t off = f.position - f.write.start;
    uint32_t done = 0;
    int32_t rc;
    if (off > 0 && uint64_t(off) + n > f.write.length) {
        if ((rc = EnsureStaging(f)) < 0) return rc;
        const uint32_t take = f.write.length - off;
        if ((rc = Stage(f, off, data, take)) < 0) return rc;
        if ((rc = OsDbReplaceOrphan(uint16_t(f.write.handle), uint16_t(f.staging))) < 0) return rc;
        f.staging = kNone;
        done = take;
        if ((rc = NextWriteRecord(f)) < 0) return rc;
        off = 0;
    }
    while (uint64_t(done) + f.write.length < n) {
        if ((rc = OsDbReplaceRec(uint16_t(f.write.handle), f.write.length, data + done)) < 0) return rc;
        done += f.write.length;
        if ((rc = NextWriteRecord(f)) < 0) return rc;
    }
    if (done < n) {
        if ((rc = EnsureStaging(f)) < 0) return rc;
        if ((rc = Stage(f, off, data + done, n - done)) < 0) return rc;
        f.fill = off + n - done;
    }
    f.position += n;
    if (f.position > f.length) f.length = f.position;
    return 0;
}

int32_t ReadBytes(OpenFileSlot& f, uint8_t* buffer, uint32_t n) {
    if (!Holds(f.read, f.position)) {
        int32_t rc = Locate(f, f.read, f.position);
        if (rc < 0) return rc;
    }
    uint32_t off = f.position - f.read.start;
    uint32_t done = 0;
    int32_t rc;
    // A pending staged write is committed before any byte is copied, so a
    // read sees everything written before it.
    auto copy = [&](uint32_t from, uint32_t count) -> int32_t {
        if (count == 0) return 0;
        if ((rc = Commit(f)) < 0) return rc;
        memcpy(buffer + done, Data(f.read.handle) + from, count);
        done += count;
        return 0;
    };
    if (off > 0 && uint64_t(off) + n >= f.read.length) {
        if ((rc = copy(off, f.read.length - off)) < 0) return rc;
        if (done < n && (rc = NextRecord(f, f.read, false)) < 0) return rc;
        off = 0;
    }
    while (done < n && f.read.handle != kNone && uint64_t(done) + f.read.length <= n) {
        if ((rc = copy(0, f.read.length)) < 0) return rc;
        if (done < n && (rc = NextRecord(f, f.read, false)) < 0) return rc;
    }
    if (done < n && f.read.handle != kNone && (rc = copy(off, n - done)) < 0) return rc;
    f.position += done;
    return int32_t(done);
}

void FreeSlot(OpenFileSlot& f) { f = OpenFileSlot{}; }
}  // namespace

int DbFileIsOpenOn(uint16_t database) {
    for (const OpenFileSlot& f : g_slots)
        if (f.in_use && f.database == database) return 1;
    return 0;
}

int8_t OsDbFileOpen(int16_t database, uint32_t chunk_size) {
    if (database == kRootHandle) return int8_t(kDbRootRefused);
    int32_t size = OsDbSize(uint16_t(database), 1);
    if (size < 0) return int8_t(size);
    if (chunk_size - 1 >= kMaxChunk) return int8_t(kDbBadSize);
    if (DbFileIsOpenOn(uint16_t(database))) return int8_t(kDbFileOpen);
    for (int i = 0; i < kFileSlots; ++i) {
        OpenFileSlot& f = g_slots[i];
        if (f.in_use) continue;
        f = OpenFileSlot{};
        f.in_use = 1;
        f.database = uint16_t(database);
        f.chunk = chunk_size;
        f.length = uint32_t(size);
        f.read = f.write = {kNone, 0, 0};
        f.staging = kNone;
        f.owner = OsCurrentTask();
        f.seen_changes = g_fs_structure_changes;
        return int8_t(i);
    }
    return int8_t(kDbNoFileSlot);
}

int32_t OsDbFileClose(int8_t slot, int trim) {
    OpenFileSlot* f;
    if (int32_t rc = Slot(slot, &f)) return rc;
    FileCall call(true);
    int32_t rc = Revalidate(*f);
    if (rc < 0) {
        // The database itself is gone: nothing is left to close but the slot.
        FreeSlot(*f);
        return rc;
    }
    if ((rc = Commit(*f)) < 0) return rc;
    if (trim) {
        FileCursor c;
        if ((rc = Locate(*f, c, f->length)) < 0) return rc;
        if (f->length > c.start) rc = OsDbReplaceRec(uint16_t(c.handle), f->length - c.start, Data(c.handle));
        else rc = OsDbDeleteRec(int16_t(f->database), uint16_t(c.handle));
        if (rc < 0) return rc;
    }
    FreeSlot(*f);
    return 0;
}

int32_t OsDbFileWrite(int8_t slot, const void* data, uint32_t count) {
    OpenFileSlot* f;
    if (int32_t rc = Slot(slot, &f)) return rc;
    if (count > 0 && !data) return kDbNullName;
    if (uint64_t(f->position) + count > 0xFFFFFFFFu) return kDbBadSize;
    FileCall call(true);
    if (int32_t rc = Revalidate(*f)) return rc;
    return WriteBytes(*f, static_cast<const uint8_t*>(data), count);
}

int32_t OsDbFileRead(int8_t slot, void* buffer, uint32_t count) {
    OpenFileSlot* f;
    if (int32_t rc = Slot(slot, &f)) return rc;
    FileCall call(false);
    if (int32_t rc = Revalidate(*f)) return rc;
    uint32_t n = f->position < f->length ? f->length - f->position : 0;
    if (count < n) n = count;
    if (n > 0 && !buffer) return kDbNullName;
    return ReadBytes(*f, static_cast<uint8_t*>(buffer), n);
}

int32_t OsDbFileSeek(int8_t slot, uint32_t position) {
    OpenFileSlot* f;
    if (int32_t rc = Slot(slot, &f)) return rc;
    FileCall call(false);
    if (int32_t rc = Revalidate(*f)) return rc;
    if (int32_t rc = Locate(*f, f->read, position)) return rc;
    f->position = position;
    if (position > f->length) f->length = position;
    return 0;
}

int OsDbFileInfo(int8_t slot, void* record) {
    OpenFileSlot* f;
    if (Slot(slot, &f) != 0 || !record) return 0;
    auto* out = static_cast<uint8_t*>(record);
    StoreU32(out, f->position);
    StoreU32(out + 4, f->length);
    StoreU16(out + 8, f->database);
    return 1;
}

void OsStorageTaskEnded(int task) {
    for (OpenFileSlot& f : g_slots) {
        if (!f.in_use || f.owner != task) continue;
        TRACE2(task, f.database);
        FileCall call(true);
        if (Revalidate(f) < 0 || Commit(f) < 0) DropStaging(f);
        FreeSlot(f);
    }
}
