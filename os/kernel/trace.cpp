// Trace records: each emitter masks the emulated interrupts, writes its
// record at the fill level of the staging buffer and hands it at once to
// the debug channel's outgoing ring.
//
// Record forms (little-endian; the code's low byte is the record length):
//   code only        code                                    4
//   one value        code, value in 0, 1, 2 or 4 bytes       4 + k
//   several values   code, flag byte, each non-zero value    5 + value bytes
//                    flag bits 2i..2i+1 for value i+1: 0 zero (not stored),
//                    1 one byte, 2 two bytes, 3 four bytes; values 4 and 5
//                    share bits 6-7 and the width of the larger
//   copied bytes     code, up to 25 bytes                    4 + n
//   memory           code, u32 address, up to 20 bytes       8 + n
//   caller-built     the caller's bytes; first byte & 0x3F is the length
//
// The staging buffer is a ring of 4096 bytes: records follow each other
// from the fill level on, so that it always holds the latest records for
// the crash dump, which copies it oldest byte first.
#include "port/trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hw/debug_channel.h"
#include "os/kernel/kernel.h"
#include "os/kernel/trace_stage.h"
#include "port/memory_probe.h"

namespace {

constexpr uint32_t kCopyBytesAtMost = 25;
constexpr uint32_t kMemoryBytesAtMost = 20;
constexpr uint32_t kRecordLengthMask = 0x3F;

struct TraceState {
    // A record is written whole at the fill level; what runs past the end
    // of the ring lands in the slack and is copied to its start.
    uint8_t stage[kTraceStageBytes + kTraceRecordBytesAtMost];
    uint32_t fill;
    uint64_t written;  // bytes of all records so far
    int to_stderr;     // -1 until read from the environment
};
TraceState g_trace = {{}, 0, 0, -1};
std::atomic<TraceSink> g_sink{SimDebugPortWriteTrace};

void PutU32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }  // little-endian host

// The width code of a value (0 zero, 1 one byte, 2 two, 3 four) and its
// bytes, without branches: records are built on every trace call.
unsigned WidthCode(uint32_t v) { return unsigned(v != 0) + unsigned(v > 0xFF) + unsigned(v > 0xFFFF); }
constexpr uint8_t kWidthBytes[4] = {0, 1, 2, 4};

// Stores the value's bytes, no more: past the record lie the oldest bytes
// of the staging ring, which the crash dump keeps.
uint8_t* PutValue(uint8_t* p, uint32_t v, unsigned code) {
    switch (code) {
        case 1:
            p[0] = uint8_t(v);
            break;
        case 2: {
            const uint16_t h = uint16_t(v);
            memcpy(p, &h, 2);
            break;
        }
        case 3:
            memcpy(p, &v, 4);
            break;
        default:
            break;
    }
    return p + kWidthBytes[code];
}

uint8_t* Record() { return g_trace.stage + g_trace.fill; }

void WriteToStderr(const uint8_t* rec, uint32_t len) {
    uint32_t code;
    memcpy(&code, rec, 4);
    fprintf(stderr, "trace %03X:%u", code >> 20, (code >> 8) & 0xFFF);
    for (uint32_t i = 4; i < len; ++i) fprintf(stderr, " %02X", rec[i]);
    fputc('\n', stderr);
}

// Sends the record written at the fill level and moves the fill level on.
void Emit(uint32_t len) {
    TraceState& t = g_trace;
    if (t.to_stderr < 0) {
        const char* e = getenv("ORO_TRACE");
        t.to_stderr = (e && *e && strcmp(e, "0") != 0) ? 1 : 0;
    }
    const uint8_t* rec = Record();
    if (t.to_stderr) WriteToStderr(rec, len);
    if (TraceSink sink = g_sink.load(std::memory_order_relaxed)) sink(rec, len);
    uint32_t end = t.fill + len;
    if (end >= kTraceStageBytes) {
        end -= kTraceStageBytes;
        memcpy(t.stage, t.stage + kTraceStageBytes, end);
    }
    t.fill = end;
    t.written += len;
}

// The several-values form: code, flag byte, each non-zero value in its width.
void EmitValues(uint32_t code, const uint32_t* v, int count) {
    InterruptMask mask;
    uint8_t* rec = Record();
    uint8_t flags = 0;
    uint8_t* p = rec + 5;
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
    rec[4] = flags;
    uint32_t len = uint32_t(p - rec);
    PutU32(rec, (code & ~0xFFu) | len);
    Emit(len);
}

void EmitCopied(uint32_t code, const void* data, uint32_t n) {
    InterruptMask mask;
    uint8_t* rec = Record();
    if (n) memcpy(rec + 4, data, n);
    PutU32(rec, (code & ~0xFFu) | (4 + n));
    Emit(4 + n);
}

}  // namespace

void OsSetTraceSink(TraceSink sink) { g_sink.store(sink ? sink : SimDebugPortWriteTrace); }

const uint8_t* OsTraceStage() { return g_trace.stage; }
uint32_t OsTraceFillLevel() { return g_trace.fill; }
uint64_t OsTraceBytesWritten() { return g_trace.written; }
void OsTraceResetStage() { g_trace.fill = 0; }

void OsPrintFun(uint32_t code) {
    InterruptMask mask;
    // The length byte is the record's own, whatever the caller passed: a
    // wrong one would throw the viewer off every record after it.
    PutU32(Record(), (code & ~0xFFu) | 4);
    Emit(4);
}

void OsPrintNFun(uint32_t code, uint32_t value) {
    InterruptMask mask;
    uint8_t* rec = Record();
    unsigned w = WidthCode(value);
    uint32_t len = uint32_t(PutValue(rec + 4, value, w) - rec);
    PutU32(rec, (code & ~0xFFu) | len);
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
        while (n < kCopyBytesAtMost && text[n]) ++n;
    EmitCopied(code, text, n);
}

void OsPrintBytesFun(uint32_t code, const void* data, uint32_t length) {
    uint32_t n = data ? (length < kCopyBytesAtMost ? length : kCopyBytesAtMost) : 0;
    EmitCopied(code, data, n);
}

void OsPrintMemoryFun(uint32_t code, uint32_t address, uint32_t length) {
    InterruptMask mask;
    uint8_t* rec = Record();
    uint32_t n = length < kMemoryBytesAtMost ? length : kMemoryBytesAtMost;
    PutU32(rec + 4, address);
    // A device address from anywhere: what cannot be read is sent as no bytes.
    if (n && !PortMemoryRead(rec + 8, reinterpret_cast<const void*>(uintptr_t(address)), n)) n = 0;
    PutU32(rec, (code & ~0xFFu) | (8 + n));
    Emit(8 + n);
}

void OsPrintRecordFun(const void* record) {
    if (!record) return;
    InterruptMask mask;
    const uint8_t* r = static_cast<const uint8_t*>(record);
    uint32_t len = r[0] & kRecordLengthMask;
    if (len == 0) return;
    // Exactly the record's own bytes: the caller's buffer may end with it.
    memcpy(Record(), r, len);
    Emit(len);
}
