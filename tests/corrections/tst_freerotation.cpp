// Turning by any angle and the sizes of the rotation window.
#include "corrections/correctionservice.h"
#include "corrections/freerotation.h"
#include "platform/layerstack.h"
#include "testenv.h"

#include <QApplication>

#include <cmath>

namespace {

// Checks rotatePreviewSize, rotatedCanvasSize, rotateBicubic and the service that turns the photo
// of a LayerStack. Flat pictures show canvas size, white corners and kept alpha, while ramps
// encode each pixel's position in its colour, so the sampled place can be read back from the
// result. Expected positions are computed here from the angle about the picture centre, (width -
// 1) / 2 and (height - 1) / 2. Positive angles turn counter-clockwise.
QImage filled(int w, int h, QRgb color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// Red grows with x, green with y: a linear picture that bicubic sampling
// reproduces exactly away from the border.
QImage ramp(int w, int h)
{
    // Neither side may exceed 256, because qRgb keeps only the low eight bits and larger
    // coordinates would wrap. The tests use 200 x 150 and 120 x 90.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x, y, 100));
    return img;
}

} // namespace

class TestFreeRotation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void previewSize_data();
    void previewSize();
    void canvasSize_data();
    void canvasSize();
    void quarterTurnsExact();
    void tenDegreesWhiteCorners();
    void positiveTurnsLeft();
    void linearPictureSampledExactly();
    void turnBackRestoresInterior();
    void alphaKept();
    void serviceTurnsPhotoWithoutUndo();
};

void TestFreeRotation::previewSize_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("preview");
    QTest::newRow("4000 x 3000") << QSize(4000, 3000) << QSize(300, 225);
    QTest::newRow("3000 x 4000") << QSize(3000, 4000) << QSize(225, 300);
    QTest::newRow("square") << QSize(3000, 3000) << QSize(300, 300);
    // The longer side becomes 300 and the other is cut off, not rounded: 333 * 300 / 1000 = 99.9
    // gives 99.
    QTest::newRow("1000 x 333 (no rounding)") << QSize(1000, 333) << QSize(300, 99);
    QTest::newRow("333 x 1000") << QSize(333, 1000) << QSize(99, 300);
    QTest::newRow("small photo grows") << QSize(40, 30) << QSize(300, 225);
    // 3 * 300 / 1000 = 0.9 would be cut to 0, so the short side is held at 1.
    QTest::newRow("1000 x 3 keeps one row") << QSize(1000, 3) << QSize(300, 1);
    // The product of the sides, 2,400,000,000, no longer fits a 32-bit int.
    QTest::newRow("60000 x 40000 (no overflow)") << QSize(60000, 40000) << QSize(300, 200);
    // A default QSize is -1 x -1, so an empty photo gives an invalid size and not 0 x 0.
    QTest::newRow("empty") << QSize(0, 10) << QSize();
}

void TestFreeRotation::previewSize()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, preview);
    QCOMPARE(rotatePreviewSize(photo), preview);
}

void TestFreeRotation::canvasSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QSize>("canvas");
    // 399 * cos 10 + 299 * sin 10 + 1 = 445.87; 399 * sin 10 + 299 * cos 10 + 1 = 364.74
    QTest::newRow("400 x 300 by 10") << QSize(400, 300) << 10.0 << QSize(446, 365);
    QTest::newRow("400 x 300 by -10") << QSize(400, 300) << -10.0 << QSize(446, 365);
    QTest::newRow("400 x 300 by 90") << QSize(400, 300) << 90.0 << QSize(300, 400);
    // (399 + 299) * 0.7071 + 1 = 494.56, rounded to 495 on both sides.
    QTest::newRow("400 x 300 by 45") << QSize(400, 300) << 45.0 << QSize(495, 495);
    // Sizes are measured between pixel centres, so a single pixel has extent 0 and the added 1
    // keeps it 1 x 1 at any angle.
    QTest::newRow("1 x 1 by 30") << QSize(1, 1) << 30.0 << QSize(1, 1);
}

void TestFreeRotation::canvasSize()
{
    QFETCH(QSize, source);
    QFETCH(double, angle);
    QFETCH(QSize, canvas);
    QCOMPARE(rotatedCanvasSize(source, angle), canvas);
    // The turned picture must have the size the helper announces, so code that plans with the
    // helper fits the real result.
    QCOMPARE(rotateBicubic(filled(source.width(), source.height(), qRgb(1, 2, 3)), angle).size(),
             canvas);
}

void TestFreeRotation::quarterTurnsExact()
{
    // The photo size of the example: the former top-right pixel ends at the top left.
    QImage src = filled(3000, 4000, qRgb(10, 10, 10));
    src.setPixel(2999, 0, qRgb(1, 2, 3));
    src.setPixel(0, 0, qRgb(4, 5, 6));
    const QImage left = rotateBicubic(src, 90);
    QCOMPARE(left.size(), QSize(4000, 3000));
    QCOMPARE(left.pixel(0, 0), qRgb(1, 2, 3));
    QCOMPARE(left.pixel(0, 2999), qRgb(4, 5, 6));
    // Whole pictures are compared for equality, so multiples of 90 degrees may not blend pixels at
    // all.
    QCOMPARE(rotateBicubic(left, -90), src);
    QCOMPARE(rotateBicubic(src, 360), src);
    QCOMPARE(rotateBicubic(src, 0), src);
}

