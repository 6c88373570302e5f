// DbError: the negative results of the Db family.
#pragma once
#include <cstdint>

enum DbError : int32_t {
    kDbNoMatch = -1,        // no (further) match (DbFindNext)
    kDbEnd = -2,            // empty database or no next record
    kDbNoRoom = -10,        // no room on the flash, even after compaction
    kDbNoHandle = -11,      // no free handle
    kDbNoSuchName = -12,    // no database of that name (DbDelete)
    kDbBadHandle = -13,     // out of range or not in use
    kDbBadSize = -14,       // record size of 0xFFFF or more; chunk size not 1..0xFFFE
    kDbBadRange = -15,      // range outside the record (DbAndRec)
    kDbNotInChain = -16,    // record not in that database's chain
    kDbNotDatabase = -17,   // the handle is not a database
    kDbIsDatabase = -18,    // a database header where a record is required
    kDbNotOrphan = -19,     // not an orphan
    kDbNullName = -20,      // NULL name, pattern or data
    kDbRootRefused = -21,   // the root database (handle 0) is refused
    kDbFileOpen = -100,     // a byte-stream file is open on the database
    kDbNoFileSlot = -101,   // no free file slot
    kDbBadSlot = -102,      // bad file slot number
    kDbSlotClosed = -103,   // file slot not open
};
