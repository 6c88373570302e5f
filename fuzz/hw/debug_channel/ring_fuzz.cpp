// The debug channel's rings over an area another process scribbles on: the
// first bytes of the input become the peer's indices and the hold word, the
// rest a script of reads, writes and index changes. Nothing may be read or
// written outside the area, and every count stays in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hw/debug_channel/channel_ring.h"

namespace {
uint32_t Take32(const uint8_t*& p, const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i) v |= uint32_t(*p++) << (8 * i);
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The area in a heap block of its exact size, so that a stray access is caught.
    std::vector<uint8_t> area(kDebugAreaBytes);
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint32_t offsets[] = {0, 4, 8108, 8112, kDebugHoldWordOffset};
    for (uint32_t at : offsets) {
        uint32_t v = Take32(p, end);
        memcpy(area.data() + at, &v, 4);
    }
    ChannelRingSide side{area.data(), 0, 0, 0};
    ChannelAdoptIndices(side);
    if (side.read_index >= kDebugRingBytes || side.write_index >= kDebugRingBytes) abort();
    uint8_t buffer[kDebugRingBytes];
    while (p < end) {
        const uint8_t op = *p++;
        const uint32_t n = Take32(p, end) % (kDebugRingBytes + 16);
        bool emptied = false;
        switch (op % 5) {
            case 0:
                if (ChannelInputCount(side) >= kDebugRingBytes) abort();
                break;
            case 1:
                if (ChannelRead(side, buffer, n < sizeof buffer ? n : sizeof buffer, &emptied) > n) abort();
                break;
            case 2: {
                std::vector<uint8_t> bytes(n, op);
                const uint32_t room = ChannelRoom(side);
                if (ChannelWrite(side, bytes.data(), n) != (n <= room)) abort();
                break;
            }
            case 3: {  // the peer moves its write index of ring 0
                uint32_t v = n * 977u;
                memcpy(area.data() + 0, &v, 4);
                break;
            }
            case 4: {  // the peer moves its read index of ring 1
                uint32_t v = n * 31u;
                memcpy(area.data() + 8112, &v, 4);
                break;
            }
        }
        if (side.read_index >= kDebugRingBytes || side.write_index >= kDebugRingBytes) abort();
    }
    return 0;
}