void TestFreeRotation::tenDegreesWhiteCorners()
{
    const QImage src = filled(400, 300, qRgb(40, 80, 120));
    const QImage out = rotateBicubic(src, 10);
    QCOMPARE(out.size(), QSize(446, 365));
    QCOMPARE(out.format(), QImage::Format_RGB32);
    const QRgb white = qRgb(255, 255, 255);
    // The corners of the larger canvas lie outside the turned picture and are filled with white.
    QCOMPARE(out.pixel(0, 0), white);
    QCOMPARE(out.pixel(445, 0), white);
    QCOMPARE(out.pixel(0, 364), white);
    QCOMPARE(out.pixel(445, 364), white);
    // Inside, a flat colour stays exactly that colour.
    QCOMPARE(out.pixel(223, 182), qRgb(40, 80, 120));
    QCOMPARE(out.pixel(100, 150), qRgb(40, 80, 120));
}

void TestFreeRotation::positiveTurnsLeft()
{
    // A dark spot right of the centre moves up (counter-clockwise) with +30.
    QImage src = filled(201, 101, qRgb(255, 255, 255));
    // The 5 x 5 spot is centred on (180, 50) and the picture on (100, 50), so its arm is exactly
    // 80 pixels to the right.
    for (int y = 48; y <= 52; ++y)
        for (int x = 178; x <= 182; ++x)
            src.setPixel(x, y, qRgb(0, 0, 0));
    const QImage out = rotateBicubic(src, 30);
    // Averages the position of the dark pixels. The threshold of 100 leaves out the lighter ones
    // that sampling blends at the rim of the spot.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (qRed(out.pixel(x, y)) < 100) {
                sx += x;
                sy += y;
                ++n;
            }
    // Guards the divisions by n below.
    QVERIFY(n > 0);
    const double cx = (out.width() - 1) / 2.0, cy = (out.height() - 1) / 2.0;
    const double a = 30 * M_PI / 180;
    QVERIFY(std::fabs(sx / n - (cx + 80 * std::cos(a))) < 1.0);
    // For 30 degrees the spot belongs 69.3 right of the centre and 40 above it; the minus is there
    // because y grows downwards.
    QVERIFY(std::fabs(sy / n - (cy - 80 * std::sin(a))) < 1.0);
}

void TestFreeRotation::linearPictureSampledExactly()
{
    const QImage src = ramp(200, 150);
    const double angle = -17;
    const QImage out = rotateBicubic(src, angle);
    const double a = angle * M_PI / 180;
    const double cx = 99.5, cy = 74.5;
    const double dcx = (out.width() - 1) / 2.0, dcy = (out.height() - 1) / 2.0;
    for (int y = 30; y < out.height() - 30; y += 7)
        for (int x = 30; x < out.width() - 30; x += 7) {
            const double dx = x - dcx, dy = y - dcy;
            // Goes backwards from an output pixel to the source place it shows, turning about both
            // centres. Red should then equal sx and green sy.
            const double sx = cx + dx * std::cos(a) - dy * std::sin(a);
            const double sy = cy + dx * std::sin(a) + dy * std::cos(a);
            // Bicubic sampling reads a 4 x 4 neighbourhood, so places within two pixels of the
            // edge would mix in values from outside the ramp.
            if (sx < 2 || sy < 2 || sx > 197 || sy > 147)
                continue;
            const QRgb p = out.pixel(x, y);
            QVERIFY2(std::abs(qRed(p) - int(std::lround(sx))) <= 1, qPrintable(QString::number(x)));
            QVERIFY(std::abs(qGreen(p) - int(std::lround(sy))) <= 1);
            QCOMPARE(qBlue(p), 100);
        }
}

void TestFreeRotation::turnBackRestoresInterior()
{
    const QImage src = ramp(120, 90);
    const QImage back = rotateBicubic(rotateBicubic(src, 12), -12);
    // The canvas grew twice; the picture sits in its middle.
    const int ox = (back.width() - 120) / 2, oy = (back.height() - 90) / 2;
    for (int y = 20; y < 70; y += 5)
        for (int x = 20; x < 100; x += 5) {
            const QRgb p = back.pixel(x + ox, y + oy);
            // The wider tolerance of 2 covers two rounds of sampling and that half pixel.
            QVERIFY(std::abs(qRed(p) - x) <= 2);
            QVERIFY(std::abs(qGreen(p) - y) <= 2);
        }
}

void TestFreeRotation::alphaKept()
{
    QImage src(50, 40, QImage::Format_ARGB32);
    src.fill(qRgba(10, 20, 30, 128));
    const QImage out = rotateBicubic(src, 5);
    QCOMPARE(out.format(), QImage::Format_ARGB32);
    QCOMPARE(out.pixel(out.width() / 2, out.height() / 2), qRgba(10, 20, 30, 128));
}

void TestFreeRotation::serviceTurnsPhotoWithoutUndo()
{
    LayerStack view;
    view.setAutoUndo(true);
    view.setPhoto(filled(400, 300, qRgb(40, 80, 120)), ImageParams());
    view.LayersAdd(filled(10, 10, qRgb(0, 0, 0)));
    // Layer 0 is the photo; the small layer added above it must keep its size when the photo
    // turns.
    view.setLayersCurrent(0);
    QVERIFY(CorrectionService().rotatePhoto(view, 10));
    QCOMPARE(view.photo().size(), QSize(446, 365));
    QCOMPARE(view.layer(0).Width(), 446);
    QCOMPARE(view.layer(1).bitmap.size(), QSize(10, 10));
    // Automatic undo is switched on, yet this turn records no step, unlike the quarter turns
    // through SchabloneFmRotateImage.
    QCOMPARE(view.UndoCount(), 0);
}

PORTRIKA_TEST_MAIN(TestFreeRotation)
#include "tst_freerotation.moc"
