// The passport-photo check on the 24-megapixel camera-like photo (6000 x 4000):
//
// - the reduced copy (a 5 x 5 box filter to 1200 x 800), made once per
//   photo, next to a memcpy of the photo's bytes and to Qt's own scaling to
//   the same size (nearest pixel and smooth);
// - one evaluation after a drag on the reduced copy, alone and through the
//   panel (evaluation plus the table's update). Target: well under 50 ms,
//   a few ms expected.
//
// The CPU column is the whole process's CPU time (Qt's smooth scaling runs
// on several threads); on a busy machine it compares more fairly than the
// real time.

#include "benchphoto.h"
#include "face/compliance.h"
#include "face/ui/compliancepanel.h"
#include "template/zonesfile.h"

#include "benchutil.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace {

using BenchPhoto::photo;
using BenchPhoto::photoBytes;

// Where the benchmark photo's bright oval sits, with a 35 x 45 frame around it.
const QRectF kOverlay(1600, 200, 2800, 3600);

FaceFind face()
{
    FaceFind f;
    f.found = true;
    f.face = QRectF(2200, 800, 1600, 2400);
    f.eyesFound = true;
    f.leftEye = QPointF(2650, 1600);
    f.rightEye = QPointF(3350, 1620);
    f.tiltDegrees = eyeLineTilt(f.leftEye, f.rightEye);
    f.crownY = 560;
    f.chinY = 3350;
    f.confidence = 0.9;
    return f;
}

void BM_MemcpyPhoto(benchmark::State &state) { BenchPhoto::memcpyFloor(state); }
BENCHMARK(BM_MemcpyPhoto)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ScaledCopy(benchmark::State &state)
{
    for (auto _ : state) {
        const Compliance::ScaledPhoto copy = Compliance::makeScaledCopy(photo());
        benchmark::DoNotOptimize(copy.image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_ScaledCopy)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_QtScaledFast(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage s = photo().scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        benchmark::DoNotOptimize(s.constBits());
    }
}
BENCHMARK(BM_QtScaledFast)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_QtScaledSmooth(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage s = photo().scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(s.constBits());
    }
}
BENCHMARK(BM_QtScaledSmooth)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// One drag step: the overlay one pixel further, every check measured again.
void BM_EvaluateAfterDrag(benchmark::State &state)
{
    const Compliance::ScaledPhoto copy = Compliance::makeScaledCopy(photo());
    Compliance::Input in;
    in.scaled = copy.image;
    in.scale = copy.scale;
    in.zones = fallbackTemplateZones(); // the adult 35 x 45 mm zones
    in.face = state.range(0) ? face() : FaceFind();
    in.frameHeightMm = 45;
    int step = 0;
    for (auto _ : state) {
        in.overlay = kOverlay.translated(step++ & 1, 0);
        const QList<Compliance::Check> checks = Compliance::evaluate(in);
        benchmark::DoNotOptimize(checks.constData());
    }
}
BENCHMARK(BM_EvaluateAfterDrag)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same through the panel: evaluation and the rows' texts and marks.
void BM_PanelAfterDrag(benchmark::State &state)
{
    CompliancePanel panel;
    panel.setZones(fallbackTemplateZones());
    panel.setFrameHeightMm(45);
    panel.setPhoto(photo());
    panel.setFace(face());
    int step = 0;
    for (auto _ : state) {
        panel.setOverlay(kOverlay.translated(step++ & 1, 0));
        panel.evaluateNow();
        benchmark::DoNotOptimize(panel.checks().constData());
    }
}
BENCHMARK(BM_PanelAfterDrag)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return BenchUtil::runBenchmarks(argc, argv);
}
