// The exported entries of the Db family and the password, with their call
// gates where the OS's state is changed or its flash is written.
#include "oro_db.h"
#include "os/kernel/call_gates.h"
#include "os/storage/config_block.h"
#include "os/storage/db_api.h"
#include "os/storage/flash_device.h"

// The configuration flags are written through a gate without an export.
ORO_INTERNAL_GATE(void, OsSaveConfigFlags, (), FlashSaveConfigFlags())

// Plain gates.
ORO_PLAIN_GATE(int, DbCleanOneSector, (), OsDbCleanOneSector())
ORO_PLAIN_GATE(void, DbSecure, (), OsDbSecure())
ORO_PLAIN_GATE(int16_t, DbGetHandle, (const char* name), OsDbGetHandle(name))
ORO_PLAIN_GATE(int32_t, DbDelete, (const char* name), OsDbDelete(name))
ORO_PLAIN_GATE(int32_t, DbAddOrphan, (uint16_t database, uint16_t orphan), OsDbAddOrphan(database, orphan))
ORO_PLAIN_GATE(int32_t, DbDeleteRec, (int16_t database, uint16_t record), OsDbDeleteRec(database, record))
ORO_PLAIN_GATE(int32_t, DbReplaceOrphan, (uint16_t record, uint16_t orphan), OsDbReplaceOrphan(record, orphan))
ORO_PLAIN_GATE(int16_t, DbAddRec, (int16_t database, uint32_t size, const void* data), OsDbAddRec(database, size, data))
ORO_PLAIN_GATE(int32_t, DbReplaceRec, (uint16_t record, uint32_t size, const void* data),
               OsDbReplaceRec(record, size, data))
ORO_PLAIN_GATE(int32_t, DbAndRec, (uint16_t record, const void* data, int32_t length, int32_t offset),
               OsDbAndRec(record, data, length, offset))
ORO_PLAIN_GATE(int8_t, DbFileOpen, (int16_t database, uint32_t chunk_size), OsDbFileOpen(database, chunk_size))
ORO_PLAIN_GATE(int32_t, DbFileClose, (int8_t slot, int trim), OsDbFileClose(slot, trim))
ORO_PLAIN_GATE(int32_t, DbFileSeek, (int8_t slot, uint32_t position), OsDbFileSeek(slot, position))
ORO_PLAIN_GATE(int32_t, DbFileRead, (int8_t slot, void* buffer, uint32_t count), OsDbFileRead(slot, buffer, count))
ORO_PLAIN_GATE(int32_t, DbFileWrite, (int8_t slot, const void* data, uint32_t count),
               OsDbFileWrite(slot, data, count))
ORO_PLAIN_GATE(int, OroVerifyPassword, (const void* value), OsOroVerifyPassword(value))
ORO_PLAIN_GATE(int, OroSetPassword, (const void* old_value, const void* new_value),
               OsOroSetPassword(old_value, new_value))
ORO_PLAIN_GATE(int, OroGetPasswordFailureCount, (), OsOroGetPasswordFailureCount())
ORO_PLAIN_GATE(int, OroPassword, (const void* value, int command), OsOroPassword(value, command))
ORO_PLAIN_GATE(uint32_t, OroFlashSize, (), Flash().size())

// Entries without a gate: they read the file system's state on the
// caller's stack.
extern "C" {
// The core's FsNameMatch lets '*' stand for any run, the empty one included, but the pattern must
// cover the whole name: "A*C" matches "AC" and "ABBC", not "ACB".
ORO_EXPORT int16_t DbFindNext(int16_t start, const char* pattern) { return OsDbFindNext(start, pattern); }
ORO_EXPORT const char* DbName(uint16_t database) { return OsDbName(database); }
ORO_EXPORT int32_t DbSize(uint16_t database, int data_only) { return OsDbSize(database, data_only); }
ORO_EXPORT int32_t DbRecSize(uint16_t handle, int data_only) { return OsDbRecSize(handle, data_only); }
ORO_EXPORT int16_t DbFirstRec(uint16_t database) { return OsDbFirstRec(database); }
// Unlinking B from a chain A, B, C makes FsRelink write C into A's link, so a walk standing at A
// goes on to C.
ORO_EXPORT int16_t DbNextRec(uint16_t handle) { return OsDbNextRec(handle); }
// A large total does not promise room for one record of that size: records never span sectors, so
// FsNewRecord refuses any whose length plus header exceeds kFsSectorCapacity.
ORO_EXPORT uint32_t DbFreeSpace() { return OsDbFreeSpace(); }
ORO_EXPORT int32_t DbMaxNewRecSize(int kind) { return OsDbMaxNewRecSize(kind); }
// Databases and records draw on the same handles; FsNewRecord returns kDbNoHandle once
// handles_in_use reaches kFsHandles, however much flash is free.
ORO_EXPORT int32_t DbFreeRec() { return OsDbFreeRec(); }
// In the core's table a handle's entry is the address of its data, just past the record header. A
// reclaim or recopy changes that address but keeps the handle, so hold handles, not addresses,
// across writes.
ORO_EXPORT const uint32_t* DbPointTable() { return OsDbPointTable(); }
// The core raises g_fs.edition when a filled entry changes address or is freed. Filling an empty
// entry leaves it unchanged, so a new record alone does not show.
ORO_EXPORT uint32_t DbPointTableEdition() { return OsDbPointTableEdition(); }
ORO_EXPORT void DbMaxHandles(uint32_t* handles, uint32_t* file_slots) { OsDbMaxHandles(handles, file_slots); }
ORO_EXPORT void DbFileSysInfo(DbFileSysInfoRecord* record) { OsDbFileSysInfo(record); }
// The core's own test, FsIsValid, wants a handle below kFsHandles whose entry is neither 0 nor
// kTableConflict; here the caller supplies the table.
ORO_EXPORT int ValidHandle(int16_t handle, const uint32_t* table) { return OsValidHandle(handle, table); }
ORO_EXPORT int DbFileInfo(int8_t slot, DbFileInfoRecord* record) { return OsDbFileInfo(slot, record); }
}
