// The shipped template catalogue: built from data/Schablonen/Schablonen.txt,
// read back through the program's own readers and held against the numbers
// the issuing offices publish.
#include "template/maskfile.h"
#include "template/templaterules.h"
#include "template/zonesfile.h"
#include "testenv.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

QString shippedDir() { return binaryDir() + QStringLiteral("/src/Schablonen"); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the description says of one template, read with a few regular
// expressions here rather than with the program's parser.
struct Described
{
    QString file;
    int width = 0, height = 0;
    int headMin = 0, headMax = 0;
};

QList<Described> described()
{
    const QString text =
        QString::fromUtf8(readAll(sourceDir() + QStringLiteral("/data/Schablonen/Schablonen.txt")));
    QList<Described> out;
    static const QRegularExpression tpl(QStringLiteral("^template (\\S+)$"));
    static const QRegularExpression frame(QStringLiteral("^frame (\\d+) (\\d+)$"));
    static const QRegularExpression head(QStringLiteral("^head (\\d+) (\\d+)$"));
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (auto m = tpl.match(line); m.hasMatch())
            out.append(Described{m.captured(1)});
        else if (auto m = frame.match(line); m.hasMatch()) {
            out.last().width = m.captured(1).toInt();
            out.last().height = m.captured(2).toInt();
        } else if (auto m = head.match(line); m.hasMatch()) {
            out.last().headMin = m.captured(1).toInt();
            out.last().headMax = m.captured(2).toInt();
        }
    }
    return out;
}

} // namespace

class TestTemplateCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstEightUnchanged();
    void listKeepsTheFirstEight();
    void everyTemplateReadsBack();
    void publishedNumbers_data();
    void publishedNumbers();
};

void TestTemplateCatalogue::initTestCase()
{
    if (!QFileInfo::exists(shippedDir() + QStringLiteral("/MaskList.pkx")))
        QSKIP("the generated templates are not built");
}

// The eight templates shipped before the catalogue grew: stored positions and
// archived photos name them, and their bytes must stay as they were (SHA-256
// of the files as the earlier tool wrote them).
void TestTemplateCatalogue::firstEightUnchanged()
{
    const QList<std::pair<const char *, const char *>> expected = {
        {"Biometrie_35x45_Erwachsene.pkx",
         "1fe4eaebeb9d18b7dfb87df7156b7b5b7f78502e4cc0500c99f4253f1d052c49"},
        {"Biometrie_35x45_Kinder.pkx",
         "dade3334fdd47abcd02544fa9021fdbbbe60c1948c8dd899a7cf5981ccaf492f"},
        {"Visum_35x45.pkx", "1fe4eaebeb9d18b7dfb87df7156b7b5b7f78502e4cc0500c99f4253f1d052c49"},
        {"USA_Pass_2x2in.pkx", "db6f3688539ddfc52c1a82eb081e8317e0fd8628dc616b17265aa598bf9869bc"},
        {"Kanada_Pass_50x70.pkx",
         "972f145118c941d598b785ce2a04001bc9e738165ab9bc08f4ef637365b56d0b"},
        {"China_Visum_33x48.pkx",
         "cb3da479b27aaba2957e364888837943f420a9181430b8934f404217d7e8ffd3"},
        {"Indien_Pass_35x45.pkx",
         "1fe4eaebeb9d18b7dfb87df7156b7b5b7f78502e4cc0500c99f4253f1d052c49"},
        {"Indien_Visum_51x51.pkx",
         "db6f3688539ddfc52c1a82eb081e8317e0fd8628dc616b17265aa598bf9869bc"},
    };
    for (const auto &[file, sha] : expected) {
        const QByteArray bytes = readAll(shippedDir() + u'/' + QLatin1String(file));
        QVERIFY2(!bytes.isEmpty(), file);
        QCOMPARE(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(),
                 QByteArray(sha));
    }
}

