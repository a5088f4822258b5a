// Crop, gap border and "3 x 3" grid of a 24-megapixel photo, next to a plain
// memcpy of the finished sheet's bytes, once into a warm buffer and once into
// a new one. Target: the sheet takes at most twice the memcpy time, and the
// peak memory of one crop stays within the photo plus twice the sheet
// (printed at start and attached to BM_TDataCropImage as counters).
//
// The sheet is measured twice: as in a series of photos, where each sheet
// reuses the memory the previous one released (BM_SheetCropBorderGrid), and
// as the first sheet of a run, whose memory the kernel must first hand out
// and clear (BM_SheetCropBorderGridFirstSheet). Compare the first with the
// warm memcpy and the second with both.

#include "app/tdata.h"
#include "platform/layerstack.h"
#include "settings/settingsmodel.h"
#include "sheet/sheetimageops.h"
#include "template/templatestore.h"

#include "benchutil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPhotoW = 4000; // portrait 4000 x 6000 = 24 MP
constexpr int kPhotoH = 6000;
// A 35 x 45 frame over most of the face region.
constexpr int kCutX = 800, kCutY = 1200, kOverlayW = 2400, kOverlayH = 3086;
constexpr int kGap = 25;
constexpr int kMaskWidth = 350; // tenths of a millimetre
constexpr int kTileIndex = 7;   // "3 x 3"

QImage makePhoto()
{
    QImage img(kPhotoW, kPhotoH, QImage::Format_RGB32);
    for (int y = 0; y < kPhotoH; ++y) {
        auto *p = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < kPhotoW; ++x)
            p[x] = 0xFF000000u | quint32((x * 7) & 0xFF) << 16 | quint32((y * 3) & 0xFF) << 8 |
                   quint32((x + y) & 0xFF);
    }
    return img;
}

const QImage &photo()
{
    static const QImage p = makePhoto();
    return p;
}

qint64 sheetBytes()
{
    const qint64 cellW = kOverlayW + 1 + kGap;
    const qint64 cellH = kOverlayH + 1 + kGap;
    return 3 * cellW * 3 * cellH * 4;
}

void placeOverlay(LayerStack &view)
{
    view.clear();
    view.setPhoto(photo(), ImageParams());
    QImage bitmap(kMaskWidth, 450, QImage::Format_ARGB32);
    bitmap.fill(Qt::transparent);
    Layer &l = view.layer(view.LayersAdd(bitmap));
    l.geometry = QRectF(kCutX, kCutY, kOverlayW, kOverlayH);
}

void configure(TData &data)
{
    data.templates().setMaskName(QStringLiteral("Bench.pkx"));
    data.templates().setFrameSize(QSize(kMaskWidth, 450));
    data.settings().setFramesize(kGap);
}

using BenchUtil::currentRssKb;

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct PeakResult
{
    double peakMiB = 0;
    double limitMiB = 0;
};
PeakResult g_peak;

// Runs one full crop through the data module with undo steps on, before any
// benchmark allocates, so the process's peak resident size belongs to it.
void measurePeak()
{
    const long before = currentRssKb();
    {
        BenchUtil::SilentDialogs dialogs;
        TData data(dialogs);
        configure(data);
        LayerStack view;
        placeOverlay(view); // the photo is created (and counted) here
        data.CropImage(view, kTileIndex);
        view.ClearAllUndo();
    }
    const double photoMiB = double(kPhotoW) * kPhotoH * 4 / (1024.0 * 1024.0);
    g_peak.peakMiB = double(peakRssKb() - before) / 1024.0;
    g_peak.limitMiB = photoMiB + 2.0 * double(sheetBytes()) / (1024.0 * 1024.0);
    std::fprintf(stderr,
                 "peak during crop: %.1f MiB above start; limit photo + 2 x sheet = %.1f MiB\n",
                 g_peak.peakMiB, g_peak.limitMiB);
}

