// Photo corrections on the 24-megapixel camera-like photo (6000 x 4000):
//
// - automatic white balance and grey conversion, next to a memcpy of the
//   photo's bytes into a warm buffer. Target: each within 3 x the memcpy.
// - the bicubic turn by 10 degrees onto the enlarged canvas, next to
//   ImageMagick's `convert -rotate 10` and libvips's `vips rotate 10` with
//   its bicubic interpolator, when those tools are installed. Target:
//   faster than ImageMagick, within 1.5 x libvips.
//
// The machine may be busy with other work: the CPU column is the whole
// process's CPU time (all threads), which compares fairly when the real
// time does not.
//
// The tools run as processes on files in their own fast formats (ImageMagick's
// memory-mapped pixel cache ".mpc", libvips's ".v"), writing nowhere
// (ImageMagick: "null:") or into the temp folder (libvips). The start-up and
// file cost of each tool is measured on its own (the *_Baseline rows: the
// same command without the turn), so the turn itself is the difference.

#include "benchphoto.h"
#include "corrections/colortools.h"
#include "corrections/freerotation.h"

#include "benchutil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <sys/resource.h>

#include <cstring>
#include <vector>

namespace {

using BenchPhoto::photo;
using BenchPhoto::photoBytes;

// A private copy whose pixels the operation may change; refilled from the
// photo before every run, outside the timing.
QImage &workCopy()
{
    static QImage work = photo().copy();
    return work;
}

void refill(QImage &work) { std::memcpy(work.bits(), photo().constBits(), size_t(photoBytes())); }

// The floor: a memcpy of the photo's bytes into a warm buffer.
void BM_MemcpyPhoto(benchmark::State &state) { BenchPhoto::memcpyFloor(state); }
BENCHMARK(BM_MemcpyPhoto)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_AutoWhiteBalance(benchmark::State &state)
{
    QImage &work = workCopy();
    for (auto _ : state) {
        state.PauseTiming();
        refill(work);
        state.ResumeTiming();
        ColorTools::WhiteBalance_AutoWhite(work);
        benchmark::DoNotOptimize(work.constBits());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_AutoWhiteBalance)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The two passes of the balance on their own: finding the candidates and
// building the tables, then the tables applied.
void BM_AutoWhiteScan(benchmark::State &state)
{
    for (auto _ : state) {
        const ColorTools::ChannelTables t = ColorTools::autoWhiteTables(photo());
        benchmark::DoNotOptimize(t.red.data());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_AutoWhiteScan)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_AutoWhiteApplyTables(benchmark::State &state)
{
    QImage &work = workCopy();
    const ColorTools::ChannelTables t = ColorTools::autoWhiteTables(photo());
    for (auto _ : state) {
        state.PauseTiming();
        refill(work);
        state.ResumeTiming();
        ColorTools::applyTables(work, t);
        benchmark::DoNotOptimize(work.constBits());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_AutoWhiteApplyTables)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same photo in front of a light grey backdrop, as passport photos are
// taken: most pixels are white candidates (the share is shown), the scan's
// slowest case. No target; it shows the cost of the exact test per pixel.
const QImage &backdropPhoto()
{
    static const QImage p = [] {
        QImage img = photo().copy();
        for (int y = 0; y < img.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = line[x];
                if (qRed(c) + qGreen(c) + qBlue(c) < 480) {
                    const int n = int(c & 7); // the photo's noise
                    line[x] = qRgb(226 + n, 229 + n, 233 + n);
                }
            }
        }
        return img;
    }();
    return p;
}

void BM_AutoWhiteBalanceBackdrop(benchmark::State &state)
{
    QImage work = backdropPhoto().copy();
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.bits(), backdropPhoto().constBits(), size_t(photoBytes()));
        state.ResumeTiming();
        ColorTools::WhiteBalance_AutoWhite(work);
        benchmark::DoNotOptimize(work.constBits());
    }
    state.counters["candidates_pct"] =
        100.0 * double(ColorTools::whiteCandidateSums(backdropPhoto()).count) /
        double(photoBytes() / 4);
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_AutoWhiteBalanceBackdrop)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_ConvertToGray(benchmark::State &state)
{
    QImage &work = workCopy();
    for (auto _ : state) {
        state.PauseTiming();
        refill(work);
        state.ResumeTiming();
        ColorTools::ConvertToGray(work);
        benchmark::DoNotOptimize(work.constBits());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_ConvertToGray)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_RotateBicubic10(benchmark::State &state)
{
    for (auto _ : state) {
        QImage turned = rotateBicubic(photo(), 10);
        benchmark::DoNotOptimize(turned.constBits());
    }
    state.SetBytesProcessed(state.iterations() * photoBytes());
}
BENCHMARK(BM_RotateBicubic10)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// --- the tools users would pick

QString folder() { return QDir::tempPath() + QStringLiteral("/portrika-bench"); }

QString findTool(const QStringList &names)
{
    for (const QString &n : names) {
        // The distribution's own binaries, not wrappers earlier on the path.
        const QString path = QStandardPaths::findExecutable(n, {QStringLiteral("/usr/bin")});
        if (!path.isEmpty())
            return path;
    }
    return {};
}

// CPU time of all finished child processes so far, in ms.
double childCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The photo as a raw RGB file, made once; the tools convert it to their own format.
QString rawPhoto()
{
    static const QString path = [] {
        const QString p = folder() + QStringLiteral("/photo-6000x4000.rgb");
        if (!QFile::exists(p)) {
            const QImage rgb = photo().convertToFormat(QImage::Format_RGB888);
            QFile f(p);
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(p));
            for (int y = 0; y < rgb.height(); ++y)
                f.write(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
        }
        return p;
    }();
    return path;
}

QString magick()
{
    return findTool({QStringLiteral("convert-im6.q16"), QStringLiteral("convert")});
}
QString vips() { return findTool({QStringLiteral("vips")}); }

QString mpcPhoto()
{
    static const QString path = [] {
        const QString p = folder() + QStringLiteral("/photo-6000x4000.mpc");
        if (!QFile::exists(p) &&
            !runTool(magick(), {QStringLiteral("-size"), QStringLiteral("6000x4000"),
                                QStringLiteral("-depth"), QStringLiteral("8"),
                                QStringLiteral("rgb:") + rawPhoto(), p}))
            return QString();
        return p;
    }();
    return path;
}

QString vPhoto()
{
    static const QString path = [] {
        const QString p = folder() + QStringLiteral("/photo-6000x4000.v");
        if (!QFile::exists(p) &&
            !runTool(vips(), {QStringLiteral("rawload"), rawPhoto(), p, QStringLiteral("6000"),
                              QStringLiteral("4000"), QStringLiteral("3")}))
            return QString();
        return p;
    }();
    return path;
}

void runMagick(benchmark::State &state, bool turn)
{
    if (magick().isEmpty() || mpcPhoto().isEmpty()) {
        state.SkipWithError("ImageMagick is not installed");
        return;
    }
    QStringList args{mpcPhoto()};
    if (turn)
        args << QStringLiteral("-background") << QStringLiteral("white")
             << QStringLiteral("-rotate") << QStringLiteral("10");
    args << QStringLiteral("null:");
    const double cpu0 = childCpuMs();
    for (auto _ : state)
        if (!runTool(magick(), args)) {
            state.SkipWithError("convert failed");
            return;
        }
    // The tool's own CPU time (all its threads) per run, to set beside our CPU column.
    state.counters["tool_cpu_ms"] = (childCpuMs() - cpu0) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * photoBytes());
}

void BM_ImageMagickRotate10(benchmark::State &state) { runMagick(state, true); }
BENCHMARK(BM_ImageMagickRotate10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void BM_ImageMagickRotate10_Baseline(benchmark::State &state) { runMagick(state, false); }
BENCHMARK(BM_ImageMagickRotate10_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void runVips(benchmark::State &state, bool turn)
{
    if (vips().isEmpty() || vPhoto().isEmpty()) {
        state.SkipWithError("libvips tools are not installed");
        return;
    }
    const QString out = folder() + QStringLiteral("/vips-out.v");
    const QStringList args = turn ? QStringList{QStringLiteral("rotate"),
                                                vPhoto(),
                                                out,
                                                QStringLiteral("10"),
                                                QStringLiteral("--interpolate"),
                                                QStringLiteral("bicubic")}
                                  : QStringList{QStringLiteral("copy"), vPhoto(), out};
    const double cpu0 = childCpuMs();
    for (auto _ : state)
        if (!runTool(vips(), args)) {
            state.SkipWithError("vips failed");
            return;
        }
    state.counters["tool_cpu_ms"] = (childCpuMs() - cpu0) / double(state.iterations());
    QFile::remove(out);
    state.SetBytesProcessed(state.iterations() * photoBytes());
}

void BM_VipsRotate10Bicubic(benchmark::State &state) { runVips(state, true); }
BENCHMARK(BM_VipsRotate10Bicubic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void BM_VipsRotate10Bicubic_Baseline(benchmark::State &state) { runVips(state, false); }
BENCHMARK(BM_VipsRotate10Bicubic_Baseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    photo(); // made and decoded before any timing
    return BenchUtil::runBenchmarks(argc, argv);
}
