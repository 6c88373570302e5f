// The KUP framer and the host frame handlers over random byte streams: no
// input may make the session read or write outside its buffers or leave a
// block on the heap when it ends.
#include <cstdlib>

#include "fuzz/os/modem/modem_fuzz.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/kup_session.h"
#include "tests/os/modem/modem_fake.h"

namespace {
KupSession* g_session;
ModemHandOver g_out;
bool Handle(const AppMessage& m) { return g_session->Handle(m, &g_out); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeReset();
    ModemReset();
    g_out = ModemHandOver{};
    g_session = OsHeapNew<KupSession>(1);
    ModemHandOver in{size & 1 ? kModemProtocolNcl : 0, nullptr, 0};
    if (!g_session->Start(&g_out, &in)) abort();
    FuzzSession(data, size, Handle);
    OsHeapDelete(g_session);
    if (g_out.block) OroFree(g_out.block);
    if (g_fake.heap_in_use != 0) abort();
    return 0;
}
