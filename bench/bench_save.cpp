// Saving a "3 x 3" sheet of a 24-megapixel photo as JPEG (encode with EXIF
// and IPTC as marker segments, replace through a temporary file), next to a
// plain libjpeg-turbo encode of the same pixels at the same quality and
// chroma. Target: the save takes at most 1.2 times the plain encode. The
// batch's save encodes the sheet from rows composed from the cut, without
// the sheet in memory (BM_SaveSheetRowsJpeg).

#include "output/exivwriter.h"
#include "output/filereplace.h"
#include "output/imagewriter.h"
#include "output/iptcrecords.h"
#include "sheet/sheetimageops.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <turbojpeg.h>

#include <cstring>

namespace {

// A 1500 x 1900 cut of a 24 MP photo, 3 x 3 with 25 px gaps: 4600 x 5800.
constexpr int kCutW = 1500, kCutH = 1900, kGap = 25;
constexpr int kSheetW = 3 * kCutW + 4 * kGap;
constexpr int kSheetH = 3 * kCutH + 4 * kGap;
constexpr int kQuality = 90;

// Smooth shading with fine grain, like skin and background of a portrait.
const QImage &sheet()
{
    static const QImage img = [] {
        QImage cut(kCutW, kCutH, QImage::Format_RGB32);
        quint32 s = 1;
        for (int y = 0; y < kCutH; ++y) {
            auto *p = reinterpret_cast<QRgb *>(cut.scanLine(y));
            for (int x = 0; x < kCutW; ++x) {
                s = s * 1664525u + 1013904223u;
                const int grain = int(s >> 29) - 4;
                const int dx = x - kCutW / 2, dy = y - kCutH / 2;
                const bool face = dx * dx * 4 + dy * dy * 2 < kCutW * kCutW;
                const int r = (face ? 225 : 90) + grain - y / 40;
                const int g = (face ? 180 : 120) + grain - x / 50;
                const int b = (face ? 160 : 170) + grain;
                p[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
            }
        }
        QImage out(kSheetW, kSheetH, QImage::Format_RGB32);
        out.fill(Qt::white);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                const int x0 = kGap + col * (kCutW + kGap);
                const int y0 = kGap + row * (kCutH + kGap);
                for (int y = 0; y < kCutH; ++y)
                    std::memcpy(out.scanLine(y0 + y) + x0 * 4, cut.constScanLine(y),
                                size_t(kCutW) * 4);
            }
        }
        return out;
    }();
    return img;
}

void BM_SaveSheetJpeg(benchmark::State &state)
{
    const QImage &img = sheet();
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/Bildname.jpg");
    ImageWriteOptions o;
    o.dpiX = o.dpiY = 300;
    o.jpegQuality = kQuality;
    o.software = QStringLiteral("Portrika 6.5 Prof - www.vendral.de");
    o.iptc =
        Iptc::withTitleAndKeywords({}, QStringLiteral("Max"), QStringLiteral("Max\r\nMuster\r\n"));
    for (auto _ : state)
        writeImageFile(name, img, ImageFileFormat::Jpeg, o);
    state.counters["MP"] = double(kSheetW) * kSheetH / 1e6;
}

// The batch's road: the same sheet (3 x 3 cells of the cut with the gap)
// composed row by row while it is encoded into the file.
void BM_SaveSheetRowsJpeg(benchmark::State &state)
{
    static const QImage cut = sheet().copy(kGap, kGap, kCutW, kCutH);
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/Bildname.jpg");
    ImageWriteOptions o;
    o.dpiX = o.dpiY = 300;
    o.jpegQuality = kQuality;
    o.software = QStringLiteral("Portrika 6.5 Prof - www.vendral.de");
    o.iptc =
        Iptc::withTitleAndKeywords({}, QStringLiteral("Max"), QStringLiteral("Max\r\nMuster\r\n"));
    for (auto _ : state) {
        SheetOps::SheetRows rows(cut, 0, 0, kCutW, kCutH, kGap, 3, 3);
        // As the batch hands them on: with the keys of the repeated rows.
        writeImageRows(name,
                       ImageRows{rows.width(), rows.height(),
                                 [&rows](int y) { return rows.row(y); },
                                 [&rows](int y) { return rows.rowKey(y); }},
                       ImageFileFormat::Jpeg, o);
    }
    state.counters["MP"] = double(3 * (kCutW + kGap)) * (3 * (kCutH + kGap)) / 1e6;
}

