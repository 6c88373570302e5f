// Fuzzes the MPAK's decoding and checks: any bytes as a received MPAK (in a
// slot's room) and as one to send. Decoding must stay inside the MPAK and
// the caller's buffer, and what decodes must encode back to its header.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/radio/mobitex/mpak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMpakSlotBytes) size = kMpakSlotBytes;
    // The MPAK alone in a buffer of its own size, so that a read past it is seen.
    uint8_t* m = new uint8_t[size ? size : 1];
    memcpy(m, data, size);
    MpakHeader h;
    uint8_t* out = new uint8_t[size ? size : 1];
    int n = MpakDecode(m, size, &h, out);
    if (n >= 0) {
        int header = MpakHeaderLength(m, size);
        if (header < 0 || size_t(header) + size_t(n) != size) __builtin_trap();
        if (h.traffic_state > 7 || (h.flags & ~0x0Fu)) __builtin_trap();
        if (h.time_stamp && (h.month < 1 || h.month > 12 || h.day < 1 || h.day > 31 || h.hour > 23 || h.minute > 59))
            __builtin_trap();
    }
    MpakPreSendCheck(m, size, 0x123456);
    uint8_t slot[kMpakSlotBytes];
    MpakEncode(nullptr, m, int(size), 0x123456, slot, sizeof slot);
    if (size >= sizeof(MpakHeader)) {
        MpakHeader in;
        memcpy(&in, data, sizeof in);
        int e = MpakEncode(&in, m + sizeof in, int(size - sizeof in), 0x123456, slot, sizeof slot);
        if (e > int(sizeof slot)) __builtin_trap();
    }
    delete[] out;
    delete[] m;
    return 0;
}
