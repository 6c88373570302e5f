// Trace records per second from the emitters the OS calls (OsPrintNFun and
// OsPrint3NFun), with the debug channel open and
//   NoReader  nobody reading it: the ring fills and records are dropped
//             and counted (the path every record takes when no debugger
//             listens)
//   Reader    the tests' debugger draining it on another thread
//   NoChannel no channel at all
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "hw/debug_channel.h"
#include "port/trace.h"
#include "tests/support/debug_peer.h"

namespace {
constexpr uint32_t kCode = 0x12345605;

struct Channel {
    explicit Channel(bool open) {
        if (!open) return;
        setenv(kDebugChannelNameVariable, UniqueChannelName("bench").c_str(), 1);
        SimDebugPortOpen();
    }
    ~Channel() { SimDebugPortClose(); }
};

// The debugger on its own thread, reading ring 1 as fast as it can.
struct Reader {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytes{0};
    std::thread thread;
    Reader() {
        thread = std::thread([this] {
            DebugPeer peer;
            if (!peer.Open(getenv(kDebugChannelNameVariable))) return;
            while (!stop.load(std::memory_order_relaxed)) bytes += peer.ReadAvailable().size();
        });
    }
    ~Reader() {
        stop = true;
        thread.join();
    }
};

template <int kValues>
void Emit(uint32_t i) {
    if (kValues == 1) OsPrintNFun(kCode, i);
    else OsPrint3NFun(kCode, i, i >> 4, 7);
}

template <int kValues>
void Run(benchmark::State& state, bool open, bool reader) {
    Channel channel(open);
    Reader* r = reader ? new Reader : nullptr;
    uint32_t i = 0;
    for (auto _ : state) Emit<kValues>(++i);
    state.SetItemsProcessed(int64_t(state.iterations()));
    if (open) state.counters["dropped"] = double(SimDebugPortDroppedRecords());
    if (r) state.counters["read_MB"] = double(r->bytes.load()) / 1e6;
    delete r;
}

void BM_PrintNFun_NoReader(benchmark::State& s) { Run<1>(s, true, false); }
void BM_Print3NFun_NoReader(benchmark::State& s) { Run<3>(s, true, false); }
void BM_PrintNFun_Reader(benchmark::State& s) { Run<1>(s, true, true); }
void BM_Print3NFun_Reader(benchmark::State& s) { Run<3>(s, true, true); }
void BM_PrintNFun_NoChannel(benchmark::State& s) { Run<1>(s, false, false); }
BENCHMARK(BM_PrintNFun_NoReader);
BENCHMARK(BM_Print3NFun_NoReader);
BENCHMARK(BM_PrintNFun_Reader);
BENCHMARK(BM_Print3NFun_Reader);
BENCHMARK(BM_PrintNFun_NoChannel);
}  // namespace

BENCHMARK_MAIN();
