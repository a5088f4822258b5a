// Gradation curves on the 24-megapixel camera-like photo (6000 x 4000): one
// preview refresh (the four spline tables made and the photo's rows put
// through them into the preview's warm buffer), next to a memcpy of the
// photo's bytes into a warm buffer. Target: the refresh within 2 x the
// memcpy, which keeps a dragged curve point above 30 refreshes a second.
// Beside it the plain per-pixel loop on one core, for processors without
// AVX-512 VBMI.
//
// The machine may be busy with other work: the CPU column is the whole
// process's CPU time (all threads), which compares fairly when the real
// time does not.

#include "benchphoto.h"
#include "corrections/curves.h"

#include "benchutil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>

#include <cstring>
#include <vector>

namespace {

using BenchPhoto::photo;
using BenchPhoto::photoBytes;

// A curve set as a user leaves it: an S curve on the composite channel and
// a warmer red.
Curves::CurveSet curveSet()
{
    Curves::CurveSet set = Curves::CurveSet::neutral();
    set.channels[Curves::Composite] = {{0, 0}, {64, 48}, {128, 128}, {192, 210}, {255, 255}};
    set.channels[Curves::Red] = {{0, 0}, {120, 140}, {255, 255}};
    return set;
}

// The floor: a memcpy of the photo's bytes into a warm buffer.
void BM_MemcpyPhoto(benchmark::State &state) { BenchPhoto::memcpyFloor(state); }
BENCHMARK(BM_MemcpyPhoto)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_CurvesPreviewRefresh(benchmark::State &state)
{
    const Curves::CurveSet set = curveSet();
    QImage preview(photo().size(), QImage::Format_RGB32); // warm, as after the first change
    preview.fill(Qt::black);
    for (auto _ : state) {
        Curves::applyCurves(photo(), preview, Curves::pixelTables(set));
        benchmark::DoNotOptimize(preview.constBits());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_CurvesPreviewRefresh)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The plain per-pixel loop on one core: what a processor without the byte
// permutes gets per core (the preview spreads it over all cores).
void BM_CurvesPlainLoopOneCore(benchmark::State &state)
{
    const Curves::PixelTables tables = Curves::pixelTables(curveSet());
    QImage preview(photo().size(), QImage::Format_RGB32);
    preview.fill(Qt::black);
    const int w = photo().width();
    for (auto _ : state) {
        for (int y = 0; y < photo().height(); ++y)
            Curves::applyToLine(reinterpret_cast<const quint32 *>(photo().constScanLine(y)),
                                reinterpret_cast<quint32 *>(preview.scanLine(y)), w, tables);
        benchmark::DoNotOptimize(preview.constBits());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_CurvesPlainLoopOneCore)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The four spline tables alone (once per change).
void BM_CurvesTables(benchmark::State &state)
{
    const Curves::CurveSet set = curveSet();
    for (auto _ : state) {
        const Curves::PixelTables t = Curves::pixelTables(set);
        benchmark::DoNotOptimize(t.red.data());
    }
}
BENCHMARK(BM_CurvesTables)->Unit(benchmark::kMicrosecond);

// The histograms behind the curves (once when the window opens).
void BM_CurvesHistograms(benchmark::State &state)
{
    for (auto _ : state) {
        const auto h = Curves::histograms(photo());
        benchmark::DoNotOptimize(h[0].data());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_CurvesHistograms)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    photo(); // decoded once, before any timing
    return BenchUtil::runBenchmarks(argc, argv);
}
