// The debug link's frame reader and address expressions over bytes from
// a hostile debugger: frames are taken until the bytes run out, and the
// payload of every memory command has its address expression evaluated
// against a small readable memory (reads elsewhere are refused).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "os/services/debug_link/address_spec.h"
#include "os/services/debug_link/frame_reader.h"

namespace {
struct Bytes {
    const uint8_t* data;
    size_t size, at;
};

uint32_t ReadBytes(void* context, uint8_t* out, uint32_t count) {
    auto* b = static_cast<Bytes*>(context);
    uint32_t n = 0;
    while (n < count && b->at < b->size) out[n++] = b->data[b->at++];
    return n;
}

uint8_t g_memory[256];
constexpr uint32_t kMemoryBase = 0x1000;

bool ReadMemory(uint32_t address, void* out, uint32_t n) {
    if (address < kMemoryBase || uint64_t(address) + n > kMemoryBase + sizeof g_memory) return false;
    memcpy(out, g_memory + (address - kMemoryBase), n);
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < sizeof g_memory; ++i) g_memory[i] = uint8_t(i * 7 + 0x10);
    Bytes b{data, size, 0};
    const FrameSource source{ReadBytes, &b, nullptr};
    const AddressSpecContext context{kMemoryBase + 0x40, ReadMemory};
    while (b.at < b.size) {
        DebugFrame f;
        const size_t before = b.at;
        if (DebugTakeFrame(source, &f) != FrameResult::kFrame) {
            if (b.at == before) abort();  // the reader must always make progress
            continue;
        }
        if (f.length > kDebugPayloadMax || f.payload[kDebugPayloadMax] != 0) abort();
        const uint16_t command = f.command & 0x1FFF;
        uint32_t value = 0, length = 0;
        if (command == 0x930 && f.length >= 3)
            DebugEvalAddressSpec(f.payload + 3, f.length - 3, context, &value, &length);
        else if ((command == 0x998 || command == 0x9A0) && f.length >= 2)
            DebugEvalAddressSpec(f.payload + 2, f.length - 2, context, &value, &length);
        if (length > f.length) abort();
    }
    return 0;
}
