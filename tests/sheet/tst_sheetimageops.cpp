#include "imagefixtures.h"
#include "platform/quarterturn.h"
#include "sheet/sheetimageops.h"
#include "testenv.h"

#include <QApplication>

#include <cstring>

using namespace SheetOps;

namespace {

using ImageFixtures::code;
using ImageFixtures::coordImage;
using ImageFixtures::kWhite;

QImage filled(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

} // namespace

class TestSheetImageOps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void brightness_data();
    void brightness();
    void averageIsPerChannelTruncated();
    void crop_data();
    void crop();
    void cropWholePhotoIsUnchanged();
    void border_data();
    void border();
    void rotateQuarterLeftMapsExactly();
    void makeTileCopiesUnchanged();
    void gridTable_data();
    void gridTable();
    void dpi_data();
    void dpi();
    void cutHoldsPhoto_data();
    void cutHoldsPhoto();
    void hugeSizesComeBackNull();
    void buildSheetEqualsSteps_data();
    void buildSheetEqualsSteps();
    void sheetRowsEqualBuildSheet_data() { buildSheetEqualsSteps_data(); }
    void sheetRowsEqualBuildSheet();
    void largeSheetsReuseReleasedMemory();
    void sheetSizeLimit();
};

void TestSheetImageOps::brightness_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<int>("expected");
    QTest::newRow("grey 190") << filled(5, 4, qRgb(190, 190, 190)) << 190;
    QTest::newRow("grey 191") << filled(5, 4, qRgb(191, 191, 191)) << 191;
    QTest::newRow("white") << filled(3, 3, qRgb(255, 255, 255)) << 255;
    QTest::newRow("black") << filled(3, 3, qRgb(0, 0, 0)) << 0;
    // (200 + 190 + 182) div 3 = 190 (190.67 truncated)
    QTest::newRow("channels mixed") << filled(2, 2, qRgb(200, 190, 182)) << 190;
    QTest::newRow("empty") << QImage() << 0;
}

void TestSheetImageOps::brightness()
{
    QFETCH(QImage, image);
    QFETCH(int, expected);
    QCOMPARE(GetAverageBrightness(image), expected);
}

void TestSheetImageOps::averageIsPerChannelTruncated()
{
    // Red 190 and 191 on two pixels: mean 190.5 truncates to 190.
    QImage img(2, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(190, 10, 255));
    img.setPixel(1, 0, qRgb(191, 11, 254));
    const AverageRGB a = CalcAverageRGB(img);
    QCOMPARE(a.red, 190);
    QCOMPARE(a.green, 10);
    QCOMPARE(a.blue, 254);
}

void TestSheetImageOps::crop_data()
{
    QTest::addColumn<QRect>("section"); // x, y, overlay Width, Height
    QTest::addColumn<QSize>("photo");
    QTest::newRow("inside") << QRect(100, 200, 350, 450) << QSize(600, 700);
    QTest::newRow("right and bottom edge") << QRect(250, 250, 350, 450) << QSize(600, 700);
    QTest::newRow("beyond right and bottom") << QRect(400, 500, 350, 450) << QSize(600, 700);
    QTest::newRow("beyond left and top") << QRect(-30, -40, 100, 120) << QSize(600, 700);
    QTest::newRow("larger than photo") << QRect(-10, -5, 80, 70) << QSize(50, 40);
    QTest::newRow("outside entirely") << QRect(700, 800, 10, 10) << QSize(600, 700);
}

void TestSheetImageOps::crop()
{
    QFETCH(QRect, section);
    QFETCH(QSize, photo);
    const QImage src = coordImage(photo.width(), photo.height());
    const QImage cut =
        cropInclusive(src, section.x(), section.y(), section.width(), section.height());
    // Both corners are included: one more pixel than the overlay each way.
    QCOMPARE(cut.size(), QSize(section.width() + 1, section.height() + 1));
    for (int y = 0; y < cut.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(cut.constScanLine(y));
        for (int x = 0; x < cut.width(); ++x) {
            const int sx = section.x() + x, sy = section.y() + y;
            const bool inside = sx >= 0 && sy >= 0 && sx < photo.width() && sy < photo.height();
            if (p[x] != (inside ? code(sx, sy) : kWhite))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
        }
    }
}

