// Trace records. A trace code packs the module id (bits 20-31), the source
// line (bits 8-19) and the record length (bits 0-7). Each source module of
// the device side (os/, hw/, port/) declares its id once:
//     static constexpr uint32_t kTraceModule = TRACE_MODULE_...;
// and traces with the TRACE macros below; ids are listed in trace_modules.h
// and in the trace_ids.h of each subsystem. The records are written by the
// OS's trace service (os/kernel/trace.cpp), which every layer below the host
// reaches through these calls.
#pragma once
#include <cstdint>

#include "port/trace_modules.h"

constexpr uint32_t TraceCode(uint32_t module, uint32_t line, uint32_t length) {
    return (module << 20) | ((line & 0xFFFu) << 8) | (length & 0xFFu);
}

// Bodies of the trace calls; the exported PrintFun family enters them
// through its call gates.
extern "C" {
void OsPrintFun(uint32_t code);
void OsPrintNFun(uint32_t code, uint32_t value);
void OsPrint2NFun(uint32_t code, uint32_t a, uint32_t b);
void OsPrint3NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
void OsPrint4NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void OsPrint5NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void OsPrintCopyFun(uint32_t code, const char* text);
void OsPrintBytesFun(uint32_t code, const void* data, uint32_t length);
void OsPrintMemoryFun(uint32_t code, uint32_t address, uint32_t length);
void OsPrintRecordFun(const void* record);
}

// Where finished records go (the debug channel installs itself; nullptr
// drops them). With ORO_TRACE=1 in the environment they are also written,
// decoded, to standard error.
using TraceSink = void (*)(const uint8_t* record, uint32_t length);
void OsSetTraceSink(TraceSink sink);

#define TRACE0() OsPrintFun(TraceCode(kTraceModule, __LINE__, 4))
#define TRACE1(a) OsPrintNFun(TraceCode(kTraceModule, __LINE__, 5), uint32_t(a))
#define TRACE2(a, b) OsPrint2NFun(TraceCode(kTraceModule, __LINE__, 5), uint32_t(a), uint32_t(b))
#define TRACE3(a, b, c) OsPrint3NFun(TraceCode(kTraceModule, __LINE__, 5), uint32_t(a), uint32_t(b), uint32_t(c))
#define TRACE4(a, b, c, d) \
    OsPrint4NFun(TraceCode(kTraceModule, __LINE__, 5), uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d))
#define TRACE5(a, b, c, d, e)                                                                          \
    OsPrint5NFun(TraceCode(kTraceModule, __LINE__, 5), uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d), \
               uint32_t(e))
#define TRACE_TEXT(s) OsPrintCopyFun(TraceCode(kTraceModule, __LINE__, 4), (s))
#define TRACE_BYTES(p, n) OsPrintBytesFun(TraceCode(kTraceModule, __LINE__, 4), (p), uint32_t(n))
