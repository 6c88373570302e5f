// The record file system's RAM state and the primitive operations on which
// mount, the Db API, compaction and byte-stream files are built. Everything
// here runs on the device thread; nothing takes a lock.
#pragma once
#include <cstdint>

#include "oro_model.h"
#include "os/storage/db_error.h"
#include "os/storage/flash_bytes.h"
#include "os/storage/fs_format.h"

constexpr uint32_t kFsHandles = kPointTableEntries;  // 0x3000 handheld, 0x1800 pager
constexpr uint32_t kFsSectorSlots = 120;              // the most sectors any build keeps

// Model choices, defined by the model's compaction source.
extern const uint32_t kFsMaxSectors;   // 120 handheld, 60 pager
extern const bool kFsKeepsFreeTails;   // handheld only
extern uint32_t g_clean_cursor;        // DbCleanOneSector's last sector

// During mount only: a handle whose copies conflicted.
constexpr uint32_t kTableConflict = 0xFFFFFFFFu;

struct FileSystemState {
    uint8_t* write_ptr;     // where the next record header goes, in the current sector
    uint32_t* table_ptr;    // the PointTable (set by mount)
    uint32_t sector_count;  // N
    uint8_t* base;          // sector 0
    uint32_t edition;       // raised whenever a record moves
    uint32_t table[kFsHandles];  // PointTable: address of each record's data, 0 free
    int32_t handles_in_use;
    uint32_t spare;         // always erased
    uint32_t current;       // receives new records
    uint16_t handle_cursor; // where the free-handle search starts; never reset
    uint32_t reclaim_count;
    uint32_t reclaimable[kFsSectorSlots];  // 0xFFFE minus live record bytes
    uint32_t free_tail[kFsSectorSlots];    // unwritten bytes after the last record
};
extern FileSystemState g_fs;

// Raised by every change of chains and records that the byte-stream files
// did not make themselves (and by every mount): an open file whose count
// differs looks its records up again.
extern uint32_t g_fs_structure_changes;
// Set while a byte-stream file call runs: its own Db calls do not count as
// changes made by others.
extern bool g_fs_in_file_call;

// A relocatable source pointer: the address of a caller's pointer to data
// that may lie inside a record. A reclaim or compaction that moves that
// record moves the pointer by the same displacement.
using FsSource = const uint8_t**;

// Record access.
inline uint8_t* FsHeader(uint16_t h) { return PtrFrom32(g_fs.table[h]) - kRecordHeaderBytes; }
inline uint16_t FsRecLength(const uint8_t* hdr) { return LoadU16(hdr + kRecLengthAt); }
inline uint8_t FsRecFlags(const uint8_t* hdr) { return hdr[kRecFlagsAt]; }
inline uint16_t FsRecHandle(const uint8_t* hdr) { return LoadU16(hdr + kRecHandleAt); }
inline uint32_t FsRecBytes(const uint8_t* hdr) { return uint32_t(FsRecLength(hdr)) + kRecordHeaderBytes; }
inline bool FsIsDatabase(const uint8_t* hdr) { return FsRecFlags(hdr) & kFlagDatabase; }
inline bool FsIsOrphan(const uint8_t* hdr) { return FsRecFlags(hdr) & kFlagOrphan; }
uint16_t FsLinkValue(const uint8_t* pair);
inline uint16_t FsNext(const uint8_t* hdr) { return FsLinkValue(hdr + kRecNextAt); }
inline uint16_t FsFirst(const uint8_t* hdr) { return FsLinkValue(hdr + kDbFirstAt); }
// 1 when the handle as u16 is below the handle count and in use.
bool FsIsValid(uint32_t handle);
// The root database exists and the area is usable.
bool FsRootReady();

inline uint8_t* FsSectorBase(uint32_t i) { return g_fs.base + i * kFsSectorBytes; }
inline uint8_t* FsSectorEnd(uint32_t i) { return FsSectorBase(i) + kFsSectorBytes; }
inline uint32_t FsSectorOf(const uint8_t* a) { return uint32_t(a - g_fs.base) >> 16; }

int FsAllocHandle();
void FsFreeHandle(uint16_t handle);
void FsWriteHeader(uint32_t length, uint16_t handle, bool is_database);
// A new orphan record of length data bytes at the write pointer: its handle,
// or kDbNoRoom / kDbNoHandle.
int FsNewRecord(uint32_t length, bool is_database, FsSource source);
void FsKillRecord(uint8_t* hdr);
void FsClearFlag(uint8_t* hdr, uint8_t flag);
// Changes the link at link_offset (kRecNextAt or kDbFirstAt) to value, in
// place while the pair allows it, else by a new copy of the record. For
// changes outside FsRelink: the chain indexes (fs_index.h) start again.
int FsSetLink(uint8_t* hdr, uint16_t value, uint32_t link_offset);
// Makes a link read as the end, in place (mount); the chain indexes start
// again.
void FsCutLink(uint8_t* pair);
int FsRecopyRecord(uint8_t* old_hdr, const uint8_t* source, uint32_t length, uint16_t link_value, uint32_t skip,
                   uint32_t link_offset);
// Unlinks record from database's chain (record -1: appends value at its end,
// after the cached last record when the chain index has it).
int FsRelink(uint16_t database, int32_t record, uint16_t value);
int FsAppendRecord(uint16_t database, uint16_t record);
int FsMakeRoom(uint32_t bytes, FsSource source);
void FsReclaimSector(uint32_t sector, FsSource source);
// Moves the record at q to w (compaction and mount): new copy first, then
// the old one is deleted. The target sector's counters are the caller's.
void FsMoveRecord(uint8_t* q, uint8_t* w);
int FsFindByName(const char* name);
// 1 when name (at most name_max bytes, or up to its NUL) matches pattern,
// where '*' matches any run of characters.
int FsNameMatch(const char* pattern, const char* name, uint32_t name_max);
// Bytes the stored name of a database header may occupy.
inline uint32_t FsNameCapacity(const uint8_t* hdr) {
    uint32_t l = FsRecLength(hdr);
    return l > kDbHeaderOverhead ? l - kDbHeaderOverhead : 0;
}
void FsWipeSector(uint32_t sector);

// The only paths to the flash program and erase services.
bool FsFlashWrite(uint8_t* destination, const void* source, uint32_t length);
bool FsFlashErase(uint8_t* sector);
void FsWriteMarker(uint32_t sector, uint16_t value);

// A failed check of the file system: "Catastrophic Assertion Failure".
void FsCatastrophic(uint32_t check);
enum FsCheck : uint32_t {
    kCheckHandles = 1,
    kCheckReclaimable = 2,
    kCheckRoot = 3,
    kCheckWriteRange = 4,
    kCheckProgram = 5,
    kCheckErase = 6,
    kCheckMoveLost = 7,
    kCheckHandleCount = 8,
};

// Compaction (model sources): the sector to reclaim for bytes, or -1.
int DbCompact(uint32_t bytes, FsSource source);
