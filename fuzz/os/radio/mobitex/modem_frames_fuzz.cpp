// Fuzzes the modem link's frame reader and the payloads it hands on: any
// bytes as they come from the COM link, in chunks of the input's choosing.
// Every frame must lie inside the reader's buffer and hold at most 560
// bytes; the payload readers must keep to the payload and to ten networks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/radio/mobitex/modem_frames.h"

namespace {
struct Input {
    const uint8_t* p;
    size_t n;
    size_t chunk;
};

size_t Read(uint8_t* to, size_t room, void* context) {
    auto* in = static_cast<Input*>(context);
    size_t take = in->n < room ? in->n : room;
    if (take > in->chunk) take = in->chunk;
    memcpy(to, in->p, take);
    in->p += take;
    in->n -= take;
    return take;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Input in{data + 2, size - 2, size_t(data[0] % 64) + 1};
    bool skip_wakeup = data[1] & 1;
    static ModemFrameReader reader;
    memset(&reader, 0, sizeof reader);
    static MobitexRadioSide radio;
    radio = MobitexRadioSide{};
    const uint8_t* payload;
    size_t length;
    for (int rounds = 0; rounds < 4096 && (in.n || reader.fill); ++rounds) {
        uint8_t type = ModemReadFrame(&reader, skip_wakeup, Read, &in, &payload, &length);
        if (!type) {
            if (!in.n) break;
            continue;
        }
        if (length > kModemMaxPayload || payload < reader.buffer || payload + length > reader.buffer + sizeof reader.buffer)
            __builtin_trap();
        // The payload copied to a buffer of its own length, so that the
        // readers' bounds are checked.
        uint8_t* copy = new uint8_t[length ? length : 1];
        memcpy(copy, payload, length);
        uint8_t last[12], level;
        bool flag_zero;
        ModemTakeStatus(copy, length, &radio.status, last, &level);
        ModemTakeIdentity(copy, length, &radio, &flag_zero);
        ModemTakeNetworkList(copy, length, &radio);
        if (radio.network_count > kNetworkEntries) __builtin_trap();
        delete[] copy;
    }
    uint8_t frame[kModemFrameBytes];
    if (ModemBuildFrame(frame, 0xB0, data, size, data[1] & 2) > sizeof frame) __builtin_trap();
    return 0;
}