void TestSheetImageOps::cropWholePhotoIsUnchanged()
{
    const QImage src = coordImage(40, 30);
    QCOMPARE(cropInclusive(src, 0, 0, 39, 29), src);
}

void TestSheetImageOps::border_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("left"); // left and top
    QTest::newRow("even 20") << 20 << 10;
    QTest::newRow("odd 25") << 25 << 12;
    QTest::newRow("one") << 1 << 0;
}

void TestSheetImageOps::border()
{
    QFETCH(int, gap);
    QFETCH(int, left);
    const QImage src = coordImage(7, 5);
    const QImage out = addGapBorder(src, gap);
    QCOMPARE(out.size(), QSize(7 + gap, 5 + gap));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const int sx = x - left, sy = y - left;
            const bool inside = sx >= 0 && sy >= 0 && sx < 7 && sy < 5;
            QCOMPARE(out.pixel(x, y), inside ? code(sx, sy) : kWhite);
        }
    QCOMPARE(addGapBorder(src, 0), src);
}

void TestSheetImageOps::rotateQuarterLeftMapsExactly()
{
    // 3 x 2 turned left becomes 2 x 3; the top-right pixel lands top-left.
    const QImage src = coordImage(3, 2);
    const QImage out = rotateQuarterTurns(src, 90);
    QCOMPARE(out.size(), QSize(2, 3));
    QCOMPARE(out.pixel(0, 0), code(2, 0));
    QCOMPARE(out.pixel(1, 0), code(2, 1));
    QCOMPARE(out.pixel(0, 2), code(0, 0));
    QCOMPARE(out.pixel(1, 2), code(0, 1));

    // Larger than one cache block, odd sizes: check the mapping everywhere.
    const QImage big = coordImage(131, 70);
    const QImage turned = rotateQuarterTurns(big, 90);
    QCOMPARE(turned.size(), QSize(70, 131));
    for (int y = 0; y < turned.height(); ++y)
        for (int x = 0; x < turned.width(); ++x)
            if (turned.pixel(x, y) != big.pixel(130 - y, x))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
}

