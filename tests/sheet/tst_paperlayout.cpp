// Photo paper: where the photos of one or two templates go, the cut marks
// around them, and the paper drawn into an image, a PDF and Qt's PDF
// printer. Expected positions are worked out by hand in the tables.
#include "pdfprobe.h"
#include "sheet/paperlayout.h"
#include "sheet/paperpage.h"
#include "sheet/printcalibration.h"
#include "sheet/ui/qtprintdevice.h"
#include "testenv.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

using namespace PaperLayout;

namespace {

constexpr double kPtPerTenth = 72.0 / 254.0;
constexpr double kMmPerPt = 25.4 / 72.0;

// 10 x 15 cm, 3 mm margins, 2 mm gap, 35 x 45 mm as many as fit: two
// columns of three rows, portrait (landscape also holds 6; a tie keeps
// portrait). Area 940 x 1440 from (30, 30); the block 720 x 1390 is centred:
// (940 - 720) / 2 = 110, (1440 - 1390) / 2 = 25, so the first photo is at
// (140, 55) and photo i at (140 + 370 (i % 2), 55 + 470 (i / 2)).
Request tenByFifteen()
{
    Request r;
    r.paper = QSize(1000, 1500);
    r.margins = QMargins(30, 30, 30, 30);
    r.gap = 20;
    r.first = {QSize(350, 450), 0};
    return r;
}

QRect expectedTenByFifteen(int i)
{
    return QRect(140 + 370 * (i % 2), 55 + 470 * (i / 2), 350, 450);
}

// A photo whose pixels name their template: template 0 red, 1 blue.
QImage photoOf(int templateIndex, QSize px)
{
    QImage image(px, QImage::Format_RGB32);
    image.fill(templateIndex == 0 ? QColor(200, 0, 0) : QColor(0, 0, 200));
    return image;
}

PaperPage pageFor(const Request &r, bool marks, int dpi = 300)
{
    PaperPage page;
    page.layout = layout(r);
    if (marks)
        page.marks = cutMarks(page.layout);
    page.photos[0] = photoOf(0, QSize(414, 532));
    page.photos[1] = photoOf(1, QSize(602, 602));
    page.dpi = dpi;
    return page;
}

// A rectangle in tenths on a paper paperHeight tenths high, in PDF points
// (origin bottom left).
QRectF toPdf(const QRect &r, int paperHeight)
{
    return QRectF(r.x() * kPtPerTenth, (paperHeight - r.y() - r.height()) * kPtPerTenth,
                  r.width() * kPtPerTenth, r.height() * kPtPerTenth);
}

// Every path of probe thinner than a millimetre is a cut mark: it must run
// along an edge line of a photo (within 0.1 mm), beyond that photo's edge,
// and lie outside every photo (within 0.1 mm). photos are in points.
void checkMarks(const QList<QRectF> &paths, const QList<QRectF> &photos, int expectedCount)
{
    const double tol = 0.1 / kMmPerPt; // 0.1 mm in points
    int marks = 0;
    for (const QRectF &m : paths) {
        const bool vertical = m.height() > m.width();
        if (std::min(m.width(), m.height()) * kMmPerPt >= 1.0)
            continue;
        ++marks;
        const double line = vertical ? m.center().x() : m.center().y();
        bool onEdge = false;
        for (const QRectF &p : photos) {
            const double a = vertical ? p.left() : p.top();
            const double b = vertical ? p.right() : p.bottom();
            if (std::abs(line - a) <= tol || std::abs(line - b) <= tol)
                onEdge = true;
            // Outside: no overlap deeper than the tolerance.
            const QRectF inner = p.adjusted(tol, tol, -tol, -tol);
            QVERIFY2(!inner.intersects(m), qPrintable(QStringLiteral("mark %1,%2 %3x%4 on a photo")
                                                          .arg(m.x())
                                                          .arg(m.y())
                                                          .arg(m.width())
                                                          .arg(m.height())));
        }
        QVERIFY2(onEdge, qPrintable(QStringLiteral("mark at %1 on no edge line").arg(line)));
    }
    QCOMPARE(marks, expectedCount);
}

} // namespace

class TestPaperLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void papers();
    void layoutOfPaper_data();
    void layoutOfPaper();
    void nonsenseGivesNoLayout();
    void cutMarks_data();
    void cutMarks();
    void imageOfThePaper();
    void pdfPageIsThePaper();
    void qtPrinterPutsEveryPhotoAtItsSize();
    void calibrationPageIsNeverScaled();
};

void TestPaperLayout::papers()
{
    QCOMPARE(paperSizeForKey(QStringLiteral("10x15")), QSize(1000, 1500));
    QCOMPARE(paperSizeForKey(QStringLiteral("4x6IN")), QSize(1016, 1524));  // 101.6 x 152.4 mm
    QCOMPARE(paperSizeForKey(QStringLiteral("5x7in")), QSize(1270, 1778));  // 127 x 177.8 mm
    QCOMPARE(paperSizeForKey(QStringLiteral("Letter")), QSize(2159, 2794)); // 8.5 x 11 in
    QCOMPARE(paperSizeForKey(QStringLiteral("A6")), QSize(1050, 1480));
    QCOMPARE(paperSizeForKey(QStringLiteral("89x127")), QSize(890, 1270)); // millimetres
    QCOMPARE(paperSizeForKey(QStringLiteral("101,6 x 152.4")), QSize(1016, 1524));
    QVERIFY(!paperSizeForKey(QStringLiteral("Briefmarke")).isValid());
    QVERIFY(!paperSizeForKey(QStringLiteral("0x150")).isValid());
    QCOMPARE(paperLabels().size(), int(kPapers.size()) + 1);
    QCOMPARE(paperLabels().last(), QStringLiteral("Eigene Größe"));
}

