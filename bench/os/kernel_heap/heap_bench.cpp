// One allocation trace replayed on the device heap and on glibc malloc:
// 10,000 blocks of 8-2048 bytes allocated, then 200,000 operations that
// free a random live block and allocate a new one in its place, then
// everything freed.
//
//   BM_*Throughput    operations per second over the whole trace
//   BM_*WorstOp       the trace replayed several times (one replay per
//                     iteration), each operation timed alone: the slowest
//                     operation by its fastest replay (a single replay's
//                     worst is the machine's noise: timer interrupts and
//                     preemption, which glibc meets the same way), the
//                     99.99th percentile and the mean of those minima, and
//                     the single slowest operation of any replay; after the
//                     steady phase, the bytes the allocator uses per
//                     requested byte, and for the device heap its external
//                     fragmentation (1 - largest free block / free bytes)
//   BM_ThroughputRatio both on the same trace in turn: glibc time / device
//                     heap time (above 1: the device heap is faster)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "os/kernel/heap.h"

namespace {

constexpr uint32_t kLiveBlocks = 10000;
constexpr uint32_t kSteadyOps = 200000;
constexpr uint32_t kAreaBytes = 24u << 20;

struct Op {
    uint32_t slot;
    uint32_t size;  // 0: free the slot
};

struct Trace {
    std::vector<Op> ops;
    size_t steady_end;       // index after the steady phase
    uint64_t live_requested; // bytes requested by the blocks live at steady_end
};

const Trace& TheTrace() {
    static const Trace trace = [] {
        Trace t;
        std::mt19937 rng(12345);
        std::uniform_int_distribution<uint32_t> size(8, 2048), slot(0, kLiveBlocks - 1);
        std::vector<uint32_t> live(kLiveBlocks);
        for (uint32_t s = 0; s < kLiveBlocks; ++s) t.ops.push_back({s, live[s] = size(rng)});
        for (uint32_t i = 0; i < kSteadyOps / 2; ++i) {
            const uint32_t s = slot(rng);
            t.ops.push_back({s, 0});
            t.ops.push_back({s, live[s] = size(rng)});
        }
        t.steady_end = t.ops.size();
        t.live_requested = 0;
        for (uint32_t n : live) t.live_requested += n;
        for (uint32_t s = 0; s < kLiveBlocks; ++s) t.ops.push_back({s, 0});
        return t;
    }();
    return trace;
}

// Filled once as boot fills the device heap, so that its pages are present.
uint8_t* Area() {
    static uint8_t* area = [] {
        auto* a = static_cast<uint8_t*>(aligned_alloc(4096, kAreaBytes));
        memset(a, 0xDD, kAreaBytes);
        return a;
    }();
    return area;
}

struct DeviceHeap {
    static void Reset() { OsHeapInit(Area(), kAreaBytes); }
    static void* Alloc(uint32_t n) { return OsHeapAlloc(n); }
    static void Free(void* p) { OsHeapFree(p); }
};

struct Glibc {
    static void Reset() {}
    static void* Alloc(uint32_t n) { return malloc(n); }
    static void Free(void* p) { free(p); }
};

template <class Heap>
inline void Apply(const Op& op, std::vector<void*>& slots) {
    if (op.size == 0) {
        Heap::Free(slots[op.slot]);
        slots[op.slot] = nullptr;
    } else if (!(slots[op.slot] = Heap::Alloc(op.size))) {
        abort();  // the area is sized so that this never happens
    }
}

template <class Heap>
void Replay(std::vector<void*>& slots) {
    Heap::Reset();
    for (const Op& op : TheTrace().ops) Apply<Heap>(op, slots);
    benchmark::ClobberMemory();
}

template <class Heap>
void Throughput(benchmark::State& state) {
    std::vector<void*> slots(kLiveBlocks);
    for (auto _ : state) Replay<Heap>(slots);
    state.SetItemsProcessed(int64_t(state.iterations() * TheTrace().ops.size()));
}

template <class Heap>
void WorstOp(benchmark::State& state) {
    const Trace& trace = TheTrace();
    std::vector<void*> slots(kLiveBlocks);
    std::vector<float> fastest(trace.ops.size(), std::numeric_limits<float>::infinity());
    double single_worst_ns = 0;
    for (auto _ : state) {
        Heap::Reset();
        for (size_t i = 0; i < trace.ops.size(); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            Apply<Heap>(trace.ops[i], slots);
            const float ns = std::chrono::duration<float, std::nano>(std::chrono::steady_clock::now() - t0).count();
            fastest[i] = std::min(fastest[i], ns);
            single_worst_ns = std::max(single_worst_ns, double(ns));
            if (i + 1 != trace.steady_end) continue;
            state.PauseTiming();
            if constexpr (std::is_same_v<Heap, DeviceHeap>) {
                const HeapStatistics* s = OsHeapGetStatistics();
                state.counters["fragmentation"] = 1.0 - double(s->largest_free) / double(s->free_bytes);
                state.counters["bytes_per_requested"] = double(s->used_bytes) / double(trace.live_requested);
            } else {
                const struct mallinfo2 mi = mallinfo2();
                state.counters["bytes_per_requested"] = double(mi.uordblks) / double(trace.live_requested);
            }
            state.ResumeTiming();
        }
    }
    double total_ns = 0;
    for (float ns : fastest) total_ns += ns;
    state.counters["mean_ns"] = total_ns / double(fastest.size());
    state.counters["single_worst_us"] = single_worst_ns / 1000.0;
    auto p9999 = fastest.begin() + ptrdiff_t(double(fastest.size()) * 0.9999);
    std::nth_element(fastest.begin(), p9999, fastest.end());
    state.counters["p99.99_us"] = *p9999 / 1000.0;
    state.counters["worst_us"] = *std::max_element(fastest.begin(), fastest.end()) / 1000.0;
}

void ThroughputRatio(benchmark::State& state) {
    std::vector<void*> slots(kLiveBlocks);
    double device_s = 0, glibc_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        Replay<DeviceHeap>(slots);
        auto t1 = std::chrono::steady_clock::now();
        Replay<Glibc>(slots);
        auto t2 = std::chrono::steady_clock::now();
        device_s += std::chrono::duration<double>(t1 - t0).count();
        glibc_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["glibc_over_device"] = glibc_s / device_s;
}

}  // namespace

BENCHMARK(Throughput<DeviceHeap>)->Name("BM_DeviceHeapThroughput")->Unit(benchmark::kMillisecond);
BENCHMARK(Throughput<Glibc>)->Name("BM_GlibcMallocThroughput")->Unit(benchmark::kMillisecond);
// Seven replays each: every operation's minimum.
BENCHMARK(WorstOp<DeviceHeap>)->Name("BM_DeviceHeapWorstOp")->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(WorstOp<Glibc>)->Name("BM_GlibcMallocWorstOp")->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(ThroughputRatio)->Name("BM_ThroughputRatio")->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
