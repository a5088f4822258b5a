// Drawing a template's overlay on a 24-megapixel photo: the shipped
// 35 x 45 template next to the costliest templates the reader accepts
// (the element count, pen width and painted-area limits in
// template/tmask.h). Target: every accepted template well under a second,
// as the overlay is drawn on the interface thread.

#include "template/maskfile.h"
#include "template/maskrender.h"
#include "template/tmask.h"

#include "benchutil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QSize kPhoto(6000, 4000); // 24 MP

using Mask = std::vector<TMask>;

TMask element(qint32 x2, qint32 y2, qint32 x1, qint32 y1, int type, int style, int pen,
              quint32 colour)
{
    TMask e;
    e.X2 = x2;
    e.Y2 = y2;
    e.X1 = x1;
    e.Y1 = y1;
    e.DrawType = quint8(type);
    e.BrushStyle = style;
    e.PenWidth = pen;
    e.BrushColor = colour;
    return e;
}

// Template bytes as the reader takes them.
QByteArray fileOf(const Mask &mask)
{
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(qint32(mask.size()), out.data());
    for (const TMask &e : mask) {
        QByteArray r(kMaskRecordSize, '\0');
        const qint32 v[] = {qint32(e.PenColor),
                            qint32(e.BrushColor),
                            e.BrushStyle,
                            e.PenWidth,
                            e.X1,
                            e.X2,
                            e.Y1,
                            e.Y2};
        for (int i = 0; i < 8; ++i)
            qToLittleEndian<qint32>(v[i], r.data() + 4 * i);
        r[32] = char(e.DrawType);
        out += r;
    }
    return out;
}

// Parses bytes with the template reader, so only accepted templates are
// measured; aborts when the reader refuses.
Mask accepted(const QByteArray &bytes)
{
    try {
        return parseMaskFile(bytes, QStringLiteral("bench.pkx"));
    } catch (...) {
        qFatal("template refused");
    }
}

// The largest frame (4000 x 4000), then hatched ellipses with wide pens
// covering the frame's middle until the painted-area limit is reached.
Mask largestFrameHatched()
{
    Mask m;
    m.push_back(element(0, 0, 4000, 4000, Rec, bsDiagCross, 1, 0xFFFFFF));
    const qint64 side = 4000;
    qint64 left = kMaxMaskPaintedArea - side * side;
    while (left >= side * side && int(m.size()) < kMaxMaskElements) {
        m.push_back(element(10, 10, 3990, 3990, Elli, bsDiagCross, 1999, 0x0000FF));
        left -= side * side;
    }
    return m;
}

// A 35 x 45 mm frame with as many hatched ellipses over the whole frame,
// each with the widest pen accepted, as the painted-area limit lets in.
Mask manyElementsSmallFrame()
{
    Mask m;
    m.push_back(element(0, 0, 350, 450, Rec, bsSolid, 1, 0xFFFFFF));
    const qint64 frame = 350 * 450;
    qint64 left = kMaxMaskPaintedArea - frame;
    while (left >= frame && int(m.size()) < kMaxMaskElements) {
        m.push_back(element(0, 0, 350, 450, Elli, bsDiagCross, 175, 0x00FF00));
        left -= frame;
    }
    return m;
}

// The full 1000 solid rectangles, together as large as the limit allows.
Mask manySolidRectangles()
{
    Mask m;
    m.push_back(element(0, 0, 4000, 3000, Rec, bsSolid, 1, 0xFFFFFF));
    const qint64 each = (kMaxMaskPaintedArea - 4000 * 3000) / (kMaxMaskElements - 1);
    const qint32 side = qint32(std::sqrt(double(each))) - 4;
    for (int i = 1; i < kMaxMaskElements; ++i) {
        const qint32 x = (i * 37) % (4000 - side), y = (i * 53) % (3000 - side);
        m.push_back(element(x, y, x + side, y + side, Rec, bsSolid, 1, 0xFF0000));
    }
    return m;
}

void runRender(benchmark::State &state, const Mask &mask)
{
    for (auto _ : state) {
        MaskOverlay overlay = renderMaskOverlay(mask, kPhoto);
        benchmark::DoNotOptimize(overlay.image.constBits());
    }
    state.counters["elements"] = double(mask.size());
}

void BM_ShippedTemplate35x45(benchmark::State &state)
{
    QFile file(QStringLiteral(PORTRIKA_BINARY_DIR "/src/Schablonen/Visum_35x45.pkx"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("build the portrika_data target first");
        return;
    }
    runRender(state, accepted(file.readAll()));
}

void BM_LargestFrameHatched(benchmark::State &state)
{
    runRender(state, accepted(fileOf(largestFrameHatched())));
}

void BM_ManyHatchedEllipses35x45(benchmark::State &state)
{
    runRender(state, accepted(fileOf(manyElementsSmallFrame())));
}

void BM_ThousandSolidRectangles(benchmark::State &state)
{
    runRender(state, accepted(fileOf(manySolidRectangles())));
}

BENCHMARK(BM_ShippedTemplate35x45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargestFrameHatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyHatchedEllipses35x45)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandSolidRectangles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return BenchUtil::runBenchmarks(argc, argv);
}
