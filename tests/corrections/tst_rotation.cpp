// Quarter turns of the photo.
#include "corrections/rotation.h"
#include "platform/layerstack.h"
#include "testenv.h"

#include <QApplication>

namespace {

// Every pixel distinct: value 0xFF000000 | (x << 8) | y.
QImage numbered(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    // The height must stay at 256 or below, since a larger y would run into the bits of x and
    // values would repeat.
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y) {
        // Writes whole 32-bit words, so only 32-bit formats may be passed in.
        auto *line = reinterpret_cast<quint32 *>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = 0xFF000000u | quint32(x << 8) | quint32(y);
    }
    return img;
}

quint32 at(const QImage &img, int x, int y)
{
    // Reads the stored word without conversion, so alpha is compared as well.
    return reinterpret_cast<const quint32 *>(img.constScanLine(y))[x];
}

} // namespace

class TestRotation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quarterTurnMapping_data();
    void quarterTurnMapping();
    void leftThenRightRestores();
    void halfTurnAndFullTurn();
    void otherAnglesRefused();
    void pickerTurnsPhoto();
};

void TestRotation::quarterTurnMapping_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("3 x 2") << QSize(3, 2);
    QTest::newRow("1 x 5") << QSize(1, 5);
    QTest::newRow("70 x 130 (several tiles)") << QSize(70, 130);
}

void TestRotation::quarterTurnMapping()
{
    QFETCH(QSize, size);
    const int w = size.width(), h = size.height();
    const QImage src = numbered(w, h);
    const QImage left = rotateQuarterTurns(src, 90);
    const QImage right = rotateQuarterTurns(src, -90);
    QCOMPARE(left.size(), QSize(h, w));
    QCOMPARE(right.size(), QSize(h, w));
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x) {
            // For 3 x 2, left (0, 0) comes from source (2, 0), the top-right pixel. Right (0, 0)
            // comes from (0, 1), the bottom-left one.
            QCOMPARE(at(left, x, y), at(src, w - 1 - y, x));
            QCOMPARE(at(right, x, y), at(src, y, h - 1 - x));
        }
}

void TestRotation::leftThenRightRestores()
{
    const QImage src = numbered(37, 23, QImage::Format_ARGB32);
    const QImage back = rotateQuarterTurns(rotateQuarterTurns(src, 90), -90);
    // QImage equality covers size and pixels; the format is checked separately to show that alpha
    // is not dropped.
    QCOMPARE(back, src);
    QCOMPARE(back.format(), QImage::Format_ARGB32);
}

void TestRotation::halfTurnAndFullTurn()
{
    const QImage src = numbered(4, 3);
    const QImage half = rotateQuarterTurns(src, 180);
    QCOMPARE(half.size(), QSize(4, 3));
    QCOMPARE(at(half, 0, 0), at(src, 3, 2));
    QCOMPARE(rotateQuarterTurns(src, -270), rotateQuarterTurns(src, 90));
    QCOMPARE(rotateQuarterTurns(src, 360), src);
}

void TestRotation::otherAnglesRefused()
{
    // An angle that is no multiple of 90 gives a null image, so callers must check before using
    // the result.
    QVERIFY(rotateQuarterTurns(numbered(4, 3), 10).isNull());
}

void TestRotation::pickerTurnsPhoto()
{
    LayerStack view;
    view.setAutoUndo(true);
    view.setPhoto(numbered(4, 3), ImageParams());
    SchabloneFmRotateImage(view, 90);
    QCOMPARE(view.photo().size(), QSize(3, 4));
    // Pixel (3, 0) of the 4 x 3 source carries x = 3 in the green byte and y = 0 in the blue one.
    QCOMPARE(at(view.photo(), 0, 0), 0xFF000000u | (3u << 8)); // the former top-right pixel
    QCOMPARE(view.UndoCount(), 1);
    SchabloneFmRotateImage(view, -90);
    QCOMPARE(view.photo(), numbered(4, 3));
    view.Undo();
    // Each turn records its own undo step, so one Undo takes back only the second turn and the
    // photo is 3 x 4 again.
    QCOMPARE(view.photo().size(), QSize(3, 4));
}

PORTRIKA_TEST_MAIN(TestRotation)
#include "tst_rotation.moc"