void TestPaperLayout::layoutOfPaper_data()
{
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QSize>("first");
    QTest::addColumn<int>("firstCount");
    QTest::addColumn<QSize>("second");
    QTest::addColumn<int>("secondCount");
    QTest::addColumn<int>("placed1");
    QTest::addColumn<int>("placed2");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<QPoint>("firstAt");
    QTest::addColumn<QPoint>("lastAt");

    const QMargins m3(30, 30, 30, 30);
    const QSize passport(350, 450);
    const QSize square(510, 510);
    // See tenByFifteen(): last photo (column 1, row 2) at (140 + 370, 55 + 940).
    QTest::newRow("10x15, 35x45, fill") << "10x15" << m3 << 20 << passport << 0 << QSize() << 0 << 6
                                        << 0 << false << QPoint(140, 55) << QPoint(510, 995);
    // Four asked: portrait two columns, two rows (landscape holds them too;
    // tie). Block 720 x 920: shift (110, (1440 - 920) / 2 = 260).
    QTest::newRow("10x15, 35x45, four") << "10x15" << m3 << 20 << passport << 4 << QSize() << 0 << 4
                                        << 0 << false << QPoint(140, 290) << QPoint(510, 760);
    // A4, 5 mm margins: portrait area 2000 x 2870 holds (2020 / 370 = 5) x
    // (2890 / 470 = 6) = 30, landscape 2870 x 2000 only 7 x 4 = 28. Block
    // 1830 x 2800, shift (85, 35) from (50, 50): first (135, 85), last
    // (135 + 4 * 370, 85 + 5 * 470).
    QTest::newRow("A4, 35x45, fill")
        << "A4" << QMargins(50, 50, 50, 50) << 20 << passport << 0 << QSize() << 0 << 30 << 0
        << false << QPoint(135, 85) << QPoint(1615, 2435);
    // 60 x 40 mm on 10 x 15 without margins and gap: portrait 1 x 3 = 3,
    // landscape (1500 x 1000) 2 x 2 = 4 wins. Block 1200 x 800 centred:
    // (150, 100); last (150 + 600, 100 + 400).
    QTest::newRow("10x15 landscape wins")
        << "10x15" << QMargins() << 0 << QSize(600, 400) << 0 << QSize() << 0 << 4 << 0 << true
        << QPoint(150, 100) << QPoint(750, 500);
    // Odd leftover and uneven margins (10, 20, 30, 40), gap 2.5 mm: area
    // 960 x 1440 from (10, 20), 2 x 3 (landscape 3 x 2, tie). Block 725 x
    // 1400: shift (235 / 2 = 117, 20): first (127, 40), last (127 + 375,
    // 40 + 950).
    QTest::newRow("uneven margins")
        << "10x15" << QMargins(10, 20, 30, 40) << 25 << passport << 0 << QSize() << 0 << 6 << 0
        << false << QPoint(127, 40) << QPoint(502, 990);
    // 13 x 18, four 35 x 45 and two 51 x 51. Portrait: area 1240 x 1740,
    // three columns, rows used 2 (block 1090 x 920); below from y 940,
    // 800 high: (1260 / 530 = 2) x 1 = 2 squares at (0, 940), (530, 940).
    // Landscape: four in one row (1460 x 450), below 770 high: three
    // squares fit but two are asked, a tie: portrait. Bounds 1090 x 1450,
    // shift (75, 145) + (30, 30): first (105, 175), last square (635, 1115).
    QTest::newRow("13x18, four and two") << "13x18" << m3 << 20 << passport << 4 << square << 2 << 4
                                         << 2 << false << QPoint(105, 175) << QPoint(635, 1115);
    // The same with the squares as many as fit: landscape's three beat
    // portrait's two. Landscape: row of four at y 0; squares at (0, 470),
    // (530, 470), (1060, 470); bounds 1570 x 980 in 1740 x 1240: shift
    // (85, 130) + (30, 30): first (115, 160), last (1175, 630).
    QTest::newRow("13x18, four and the rest")
        << "13x18" << m3 << 20 << passport << 4 << square << 0 << 4 << 3 << true << QPoint(115, 160)
        << QPoint(1175, 630);
    // More asked than fit: what fits, shortOf tells. Portrait 2 x 2 = 4,
    // landscape (1300 x 900) 3 x 2 = 6 wins; block 1050 x 900, shift (125,
    // 0); last (column 2, row 1) at (125 + 700, 450).
    QTest::newRow("9x13, ten asked") << "9x13" << QMargins() << 0 << passport << 10 << QSize() << 0
                                     << 6 << 0 << true << QPoint(125, 0) << QPoint(825, 450);
}

void TestPaperLayout::layoutOfPaper()
{
    QFETCH(QString, paper);
    QFETCH(QMargins, margins);
    QFETCH(int, gap);
    QFETCH(QSize, first);
    QFETCH(int, firstCount);
    QFETCH(QSize, second);
    QFETCH(int, secondCount);
    QFETCH(int, placed1);
    QFETCH(int, placed2);
    QFETCH(bool, landscape);
    QFETCH(QPoint, firstAt);
    QFETCH(QPoint, lastAt);

    Request r;
    r.paper = paperSizeForKey(paper);
    r.margins = margins;
    r.gap = gap;
    r.first = {first, firstCount};
    r.second = {second, secondCount};
    const Layout l = layout(r);
    QCOMPARE(l.placed[0], placed1);
    QCOMPARE(l.placed[1], placed2);
    QCOMPARE(l.photos.size(), placed1 + placed2);
    QCOMPARE(l.orientation == Orientation::Landscape, landscape);
    QCOMPARE(l.paper, landscape ? r.paper.transposed() : r.paper);
    QCOMPARE(l.photos.first().rect.topLeft(), firstAt);
    QCOMPARE(l.photos.last().rect.topLeft(), lastAt);
    QCOMPARE(l.shortOf(), firstCount > placed1 || secondCount > placed2);
    // Every photo at its template's size, inside the margins, none on another.
    for (int i = 0; i < l.photos.size(); ++i) {
        const Photo &p = l.photos[i];
        QCOMPARE(p.rect.size(), p.templateIndex == 0 ? first : second);
        QVERIFY(l.area.contains(p.rect));
        for (int j = i + 1; j < l.photos.size(); ++j) {
            // At least the gap apart, in one direction or the other.
            const QRect &q = l.photos[j].rect;
            QVERIFY(p.rect.adjusted(0, 0, gap, gap).intersected(q).isEmpty() ||
                    q.adjusted(0, 0, gap, gap).intersected(p.rect).isEmpty());
            QVERIFY(!p.rect.intersects(q));
        }
    }
}

