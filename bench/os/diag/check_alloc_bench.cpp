// malloc/free pairs per second: the checking allocator at /M1 and /M4, the
// device heap alone and glibc; and the host memory that 10,000 live small
// blocks take (resident and mapped, per block).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/kernel/check_alloc.h"
#include "os/kernel/heap.h"
#include "os/kernel/heap_init.h"
#include "tests/support/test_kernel.h"

namespace {
// 16 MiB, which leaves about 1677 bytes for each of the 10,000 live blocks and what the allocator
// adds to it.
constexpr uint32_t kHeapBytes = 16u << 20;
constexpr int kLiveBlocks = 10000;
constexpr uint32_t kSmallBlock = 32;

// A test kernel with a device heap big enough for 10,000 mirrors.
void Prepare(int level) {
    // Mapped on the first call only; later calls initialise the heap again over the same memory.
    static void* heap =
        mmap(nullptr, kHeapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    TestKernelSetUp();
    OsHeapInit(heap, kHeapBytes);
    g_device_heap.reserve_threshold = 0;
    OsCheckAllocSetLevel(level);
}

// The argument M is the checking level passed to Prepare.
void BM_PairsCheckAlloc(benchmark::State& state) {
    Prepare(int(state.range(0)));
    for (auto _ : state) {
        void* p = OsCheckMalloc(kSmallBlock);
        benchmark::DoNotOptimize(p);
        OsCheckFree(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PairsCheckAlloc)->Arg(1)->Arg(4)->ArgName("M");

// Calls the heap functions directly, so the checking allocator is not in the path.
void BM_PairsDeviceHeap(benchmark::State& state) {
    Prepare(0);
    for (auto _ : state) {
        void* p = OsHeapAlloc(kSmallBlock);
        benchmark::DoNotOptimize(p);
        OsHeapFree(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PairsDeviceHeap);

void BM_PairsGlibc(benchmark::State& state) {
    for (auto _ : state) {
        void* p = malloc(kSmallBlock);
        // The compiler knows malloc and free and could remove a pair whose pointer is never used.
        benchmark::DoNotOptimize(p);
        free(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PairsGlibc);

// Resident and mapped bytes of the process (/proc/self/statm).
void Memory(double* resident, double* mapped) {
    // The first two fields of statm are the total and the resident size in pages. If the file
    // cannot be opened or read, both results are 0.
    long pages_mapped = 0, pages_resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f && fscanf(f, "%ld %ld", &pages_mapped, &pages_resident) != 2) pages_mapped = pages_resident = 0;
    if (f) fclose(f);
    const double page = double(sysconf(_SC_PAGESIZE));
    *resident = double(pages_resident) * page;
    *mapped = double(pages_mapped) * page;
}

void BM_LiveSmallBlocks(benchmark::State& state) {
    Prepare(int(state.range(0)));
    // Allocated and zeroed before the first reading, so the array itself does not count as growth.
    std::vector<void*> blocks(kLiveBlocks);
    double resident = 0, mapped = 0;
    for (auto _ : state) {
        double r0, m0, r1, m1;
        Memory(&r0, &m0);
        for (void*& p : blocks) {
            p = OsCheckMalloc(kSmallBlock);
            // A page becomes resident only when it is touched, so every block is written to once,
            // as a user would.
            static_cast<char*>(p)[0] = 1;
        }
        Memory(&r1, &m1);
        // Growth of 40,960,000 bytes would give 4096 per block. Each iteration overwrites both
        // values, so the counters show the last one.
        resident = (r1 - r0) / kLiveBlocks;
        mapped = (m1 - m0) / kLiveBlocks;
        // Freeing comes after the second reading and outside the measured time.
        state.PauseTiming();
        for (void* p : blocks) OsCheckFree(p);
        state.ResumeTiming();
    }
    state.counters["resident_per_block"] = resident;
    state.counters["mapped_per_block"] = mapped;
}
BENCHMARK(BM_LiveSmallBlocks)->Arg(1)->Arg(4)->ArgName("M")->Iterations(3);
}  // namespace