// The picker's first eight names and files, in their order, as before.
void TestTemplateCatalogue::listKeepsTheFirstEight()
{
    const QByteArray list = readAll(shippedDir() + QStringLiteral("/MaskList.pkx"));
    const QByteArray before =
        "\xEF\xBB\xBFReisepass / Personalausweis 35 x 45 mm "
        "(Erwachsene)=Biometrie_35x45_Erwachsene.pkx\r\n"
        "Reisepass / Personalausweis 35 x 45 mm (Kinder)=Biometrie_35x45_Kinder.pkx\r\n"
        "Visum 35 x 45 mm (Schengen)=Visum_35x45.pkx\r\n"
        "USA Reisepass 2 x 2 in (51 x 51 mm)=USA_Pass_2x2in.pkx\r\n"
        "Kanada Reisepass 50 x 70 mm=Kanada_Pass_50x70.pkx\r\n"
        "China Visum 33 x 48 mm=China_Visum_33x48.pkx\r\n"
        "Indien Reisepass 35 x 45 mm=Indien_Pass_35x45.pkx\r\n"
        "Indien Visum 51 x 51 mm (2 x 2 in)=Indien_Visum_51x51.pkx\r\n";
    QVERIFY(list.startsWith(before));
    QVERIFY(list.count("\r\n") >= 30);
}

// Every template of the description: its file reads through the program's
// reader with the frame the description gives, its zones and rules read, and
// a head in the published range fits the bands.
void TestTemplateCatalogue::everyTemplateReadsBack()
{
    const QList<Described> all = described();
    QVERIFY(all.size() >= 30);
    for (const Described &d : all) {
        const QString path = shippedDir() + u'/' + d.file;
        const std::vector<TMask> mask = parseMaskFile(readAll(path), d.file);
        QVERIFY2(mask.size() >= 4, qPrintable(d.file));
        QCOMPARE(mask.front().X1 - mask.front().X2, d.width);
        QCOMPARE(mask.front().Y1 - mask.front().Y2, d.height);

        QString problem;
        const auto zones = readTemplateZones(path, &problem);
        QVERIFY2(zones && zones->fromTemplate, qPrintable(d.file + u' ' + problem));
        const auto rules = readTemplateRules(path, &problem);
        QVERIFY2(rules, qPrintable(d.file + u' ' + problem));
        QVERIFY2(d.headMax > 0, qPrintable(d.file + QStringLiteral(": no head range")));
        QCOMPARE(rules->headMin, d.headMin);
        QCOMPARE(rules->headMax, d.headMax);

        // Heads with the crown in the crown band and the chin in the chin
        // band, in template units; the head between the bands' middles lies
        // in the published range, and the range is reachable.
        const double h = d.height;
        const double shortest = (zones->chinTop - zones->crownBottom) * h;
        const double tallest = (zones->chinBottom - zones->crownTop) * h;
        const double middle =
            ((zones->chinTop + zones->chinBottom) - (zones->crownTop + zones->crownBottom)) / 2 * h;
        QVERIFY2(middle >= d.headMin - 0.5 && middle <= d.headMax + 0.5, qPrintable(d.file));
        QVERIFY2(shortest <= d.headMax && tallest >= d.headMin, qPrintable(d.file));
    }
}

