// The display's hot paths on the handheld build: a screen of wrapped text,
// a full-screen raster copy (byte-aligned and not), and a refresh storm from
// a task with level 4 serving the refresh.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include "oro.h"
#include "os/display/display.h"
#include "os/kernel/app_timers.h"
#include "os/kernel/boot.h"
#include "os/kernel/call_gates.h"
#include "os/kernel/heap_init.h"
#include "os/kernel/hooks.h"
#include "os/kernel/kernel.h"
#include "os/kernel/system_task.h"
#include "os/kernel/tasks.h"
#include "os/kernel/time_base.h"
#include "tests/support/test_kernel.h"

namespace {
void* g_heap = nullptr;
// Calls of the LcdPostRepaint hook since the last FreshDisplay, including those made while the
// display is initialised.
int g_repaints = 0;

// Sets up heap, kernel and display from the start for each benchmark. The counting hook is set
// after OsHooksInstall, which would otherwise have the last word, and before LcdInit.
void FreshDisplay() {
    if (!g_heap) g_heap = mmap(nullptr, kHeapBaseBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    OsHeapInit(g_heap, kHeapBaseBytes);
    OsKernelInit();
    g_repaints = 0;
    OsHooksInstall();
    g_hooks.LcdPostRepaint = [] { ++g_repaints; };
    g_current_task = 0;
    LcdInit();
    // A refresh left pending by the initialisation would otherwise be carried into the
    // measurement.
    LcdClearRefreshPending();
}

// About 35 characters of Font8High per line of the 160-pixel screen.
std::string Prose() {
    // There are 19 words, and 7 shares no factor with 19, so every word is used once before the
    // order repeats. The text begins "the dogs and brown". It stops at the first word that reaches
    // 900 characters, so it is at most 907 long.
    const char* words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dogs", "while", "seven",
                           "pagers", "beep", "at", "noon", "and", "radios", "hum", "softly,", "again"};
    std::string s;
    for (int i = 0; s.size() < 900; ++i) {
        s += words[(i * 7) % 19];
        s += ' ';
    }
    return s;
}

void BM_WrappedTextFullScreen(benchmark::State& state) {
    FreshDisplay();
    std::string text = Prose();
    int consumed = 0;
    for (auto _ : state) {
        consumed = LcdPutStringXY(0, 0, text.c_str(), -1, LCD_WRAP | LCD_WORD_BREAK);
        // Makes the compiler treat the screen memory as read, so that the drawing cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    int lines = 0;
    LcdGetCursorPoint(nullptr, &lines);
    state.counters["characters"] = consumed;
    state.counters["lines"] = lines / 8 + 1;
}

void BM_RasterCopyFullScreen(benchmark::State& state) {
    FreshDisplay();
    const int source_row = int(state.range(0)), destination_row = int(state.range(1));
    std::vector<uint8_t> bits(size_t(kLcdWidth) * kLcdBytesPerColumn);
    // A pattern in which neighbouring bytes differ: 7, 138, 13 and so on, modulo 256.
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i * 131 + 7);
    BitmapDescriptor source = {1, uint16_t(kLcdWidth), uint16_t(kLcdHeight), bits.data()};
    for (auto _ : state) {
        LcdRasterOp(LCD_ROP_COPY, kLcdWidth, kLcdHeight, &source, 0, source_row, nullptr, 0, destination_row);
        benchmark::ClobberMemory();
    }
    // Rows are packed eight to a byte, so a start row such as 3 makes the copy shift bits across
    // byte borders.
    state.SetLabel(source_row || destination_row ? "unaligned" : "aligned");
}

// The refresh storm runs in a task on a kernel on this thread.
benchmark::State* g_state = nullptr;
// Counted by level 4, one for each 0x5000 message it takes.
int g_refreshes = 0;
int g_longest_queue = 0;

void RefreshLevel() {
    for (;;) {
        KernelMessage m;
        OsReceiveKernelMessage(&m);
        if (m.code == 0x5000) {
            ++g_refreshes;
            LcdRefreshScreen();
        }
    }
}

// Each iteration asks for 10,000 refreshes and looks at the queue of level 4 after each request,
// which shows whether requests pile up or are merged.
void StormTask() {
    LcdSelectTaskContext(OroGetCurrentTaskID());
    for (auto _ : *g_state) {
        for (int i = 0; i < 10000; ++i) {
            LcdForceRefresh();
            g_longest_queue = std::max(g_longest_queue, OsKernelQueueLength(4));
        }
    }
    // The task must not return. Waiting here lets TestKernelRunTasks give control back to the
    // benchmark.
    TestKernelWaitForever();
}

void BM_RefreshStorm(benchmark::State& state) {
    TestKernelSetUp();
    // Comes before level 4 is started, because it initialises the kernel again.
    FreshDisplay();
    g_state = &state;
    g_refreshes = g_longest_queue = 0;
    OsStartKernelLevel(4, RefreshLevel, TestKernelLevelTop(4));
    TestKernelRunTasks({StormTask}, nullptr);
    TestKernelTearDown();
    // Divided by the number of iterations: 30 refreshes in 10 iterations show as 3. The two
    // counters after it are not divided.
    state.counters["refreshes_per_storm"] = benchmark::Counter(g_refreshes, benchmark::Counter::kAvgIterations);
    state.counters["repaints_posted"] = g_repaints;
    state.counters["longest_refresh_queue"] = g_longest_queue;
}
}  // namespace

BENCHMARK(BM_WrappedTextFullScreen);
// Each pair is the source row and the destination row: aligned, source shifted, destination
// shifted, and both shifted by different amounts.
BENCHMARK(BM_RasterCopyFullScreen)->Args({0, 0})->Args({3, 0})->Args({0, 3})->Args({5, 2});
BENCHMARK(BM_RefreshStorm)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