// The path CropImage takes: the sheet built from the photo in one pass. In a
// series of photos each sheet reuses the memory the previous one released.
void BM_SheetCropBorderGrid(benchmark::State &state)
{
    const QImage &src = photo();
    for (auto _ : state) {
        QImage sheet =
            SheetOps::buildSheet(src, kCutX, kCutY, kOverlayW + 1, kOverlayH + 1, kGap, 3, 3);
        benchmark::DoNotOptimize(sheet.constBits());
    }
    state.SetBytesProcessed(state.iterations() * sheetBytes());
}
BENCHMARK(BM_SheetCropBorderGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same for the first sheet of a run: no released memory to reuse, the
// kernel hands out and clears every page of the new sheet.
void BM_SheetCropBorderGridFirstSheet(benchmark::State &state)
{
    const QImage &src = photo();
    for (auto _ : state) {
        state.PauseTiming();
        SheetOps::dropKeptSheetMemory();
        state.ResumeTiming();
        QImage sheet =
            SheetOps::buildSheet(src, kCutX, kCutY, kOverlayW + 1, kOverlayH + 1, kGap, 3, 3);
        benchmark::DoNotOptimize(sheet.constBits());
        state.PauseTiming();
        sheet = QImage(); // the release is not part of building
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * sheetBytes());
}
BENCHMARK(BM_SheetCropBorderGridFirstSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cut, border and grid as three images, the path taken with the archive
// step or the print turn on.
void BM_SheetStepByStep(benchmark::State &state)
{
    const QImage &src = photo();
    for (auto _ : state) {
        QImage cut = SheetOps::cropInclusive(src, kCutX, kCutY, kOverlayW, kOverlayH);
        QImage bordered = SheetOps::addGapBorder(cut, kGap);
        cut = QImage();
        QImage sheet = SheetOps::MakeTile(bordered, 3, 3);
        benchmark::DoNotOptimize(sheet.constBits());
    }
    state.SetBytesProcessed(state.iterations() * sheetBytes());
}
BENCHMARK(BM_SheetStepByStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// The plain copy into memory that was touched before: no page faults.
void BM_MemcpySheet(benchmark::State &state)
{
    const size_t n = size_t(sheetBytes());
    std::vector<unsigned char> from(n, 0x5A), to(n, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * sheetBytes());
}
BENCHMARK(BM_MemcpySheet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy into a newly allocated buffer, as every new sheet needs: the
// system has to hand out and clear fresh pages, which costs far more than
// the copy itself.
void BM_MemcpySheetFreshBuffer(benchmark::State &state)
{
    const size_t n = size_t(sheetBytes());
    std::vector<unsigned char> from(n, 0x5A);
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> to(new unsigned char[n]); // not value-initialised
        std::memcpy(to.get(), from.data(), n);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * sheetBytes());
}
BENCHMARK(BM_MemcpySheetFreshBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole data-module path: overlay read, "pkx.ini" write, undo steps, DPI.
void BM_TDataCropImage(benchmark::State &state)
{
    BenchUtil::SilentDialogs dialogs;
    TData data(dialogs);
    configure(data);
    LayerStack view;
    for (auto _ : state) {
        state.PauseTiming();
        placeOverlay(view);
        view.ClearAllUndo();
        state.ResumeTiming();
        data.CropImage(view, kTileIndex);
    }
    state.counters["peak_MiB"] = g_peak.peakMiB;
    state.counters["limit_MiB"] = g_peak.limitMiB;
}
BENCHMARK(BM_TDataCropImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Keep "pkx.ini" and everything else the data module writes out of the home.
    QTemporaryDir tmp;
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + QStringLiteral("/data")));
    qputenv("PORTRIKA_REGISTRY_USER", QFile::encodeName(tmp.path() + QStringLiteral("/ru.ini")));
    qputenv("PORTRIKA_REGISTRY_MACHINE", QFile::encodeName(tmp.path() + QStringLiteral("/rm.ini")));
    QDir().mkpath(tmp.path() + QStringLiteral("/data"));
    QCoreApplication app(argc, argv);

    measurePeak();

    return BenchUtil::runBenchmarks(argc, argv);
}
