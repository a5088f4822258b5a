// True-size placement of a sheet on the printer's page, checked both as pure
// arithmetic and in the PDF that Qt's printer writes.
#include "pdfprobe.h"
#include "sheet/printlayout.h"
#include "sheet/sheetimageops.h"
#include "sheet/ui/qtprintdevice.h"
#include "testenv.h"

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>

namespace {

constexpr double kPtPerMm = 72.0 / 25.4;

// A printer that writes a PDF of A4 at 1200 dpi with the given margins (mm).
void makePdfPrinter(QPrinter &printer, const QString &file, const QMarginsF &marginsMm)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setResolution(1200);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(marginsMm, QPageLayout::Millimeter);
}

PdfProbe readProbe(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return probePdf(f.readAll()).value_or(PdfProbe());
}

} // namespace

class TestPrintLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data();
    void placement();
    void nonsenseGivesEmpty();
    void pdfSheetIsTrueSizeAndCentred();
    void pdfPhotosOfATwoByFourSheetKeepTheTemplateSize();
};

void TestPrintLayout::placement_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    QTest::addColumn<QSize>("printable");
    QTest::addColumn<int>("devX");
    QTest::addColumn<int>("devY");
    QTest::addColumn<QRect>("expected");

    // 3.5 in x 2 in on a 600 dpi printer with an 8 x 10.5 in printable area.
    QTest::newRow("1050 px at 300 dpi") << QSize(1050, 600) << 300 << 300 << QSize(4800, 6300)
                                        << 600 << 600 << QRect(1350, 2550, 2100, 1200);
    // 413 / 300 * 600 is 826 exactly; floating point gives 825.99…
    QTest::newRow("no float loss") << QSize(413, 531) << 300 << 300 << QSize(4800, 6300) << 600
                                   << 600 << QRect(1987, 2619, 826, 1062);
    // Different resolutions per direction, on a printer with 300 x 600 dpi.
    QTest::newRow("anisotropic") << QSize(300, 300) << 100 << 200 << QSize(2400, 6000) << 300 << 600
                                 << QRect(750, 2550, 900, 900);
    // One image pixel per printer dot.
    QTest::newRow("dpi 1") << QSize(100, 50) << 1 << 0 << QSize(1000, 1000) << 600 << 600
                           << QRect(450, 475, 100, 50);
    // Larger than the page: centred all the same, offsets negative.
    QTest::newRow("too large") << QSize(3000, 1000) << 100 << 100 << QSize(1000, 1000) << 100 << 100
                               << QRect(-1000, 0, 3000, 1000);
    // Odd leftover: half a dot is truncated toward zero on both signs.
    QTest::newRow("truncate positive")
        << QSize(3, 3) << 1 << 1 << QSize(10, 10) << 1 << 1 << QRect(3, 3, 3, 3);
    QTest::newRow("truncate negative")
        << QSize(13, 13) << 1 << 1 << QSize(10, 10) << 1 << 1 << QRect(-1, -1, 13, 13);
    // 255 dpi sheet on a 600 dpi printer: 351 * 600 / 255 = 825.88 -> 825.
    QTest::newRow("255 dpi") << QSize(351, 451) << 255 << 255 << QSize(4800, 6300) << 600 << 600
                             << QRect(1987, 2619, 825, 1061);
}

void TestPrintLayout::placement()
{
    QFETCH(QSize, image);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QFETCH(QSize, printable);
    QFETCH(int, devX);
    QFETCH(int, devY);
    QFETCH(QRect, expected);
    QCOMPARE(PrintLayout::imageRectInDots(image, dpiX, dpiY, printable, devX, devY), expected);
}

void TestPrintLayout::nonsenseGivesEmpty()
{
    QVERIFY(PrintLayout::imageRectInDots(QSize(), 300, 300, QSize(100, 100), 600, 600).isNull());
    QVERIFY(
        PrintLayout::imageRectInDots(QSize(10, 10), 300, 300, QSize(100, 100), 0, 600).isNull());
    // Would overflow the dot coordinates.
    QVERIFY(
        PrintLayout::imageRectInDots(QSize(2000000000, 10), 2, 300, QSize(100, 100), 100000, 600)
            .isNull());
}

