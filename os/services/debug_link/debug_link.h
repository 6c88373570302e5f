// Kernel level 0: the debug link from an outside debugger or loader over
// the debug channel, the device error screen and the debugger's halt loop.
//
// A frame from the debugger (little-endian):
//   byte 0    total length L, 4 to 31 (never 1 or 0xFF, which are skipped)
//   bytes 1-2 command; bits 8-12 must be 9, bits 13-15 are ignored
//   byte 3    0
//   4..L-1    payload, up to 27 bytes
// Answers travel back as trace records on the same channel.
#pragma once
#include <cstdint>

#include "port/registers.h"

enum DebugLinkStateWord : uint32_t {
    kLinkNormal = 0,
    kLinkLoader = 1,
    kLinkFatal = 2,
    kLinkHalted = 3,
};

constexpr uint32_t kDebugFrameMin = 4;
constexpr uint32_t kDebugFrameMax = 31;
constexpr uint32_t kDebugPayloadMax = kDebugFrameMax - 4;
// How long the reader waits for the rest of a frame before it gives up on it.
constexpr uint32_t kDebugFrameTimeoutMs = 1000;
constexpr int kSimulatedPorts = 16;

struct SimulatedPort {
    uint16_t port;
    uint16_t value;
    bool used;
};

struct DebugLinkState {
    uint32_t link_state;
    bool loader_mode;
    bool link_active;  // the reader runs (the time base reads it)
    uint32_t next_read_address;
    RegisterBlock* register_block;  // while a fatal error or halt is handled
    int32_t failed_level;
    int32_t failed_task;
    SimulatedPort ports[kSimulatedPorts];  // the I/O ports the debugger wrote
};
extern DebugLinkState g_debug_link;

// Back to the state of a fresh boot.
void DebugLinkReset();

// The reader: takes frames while bytes wait or loader mode is on; 1 when a
// loader-mode exit ended it, else 0.
int DebugLinkRead();
// Runs one frame's command (command & 0x1FFF) with its payload.
void DebugLinkDispatch(uint16_t command, const uint8_t* payload, uint32_t length);
// The debug command interpreter (command 0x9F8).
void DebugCommandRun(const uint8_t* payload, uint32_t length);
// Traces the task that failed (index and name at level 5, else the level).
void DebugLinkTraceFailedTask();
// The debugger's halt loop: runs the reader until a loader-mode exit.
void DebugLinkHaltLoop();

// The device address of a pointer (device memory lies below 4 GB).
inline uint32_t DeviceAddress(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