void BM_EncodeJpegOnly(benchmark::State &state)
{
    const QImage &img = sheet();
    QString why;
    for (auto _ : state) {
        auto bytes = encodeJpeg(img, kQuality, 300, 300, &why);
        benchmark::DoNotOptimize(bytes);
    }
}

// The other formats of the save dialog, for scale (no target).
void BM_SaveSheetOther(benchmark::State &state)
{
    const auto format = ImageFileFormat(state.range(0));
    static const char *const suffixes[] = {"jpg", "jp2", "bmp", "tif", "pdf", "png"};
    QTemporaryDir dir;
    const QString name =
        dir.path() + QStringLiteral("/Bildname.") + QLatin1String(suffixes[state.range(0)]);
    ImageWriteOptions o;
    o.dpiX = o.dpiY = 300;
    o.software = QStringLiteral("Portrika 6.5 Prof - www.vendral.de");
    for (auto _ : state)
        writeImageFile(name, sheet(), format, o);
    state.counters["MB"] = QFileInfo(name).size() / 1e6;
}

// The two steps after encoding, apart: metadata in memory, then the file.
void BM_EmbedMetadata(benchmark::State &state)
{
    QString why;
    const QByteArray jpeg = *encodeJpeg(sheet(), kQuality, 300, 300, &why);
    ExivWriter::Metadata m;
    m.software = QStringLiteral("Portrika 6.5 Prof - www.vendral.de");
    m.dpiX = m.dpiY = 300;
    m.width = kSheetW;
    m.height = kSheetH;
    m.iptc =
        Iptc::withTitleAndKeywords({}, QStringLiteral("Max"), QStringLiteral("Max\r\nMuster\r\n"));
    for (auto _ : state) {
        QByteArray bytes = jpeg;
        if (!ExivWriter::embed(&bytes, m, &why))
            state.SkipWithError(qPrintable(why));
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB"] = jpeg.size() / 1e6;
}

// What the save does instead today: the metadata as marker segments.
void BM_JpegMarkers(benchmark::State &state)
{
    QString why;
    ExivWriter::Metadata m;
    m.software = QStringLiteral("Portrika 6.5 Prof - www.vendral.de");
    m.dpiX = m.dpiY = 300;
    m.width = kSheetW;
    m.height = kSheetH;
    m.iptc =
        Iptc::withTitleAndKeywords({}, QStringLiteral("Max"), QStringLiteral("Max\r\nMuster\r\n"));
    for (auto _ : state) {
        auto segments = ExivWriter::jpegSegments(m, &why);
        if (!segments)
            state.SkipWithError(qPrintable(why));
        benchmark::DoNotOptimize(segments);
    }
}

void BM_ReplaceFile(benchmark::State &state)
{
    QString why;
    const QByteArray jpeg = *encodeJpeg(sheet(), kQuality, 300, 300, &why);
    QTemporaryDir dir;
    const QString name = dir.path() + QStringLiteral("/Bildname.jpg");
    for (auto _ : state) {
        if (!replaceFile(name, jpeg, &why))
            state.SkipWithError(qPrintable(why));
    }
}

void BM_TurboJpegPlain(benchmark::State &state)
{
    const QImage &img = sheet();
    tjhandle tj = tjInitCompress();
    for (auto _ : state) {
        unsigned char *buf = nullptr;
        unsigned long size = 0;
        if (tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(),
                        TJPF_BGRX, &buf, &size, TJSAMP_444, kQuality, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(tj));
            break;
        }
        benchmark::DoNotOptimize(buf);
        tjFree(buf);
    }
    tjDestroy(tj);
}

} // namespace

BENCHMARK(BM_SaveSheetJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SaveSheetRowsJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EncodeJpegOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SaveSheetOther)
    ->Arg(int(ImageFileFormat::Jpeg2000))
    ->Arg(int(ImageFileFormat::Bmp))
    ->Arg(int(ImageFileFormat::Tiff))
    ->Arg(int(ImageFileFormat::Pdf))
    ->Arg(int(ImageFileFormat::Png))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_EmbedMetadata)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegMarkers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TurboJpegPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv)
{
    // The PDF writer needs a GUI application object.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
