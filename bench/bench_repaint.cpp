// Repainting the fitted photo view must not depend on the photo's size: the
// view paints from a copy scaled to the screen. Compares a 24-megapixel with a
// 1-megapixel photo while the overlay is dragged, and the first paint after a
// new photo (which makes the scaled copy).

#include "platform/ui/photoview.h"

#include <QApplication>
#include <QImage>

#include "benchutil.h"

#include <benchmark/benchmark.h>

namespace {

QImage makePhoto(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        const int g = y * 255 / size.height();
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), g, (x ^ y) & 0xff);
    }
    return img;
}

QImage makeOverlay()
{
    QImage img(350, 450, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 40; y < 410; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 40; x < 310; ++x)
            line[x] = qRgba(0, 0, 255, (x + y) % 3 == 0 ? 200 : 40);
    }
    return img;
}

// A view as the main window has it after opening a photo and placing the template.
struct FittedView
{
    PhotoView view;
    int overlay = -1;
    QImage target;

    explicit FittedView(QSize photoSize)
    {
        view.resize(772, 620);
        view.show();
        QApplication::processEvents();
        view.layers().setPhoto(makePhoto(photoSize), ImageParams());
        overlay = view.layers().LayersAdd(makeOverlay());
        Layer &l = view.layers().layer(overlay);
        const double w = photoSize.width() / 3.0;
        l.geometry = QRectF(photoSize.width() / 3.0, photoSize.height() / 6.0, w, w * 450 / 350);
        l.Transparency = 180;
        view.layers().setLayersDrawBox(true);
        view.Fit();
        view.finishDisplayCache();
        target = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
    }
};

void BM_RepaintWhileDragging(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    FittedView f(size);
    int step = 0;
    for (auto _ : state) {
        Layer &l = f.view.layers().layer(f.overlay);
        l.geometry.moveLeft(size.width() / 3.0 + (step++ % 40) * size.width() / 400.0);
        f.view.layers().Update();
        f.view.render(&f.target);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    state.counters["megapixels"] = double(size.width()) * size.height() / 1e6;
}

// First paint after the photo changed: includes making the fast scaled copy.
void BM_FirstPaintAfterNewPhoto(benchmark::State &state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    FittedView f(size);
    const QImage photos[2] = {makePhoto(size), makePhoto(size).mirrored(true, false)};
    int step = 0;
    for (auto _ : state) {
        f.view.layers().setPhotoImage(photos[step++ & 1]);
        f.view.render(&f.target);
        benchmark::DoNotOptimize(f.target.constBits());
    }
    state.counters["megapixels"] = double(size.width()) * size.height() / 1e6;
}

} // namespace

BENCHMARK(BM_RepaintWhileDragging)
    ->Args({1224, 816})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstPaintAfterNewPhoto)
    ->Args({1224, 816})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    return BenchUtil::runBenchmarks(argc, argv);
}
