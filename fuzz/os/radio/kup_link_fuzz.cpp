// Random bytes from a radio modem: read from the ring in random pieces,
// parsed into the receive slots, and each frame found handled by the
// protocol level. Every frame the parser returns must be whole; no frame
// may make the protocol level read or write outside its buffers.
#include <cstdlib>
#include <cstring>

#include "hw/kup_frame.h"
#include "hw/radio_slots.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/radio/datatac/protocol_level.h"
#include "os/radio/datatac/radio_manager.h"

// What the protocol level calls in the kernel and the manager.
OsHooks g_hooks;
uint32_t g_tick_counter = 0;
namespace {
SduDescriptor g_entries[2];
int g_next_entry = 0;
bool g_pool_full = false;
}  // namespace
extern "C" {
void OsPostKernelMessage(int, KernelMessage*) {}
void OsStartKernelTimer(int, uint16_t, uint32_t) {}
void OsCancelKernelTimer(int) {}
void OsPrintFun(uint32_t) {}
void OsPrintNFun(uint32_t, uint32_t) {}
void OsPrint2NFun(uint32_t, uint32_t, uint32_t) {}
}
SduDescriptor* SduAllocateReceived() {
    if (g_pool_full) return nullptr;
    g_next_entry ^= 1;
    return &g_entries[g_next_entry];
}

namespace {
struct Stream {
    const uint8_t* data;
    size_t size, at;
    uint8_t piece;  // the largest read
};

size_t Read(uint8_t* to, size_t room, void* context) {
    auto* s = static_cast<Stream*>(context);
    size_t n = s->size - s->at;
    if (n > room) n = room;
    if (n > s->piece) n = s->piece;
    memcpy(to, s->data + s->at, n);
    s->at += n;
    return n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    g_hooks.OsBeginRadioActivity = [](uint32_t) {};
    g_hooks.OsEndRadioActivity = [] {};
    g_hooks.OsHoldRadioIndicator = [](uint32_t) {};
    g_pool_full = data[0] & 1;
    Stream s{data + 2, size - 2, 0, uint8_t(data[1] | 1)};
    RadioSlotsReset();
    RadioProtocolStart(data[0] & 2);
    KupParser parser;
    KupParserReset(&parser);
    for (int runs = 0; runs < 10000; ++runs) {
        int slot = RadioSlotCurrentIndex();
        uint8_t* area = RadioSlotFrame(slot);
        uint8_t type = KupParserRun(&parser, area, kRadioSlotFrameBytes, Read, &s);
        if (!type) {
            if (s.at == s.size) break;
            continue;
        }
        size_t n = KupPayloadLength(area);
        if (n > kKupMaxPayload || !(type & kKupTypeBit) || memcmp(area, kKupMagic, 3) != 0 ||
            memcmp(area + 8 + n, kKupTrailer, 3) != 0)
            abort();
        if (RadioSlotClaim() != slot) abort();
        KernelMessage k{};
        k.code = kLinkFrameIn;
        k.data[0] = uintptr_t(slot);
        RadioProtocolHandle(k);
        if (RadioSlotBusy(slot)) abort();  // the protocol level frees every slot it handled
        // Now and then a network change of any index.
        if (type == 0x91) {
            KernelMessage change{};
            change.code = kPrimNetwork;
            change.data[0] = area[6];
            RadioProtocolHandle(change);
        }
    }
    return 0;
}
