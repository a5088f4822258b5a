// Face finding and placement of the overlay on a 24-megapixel photo, next to
// the photo's decode (loadImageFile of the 6000 x 4000 camera-like JPEG).
// Target: finding plus placement within 200 ms; from the JPEG's bytes
// (reduced decode, detection, landmarks, crown) within 150 ms once the
// landmark model is loaded (main waits for it before any timing).
//
// The portrait is Grace Hopper from matplotlib's sample data (Debian package
// python-matplotlib-data) enlarged onto a 6000 x 4000 canvas, so the detector
// works through as many pixels as on a camera photo and finds a real face.
// Without that package only the benchmark photo (no face) is measured.

#include "benchphoto.h"
#include "benchutil.h"
#include "face/boxreduce.h"
#include "face/facedetector.h"
#include "face/placement.h"
#include "face/reduceddecode.h"
#include "platform/imagereader.h"
#include "template/zonesfile.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>

namespace {

const char *const kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

const FaceDetector &detector()
{
    static const FaceDetector d;
    return d;
}

// The portrait, enlarged to the canvas height and placed a little off centre.
const QImage &portrait24()
{
    static const QImage p = [] {
        const QImage small(QString::fromLatin1(kPortrait));
        if (small.isNull())
            return QImage();
        QImage canvas(BenchPhoto::kWidth, BenchPhoto::kHeight, QImage::Format_RGB32);
        canvas.fill(QColor(200, 205, 210));
        QPainter paint(&canvas);
        paint.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage big = small.scaledToHeight(BenchPhoto::kHeight, Qt::SmoothTransformation);
        paint.drawImage(BenchPhoto::kWidth / 2 - big.width() / 2 - 600, 0, big);
        return canvas;
    }();
    return p;
}

void BM_DecodePhoto(benchmark::State &state)
{
    const QString path = BenchPhoto::ensure();
    for (auto _ : state) {
        LoadResult r = loadImageFile(path);
        benchmark::DoNotOptimize(r.image.constBits());
    }
}
BENCHMARK(BM_DecodePhoto)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FindAndPlace(benchmark::State &state)
{
    const QImage &photo = portrait24();
    if (photo.isNull()) {
        state.SkipWithError("python-matplotlib-data is not installed");
        return;
    }
    const TemplateZones zones = fallbackTemplateZones();
    bool found = false;
    for (auto _ : state) {
        const FaceFind f = detector().find(photo);
        const QRectF r = placeOverlay(photo.size(), QRectF(0, 0, 350, 450), zones, f);
        benchmark::DoNotOptimize(r);
        found = f.found;
    }
    state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_FindAndPlace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The same on the benchmark photo, which shows no face: every window is tried.
void BM_FindNoFace(benchmark::State &state)
{
    const QImage &photo = BenchPhoto::photo();
    for (auto _ : state) {
        const FaceFind f = detector().find(photo);
        benchmark::DoNotOptimize(f.found);
    }
}
BENCHMARK(BM_FindNoFace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Only the box-reduced working copy (one pass over the decoded photo).
void BM_WorkingCopy(benchmark::State &state)
{
    const QImage &photo = BenchPhoto::photo();
    for (auto _ : state) {
        const QImage work = boxReduce(photo, faceWorkFactor(photo.size()));
        benchmark::DoNotOptimize(work.constBits());
    }
}
BENCHMARK(BM_WorkingCopy)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The portrait as a 24-megapixel JPEG file's bytes (quality 90).
const QByteArray &portraitJpeg()
{
    static const QByteArray bytes = [] {
        QByteArray b;
        QBuffer buffer(&b);
        buffer.open(QIODevice::WriteOnly);
        portrait24().save(&buffer, "JPEG", 90);
        return b;
    }();
    return bytes;
}

// From the JPEG's bytes: the decode at an eighth (DCT scaling), detection,
// landmarks and crown, after the model is loaded. Target: 150 ms.
void BM_FindInJpeg(benchmark::State &state)
{
    if (portrait24().isNull()) {
        state.SkipWithError("python-matplotlib-data is not installed");
        return;
    }
    bool found = false;
    for (auto _ : state) {
        const FaceFind f = detector().findInJpeg(portraitJpeg());
        benchmark::DoNotOptimize(f.crownY);
        found = f.found;
    }
    state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_FindInJpeg)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The reduced decode alone.
void BM_ReducedDecode(benchmark::State &state)
{
    if (portrait24().isNull()) {
        state.SkipWithError("python-matplotlib-data is not installed");
        return;
    }
    for (auto _ : state) {
        const ReducedJpeg r = decodeReducedJpeg(portraitJpeg(), FaceDetector::kWorkSide);
        benchmark::DoNotOptimize(r.image.constBits());
    }
}
BENCHMARK(BM_ReducedDecode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_MemcpyPhoto(benchmark::State &state) { BenchPhoto::memcpyFloor(state); }
BENCHMARK(BM_MemcpyPhoto)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The module from this build, wherever the benchmark runs from.
    if (!qEnvironmentVariableIsSet("PORTRIKA_FACE_MODULE"))
        qputenv("PORTRIKA_FACE_MODULE", PORTRIKA_FACE_MODULE);
    BenchPhoto::photo(); // made and decoded before any timing
    portrait24();
    portraitJpeg();
    if (!detector().isReady())
        qFatal("%s", qPrintable(detector().loadError()));
    return BenchUtil::runBenchmarks(argc, argv);
}
