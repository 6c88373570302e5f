// DbError: the negative results of the Db family, under the names of the
// device API header that applications test them with.
#pragma once
#include <cstdint>

#include "oro_db.h"

enum DbError : int32_t {
    kDbNoMatch = DB_NO_MATCH,
    kDbEnd = DB_END,
    kDbNoRoom = DB_NO_ROOM,
    kDbNoHandle = DB_NO_HANDLE,
    kDbNoSuchName = DB_NO_SUCH_NAME,
    kDbBadHandle = DB_BAD_HANDLE,
    kDbBadSize = DB_BAD_SIZE,
    kDbBadRange = DB_BAD_RANGE,
    kDbNotInChain = DB_NOT_IN_CHAIN,
    kDbNotDatabase = DB_NOT_DATABASE,
    kDbIsDatabase = DB_IS_DATABASE,
    kDbNotOrphan = DB_NOT_ORPHAN,
    kDbNullName = DB_NULL_NAME,  // NULL name, pattern or data
    kDbRootRefused = DB_ROOT_REFUSED,
    kDbFileOpen = DB_FILE_OPEN,
    kDbNoFileSlot = DB_NO_FILE_SLOT,
    kDbBadSlot = DB_BAD_FILE_SLOT,
    kDbSlotClosed = DB_FILE_SLOT_CLOSED,
};