void TestSheetImageOps::makeTileCopiesUnchanged()
{
    const QImage src = coordImage(5, 3);
    const QImage out = MakeTile(src, 4, 2);
    QCOMPARE(out.size(), QSize(20, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(out.pixel(x, y), code(x % 5, y % 3));
}

void TestSheetImageOps::gridTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("hasGrid");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("0 2 x 4") << 0 << true << 4 << 2;
    QTest::newRow("1 2 x 3") << 1 << true << 3 << 2;
    QTest::newRow("2 2 x 2") << 2 << true << 2 << 2;
    QTest::newRow("3 1 x 4") << 3 << true << 4 << 1;
    QTest::newRow("4 1 x 3") << 4 << true << 3 << 1;
    QTest::newRow("5 1 x 2") << 5 << true << 2 << 1;
    QTest::newRow("6 1 x 1") << 6 << true << 1 << 1;
    QTest::newRow("7 3 x 3") << 7 << true << 3 << 3;
    QTest::newRow("none selected") << -1 << false << 0 << 0;
    QTest::newRow("beyond") << 8 << false << 0 << 0;
}

void TestSheetImageOps::gridTable()
{
    QFETCH(int, index);
    QFETCH(bool, hasGrid);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const auto grid = tileGridForIndex(index);
    QCOMPARE(grid.has_value(), hasGrid);
    if (grid) {
        QCOMPARE(grid->columns, columns);
        QCOMPARE(grid->rows, rows);
    }
    QCOMPARE(tileBorderApplies(index, 20), index != 6);
    QVERIFY(!tileBorderApplies(index, 0));
}

void TestSheetImageOps::cutHoldsPhoto_data()
{
    // Cuts of 36 x 46 px on a 40 x 50 photo; a quarter is 9 columns or
    // 11.5 rows.
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<bool>("holds");
    QTest::newRow("inside") << QPoint(2, 3) << true;
    QTest::newRow("9 columns at the right") << QPoint(31, 0) << true;
    QTest::newRow("8 columns at the right") << QPoint(32, 0) << false;
    QTest::newRow("12 rows at the bottom") << QPoint(0, 38) << true;
    QTest::newRow("11 rows at the bottom") << QPoint(0, 39) << false;
    QTest::newRow("9 columns at the left") << QPoint(-27, 0) << true;
    QTest::newRow("8 columns at the left") << QPoint(-28, 0) << false;
    QTest::newRow("one corner pixel") << QPoint(-35, -45) << false;
    QTest::newRow("beside it") << QPoint(40, 0) << false;
    QTest::newRow("far away") << QPoint(-2147483647, 5) << false;
}

void TestSheetImageOps::cutHoldsPhoto()
{
    QFETCH(QPoint, at);
    QFETCH(bool, holds);
    QCOMPARE(SheetOps::cutHoldsPhoto(at.x(), at.y(), 36, 46, QSize(40, 50)), holds);
}

void TestSheetImageOps::dpi_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("maskWidth");
    QTest::addColumn<int>("expected");                       // -1: refused
    QTest::newRow("351 px on 350") << 351 << 350 << 255;     // 254.73
    QTest::newRow("half to even down") << 509 << 508 << 254; // 254.5
    QTest::newRow("half to even up") << 3 << 508 << 2;       // 1.5
    QTest::newRow("below one dot") << 1 << 2540 << 1;        // 0.1, at least 1
    QTest::newRow("exact") << 350 << 254 << 350;
    QTest::newRow("zero width") << 351 << 0 << -1;
    QTest::newRow("negative width") << 351 << -350 << -1;
}

void TestSheetImageOps::dpi()
{
    QFETCH(int, width);
    QFETCH(int, maskWidth);
    QFETCH(int, expected);
    const auto dpi = printDpi(width, maskWidth);
    QCOMPARE(dpi.has_value(), expected >= 0);
    if (dpi)
        QCOMPARE(*dpi, expected);
}

void TestSheetImageOps::hugeSizesComeBackNull()
{
    const QImage src = coordImage(4, 4);
    QVERIFY(cropInclusive(src, 0, 0, INT_MAX, 10).isNull());
    QVERIFY(cropInclusive(src, 0, 0, -5, 10).isNull());
    QVERIFY(addGapBorder(src, INT_MAX).isNull());
    QVERIFY(MakeTile(coordImage(1 << 16, 1), 1 << 15, 1).isNull());
}

void TestSheetImageOps::buildSheetEqualsSteps_data()
{
    QTest::addColumn<QRect>("overlay"); // as the overlay reads: the cut is one px larger
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("inside, 2 x 4") << QRect(10, 20, 35, 45) << 20 << 4 << 2;
    QTest::newRow("odd gap, 3 x 3") << QRect(10, 20, 35, 45) << 25 << 3 << 3;
    QTest::newRow("no gap") << QRect(10, 20, 35, 45) << 0 << 2 << 1;
    QTest::newRow("beyond right and bottom") << QRect(40, 50, 35, 45) << 20 << 2 << 2;
    QTest::newRow("beyond left and top") << QRect(-8, -9, 35, 45) << 1 << 3 << 1;
    QTest::newRow("larger than photo") << QRect(-5, -5, 80, 90) << 20 << 2 << 2;
    QTest::newRow("outside entirely") << QRect(100, 100, 10, 10) << 20 << 2 << 1;
}