void TestPaperLayout::nonsenseGivesNoLayout()
{
    Request r = tenByFifteen();
    r.first.size = QSize(1100, 1100); // larger than the paper
    QVERIFY(layout(r).isEmpty());
    r = tenByFifteen();
    r.margins = QMargins(500, 0, 500, 0); // nothing left between them
    QVERIFY(layout(r).isEmpty());
    r = tenByFifteen();
    r.gap = -1;
    QVERIFY(layout(r).isEmpty());
    r = tenByFifteen();
    r.paper = QSize();
    QVERIFY(layout(r).isEmpty());
}

void TestPaperLayout::cutMarks_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("expected");
    // 2 x 3 photos, gap 2 mm: the gaps are too narrow for a mark 1 mm clear
    // of both neighbours, so only the outer ones: 4 vertical lines x (above
    // + below) + 6 horizontal lines x (left + right) = 20.
    QTest::newRow("gap 2 mm") << 20 << 20;
    // Gap 12 mm (area 940 x 1440: portrait 2 x 2 = 4; landscape 1440 x 940
    // holds (1560 / 470 = 3) x (1060 / 570 = 1) = 3). Photos at x 90..440,
    // 560..910 and y 240..690, 810..1260. Outer: 4 vertical lines x 2 + 4
    // horizontal lines x 2 = 16; in the 12 mm gaps each line gets a 4 mm mark
    // from each side (700..740 and 760..800 between the rows, 450..490 and
    // 510..550 between the columns): 8 + 8.
    QTest::newRow("gap 12 mm") << 120 << 32;
}

void TestPaperLayout::cutMarks()
{
    QFETCH(int, gap);
    QFETCH(int, expected);
    Request r = tenByFifteen();
    r.gap = gap;
    const Layout l = layout(r);
    const QList<CutMark> marks = PaperLayout::cutMarks(l);
    QCOMPARE(marks.size(), expected);
    for (const CutMark &m : marks) {
        const bool vertical = m.from.x() == m.to.x();
        QVERIFY(vertical || m.from.y() == m.to.y());
        const int line = vertical ? m.from.x() : m.from.y();
        const int lo = vertical ? m.from.y() : m.from.x();
        const int hi = vertical ? m.to.y() : m.to.x();
        QVERIFY(hi - lo >= 10 && hi - lo <= 40);
        QVERIFY(lo >= 0 && hi <= (vertical ? l.paper.height() : l.paper.width()));
        bool onEdge = false;
        for (const Photo &p : l.photos) {
            const QRect &q = p.rect;
            const int a = vertical ? q.x() : q.y();
            const int b = vertical ? q.x() + q.width() : q.y() + q.height();
            onEdge = onEdge || line == a || line == b;
            // Never on a photo: the mark (0.1 mm wide) and the photo's
            // interior, in doubled units, do not overlap.
            const QRect markDoubled = vertical ? QRect(2 * line - 1, 2 * lo, 2, 2 * (hi - lo))
                                               : QRect(2 * lo, 2 * line - 1, 2 * (hi - lo), 2);
            const QRect photoDoubled(2 * q.x(), 2 * q.y(), 2 * q.width(), 2 * q.height());
            QVERIFY(!markDoubled.intersects(photoDoubled));
        }
        QVERIFY(onEdge);
    }
}

