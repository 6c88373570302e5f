// One LCD paint of the window: the column-major frame turned into rows and
// stretched into the LCD area's RGB pixels at Large size.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/window/lcd_present.h"

namespace {

void PaintFrame(benchmark::State& state, LcdGeometry g, int dest_w, int dest_h) {
    std::vector<uint8_t> frame(LcdFrameBytes(g));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> rows(size_t(LcdRowBytes(g) * g.height));
    std::vector<uint8_t> rgb(size_t(dest_w * dest_h * 3));
    // The window prepares the palette when the contrast or backlight change,
    // and the scaler when it is laid out, not for every paint.
    static LcdPalette palette;
    LcdPreparePalette(LcdComputeColours(15, false), &palette);
    LcdScaler scaler;
    LcdPrepareScaler(g, dest_w, dest_h, &scaler);
    for (auto _ : state) {
        LcdColumnsToRows(frame.data(), g, rows.data());
        LcdStretchRows(rows.data(), scaler, palette, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
        benchmark::ClobberMemory();
    }
}

void BM_HandheldFrameToLargeLcd(benchmark::State& state) { PaintFrame(state, kHandheldLcd, 320, 320); }
void BM_PagerFrameToLargeLcd(benchmark::State& state) { PaintFrame(state, kPagerLcd, 400, 132); }

BENCHMARK(BM_HandheldFrameToLargeLcd)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_PagerFrameToLargeLcd)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
