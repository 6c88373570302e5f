/*
 * Replaces the kernel calls with functions that count or record into the single g_fake_kernel, so
 * a test can run storage code and then look at what it asked of the kernel. Trace calls with
 * number arguments meet in Keep and both fatal-error calls meet in Fatal. The hourglass is reached
 * through g_hooks, whose entries point back at the counting functions here.
 */
#include "tests/os/storage/support/fake_kernel.h"

#include <cstring>

#include "os/kernel/fatal.h"
#include "os/kernel/hooks.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "port/trace.h"

FakeKernel g_fake_kernel;

// Also switches keep_trace_bytes off, so a test has to turn it on after the reset, not before.
void FakeKernelReset() { g_fake_kernel = FakeKernel{}; }

namespace {
void Keep(uint32_t code, const uint32_t* words, int n) {
    // Counted even when the bytes are not kept. Kept records are the code followed by its n words
    // in host byte order, so a call with two arguments adds 12 bytes.
    ++g_fake_kernel.trace_records;
    if (!g_fake_kernel.keep_trace_bytes) return;
    g_fake_kernel.trace_bytes.append(reinterpret_cast<const char*>(&code), 4);
    g_fake_kernel.trace_bytes.append(reinterpret_cast<const char*>(words), size_t(n) * 4);
}

// Returns to the caller, so the storage code runs on after a fatal error and tests must check
// fatal_count. Null text is stored as an empty string.
void Fatal(const char* text, int id, uint16_t error) {
    ++g_fake_kernel.fatal_count;
    g_fake_kernel.last_fatal_text = text ? text : "";
    g_fake_kernel.last_fatal_error = error;
    g_fake_kernel.last_fatal_text_id = id;
}
}  // namespace

extern "C" {
void OsPrintFun(uint32_t code) { Keep(code, nullptr, 0); }
void OsPrintNFun(uint32_t code, uint32_t a) { Keep(code, &a, 1); }
void OsPrint2NFun(uint32_t code, uint32_t a, uint32_t b) {
    uint32_t w[2] = {a, b};
    Keep(code, w, 2);
}
void OsPrint3NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    uint32_t w[3] = {a, b, c};
    Keep(code, w, 3);
}
void OsPrint4NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    uint32_t w[4] = {a, b, c, d};
    Keep(code, w, 4);
}
void OsPrint5NFun(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    uint32_t w[5] = {a, b, c, d, e};
    Keep(code, w, 5);
}
void OsPrintCopyFun(uint32_t code, const char* text) {
    ++g_fake_kernel.trace_records;
    // Only the characters are kept, without the code or a terminator, so neighbouring texts run
    // together in trace_bytes.
    if (g_fake_kernel.keep_trace_bytes && text) g_fake_kernel.trace_bytes.append(text);
    (void)code;
}
void OsPrintBytesFun(uint32_t code, const void* data, uint32_t length) {
    ++g_fake_kernel.trace_records;
    if (g_fake_kernel.keep_trace_bytes && data) g_fake_kernel.trace_bytes.append(static_cast<const char*>(data), length);
    (void)code;
}
void OsPrintMemoryFun(uint32_t, uint32_t, uint32_t) { ++g_fake_kernel.trace_records; }
void OsPrintRecordFun(const void*) { ++g_fake_kernel.trace_records; }

void OsFatalError(const char* text, int text_id, uint16_t device_error) { Fatal(text, text_id, device_error); }
// The text id of -1 marks this call; it differs from the -2 that a reset leaves when there was no
// fatal error.
void OsFatalErrorWithCode(const char* text, uint16_t device_error) { Fatal(text, -1, device_error); }

int OsCurrentTask() { return g_fake_kernel.current_task; }

void OsLcdHourglassShow() { ++g_fake_kernel.hourglass_shows; }
void OsLcdHourglassHide() { ++g_fake_kernel.hourglass_hides; }
}

void OsPollHostEventsAndSleep() { ++g_fake_kernel.event_polls; }

namespace {
// The hooks the storage calls: the display's hourglass, counted.
OsHooks StorageHooks() {
    OsHooks h{};
    h.OsLcdHourglassShow = OsLcdHourglassShow;
    h.OsLcdHourglassHide = OsLcdHourglassHide;
    return h;
}
}  // namespace
// Filled once at program start and not touched by FakeKernelReset, which clears only the counts.
OsHooks g_hooks = StorageHooks();