void TestPrintLayout::pdfSheetIsTrueSizeAndCentred()
{
    const QString file = testEnv().path(QStringLiteral("pdf")) + QStringLiteral("/sheet.pdf");
    QtPrintDevice device;
    // Uneven margins, so centring on the page instead of the printable area shows.
    const QMarginsF margins(10, 20, 30, 5);
    makePdfPrinter(device.printer(), file, margins);
    QImage sheet(1050, 600, QImage::Format_RGB32);
    sheet.fill(Qt::black);
    QString why;
    QVERIFY2(device.printImage(sheet, 300, 300, &why), qPrintable(why));

    const PdfProbe probe = readProbe(file);
    QCOMPARE(probe.images.size(), 1);
    const QRectF placed = probe.images.first();
    const double dotPt = 72.0 / 1200;
    QVERIFY2(qAbs(placed.width() - 3.5 * 72) <= dotPt, qPrintable(QString::number(placed.width())));
    QVERIFY(qAbs(placed.height() - 2.0 * 72) <= dotPt);
    // Printable area in PDF space (origin bottom-left).
    const QRectF page = probe.mediaBox;
    QVERIFY(qAbs(page.width() - 210 * kPtPerMm) < 0.5);
    const double areaLeft = margins.left() * kPtPerMm;
    const double areaRight = page.width() - margins.right() * kPtPerMm;
    const double areaTop = page.height() - margins.top() * kPtPerMm;
    const double areaBottom = margins.bottom() * kPtPerMm;
    // Centred to within a dot (the truncation) plus the page's whole-point rounding.
    QVERIFY2(qAbs(placed.center().x() - (areaLeft + areaRight) / 2) <= 2 * dotPt + 0.5,
             qPrintable(QString::number(placed.center().x())));
    QVERIFY2(qAbs(placed.center().y() - (areaTop + areaBottom) / 2) <= 2 * dotPt + 0.5,
             qPrintable(QString::number(placed.center().y())));
    // The left edge is measured from the printable area's left edge, which is exact.
    const double expectedLeft = areaLeft + (areaRight - areaLeft - 252) / 2;
    QVERIFY(qAbs(placed.left() - expectedLeft) <= 2 * dotPt + 0.5);
}

void TestPrintLayout::pdfPhotosOfATwoByFourSheetKeepTheTemplateSize()
{
    // A 35 x 45 mm template cut at 414 x 532 px, gap 25 px, 2 rows x 4 columns.
    const int cutW = 414, cutH = 532, gap = 25;
    const auto dpi = SheetOps::printDpi(cutW, 350);
    QVERIFY(dpi);
    QImage photo(cutW, cutH, QImage::Format_RGB32);
    photo.fill(Qt::darkGray);
    const QImage sheet = SheetOps::buildSheet(photo, 0, 0, cutW, cutH, gap, 4, 2);
    QCOMPARE(sheet.size(), QSize(4 * (cutW + gap), 2 * (cutH + gap)));

    const QString file = testEnv().path(QStringLiteral("pdf")) + QStringLiteral("/grid.pdf");
    QtPrintDevice device;
    makePdfPrinter(device.printer(), file, QMarginsF(5, 5, 5, 5));
    device.printer().setPageOrientation(QPageLayout::Landscape);
    QString why;
    QVERIFY2(device.printImage(sheet, *dpi, *dpi, &why), qPrintable(why));

    const PdfProbe probe = readProbe(file);
    QCOMPARE(probe.images.size(), 1);
    const QRectF placed = probe.images.first();
    const double ptPerPxX = placed.width() / sheet.width();
    const double ptPerPxY = placed.height() / sheet.height();
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The photo in cell (c, r), from its pixel edges to points on paper.
            const double x0 = placed.left() + (c * (cutW + gap) + gap / 2) * ptPerPxX;
            const double x1 = placed.left() + (c * (cutW + gap) + gap / 2 + cutW) * ptPerPxX;
            const double y0 = placed.bottom() - (r * (cutH + gap) + gap / 2) * ptPerPxY;
            const double y1 = placed.bottom() - (r * (cutH + gap) + gap / 2 + cutH) * ptPerPxY;
            const double wMm = (x1 - x0) / kPtPerMm;
            const double hMm = (y0 - y1) / kPtPerMm;
            QVERIFY2(qAbs(wMm - 35.0) <= 0.1, qPrintable(QString::number(wMm)));
            QVERIFY2(qAbs(hMm - 45.0) <= 0.1, qPrintable(QString::number(hMm)));
            QVERIFY(x0 >= probe.mediaBox.left() && x1 <= probe.mediaBox.right());
            QVERIFY(y1 >= probe.mediaBox.top() && y0 <= probe.mediaBox.bottom());
        }
    }
    // The whole sheet is centred on the page (equal margins here).
    QVERIFY(qAbs(placed.center().x() - probe.mediaBox.center().x()) <= 0.5);
    QVERIFY(qAbs(placed.center().y() - probe.mediaBox.center().y()) <= 0.5);
}

PORTRIKA_TEST_MAIN(TestPrintLayout)
#include "tst_printlayout.moc"