void TestTemplateCatalogue::publishedNumbers_data()
{
    // Typed from each office's document; tenths of a millimetre, heights and
    // eye bands measured from the top edge. Percentages are taken of the
    // frame here, as the offices write them.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<double>("headMin");
    QTest::addColumn<double>("headMax");
    QTest::addColumn<double>("eyeTop"); // -1: the office gives no eye band
    QTest::addColumn<double>("eyeBottom");
    QTest::addColumn<QString>("digital"); // "minW minH maxW maxH format KB colours"
    QTest::addColumn<QStringList>("background");

    // North America: DS-160 photo, 2 x 2 in, head 50-69 % of the height,
    // eyes 56-69 % of the height above the bottom, 600-1200 px, JPEG,
    // at most 240 kB, sRGB; white or off-white.
    QTest::newRow("USA visa") << QStringLiteral("USA_Visum_2x2in.pkx") << QSize(508, 508)
                              << 0.50 * 508 << 0.69 * 508 << (1 - 0.69) * 508 << (1 - 0.56) * 508
                              << QStringLiteral("600 600 1200 1200 JPEG 240 sRGB")
                              << QStringList{"white", "offwhite"};
    // Europe: Swiss passport, 35 x 45 mm, head 29-34 mm, eyes 50-70 % of the
    // height above the bottom; file 1440 x 1980 px, JPEG, greyscale.
    QTest::newRow("Switzerland passport")
        << QStringLiteral("Schweiz_Pass_35x45.pkx") << QSize(350, 450) << 290.0 << 340.0
        << (1 - 0.70) * 450 << (1 - 0.50) * 450 << QStringLiteral("1440 1980 1440 1980 JPEG 0 Gray")
        << QStringList{"light"};
    // Asia: Singapore passport, 35 x 45 mm, face 25-35 mm chin to crown;
    // file 400 x 514 px, at most 2 MB; white.
    QTest::newRow("Singapore passport")
        << QStringLiteral("Singapur_Pass_35x45.pkx") << QSize(350, 450) << 250.0 << 350.0 << -1.0
        << -1.0 << QStringLiteral("400 514 400 514 JPEG 2048 -") << QStringList{"white"};
    // Oceania: New Zealand passport, 35 x 45 mm, head 32-36 mm; file
    // 900 x 1200 to 4500 x 6000 px, JPG, under 10 MB; light, not white.
    QTest::newRow("New Zealand passport")
        << QStringLiteral("Neuseeland_Pass_35x45.pkx") << QSize(350, 450) << 320.0 << 360.0 << -1.0
        << -1.0 << QStringLiteral("900 1200 4500 6000 JPEG 10240 -") << QStringList{"light"};
    // Africa: South African passport, 35 x 45 mm, face 70-80 % of the
    // photograph; no file form; light grey or cream.
    QTest::newRow("South Africa passport")
        << QStringLiteral("Suedafrika_Pass_35x45.pkx") << QSize(350, 450) << 0.70 * 450
        << 0.80 * 450 << -1.0 << -1.0 << QString() << QStringList{"lightgrey", "cream"};
}

void TestTemplateCatalogue::publishedNumbers()
{
    QFETCH(QString, file);
    QFETCH(QSize, frame);
    QFETCH(double, headMin);
    QFETCH(double, headMax);
    QFETCH(double, eyeTop);
    QFETCH(double, eyeBottom);
    QFETCH(QString, digital);
    QFETCH(QStringList, background);
    const QString path = shippedDir() + u'/' + file;

    const std::vector<TMask> mask = parseMaskFile(readAll(path), file);
    QCOMPARE(QSize(mask.front().X1 - mask.front().X2, mask.front().Y1 - mask.front().Y2), frame);

    QString problem;
    const TemplateZones z = readTemplateZones(path, &problem).value();
    const TemplateRules rules = readTemplateRules(path, &problem).value();
    // The published range, to the tenth of a millimetre the templates use.
    QVERIFY(qAbs(rules.headMin - headMin) <= 0.5);
    QVERIFY(qAbs(rules.headMax - headMax) <= 0.5);
    // Every head the bands allow is in the range (one unit of rounding).
    const double h = frame.height();
    QVERIFY((z.chinTop - z.crownBottom) * h >= headMin - 1);
    QVERIFY((z.chinBottom - z.crownTop) * h <= headMax + 1);
    if (eyeTop >= 0) {
        QVERIFY2(qAbs(z.eyeTop * h - eyeTop) <= 1, qPrintable(QString::number(z.eyeTop * h)));
        QVERIFY2(qAbs(z.eyeBottom * h - eyeBottom) <= 1,
                 qPrintable(QString::number(z.eyeBottom * h)));
    }
    if (digital.isEmpty()) {
        QVERIFY(!rules.digital);
    } else {
        QVERIFY(rules.digital);
        const QStringList d = digital.split(u' ');
        const DigitalForm &f = *rules.digital;
        QCOMPARE(f.minWidth, d[0].toInt());
        QCOMPARE(f.minHeight, d[1].toInt());
        QCOMPARE(f.maxWidth, d[2].toInt());
        QCOMPARE(f.maxHeight, d[3].toInt());
        QCOMPARE(f.format, d[4]);
        QCOMPARE(f.maxKilobytes, d[5].toInt());
        QCOMPARE(f.colourSpace, d[6] == u"-" ? QString() : d[6]);
    }
    QCOMPARE(rules.background, background);
}

PORTRIKA_TEST_MAIN(TestTemplateCatalogue)
#include "tst_templatecatalogue.moc"
