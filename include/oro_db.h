/* The Db family of the device API: databases of records in the flash file
 * system, byte-stream files, and the device password. Failures are the
 * negative DbError codes (-1 to -103). */
#ifndef ORO_DB_H
#define ORO_DB_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* DbError: the negative results of the family. */
enum {
    DB_NO_MATCH = -1,      /* no (further) match (DbFindNext) */
    DB_END = -2,           /* empty database (DbFirstRec) or no next record (DbNextRec) */
    DB_NO_ROOM = -10,      /* no room on the flash, even after compaction */
    DB_NO_HANDLE = -11,    /* no free handle */
    DB_NO_SUCH_NAME = -12, /* no database of that name (DbDelete) */
    DB_BAD_HANDLE = -13,   /* out of range or not in use */
    DB_BAD_SIZE = -14,     /* record size of 0xFFFF or more; file chunk size not 1..0xFFFE */
    DB_BAD_RANGE = -15,    /* range outside the record (DbAndRec) */
    DB_NOT_IN_CHAIN = -16, /* record not in that database's chain */
    DB_NOT_DATABASE = -17, /* the handle is not a database */
    DB_IS_DATABASE = -18,  /* a database header where a record is required */
    DB_NOT_ORPHAN = -19,   /* not an orphan */
    DB_NULL_NAME = -20,    /* NULL name or pattern */
    DB_ROOT_REFUSED = -21, /* the root database (handle 0) is refused */
    DB_FILE_OPEN = -100,   /* a byte-stream file is open on the database */
    DB_NO_FILE_SLOT = -101,
    DB_BAD_FILE_SLOT = -102,
    DB_FILE_SLOT_CLOSED = -103,
};

/* The database argument of DbAddRec and DbDeleteRec that selects orphans. */
#define DB_ORPHAN ((int16_t)-1)

/* The record DbFileSysInfo fills. */
typedef struct DbFileSysInfoRecord {
    uint32_t area_base; /* device address of the file system's first sector */
    uint32_t sector_count;
    uint32_t sector_size; /* 0x10000 */
    uint32_t reclaims;    /* sector reclaims since the device started */
} DbFileSysInfoRecord;

/* The record DbFileInfo fills (10 bytes are written). */
typedef struct DbFileInfoRecord {
    uint32_t position;
    uint32_t length;
    uint16_t database;
} DbFileInfoRecord;

int16_t DbGetHandle(const char* name);
int32_t DbDelete(const char* name);
int16_t DbFindNext(int16_t start, const char* pattern);
const char* DbName(uint16_t database);
int32_t DbSize(uint16_t database, int data_only);
int16_t DbAddRec(int16_t database, uint32_t size, const void* data);
int32_t DbAddOrphan(uint16_t database, uint16_t orphan);
int32_t DbRecSize(uint16_t handle, int data_only);
int16_t DbFirstRec(uint16_t database);
int16_t DbNextRec(uint16_t handle);
int32_t DbDeleteRec(int16_t database, uint16_t record);
int32_t DbAndRec(uint16_t record, const void* data, int32_t length, int32_t offset);
int32_t DbReplaceRec(uint16_t record, uint32_t size, const void* data);
int32_t DbReplaceOrphan(uint16_t record, uint16_t orphan);
void DbSecure(void);
int DbCleanOneSector(void);
uint32_t DbFreeSpace(void);
int32_t DbMaxNewRecSize(int kind);
int32_t DbFreeRec(void);
/* The file system's handle table: one 32-bit record address per handle. */
const uint32_t* DbPointTable(void);
uint32_t DbPointTableEdition(void);
void DbMaxHandles(uint32_t* handles, uint32_t* file_slots);
void DbFileSysInfo(DbFileSysInfoRecord* record);
int ValidHandle(int16_t handle, const uint32_t* table);

/* Byte-stream files. */
int8_t DbFileOpen(int16_t database, uint32_t chunk_size);
int32_t DbFileClose(int8_t slot, int trim);
int32_t DbFileWrite(int8_t slot, const void* data, uint32_t count);
int32_t DbFileRead(int8_t slot, void* buffer, uint32_t count);
int32_t DbFileSeek(int8_t slot, uint32_t position);
/* 1 with the record filled, 0 for a bad or closed slot. */
int DbFileInfo(int8_t slot, DbFileInfoRecord* record);

/* The device password: 20 bytes, NULL for none. */
enum {
    ORO_PASSWORD_BYTES = 20,
    ORO_PASSWORD_VERIFY = -20, /* the command of OroPassword that verifies */
};
int OroVerifyPassword(const void* value);
int OroSetPassword(const void* old_value, const void* new_value);
int OroGetPasswordFailureCount(void);
int OroPassword(const void* value, int command);

/* The size of the device's flash in bytes. */
uint32_t OroFlashSize(void);

#ifdef __cplusplus
}
#endif

#endif
