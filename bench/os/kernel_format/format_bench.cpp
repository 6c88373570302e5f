// OsCrc32 in bytes per second on one core, and one status line formatted
// by OsVsprintf and by glibc's vsnprintf.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <random>
#include <vector>

#include "os/kernel/crc32.h"
#include "os/kernel/format.h"

namespace {

void BM_OsCrc32(benchmark::State& state) {
    std::vector<uint8_t> data(size_t(state.range(0)));
    // The fixed seed gives the same bytes in every run, so results stay comparable.
    std::mt19937 rng(1);
    for (uint8_t& b : data) b = uint8_t(rng());
    for (auto _ : state) benchmark::DoNotOptimize(OsCrc32(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
BENCHMARK(BM_OsCrc32)->Arg(44)->Arg(4096)->Arg(1 << 20);

// A line as the status screens write it.
constexpr const char* kStatusLine = "Heap %6u/%6u free %3d%% blk %4d  T%02d:%02d:%02d %-8s %08X";

// Gives OsVsprintf the same variadic signature as Glibc below, so both fit StatusLine's template
// parameter and both pay for building a va_list.
int Device(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = OsVsprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

int Glibc(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size_t(size), format, args);
    va_end(args);
    return n;
}

template <int (*Format)(char*, int, const char*, ...)>
void StatusLine(benchmark::State& state) {
    // The first line comes to 66 characters, so the size limit does not cut it.
    char buffer[127];
    unsigned free_bytes = 123456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Format(buffer, sizeof buffer, kStatusLine, free_bytes, 442368u, 27, 311, 12, 5, 9,
                                        "DataTAC", 0x2BE36068u));
        benchmark::ClobberMemory();
        // Changes the text on each pass. After 876,544 passes the value reaches 1,000,000,
        // overflows the minimum width of %6u and makes the line one character longer.
        ++free_bytes;
    }
}
// The same template body runs for both formatters, so the difference between the two results comes
// from the Format argument.
BENCHMARK(StatusLine<Device>)->Name("BM_StatusLine_OsVsprintf");
BENCHMARK(StatusLine<Glibc>)->Name("BM_StatusLine_glibc_vsnprintf");

}  // namespace

BENCHMARK_MAIN();
