// The batch command's photo paper: its options, and the paper it writes.
#include "batch/batchoptions.h"
#include "batchrun.h"
#include "platform/inifile.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

const QString kTemplate = QStringLiteral("Visum 35 x 45 mm (Schengen)");
const QColor kPhotoColour(60, 120, 200);

using Run = BatchRun;

// One colour all over: every photo on the paper shows as a block of it.
QString writePlainPhoto(const QString &dir)
{
    QImage photo(400, 500, QImage::Format_RGB32);
    photo.fill(kPhotoColour);
    const QString path = dir + QStringLiteral("/kind.png");
    return photo.save(path, "PNG") ? path : QString();
}

bool isPhoto(QRgb c)
{
    return qAbs(qRed(c) - kPhotoColour.red()) <= 8 && qAbs(qGreen(c) - kPhotoColour.green()) <= 8 &&
           qAbs(qBlue(c) - kPhotoColour.blue()) <= 8;
}

bool isWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

// Runs of photo pixels along a line of the image.
int photoRuns(const QImage &image, bool alongX, int at)
{
    int runs = 0;
    bool inside = false;
    const int n = alongX ? image.width() : image.height();
    for (int i = 0; i < n; ++i) {
        const bool p = isPhoto(alongX ? image.pixel(i, at) : image.pixel(at, i));
        if (p && !inside)
            ++runs;
        inside = p;
    }
    return runs;
}

} // namespace

class TestBatchPaper : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void paperOptions_data();
    void paperOptions();
    void paperImage();
    void paperPdfHasThePapersSize();
    void secondTemplateFromItsStoredRectangle();
};

void TestBatchPaper::paperOptions_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("reason"); // empty: accepted
    QTest::addColumn<QString>("paper");
    QTest::addColumn<QSize>("customSize");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("cutMarks");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("secondCount");

    const QSize std(1000, 1500);
    QTest::newRow("10x15 with marks") << QStringList{"--paper", "10x15", "--cut-marks"} << QString()
                                      << "10x15" << std << 30 << 20 << 0 << true << QString() << 0;
    QTest::newRow("letter case, no marks") << QStringList{"--paper", "a4"} << QString() << "A4"
                                           << std << 30 << 20 << 0 << false << QString() << 0;
    QTest::newRow("inch paper") << QStringList{"--paper", "4x6IN"} << QString() << "4x6in" << std
                                << 30 << 20 << 0 << false << QString() << 0;
    QTest::newRow("own size in mm")
        << QStringList{"--paper", "127x177.8"} << QString() << "custom" << QSize(1270, 1778) << 30
        << 20 << 0 << false << QString() << 0;
    QTest::newRow("margin, gap, count")
        << QStringList{"--paper",     "13x18", "--paper-margin", "0",
                       "--paper-gap", "2,5",   "--paper-count",  "4"}
        << QString() << "13x18" << std << 0 << 25 << 4 << false << QString() << 0;
    QTest::newRow("second template")
        << QStringList{"--paper", "A6", "--second-template", "Pass", "--second-count", "2"}
        << QString() << "A6" << std << 30 << 20 << 0 << false << "Pass" << 2;

    const auto refused = [&](const char *name, const QStringList &extra, const char *reason) {
        QTest::newRow(name) << extra << QString::fromUtf8(reason) << QString() << QSize() << 0 << 0
                            << 0 << false << QString() << 0;
    };
    refused("unknown paper", {"--paper", "B5"}, "\"B5\" gibt es nicht");
    refused("marks without paper", {"--cut-marks"}, "--cut-marks gilt nur mit --paper");
    refused("margin without paper", {"--paper-margin", "3"}, "--paper-margin gilt nur mit --paper");
    refused("negative margin", {"--paper", "10x15", "--paper-margin", "-1"}, "Rand \"-1\"");
    refused("margin beyond a tenth", {"--paper", "10x15", "--paper-margin", "1.25"}, "Rand");
    refused("gap too wide", {"--paper", "10x15", "--paper-gap", "101"}, "Abstand \"101\"");
    refused("count zero", {"--paper", "10x15", "--paper-count", "0"}, "--paper-count");
    refused("second count alone", {"--paper", "10x15", "--second-count", "1"},
            "--second-count gilt nur mit --second-template");
    refused("with an image count", {"--paper", "10x15", "--count", "1 x 1"}, "--count");
    refused("with print turn", {"--paper", "10x15", "--print-turn"}, "--print-turn");
    refused("paper twice", {"--paper", "10x15", "--paper", "A4"}, "mehrfach");
}

