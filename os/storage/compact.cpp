// Space recovery of the handheld builds: when no single sector would yield
// enough bytes by a reclaim, the three sectors with the most reclaimable
// space are reclaimed, then one sector is emptied far enough by moving its
// live records into the free tails of other sectors, and handed back to be
// reclaimed. Also the background cleaner DbCleanOneSector.
#include "os/storage/db_api.h"
#include "os/storage/fs_core.h"
#include "os/storage/trace_ids.h"
#include "port/trace.h"

const uint32_t kFsMaxSectors = 120;
const bool kFsKeepsFreeTails = true;
// DbCleanOneSector's cursor: the sector it reclaimed last (0 at load).
uint32_t g_clean_cursor = 0;

namespace {
static constexpr uint32_t kTraceModule = TRACE_MODULE_DB_COMPACT;

constexpr uint32_t kMoveLimit = 512;
constexpr uint32_t kMoveListEnd = 0xFFFFFFFFu;

uint32_t g_moves[kMoveLimit];
uint32_t g_scratch_tail[kFsSectorSlots];

void ReclaimBestThree(FsSource source) {
    int32_t chosen[3] = {-1, -1, -1};
    for (int k = 0; k < 3; ++k) {
        for (uint32_t i = 0; i < g_fs.sector_count; ++i) {
            if (i == g_fs.spare || int32_t(i) == chosen[0] || int32_t(i) == chosen[1]) continue;
            if (chosen[k] < 0 || g_fs.reclaimable[i] > g_fs.reclaimable[chosen[k]]) chosen[k] = int32_t(i);
        }
    }
    for (int k = 0; k < 3; ++k)
        if (chosen[k] >= 0) FsReclaimSector(uint32_t(chosen[k]), source);
}

// The first sector in index order (not s, not the spare) whose scratch free
// tail takes bytes, or -1.
int32_t MoveTarget(uint32_t s, uint32_t bytes) {
    for (uint32_t t = 0; t < g_fs.sector_count; ++t)
        if (t != s && t != g_fs.spare && g_scratch_tail[t] >= bytes) return int32_t(t);
    return -1;
}

int32_t PlanMoves(uint32_t* list, uint32_t limit, uint32_t needed) {
    for (uint32_t s = 0; s < g_fs.sector_count; ++s) {
        if (s == g_fs.spare) continue;
        for (uint32_t i = 0; i < g_fs.sector_count; ++i) g_scratch_tail[i] = g_fs.free_tail[i];
        uint32_t yield = g_fs.reclaimable[s];
        uint32_t moves = 0;
        bool complete = false;
        uint8_t* const end = FsSectorEnd(s);
        for (uint8_t* p = FsSectorBase(s) + 2;;) {
            if (p + kRecordHeaderBytes > end) {
                complete = true;
                break;
            }
            const uint8_t flags = FsRecFlags(p);
            const uint16_t length = FsRecLength(p);
            if (!(flags & kFlagValid)) break;
            const uint32_t bytes = uint32_t(length) + kRecordHeaderBytes;
            if (length == kRecLengthUnwritten || bytes > uint32_t(end - p)) {
                complete = true;
                break;
            }
            const uint16_t h = FsRecHandle(p), next = FsNext(p);
            if ((flags & kFlagLive) && h < kFsHandles && (next < kFsHandles || next == kLinkEnd)) {
                int32_t t = MoveTarget(s, bytes);
                if (t >= 0) {
                    list[moves++] = (uint32_t(h) << 16) | uint32_t(t);
                    if (moves == limit) {
                        TRACE2(s, moves);
                        break;
                    }
                    g_scratch_tail[t] -= bytes;
                    yield += bytes;
                }
            }
            p += bytes;
        }
        if (complete && yield >= needed) {
            list[moves] = kMoveListEnd;
            return int32_t(s);
        }
    }
    return -1;
}
}  // namespace

int DbCompact(uint32_t needed, FsSource source) {
    ReclaimBestThree(source);
    const int32_t s = PlanMoves(g_moves, kMoveLimit, needed);
    TRACE2(needed, s);
    if (s < 0) return -1;
    int32_t target = -1;
    uint8_t* w = nullptr;
    for (uint32_t k = 0; g_moves[k] != kMoveListEnd; ++k) {
        const uint16_t h = uint16_t(g_moves[k] >> 16);
        const int32_t t = int32_t(g_moves[k] & 0xFFFF);
        if (t != target) {
            target = t;
            w = FsSectorEnd(uint32_t(t)) - g_fs.free_tail[t];
        }
        if (!FsIsValid(h)) continue;
        uint8_t* q = FsHeader(h);
        const uint32_t bytes = FsRecBytes(q);
        // A destination outside its target sector is never written: the
        // record stays and the later reclaim copies it.
        if (w < FsSectorBase(uint32_t(t)) + 2 || bytes > uint32_t(FsSectorEnd(uint32_t(t)) - w)) {
            TRACE3(h, uint32_t(t), bytes);
            continue;
        }
        const uint8_t* moved_source = source ? *source : nullptr;
        FsMoveRecord(q, w);
        if (moved_source && moved_source >= q && moved_source < q + bytes) *source = w + (moved_source - q);
        g_fs.reclaimable[t] -= bytes;
        w += bytes;
        g_fs.free_tail[t] -= bytes;
    }
    return s;
}

int OsDbCleanOneSector() {
    const uint32_t n = g_fs.sector_count;
    if (n < 2) return 0;
    for (uint32_t k = 1; k <= n; ++k) {
        const uint32_t i = (g_clean_cursor + k) % n;
        if (i == g_fs.spare || i == g_fs.current) continue;
        if (!(g_fs.free_tail[i] * 4 < g_fs.reclaimable[i] * 3)) continue;
        uint8_t* const write_ptr = g_fs.write_ptr;
        const uint32_t current = g_fs.current;
        FsReclaimSector(i, nullptr);
        g_fs.write_ptr = write_ptr;
        g_fs.current = current;
        g_clean_cursor = i;
        return 1;
    }
    return 0;
}