// The rows a written sheet is encoded from are those of the built sheet.
void TestSheetImageOps::sheetRowsEqualBuildSheet()
{
    QFETCH(QRect, overlay);
    QFETCH(int, gap);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const QImage photo = coordImage(60, 70);
    const QImage built = buildSheet(photo, overlay.x(), overlay.y(), overlay.width() + 1,
                                    overlay.height() + 1, gap, columns, rows);
    SheetRows sheet(photo, overlay.x(), overlay.y(), overlay.width() + 1, overlay.height() + 1, gap,
                    columns, rows);
    QVERIFY(sheet.isValid());
    QCOMPARE(QSize(sheet.width(), sheet.height()), built.size());
    // Out of order too: a row does not depend on the one asked for before.
    for (int y = sheet.height() - 1; y >= 0; y -= 3)
        QVERIFY2(std::memcmp(sheet.row(y), built.constScanLine(y), size_t(built.width()) * 4) == 0,
                 qPrintable(QStringLiteral("row %1").arg(y)));
    QCOMPARE(sheet.toImage(), built);
    QVERIFY(!SheetRows(photo, 0, 0, 0, 5, gap, columns, rows).isValid());
}

void TestSheetImageOps::buildSheetEqualsSteps()
{
    QFETCH(QRect, overlay);
    QFETCH(int, gap);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const QImage photo = coordImage(60, 70);
    const QImage steps = MakeTile(
        addGapBorder(
            cropInclusive(photo, overlay.x(), overlay.y(), overlay.width(), overlay.height()), gap),
        columns, rows);
    const QImage sheet = buildSheet(photo, overlay.x(), overlay.y(), overlay.width() + 1,
                                    overlay.height() + 1, gap, columns, rows);
    QCOMPARE(sheet.size(), steps.size());
    QCOMPARE(sheet, steps);
}

void TestSheetImageOps::largeSheetsReuseReleasedMemory()
{
    // Sheets this large take their own memory, which a released sheet hands
    // on to the next one; whatever the old one held must not show through.
    const QImage first = coordImage(1000, 1200);
    QImage sheet = buildSheet(first, 0, 0, 1000, 1200, 20, 3, 3);
    QCOMPARE(sheet.size(), QSize(3060, 3660));
    QCOMPARE(sheet.pixel(10, 10), code(0, 0));
    sheet = QImage();

    QImage second(1000, 1200, QImage::Format_RGB32);
    second.fill(qRgb(1, 2, 3));
    sheet = buildSheet(second, -10, -10, 1000, 1200, 20, 3, 3);
    const QImage expected =
        MakeTile(addGapBorder(cropInclusive(second, -10, -10, 999, 1199), 20), 3, 3);
    QCOMPARE(sheet, expected);
    QCOMPARE(sheet.pixel(10 + 9, 10 + 9), kWhite);
    QCOMPARE(sheet.pixel(10 + 10, 10 + 10), qRgb(1, 2, 3));

    // A copy that is changed gets memory of its own; the sheet stays.
    QImage copy = sheet;
    copy.setPixel(0, 0, qRgb(9, 9, 9));
    QCOMPARE(sheet.pixel(0, 0), kWhite);

    dropKeptSheetMemory();
    const QImage turned = rotateQuarterTurns(sheet, 90);
    QCOMPARE(turned.size(), QSize(3660, 3060));
    QCOMPARE(turned.pixel(0, 0), sheet.pixel(3059, 0));
}

void TestSheetImageOps::sheetSizeLimit()
{
    QVERIFY(sheetSizeAllowed(4 * 3000, 2 * 4000));
    QVERIFY(sheetSizeAllowed(32768, 32768)); // exactly 4 GiB
    QVERIFY(!sheetSizeAllowed(32768, 32769));
    QVERIFY(!sheetSizeAllowed(INT_MAX, 1)); // beyond a scan line
    QVERIFY(!sheetSizeAllowed(0, 10));
    QVERIFY(!sheetSizeAllowed(-4, -4));
}

PORTRIKA_TEST_MAIN(TestSheetImageOps)
#include "tst_sheetimageops.moc"
