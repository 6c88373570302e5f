// The two byte rings of the debug channel's area, as plain functions over
// the mapped bytes (no threads, no names), so that both the channel and its
// fuzz target use them. The indices a side owns are kept by that side and
// only stored into the area; the indices the other side owns are read from
// the area and checked, since another process writes them.
#pragma once
#include <cstdint>

#include "hw/debug_channel.h"

struct ChannelRingSide {
    uint8_t* area;          // kDebugAreaBytes mapped bytes
    uint32_t read_index;    // ring 0 (from the peer): ours
    uint32_t write_index;   // ring 1 (to the peer): ours
    uint32_t index_faults;  // peer indices found out of range
};

// The peer's index of a ring: its write index of ring 0 or its read index of
// ring 1; false when it is out of range (the ring is then unusable).
bool ChannelPeerIndex(ChannelRingSide& side, int ring, uint32_t* index);
// Bytes waiting in ring 0.
uint32_t ChannelInputCount(ChannelRingSide& side);
// Copies up to capacity waiting bytes of ring 0 into out and stores the new
// read index. With the hold word set and exactly one byte waiting, nothing
// is read. *emptied is set when the read left the ring empty.
uint32_t ChannelRead(ChannelRingSide& side, uint8_t* out, uint32_t capacity, bool* emptied);
// Free bytes of ring 1 (a ring holds at most 8099 unread bytes).
uint32_t ChannelRoom(ChannelRingSide& side);
// Appends length bytes to ring 1 when they fit whole; false (nothing
// written) otherwise.
bool ChannelWrite(ChannelRingSide& side, const uint8_t* data, uint32_t length);
// The same for a writer that knows the bytes fit (ChannelRoom).
void ChannelPut(ChannelRingSide& side, const uint8_t* data, uint32_t length);
// Makes the indices this side owns agree with the area after it was opened:
// ours are taken over when in range, else set so that the ring looks empty.
void ChannelAdoptIndices(ChannelRingSide& side);