void TestBatchPaper::paperOptions()
{
    QFETCH(QStringList, extra);
    QFETCH(QString, reason);
    const QStringList args = QStringList{QStringLiteral("portrika-batch"),
                                         QStringLiteral("-t"),
                                         kTemplate,
                                         QStringLiteral("-o"),
                                         QStringLiteral("aus"),
                                         QStringLiteral("foto.jpg")} +
                             extra;
    const BatchCommandLine c = parseBatchCommandLine(args);
    if (!reason.isEmpty()) {
        QCOMPARE(c.action, BatchCommandLine::Action::Usage);
        QVERIFY2(c.text.contains(reason), qPrintable(c.text));
        return;
    }
    QVERIFY2(c.action == BatchCommandLine::Action::Run, qPrintable(c.text));
    QVERIFY(c.options.paper.has_value());
    const PaperValues &p = *c.options.paper;
    QVERIFY(p.enabled);
    QTEST(p.paper, "paper");
    QTEST(p.customSize, "customSize");
    QTEST(p.margin, "margin");
    QTEST(p.gap, "gap");
    QTEST(p.count, "count");
    QTEST(p.cutMarks, "cutMarks");
    QTEST(p.secondTemplate, "second");
    QTEST(p.secondCount, "secondCount");
}

void TestBatchPaper::paperImage()
{
    // The overlay cuts 350 x 450 px of the photo (the stored rectangle's
    // width and height plus one) for the 35 x 45 mm template: 350 px / 3.5 cm
    // * 2.54 = 254 dpi, so one pixel is a tenth of a millimetre on paper.
    // 10 x 15 cm, margin 3 mm, gap 2 mm: inside the margins 94 x 144 mm.
    // Upright: (940 + 20) / (350 + 20) = 2 columns, (1440 + 20) / (450 + 20)
    // = 3 rows, 6 photos; lying: 3 x 2, also 6, so upright wins. The block
    // of 720 x 1390 is centred: photos from x = 30 + 110 = 140 and
    // y = 30 + 25 = 55, at 140, 510 and 55, 525, 995.
    const QString photos = freshDir(QStringLiteral("paper-photos"));
    QVERIFY(!writePlainPhoto(photos).isEmpty());
    const QString out = freshDir(QStringLiteral("paper-out"));
    const Run r = runBatch(
        {QStringLiteral("-t"), kTemplate, QStringLiteral("--rect"), QStringLiteral("20,20,349,449"),
         QStringLiteral("--paper"), QStringLiteral("10x15"), QStringLiteral("--cut-marks"),
         QStringLiteral("--type"), QStringLiteral("png"), QStringLiteral("-o"), out, photos});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QImage paper(out + QStringLiteral("/kind_ktv.png"));
    QVERIFY(!paper.isNull());
    QCOMPARE(paper.size(), QSize(1000, 1500));
    QCOMPARE(paper.dotsPerMeterX(), qRound(254 / 0.0254));

    // Two photos across each row, three down each column: six.
    for (const int rowCentre : {55 + 225, 525 + 225, 995 + 225})
        QCOMPARE(photoRuns(paper, true, rowCentre), 2);
    for (const int columnCentre : {140 + 175, 510 + 175})
        QCOMPARE(photoRuns(paper, false, columnCentre), 3);
    QVERIFY(isPhoto(paper.pixel(140, 55)));
    QVERIFY(isPhoto(paper.pixel(489, 504))); // the first photo's last pixel
    QVERIFY(isPhoto(paper.pixel(510, 55)));
    QVERIFY(isWhite(paper.pixel(139, 300))); // left of the first column
    QVERIFY(isWhite(paper.pixel(500, 300))); // in the gap between the columns
    QVERIFY(isWhite(paper.pixel(861, 300))); // right of the second column
    // A cut mark continues the first photo's left edge line upwards: 1 mm
    // clear of the corner, 4 mm long, from y = 45 up to 5; none in the
    // margin between the lines.
    // The line x = 14 mm is the border of pixels 139 and 140; the 0.1 mm
    // mark darkens one of them.
    QVERIFY(std::min(qGray(paper.pixel(139, 25)), qGray(paper.pixel(140, 25))) < 64);
    QVERIFY(isWhite(paper.pixel(120, 25)));
    QVERIFY(isWhite(paper.pixel(139, 50)) && isWhite(paper.pixel(140, 50)));
}