void TestPaperLayout::imageOfThePaper()
{
    const PaperPage page = pageFor(tenByFifteen(), true, 300);
    const QImage image = PaperOutput::renderImage(page);
    // 100 mm at 300 dpi = 1181.1 px, 150 mm = 1771.65 px, rounded.
    QCOMPARE(image.size(), QSize(1181, 1772));
    QCOMPARE(image.dotsPerMeterX(), 11811);
    for (int i = 0; i < 6; ++i) {
        const QRect r = expectedTenByFifteen(i);
        // Photo edges at round(tenths * 300 / 254): the first photo spans
        // x 165.35 -> 165 .. 578.74 -> 579 (exclusive).
        const QPoint centre(int((r.x() + r.width() / 2.0) * 300 / 254),
                            int((r.y() + r.height() / 2.0) * 300 / 254));
        QCOMPARE(image.pixelColor(centre), QColor(200, 0, 0));
    }
    QCOMPARE(image.pixelColor(165, 300), QColor(200, 0, 0));
    QCOMPARE(image.pixelColor(164, 300), QColor(Qt::white));
    QCOMPARE(image.pixelColor(578, 300), QColor(200, 0, 0));
    QCOMPARE(image.pixelColor(579, 300), QColor(Qt::white));
    // The mark on the first photo's left edge above it: x = 14 mm ->
    // 165.35 px, from y 0.5 to 4.5 mm (5.9 .. 53.1 px).
    QCOMPARE(image.pixelColor(165, 30), QColor(Qt::black));
    QCOMPARE(image.pixelColor(170, 30), QColor(Qt::white));
    // Without marks the margin stays white.
    const QImage plain = PaperOutput::renderImage(pageFor(tenByFifteen(), false, 300));
    QCOMPARE(plain.pixelColor(165, 30), QColor(Qt::white));
}

void TestPaperLayout::pdfPageIsThePaper()
{
    Request r = tenByFifteen();
    const PaperPage page = pageFor(r, true);
    const std::optional<PdfProbe> probe = probePdf(PaperOutput::pdfBytes(page));
    QVERIFY(probe);
    // 100 x 150 mm exactly: 283.4646 x 425.1969 pt.
    QVERIFY(qAbs(probe->mediaBox.width() - 100 / kMmPerPt / 1) < 0.001);
    QVERIFY(qAbs(probe->mediaBox.height() - 150 / kMmPerPt) < 0.001);
    QCOMPARE(probe->images.size(), 6);
    QList<QRectF> photos;
    for (int i = 0; i < 6; ++i) {
        const QRectF expected = toPdf(expectedTenByFifteen(i), 1500);
        const QRectF placed = probe->images[i];
        QVERIFY(qAbs(placed.width() * kMmPerPt - 35) <= 0.05);
        QVERIFY(qAbs(placed.height() * kMmPerPt - 45) <= 0.05);
        QVERIFY(qAbs(placed.x() - expected.x()) * kMmPerPt <= 0.05);
        QVERIFY(qAbs(placed.y() - expected.y()) * kMmPerPt <= 0.05);
        photos << placed;
    }
    checkMarks(probe->paths, photos, 20);
    // The file goes through a temporary file to its place.
    const QString path = testEnv().path(QStringLiteral("pdf")) + QStringLiteral("/paper.pdf");
    QString why;
    QVERIFY2(PaperOutput::writePdf(path, page, &why), qPrintable(why));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), PaperOutput::pdfBytes(page));
}

