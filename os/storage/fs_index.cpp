// The chain tails and the name index: plain tables over handles, kept beside
// the PointTable and rebuilt from the chains whenever they may be stale.
#include "os/storage/fs_index.h"

#include <cstring>

#include "os/storage/fs_core.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_FS_INDEX;

constexpr uint16_t kNone = 0xFFFF;        // no tail known, no database, a name slot never used
constexpr uint16_t kEmptyChain = 0xFFFE;  // the chain is known to be empty
constexpr uint16_t kRemoved = 0xFFFE;     // a name slot whose database went
constexpr uint32_t kNameSlots = 0x8000;   // a power of two, more than twice the handles
constexpr uint32_t kNameSlotMask = kNameSlots - 1;
// Slots in use or removed before the table is rebuilt: probes stay short.
constexpr uint32_t kNameSlotsTaken = kNameSlots / 4 * 3;
// The longest name a database header can hold: one that fills an empty sector.
constexpr uint32_t kLongestName = kFsSectorCapacity - kRecordHeaderBytes - kDbHeaderOverhead;

static_assert(kFsHandles < kEmptyChain && 2 * kFsHandles < kNameSlots);

struct FsIndexState {
    uint16_t tail[kFsHandles];     // per database: its last record, kEmptyChain or kNone
    uint16_t tail_of[kFsHandles];  // per record: the database it ends in the tail table, or kNone
    uint16_t names[kNameSlots];    // database handles, at their name's hash; kNone, kRemoved
    uint32_t names_taken;          // slots not kNone
    bool names_built;              // every database of the root's chain is in names
    // False after a reset: the tables are emptied when next used, so that a
    // run of resets (mount cuts many links) costs one clear.
    bool valid;
};
FsIndexState g_index;

void ClearAfterReset() {
    if (g_index.valid) return;
    memset(&g_index, 0xFF, sizeof g_index);
    g_index.names_taken = 0;
    g_index.names_built = false;
    g_index.valid = true;
}

struct Name {
    const char* bytes;
    uint32_t length;
};

uint32_t Hash(const Name& n) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n.length; ++i) h = (h ^ uint8_t(n.bytes[i])) * 16777619u;
    return h;
}

// A stored name ends at its NUL, or with its record when it fills it.
Name StoredName(uint16_t database) {
    const uint8_t* hdr = FsHeader(database);
    const char* s = reinterpret_cast<const char*>(hdr + kDbNameAt);
    return {s, uint32_t(strnlen(s, FsNameCapacity(hdr)))};
}

bool SameName(const Name& a, const Name& b) { return a.length == b.length && memcmp(a.bytes, b.bytes, a.length) == 0; }

bool IsLinkedDatabase(uint16_t h) {
    return h != kRootHandle && FsIsValid(h) && FsIsDatabase(FsHeader(h)) && !FsIsOrphan(FsHeader(h));
}

enum class Probe { kFound, kMissing, kStale };

// The slot of the database called name (kFound), else the slot where it
// would go (kMissing); kStale when a slot names something that is no longer
// a linked database.
Probe FindSlot(const Name& name, uint32_t* slot) {
    uint32_t reusable = kNameSlots;
    for (uint32_t i = Hash(name) & kNameSlotMask, steps = 0; steps < kNameSlots; ++steps, i = (i + 1) & kNameSlotMask) {
        const uint16_t h = g_index.names[i];
        if (h == kNone) {
            *slot = reusable < kNameSlots ? reusable : i;
            return Probe::kMissing;
        }
        if (h == kRemoved) {
            if (reusable == kNameSlots) reusable = i;
            continue;
        }
        if (!IsLinkedDatabase(h)) {
            TRACE2(h, i);
            return Probe::kStale;
        }
        if (SameName(StoredName(h), name)) {
            *slot = i;
            return Probe::kFound;
        }
    }
    *slot = reusable;
    return reusable < kNameSlots ? Probe::kMissing : Probe::kStale;
}

// A database that already has a namesake in the table stays out: the first
// one in the root's chain is the one found.
void Insert(uint16_t database) {
    uint32_t slot;
    const Probe p = FindSlot(StoredName(database), &slot);
    if (p == Probe::kStale || g_index.names_taken >= kNameSlotsTaken) {
        g_index.names_built = false;
        return;
    }
    if (p == Probe::kFound) return;
    if (g_index.names[slot] == kNone) ++g_index.names_taken;
    g_index.names[slot] = database;
}

