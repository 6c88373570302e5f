// The debug channel: the device's JTAG-style debug port, simulated by a
// named POSIX shared-memory area that an outside debugger, loader or trace
// viewer opens under the same name. Ring 1 carries trace records and the
// debug link's replies from the device to the peer, ring 0 the debug link's
// commands from the peer to the device. The simulator is side 1, the peer
// side 0; each side writes only its own ring and reads the other.
//
// Area (little-endian 32-bit indices, 0 to 8099, wrapping; a ring is empty
// when its read index equals its write index):
//       0  ring 0 write index (side 0)      8108  ring 1 write index (side 1)
//       4  ring 0 read index (side 1)       8112  ring 1 read index (side 0)
//       8  ring 0 data, 8100 bytes          8116  ring 1 data, 8100 bytes
//   16216  hold word: while non-zero, a reader leaves a single waiting byte
//
// Names: the area is the shared-memory object "/" + channel name, mode
// 0600; the events are two named semaphores, "/2Event" + name (the device
// waits on it, the peer posts it) and "/Event" + name (the peer waits, the
// device posts). Each side holds an open-file-description write lock on
// byte <side> of the area while it has the channel open, so that an area
// nobody holds is known to be stale.
//
// Everything here may be called before the channel is open or when it could
// not be opened: writes are dropped and reads find nothing.
#pragma once
#include <cstdint>

constexpr char kDebugChannelDefaultName[] = "JTAG Debug Port";
// The environment variable that names another channel (for parallel runs).
constexpr char kDebugChannelNameVariable[] = "ORO_DEBUG_CHANNEL";

constexpr uint32_t kDebugAreaBytes = 16220;
constexpr uint32_t kDebugRingBytes = 8100;
constexpr uint32_t kDebugRingOffset[2] = {0, 8108};  // each ring's write index; read index +4, data +8
constexpr uint32_t kDebugHoldWordOffset = 16216;

extern "C" {
// Opens the channel as side 1 (creating and clearing the area when nobody
// else holds it) and starts the listener thread; closes a channel already
// open first. Called by the device thread before boot.
void SimDebugPortOpen();
// Closes the channel (also registered for process exit).
void SimDebugPortClose();
// At the end of a run: when no peer holds the channel, its names are
// removed, as the last handle of a named object would remove it.
void SimDebugPortEndOfRun();
bool SimDebugPortIsOpen();

// Appends one trace record to ring 1 without waking the peer and marks
// output pending. A record that does not fit whole is dropped and counted;
// the next record that fits is preceded by a record that carries the count.
void SimDebugPortWriteTrace(const uint8_t* record, uint32_t length);
// When output is pending: clears it and wakes the peer once.
void SimDebugPortFlush();
// Waits until ring 1 has room for bytes (waking the peer first), at most
// timeout_ms; false on time-out. For replies the peer asked for.
bool SimDebugPortWaitForRoom(uint32_t bytes, uint32_t timeout_ms);
uint32_t SimDebugPortDroppedRecords();

// Bytes waiting in ring 0, 0 to 8099 (0 while the peer's write index is
// out of range).
uint32_t SimDebugPortInputCount();
// Reads up to count bytes from ring 0, waiting for them at most timeout_ms;
// returns the number read (less than count on time-out). Wakes the peer
// when the ring has been emptied.
uint32_t SimDebugPortRead(uint32_t count, void* buffer, uint32_t timeout_ms);
// Times the peer's write index or ring 1 read index was found out of range.
uint32_t SimDebugPortIndexFaults();

// Hooks of the debug link; nothing to do in the simulator.
void SimDebugCommandHook();
void SimLoaderModeHook();
}
