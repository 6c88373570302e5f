/* The Db family of the device API: databases of records in the flash file
 * system, byte-stream files, and the device password. Failures are the
 * negative DbError codes (-1 to -103). */
#ifndef ORO_DB_H
#define ORO_DB_H

#include "oro_types.h"

#ifdef __cplusplus
extern "C" {
#endif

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
/* {u32 area base, u32 sector count, u32 sector size, u32 reclaims} */
void DbFileSysInfo(void* record);
int ValidHandle(int16_t handle, const uint32_t* table);

/* Byte-stream files. */
int8_t DbFileOpen(int16_t database, uint32_t chunk_size);
int32_t DbFileClose(int8_t slot, int trim);
int32_t DbFileWrite(int8_t slot, const void* data, uint32_t count);
int32_t DbFileRead(int8_t slot, void* buffer, uint32_t count);
int32_t DbFileSeek(int8_t slot, uint32_t position);
/* {u32 position, u32 length, u16 database} */
int DbFileInfo(int8_t slot, void* record);

/* The device password: 20 bytes, NULL for none. */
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