// The walk of the root's chain, once.
void BuildNames() {
    memset(g_index.names, 0xFF, sizeof g_index.names);
    g_index.names_taken = 0;
    g_index.names_built = true;
    uint16_t d = FsFirst(FsHeader(kRootHandle));
    for (uint32_t steps = 0; d != kLinkEnd && steps < kFsHandles && g_index.names_built; ++steps) {
        if (!FsIsValid(d)) break;
        if (IsLinkedDatabase(d)) Insert(d);
        d = FsNext(FsHeader(d));
    }
}
}  // namespace

void FsIndexReset() { g_index.valid = false; }

int32_t FsTailLookup(uint16_t database) {
    ClearAfterReset();
    if (database >= kFsHandles) return -1;
    const uint16_t t = g_index.tail[database];
    if (t == kNone) return -1;
    const uint16_t first = FsFirst(FsHeader(database));
    if (t == kEmptyChain && first == kLinkEnd) return kLinkEnd;
    if (t != kEmptyChain && first != kLinkEnd && t != database && g_index.tail_of[t] == database && FsIsValid(t)) {
        const uint8_t* hdr = FsHeader(t);
        if (!FsIsOrphan(hdr) && FsNext(hdr) == kLinkEnd && FsIsDatabase(hdr) == (database == kRootHandle)) return t;
    }
    TRACE3(database, t, first);
    FsTailForget(database);
    return -1;
}

void FsTailSet(uint16_t database, uint16_t last) {
    ClearAfterReset();
    if (database >= kFsHandles) return;
    FsTailForget(database);
    if (last == kLinkEnd) {
        g_index.tail[database] = kEmptyChain;
        return;
    }
    if (last >= kFsHandles) return;
    // A record ends one chain at most.
    const uint16_t other = g_index.tail_of[last];
    if (other != kNone && g_index.tail[other] == last) g_index.tail[other] = kNone;
    g_index.tail[database] = last;
    g_index.tail_of[last] = database;
}

void FsTailForget(uint16_t database) {
    ClearAfterReset();
    if (database >= kFsHandles) return;
    const uint16_t t = g_index.tail[database];
    if (t < kFsHandles && g_index.tail_of[t] == database) g_index.tail_of[t] = kNone;
    g_index.tail[database] = kNone;
}

int FsNameIndexFind(const char* name) {
    ClearAfterReset();
    const uint32_t length = uint32_t(strnlen(name, kLongestName + 1));
    if (length > kLongestName) return -1;
    const Name key{name, length};
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!g_index.names_built) BuildNames();
        uint32_t slot;
        const Probe p = FindSlot(key, &slot);
        if (p == Probe::kFound) return g_index.names[slot];
        if (p == Probe::kMissing && g_index.names_built) return -1;
        g_index.names_built = false;
    }
    // The table could not be made usable (the rebuild threshold rules that
    // out): the chain itself answers.
    TRACE0();
    uint16_t d = FsFirst(FsHeader(kRootHandle));
    for (uint32_t steps = 0; d != kLinkEnd && steps < kFsHandles && FsIsValid(d); ++steps) {
        if (IsLinkedDatabase(d) && SameName(StoredName(d), key)) return d;
        d = FsNext(FsHeader(d));
    }
    return -1;
}

void FsNameIndexAdd(uint16_t database) {
    ClearAfterReset();
    if (g_index.names_built && IsLinkedDatabase(database)) Insert(database);
}

void FsNameIndexRemove(uint16_t database) {
    ClearAfterReset();
    if (!g_index.names_built || !FsIsValid(database) || !FsIsDatabase(FsHeader(database))) return;
    for (uint32_t i = Hash(StoredName(database)) & kNameSlotMask, steps = 0; steps < kNameSlots;
         ++steps, i = (i + 1) & kNameSlotMask) {
        const uint16_t h = g_index.names[i];
        if (h == kNone) return;
        if (h == database) {
            g_index.names[i] = kRemoved;
            return;
        }
    }
}

void FsIndexHandleFreed(uint16_t handle) {
    ClearAfterReset();
    if (handle >= kFsHandles) return;
    const uint16_t owner = g_index.tail_of[handle];
    if (owner != kNone) {
        if (g_index.tail[owner] == handle) g_index.tail[owner] = kNone;
        g_index.tail_of[handle] = kNone;
    }
    FsTailForget(handle);
    FsNameIndexRemove(handle);
}
