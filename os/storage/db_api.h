// The storage exports of the device OS: the Db family, the byte-stream
// files, the password calls, and the entries the kernel calls (start-up,
// task end, the configuration-flags event). The call gates enter the Os...
// bodies declared here; each has the export's parameters and result.
#pragma once
#include <cstdint>

extern "C" {
// Databases and records (handles are 16-bit; a database argument of the
// 16-bit signed kind with bit 15 set selects orphan mode).
int16_t OsDbGetHandle(const char* name);
int32_t OsDbDelete(const char* name);
int16_t OsDbFindNext(int16_t start, const char* pattern);
const char* OsDbName(uint16_t database);
int32_t OsDbSize(uint16_t database, int data_only);
int16_t OsDbAddRec(int16_t database, uint32_t size, const void* data);
int32_t OsDbAddOrphan(uint16_t database, uint16_t orphan);
int32_t OsDbRecSize(uint16_t handle, int data_only);
int16_t OsDbFirstRec(uint16_t database);
int16_t OsDbNextRec(uint16_t handle);
int32_t OsDbDeleteRec(int16_t database, uint16_t record);
int32_t OsDbAndRec(uint16_t record, const void* data, int32_t length, int32_t offset);
int32_t OsDbReplaceRec(uint16_t record, uint32_t size, const void* data);
int32_t OsDbReplaceOrphan(uint16_t record, uint16_t orphan);
void OsDbSecure();
int OsDbCleanOneSector();
uint32_t OsDbFreeSpace();
int32_t OsDbMaxNewRecSize(int kind);
int32_t OsDbFreeRec();
const uint32_t* OsDbPointTable();
uint32_t OsDbPointTableEdition();
void OsDbMaxHandles(uint32_t* handles, uint32_t* file_slots);
// Writes {u32 area base, u32 sector count, u32 sector size, u32 reclaims}.
void OsDbFileSysInfo(void* record);
int OsValidHandle(int16_t handle, const uint32_t* table);

// Byte-stream files: a database read and written as one run of bytes.
int8_t OsDbFileOpen(int16_t database, uint32_t chunk_size);
int32_t OsDbFileClose(int8_t slot, int trim);
int32_t OsDbFileWrite(int8_t slot, const void* data, uint32_t count);
int32_t OsDbFileRead(int8_t slot, void* buffer, uint32_t count);
int32_t OsDbFileSeek(int8_t slot, uint32_t position);
// Writes {u32 position, u32 length, u16 database} (10 bytes): 1, or 0 for
// a bad or closed slot.
int OsDbFileInfo(int8_t slot, void* record);

// The device password (20 opaque bytes; NULL stands for "no password").
int OsOroVerifyPassword(const void* value);
int OsOroSetPassword(const void* old_value, const void* new_value);
int OsOroGetPasswordFailureCount();
int OsOroPassword(const void* value, int command);
}

// Start-up, called by the System task: reads the flash layout, prepares the
// configuration block and mounts the file system. The three steps are also
// callable one by one at their own places in the start-up (FlashLoadLayout,
// FlashInitConfigBlock, DbMountAtStart).
void OsStorageInit();
// Back to the state before the start-up: every task's files closed (staged
// writes committed), nothing mounted, no password task, the configuration
// flags cleared (tests start each case from here).
constexpr int kStorageTasks = 31;  // task 0 and the 30 task slots
void StorageReset();
extern "C" {
// Mounts the file system of the flash layout where the flash simulation has it.
void DbMountAtStart();
// Task end: closes the byte-stream files the task opened (its staged writes
// are committed first).
void OsStorageTaskEnded(int task);
}
// The level-5 handler of kernel message 0x4008: saves ConfigFlags.
void OsConfigFlagsSaveEvent();
// The privileged password task: claimed once by a setup request; 1 when the
// claim succeeded.
int OsClaimPasswordTask(int task);
// Frees the claim when task holds it (its end).
void OsReleasePasswordTask(int task);

// 1 when a byte-stream file is open on database.
int DbFileIsOpenOn(uint16_t database);
