// Trace records: built in the staging buffer with interrupts masked and
// handed at once to the installed sink.
#include "port/trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/kernel/kernel.h"

namespace {

uint8_t g_stage[4096];
std::atomic<TraceSink> g_sink{nullptr};
int g_trace_to_stderr = -1;  // -1 not yet read from the environment

void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }  // little-endian host

unsigned WidthCode(uint32_t v) { return v == 0 ? 0 : v < 256 ? 1 : v < 65536 ? 2 : 3; }
unsigned WidthBytes(unsigned code) { return code == 3 ? 4 : code; }

uint8_t* PutValue(uint8_t* p, uint32_t v, unsigned code) {
    unsigned n = WidthBytes(code);
    for (unsigned i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
    return p + n;
}

void WriteToStderr(const uint8_t* rec, uint32_t len) {
    uint32_t code;
    memcpy(&code, rec, 4);
    fprintf(stderr, "trace %03X:%u", code >> 20, (code >> 8) & 0xFFF);
    for (uint32_t i = 4; i < len; ++i) fprintf(stderr, " %02X", rec[i]);
    fputc('\n', stderr);
}

void Emit(uint32_t len) {
    if (g_trace_to_stderr < 0) {
        const char* e = getenv("ORO_TRACE");
        g_trace_to_stderr = (e && *e && strcmp(e, "0") != 0) ? 1 : 0;
    }
    if (g_trace_to_stderr) WriteToStderr(g_stage, len);
    if (TraceSink sink = g_sink.load()) sink(g_stage, len);
}

// The several-values form: code, flag byte, each non-zero value in its width.
void EmitValues(uint32_t code, const uint32_t* v, int count) {
    InterruptMask mask;
    uint8_t flags = 0;
    uint8_t* p = g_stage + 5;
    int plain = count == 5 ? 3 : count;
    for (int i = 0; i < plain; ++i) {
        unsigned w = WidthCode(v[i]);
        flags |= uint8_t(w << (2 * i));
        p = PutValue(p, v[i], w);
    }
    if (count == 5) {  // values 4 and 5 share bits 6-7 and one width
        unsigned w = WidthCode(v[3] > v[4] ? v[3] : v[4]);
        flags |= uint8_t(w << 6);
        if (w) {
            p = PutValue(p, v[3], w);
            p = PutValue(p, v[4], w);
        }
    }
    g_stage[4] = flags;
    uint32_t len = uint32_t(p - g_stage);
    PutU32(g_stage, (code & ~0xFFu) | len);
    Emit(len);
}

void EmitCopied(uint32_t code, const void* data, uint32_t n) {
    InterruptMask mask;
    memcpy(g_stage + 4, data, n);
    PutU32(g_stage, (code & ~0xFFu) | (4 + n));
    Emit(4 + n);
}

}  // namespace

void OsSetTraceSink(TraceSink sink) { g_sink.store(sink); }

void OsPrintFun(uint32_t code) {
    InterruptMask mask;
    PutU32(g_stage, code);
    Emit(4);
}

void OsPrintNFun(uint32_t code, uint32_t value) {
    InterruptMask mask;
    unsigned w = WidthCode(value);
    uint8_t* end = PutValue(g_stage + 4, value, w);
    uint32_t len = uint32_t(end - g_stage);
    PutU32(g_stage, (code & ~0xFFu) | len);
    Emit(len);
}

void OsPrint2NFun(uint32_t code, uint32_t a, uint32_t b) {
    const uint32_t v[] = {a, b};
    EmitValues(code, v, 2);
}
void OsPrint3NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t v[] = {a, b, c};
    EmitValues(code, v, 3);
}
void OsPrint4NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t v[] = {a, b, c, d};
    EmitValues(code, v, 4);
}
void OsPrint5NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    const uint32_t v[] = {a, b, c, d, e};
    EmitValues(code, v, 5);
}

void OsPrintCopyFun(uint32_t code, const char* text) {
    uint32_t n = 0;
    if (text)
        while (n < 25 && text[n]) ++n;
    EmitCopied(code, text, n);
}

void OsPrintBytesFun(uint32_t code, const void* data, uint32_t length) {
    uint32_t n = data ? (length < 25 ? length : 25) : 0;
    EmitCopied(code, data, n);
}

void OsPrintMemoryFun(uint32_t code, uint32_t address, uint32_t length) {
    InterruptMask mask;
    uint32_t n = length < 20 ? length : 20;
    PutU32(g_stage + 4, address);
    // The address is a device address below 4 GB; an unmapped one is read as
    // nothing rather than faulting.
    if (address == 0) n = 0;
    if (n) memcpy(g_stage + 8, reinterpret_cast<const void*>(uintptr_t(address)), n);
    PutU32(g_stage, (code & ~0xFFu) | (8 + n));
    Emit(8 + n);
}

void OsPrintRecordFun(const void* record) {
    InterruptMask mask;
    const uint8_t* r = static_cast<const uint8_t*>(record);
    uint32_t len = r[0] & 0x3F;
    memcpy(g_stage, r, (len + 3) & ~3u);
    Emit(len);
}
