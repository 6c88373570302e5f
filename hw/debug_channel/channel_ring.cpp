/*
 * Moves bytes through two rings in a shared area, reading ring 0 and writing ring 1.
 * ChannelAdoptIndices must run first to set the side's own indices; reads and writes then work
 * from those private copies and publish them after the data has moved. Equal indices mean an empty
 * ring, so one byte of each ring stays unused.
 */
#include "hw/debug_channel/channel_ring.h"

#include <cstring>

namespace {

uint32_t* Word(uint8_t* area, uint32_t offset) { return reinterpret_cast<uint32_t*>(area + offset); }

// Indices cross process boundaries: a writer stores its index after the data
// (release), a reader loads it before the data (acquire).
uint32_t Load(uint8_t* area, uint32_t offset) { return __atomic_load_n(Word(area, offset), __ATOMIC_ACQUIRE); }
void Store(uint8_t* area, uint32_t offset, uint32_t value) {
    __atomic_store_n(Word(area, offset), value, __ATOMIC_RELEASE);
}

// Each ring is laid out as write index, read index, then data.
constexpr uint32_t WriteIndexAt(int ring) { return kDebugRingOffset[ring]; }
constexpr uint32_t ReadIndexAt(int ring) { return kDebugRingOffset[ring] + 4; }
constexpr uint32_t DataAt(int ring) { return kDebugRingOffset[ring] + 8; }

// Adding the ring size first keeps the unsigned difference from wrapping below zero: with 8100
// bytes, write 10 and read 8090 give 20. Both indices must be in range.
uint32_t Count(uint32_t write, uint32_t read) { return (write + kDebugRingBytes - read) % kDebugRingBytes; }

}  // namespace

bool ChannelPeerIndex(ChannelRingSide& side, int ring, uint32_t* index) {
    const uint32_t at = ring == 0 ? WriteIndexAt(0) : ReadIndexAt(1);
    const uint32_t value = Load(side.area, at);
    if (value >= kDebugRingBytes) {
        ++side.index_faults;
        return false;
    }
    *index = value;
    return true;
}

uint32_t ChannelInputCount(ChannelRingSide& side) {
    uint32_t write = 0;
    if (!ChannelPeerIndex(side, 0, &write)) return 0;
    return Count(write, side.read_index);
}

uint32_t ChannelRead(ChannelRingSide& side, uint8_t* out, uint32_t capacity, bool* emptied) {
    *emptied = false;
    uint32_t write = 0;
    if (!ChannelPeerIndex(side, 0, &write)) return 0;
    uint32_t waiting = Count(write, side.read_index);
    if (waiting == 1 && Load(side.area, kDebugHoldWordOffset) != 0) return 0;
    // With nothing waiting, n equals waiting at 0, so *emptied is set then too.
    uint32_t n = waiting < capacity ? waiting : capacity;
    const uint8_t* data = side.area + DataAt(0);
    // Splits the copy at the ring's end: from index 8095, 8 bytes are read as 5 and then 3 from
    // the start.
    uint32_t first = kDebugRingBytes - side.read_index;
    if (first > n) first = n;
    memcpy(out, data + side.read_index, first);
    memcpy(out + first, data, n - first);
    side.read_index = (side.read_index + n) % kDebugRingBytes;
    // Publishing the index hands the space back to the peer, so it must follow the copies.
    Store(side.area, ReadIndexAt(0), side.read_index);
    *emptied = n == waiting;
    return n;
}

uint32_t ChannelRoom(ChannelRingSide& side) {
    uint32_t read = 0;
    if (!ChannelPeerIndex(side, 1, &read)) return 0;
    // A completely full ring would look empty, hence the 1 held back.
    return kDebugRingBytes - 1 - Count(side.write_index, read);
}

bool ChannelWrite(ChannelRingSide& side, const uint8_t* data, uint32_t length) {
    if (length == 0) return true;
    if (length > ChannelRoom(side)) return false;
    ChannelPut(side, data, length);
    return true;
}

// Checks nothing: a length above ChannelRoom would overwrite bytes the peer has not read.
void ChannelPut(ChannelRingSide& side, const uint8_t* data, uint32_t length) {
    uint8_t* ring = side.area + DataAt(1);
    uint32_t first = kDebugRingBytes - side.write_index;
    if (first > length) first = length;
    memcpy(ring + side.write_index, data, first);
    memcpy(ring, data + first, length - first);
    // A length that fits is below the ring size, so one subtraction is enough to wrap.
    const uint32_t end = side.write_index + length;
    side.write_index = end >= kDebugRingBytes ? end - kDebugRingBytes : end;
    Store(side.area, WriteIndexAt(1), side.write_index);
}

// Needs side.area set. Indices in range are kept, so bytes still waiting in either ring survive a
// reopening.
void ChannelAdoptIndices(ChannelRingSide& side) {
    uint32_t read = Load(side.area, ReadIndexAt(0));
    if (read >= kDebugRingBytes) {
        // Start with nothing waiting: whatever the peer wrote before is lost.
        uint32_t write = 0;
        read = ChannelPeerIndex(side, 0, &write) ? write : 0;
        Store(side.area, ReadIndexAt(0), read);
    }
    side.read_index = read;
    uint32_t write = Load(side.area, WriteIndexAt(1));
    if (write >= kDebugRingBytes) {
        uint32_t peer_read = 0;
        write = ChannelPeerIndex(side, 1, &peer_read) ? peer_read : 0;
        Store(side.area, WriteIndexAt(1), write);
    }
    side.write_index = write;
}