void TestBatchPaper::paperPdfHasThePapersSize()
{
    const QString photos = freshDir(QStringLiteral("pdf-photos"));
    QVERIFY(!writePlainPhoto(photos).isEmpty());
    const QString out = freshDir(QStringLiteral("pdf-out"));
    const Run r = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("--rect"),
                            QStringLiteral("20,20,349,449"), QStringLiteral("--paper"),
                            QStringLiteral("10x15"), QStringLiteral("--type"),
                            QStringLiteral("pdf"), QStringLiteral("-o"), out, photos});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QFile pdf(out + QStringLiteral("/kind_ktv.pdf"));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // 100 x 150 mm = 283.465 x 425.197 pt (72 pt to the inch).
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
            .match(QString::fromLatin1(bytes));
    QVERIFY(box.hasMatch());
    QVERIFY(qAbs(box.captured(1).toDouble() - 283.465) < 0.001);
    QVERIFY(qAbs(box.captured(2).toDouble() - 425.197) < 0.001);
    // Six photos, each placed as the one image of the first template.
    QCOMPARE(bytes.count("/Im0 Do"), 6);
}

void TestBatchPaper::secondTemplateFromItsStoredRectangle()
{
    // The second template (51 x 51 mm, frame 508 x 508) was last cut on
    // photos of 400 x 500 px at 20, 20, 349 wide: 350 x 350 px cut.
    const QString section = QStringLiteral("USA_Pass_2x2in.pkx 400x500");
    QDir().mkpath(testEnv().dataFolder());
    const QString pkx = testEnv().dataFolder() + QStringLiteral("/pkx.ini");
    {
        IniFile ini(pkx);
        ini.writeInteger(section, QStringLiteral("PosX"), 20);
        ini.writeInteger(section, QStringLiteral("PosY"), 20);
        ini.writeInteger(section, QStringLiteral("Width"), 349);
        ini.writeInteger(section, QStringLiteral("Height"), 349);
    }
    const QString photos = freshDir(QStringLiteral("second-photos"));
    QVERIFY(!writePlainPhoto(photos).isEmpty());
    const QString out = freshDir(QStringLiteral("second-out"));
    const Run r = runBatch(
        {QStringLiteral("-t"), kTemplate, QStringLiteral("--rect"), QStringLiteral("20,20,349,449"),
         QStringLiteral("--paper"), QStringLiteral("10x15"), QStringLiteral("--paper-count"),
         QStringLiteral("2"), QStringLiteral("--second-template"),
         QStringLiteral("USA Reisepass 2 x 2 in (51 x 51 mm)"), QStringLiteral("--type"),
         QStringLiteral("png"), QStringLiteral("-o"), out, photos});
    IniFile(pkx).eraseSection(section);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    const QImage paper(out + QStringLiteral("/kind_ktv.png"));
    QVERIFY(!paper.isNull());
    // 254 dpi from the first cut: a pixel is a tenth of a millimetre.
    // Inside the 3 mm margins 940 x 1440: the two 35 x 45 mm side by side
    // (720 x 450); below them, from y = 470, one square fits (940 x 970
    // holds 1 x 1 of 508 + 20); right of them 200 is too narrow. Lying
    // (1440 x 940): the two in a row, below only 470 high, to the right
    // 700 x 940: one square, a tie, upright stays. The block 720 x 978 is
    // centred: (30 + 110, 30 + 231) = (140, 261); the square at (140, 731).
    QCOMPARE(paper.size(), QSize(1000, 1500));
    QCOMPARE(photoRuns(paper, true, 261 + 225), 2);
    QCOMPARE(photoRuns(paper, true, 731 + 254), 1);
    QCOMPARE(photoRuns(paper, false, 140 + 100), 2); // down through a first and the square
    QVERIFY(isPhoto(paper.pixel(140, 731)));
    QVERIFY(isPhoto(paper.pixel(647, 1238))); // the square's last pixel
    QVERIFY(isWhite(paper.pixel(700, 985)));  // right of the square
    QVERIFY(isWhite(paper.pixel(300, 720)));  // between the rows
}

PORTRIKA_TEST_MAIN(TestBatchPaper)
#include "tst_batchpaper.moc"