void TestPaperLayout::qtPrinterPutsEveryPhotoAtItsSize()
{
    // 13 x 18 with four 35 x 45 and two 51 x 51 (see the table): portrait.
    Request r;
    r.paper = QSize(1300, 1800);
    r.margins = QMargins(30, 30, 30, 30);
    r.gap = 20;
    r.first = {QSize(350, 450), 4};
    r.second = {QSize(510, 510), 2};
    const PaperPage page = pageFor(r, true);
    // Hand computation, portrait, shift (105, 175): squares at y 940 + 175.
    const QList<QRect> expected = {QRect(105, 175, 350, 450),  QRect(475, 175, 350, 450),
                                   QRect(845, 175, 350, 450),  QRect(105, 645, 350, 450),
                                   QRect(105, 1115, 510, 510), QRect(635, 1115, 510, 510)};

    const QString file = testEnv().path(QStringLiteral("qtpdf")) + QStringLiteral("/paper.pdf");
    QtPrintDevice device;
    device.printer().setOutputFormat(QPrinter::PdfFormat);
    device.printer().setOutputFileName(file);
    device.printer().setResolution(1200);
    device.printer().setPageSize(QPageSize(QPageSize::A4));
    QString why;
    QVERIFY2(device.printPaper(page, &why), qPrintable(why));
    // The printer's own paper is back.
    QCOMPARE(device.printer().pageLayout().pageSize().id(), QPageSize::A4);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::optional<PdfProbe> probe = probePdf(f.readAll());
    QVERIFY(probe);
    // Qt's PDF pages are whole points: 130 x 180 mm within half a point.
    QVERIFY2(qAbs(probe->mediaBox.width() * kMmPerPt - 130) < 0.2,
             qPrintable(QString::number(probe->mediaBox.width())));
    QVERIFY(qAbs(probe->mediaBox.height() * kMmPerPt - 180) < 0.2);
    QCOMPARE(probe->images.size(), 6);
    const double top = probe->mediaBox.height(); // Qt draws from the page's top
    QList<QRectF> photos;
    for (int i = 0; i < 6; ++i) {
        const QRectF placed = probe->images[i];
        const QRect &e = expected[i];
        QVERIFY2(qAbs(placed.width() * kMmPerPt - e.width() / 10.0) <= 0.05,
                 qPrintable(QString::number(placed.width() * kMmPerPt)));
        QVERIFY(qAbs(placed.height() * kMmPerPt - e.height() / 10.0) <= 0.05);
        QVERIFY(qAbs(placed.x() * kMmPerPt - e.x() / 10.0) <= 0.05);
        QVERIFY(qAbs((top - placed.bottom()) * kMmPerPt - e.y() / 10.0) <= 0.05);
        photos << placed;
    }
    checkMarks(probe->paths, photos, int(page.marks.size()));
}

void TestPaperLayout::calibrationPageIsNeverScaled()
{
    const QString file = testEnv().path(QStringLiteral("calpage")) + QStringLiteral("/cal.pdf");
    QtPrintDevice device;
    device.printer().setOutputFormat(QPrinter::PdfFormat);
    device.printer().setOutputFileName(file);
    device.printer().setResolution(1200);
    device.printer().setPageSize(QPageSize(QPageSize::A5));
    device.printer().setPageOrientation(QPageLayout::Landscape);
    // The page measures the printer as it is: an earlier calibration of
    // the profile must not touch it.
    PrintCalibration c;
    c.across = 0.95;
    c.down = 1.05;
    c.date = QDate(2024, 1, 1);
    device.setCalibration(c);
    QString why;
    QVERIFY2(device.printCalibrationPage(&why), qPrintable(why));
    // Upright for the page, the printer's paper afterwards as it was.
    QCOMPARE(device.printer().pageLayout().orientation(), QPageLayout::Landscape);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::optional<PdfProbe> probe = probePdf(f.readAll());
    QVERIFY(probe);
    QVERIFY(probe->mediaBox.height() > probe->mediaBox.width());
    // The two rulers are the longest lines: 100 mm each, one across, one down.
    double across = 0, down = 0;
    int ticks = 0;
    for (const QRectF &p : probe->paths) {
        // Lines are stroked (their centre line) or filled 0.2 mm wide.
        const double thin = std::min(p.width(), p.height()) * kMmPerPt;
        const double length = std::max(p.width(), p.height()) * kMmPerPt;
        if (thin > 0.25)
            continue;
        if (p.width() > p.height())
            across = std::max(across, length);
        else
            down = std::max(down, length);
        if (length < 5.5)
            ++ticks;
    }
    QVERIFY2(qAbs(across - 100) <= 0.02, qPrintable(QString::number(across)));
    QVERIFY2(qAbs(down - 100) <= 0.02, qPrintable(QString::number(down)));
    QCOMPARE(ticks, 2 * 101); // a tick every millimetre from 0 to 100 on both
}

PORTRIKA_TEST_MAIN(TestPaperLayout)
#include "tst_paperlayout.moc"
