// The NCL receiver and its command parser over random byte streams: no
// input may make the session read or write outside its buffers, keep its
// queue from moving, or leave a block on the heap when it ends.
#include <cstdlib>

#include "fuzz/os/modem/modem_fuzz.h"
#include "oro_sys.h"
#include "os/kernel/heap.h"
#include "os/modem/ncl_session.h"
#include "tests/os/modem/modem_fake.h"

namespace {
NclSession* g_session;
ModemHandOver g_out;
bool Handle(const AppMessage& m) { return g_session->Handle(m, &g_out); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FakeReset();
    ModemReset();
    g_fake.to_pc.reserve(1 << 16);
    g_out = ModemHandOver{};
    g_session = OsHeapNew<NclSession>(1);
    ModemHandOver in{size & 1 ? kModemProtocolKup : 0, nullptr, 0};
    if (!g_session->Start(&g_out, &in)) abort();
    FuzzSession(data, size, Handle);
    OsHeapDelete(g_session);
    if (g_out.block) OroFree(g_out.block);
    if (g_fake.heap_in_use != 0) abort();
    return 0;
}
