// The trace staging buffer as the crash dump and the debug channel's start
// see it: a ring of 4096 bytes in which each record follows the one before
// from the fill level on (the fill level is where the next record goes).
#pragma once
#include <cstdint>

constexpr uint32_t kTraceStageBytes = 4096;
constexpr uint32_t kTraceRecordBytesAtMost = 64;

const uint8_t* OsTraceStage();
uint32_t OsTraceFillLevel();
// Bytes of every record written since the start (the ring keeps the last 4096).
uint64_t OsTraceBytesWritten();
// Back to an empty ring (the debug channel's opening does this).
void OsTraceResetStage();

// The caller-built record's call gate, for OS code (no export): sends the
// record whose first byte holds its length in its low 6 bits.
void PrintRecordFun(const void* record);
