// The head zones of a template: the ".zones" file beside it and the fallback.
#include "fifo.h"
#include "template/templatedescription.h"
#include "template/templaterules.h"
#include "template/zonesfile.h"
#include "template/zoneswriter.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

// Writes a whole file, replacing what was there. A failing QVERIFY returns from this helper only:
// the test is marked as failed, but its caller runs on.
void write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A valid file as the starting point for other cases. The numbers are fractions of the frame, 30 /
// 450 = 0.0667 for instance. It ends with a line break, which the rows that append a further
// section rely on.
const QByteArray kPass =
    "# Kopfzonen\r\n[Zonen]\r\nScheitel=0.0667 0.1111\r\nKinn=0.8000 0.8889\r\n"
    "Augen=0.3000 0.5000\r\nMitte=0.5000\r\n";

} // namespace

// The tests go from the inside out: first the parsers on plain bytes, then the readers that find
// the file beside a template, then the writer whose output goes back through the readers. There is
// no shared state; tests that need files make their own temporary folder.
class TestTemplateZones : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void missingEyeBandLiesBetweenCrownAndChin();
    void fallbackIsTheGermanRule();
    void readBesideTemplate();
    void hostileFilesAreReported();
    void damagedFileNamed_data();
    void damagedFileNamed();
    void shippedTemplatesCarryTheirZones();
    void rules_data();
    void rules();
    void writtenRulesReadBack();
    void descriptionMistakesNamed_data();
    void descriptionMistakesNamed();
};

// The two numbers are compared for valid rows only; the zeros in the other rows merely fill the
// columns.
void TestTemplateZones::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("eyeTop");
    QTest::addColumn<double>("centreX");

    QTest::newRow("shipped") << kPass << true << 0.3 << 0.5;
    QTest::newRow("LF, spaces, own centre")
        << QByteArray("[Zonen]\nScheitel = 0.05 0.1\nKinn= 0.8 0.9 \nAugen=0.3 0.45\nMitte=0.48\n")
        << true << 0.3 << 0.48;
    QTest::newRow("empty") << QByteArray() << false << 0.0 << 0.0;
    QTest::newRow("no section") << QByteArray("Scheitel=0.05 0.1\nKinn=0.8 0.9\n") << false << 0.0
                                << 0.0;
    QTest::newRow("other section")
        << QByteArray("[Andere]\nScheitel=0.05 0.1\nKinn=0.8 0.9\n") << false << 0.0 << 0.0;
    // Crown and chin are both required, unlike the eye band and the centre, which have defaults.
    QTest::newRow("no chin") << QByteArray("[Zonen]\nScheitel=0.05 0.1\n") << false << 0.0 << 0.0;
    // Within a band the first number is the upper edge, so it must not be larger than the second.
    QTest::newRow("upside down") << QByteArray("[Zonen]\nScheitel=0.1 0.05\nKinn=0.8 0.9\n")
                                 << false << 0.0 << 0.0;
    QTest::newRow("crown below chin")
        << QByteArray("[Zonen]\nScheitel=0.8 0.9\nKinn=0.05 0.1\n") << false << 0.0 << 0.0;
    QTest::newRow("out of range") << QByteArray("[Zonen]\nScheitel=-0.1 0.1\nKinn=0.8 1.5\n")
                                  << false << 0.0 << 0.0;
    // NaN compares false with any bound, so a check that only looks for values too small or too
    // large would let it through.
    QTest::newRow("not a number") << QByteArray("[Zonen]\nScheitel=nan 0.1\nKinn=0.8 0.9\n")
                                  << false << 0.0 << 0.0;
    // Numbers take a decimal point whatever the language of the system; a comma is refused and not
    // read as 0.
    QTest::newRow("decimal comma")
        << QByteArray("[Zonen]\nScheitel=0,05 0,1\nKinn=0,8 0,9\n") << false << 0.0 << 0.0;
    QTest::newRow("one number for a band")
        << QByteArray("[Zonen]\nScheitel=0.05\nKinn=0.8 0.9\n") << false << 0.0 << 0.0;
    // A repeated key makes the file invalid; neither the first nor the last value wins.
    QTest::newRow("key twice") << QByteArray(
                                      "[Zonen]\nScheitel=0.05 0.1\nKinn=0.8 0.9\nKinn=0.7 0.9\n")
                               << false << 0.0 << 0.0;
    // An eye band starting at 0.0 reaches above the crown band, which begins at 0.05.
    QTest::newRow("eyes in the hair")
        << QByteArray("[Zonen]\nScheitel=0.05 0.1\nKinn=0.8 0.9\nAugen=0.0 0.5\n") << false << 0.0
        << 0.0;
    // The byte order mark some editors write must not hide the section header behind it. There is
    // no Mitte here, so the centre falls back to 0.5.
    QTest::newRow("marked as UTF-8")
        << QByteArray(
               "\xEF\xBB\xBF[Zonen]\r\nScheitel=0.05 0.1\r\nKinn=0.8 0.9\r\nAugen=0.3 0.45\r\n")
        << true << 0.3 << 0.5;
    // The length is given because the constructor would otherwise stop at the first zero byte and
    // leave an empty array.
    QTest::newRow("binary") << QByteArray("\x00\xff[Zonen]\x00\nKinn=\xff", 16) << false << 0.0
                            << 0.0;
    // The added bytes form one long comment line, so the content would be valid; only the length,
    // over the limit by the size of kPass, makes it fail.
    QTest::newRow("too long") << (kPass + QByteArray(kZonesFileLimit, '#')) << false << 0.0 << 0.0;
}

void TestTemplateZones::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    const auto z = parseTemplateZones(text);
    QCOMPARE(bool(z), valid);
    // An invalid text gives no zones object, so there is nothing further to look at.
    if (!valid)
        return;
    QFETCH(double, eyeTop);
    QFETCH(double, centreX);
    QVERIFY(z->fromTemplate);
    QCOMPARE(z->eyeTop, eyeTop);
    QCOMPARE(z->centreX, centreX);
    // The order that users of the zones can count on. A band may shrink to a single line, since
    // its edges may be equal, but crown and chin must never touch.
    QVERIFY(z->crownTop <= z->crownBottom && z->crownBottom < z->chinTop &&
            z->chinTop <= z->chinBottom);
}

void TestTemplateZones::missingEyeBandLiesBetweenCrownAndChin()
{
    // As the fallback has it: with the fallback's own crown and chin the eye
    // band comes out as the fallback's.
    const TemplateZones f = fallbackTemplateZones();
    // Six decimals keep the rounding of each number below 0.000001, well within the tolerance used
    // for the eye band. Formatting with %1 writes a decimal point in every locale, as the parser
    // needs.
    const QByteArray text = QStringLiteral("[Zonen]\nScheitel=%1 %2\nKinn=%3 %4\n")
                                .arg(f.crownTop, 0, 'f', 6)
                                .arg(f.crownBottom, 0, 'f', 6)
                                .arg(f.chinTop, 0, 'f', 6)
                                .arg(f.chinBottom, 0, 'f', 6)
                                .toLatin1();
    const auto z = parseTemplateZones(text);
    QVERIFY(z);
    QVERIFY(qAbs(z->eyeTop - f.eyeTop) < 1e-5);
    QVERIFY(qAbs(z->eyeBottom - f.eyeBottom) < 1e-5);
    QCOMPARE(z->centreX, 0.5);
}

void TestTemplateZones::fallbackIsTheGermanRule()
{
    const TemplateZones f = fallbackTemplateZones();
    // The flag lets callers tell the built-in bands from those a template brought along.
    QVERIFY(!f.fromTemplate);
    // On a 45 mm high frame: head 32 to 36 mm with crown and chin anywhere
    // in the middle of their bands, 34 mm between the middles.
    const double middle = 45 * ((f.chinTop + f.chinBottom) - (f.crownTop + f.crownBottom)) / 2;
    // Twice the distance between the middles is the sum of the chin edges minus the sum of the
    // crown edges. Bands of 3 to 5 mm and 36 to 40 mm, for example, give (76 - 8) / 2 = 34.
    QVERIFY(qAbs(middle - 34) < 1e-9);
    // Inner edge to inner edge is the shortest head the bands allow, outer edge to outer edge the
    // longest; with the example above 36 - 5 = 31 and 40 - 3 = 37 mm.
    QVERIFY(45 * (f.chinTop - f.crownBottom) >= 31 - 1e-9);
    QVERIFY(45 * (f.chinBottom - f.crownTop) <= 37 + 1e-9);
    // Eye line 50 to 70 % of the height above the bottom edge.
    QVERIFY(qAbs(f.eyeTop - 0.3) < 1e-9);
    // Zones are measured from the top, so 50 % above the bottom edge is 0.5 and 70 % is 0.3: the
    // upper limit of the rule becomes the smaller number.
    QVERIFY(qAbs(f.eyeBottom - 0.5) < 1e-9);
    QCOMPARE(f.centreX, 0.5);
}

void TestTemplateZones::readBesideTemplate()
{
    QTemporaryDir dir;
    const QString tpl = dir.filePath(QStringLiteral("Eigene.pkx"));
    // Four zero bytes are enough for a template here; the zones are looked up by its path.
    write(tpl, QByteArray(4, '\0'));
    // The ending is replaced and not appended.
    QCOMPARE(zonesFileFor(tpl), dir.filePath(QStringLiteral("Eigene.zones")));
    // Without a ".zones" file: the fallback, and nothing to complain about.
    QString problem;
    const auto fallback = readTemplateZones(tpl, &problem);
    // The fallback also counts as a result, so testing for zones alone would not show where they
    // came from.
    QVERIFY(fallback && !fallback->fromTemplate);
    QVERIFY(problem.isEmpty());
    write(dir.filePath(QStringLiteral("Eigene.zones")), kPass);
    const auto z = readTemplateZones(tpl, &problem);
    QVERIFY(z && z->fromTemplate);
    QCOMPARE(z->chinTop, 0.8);
    QVERIFY(problem.isEmpty());
}

// Something under the zones file's name that is no readable file is
// reported, not read (nor waited for), and gives no zones.
void TestTemplateZones::hostileFilesAreReported()
{
    QTemporaryDir dir;
    const QString tpl = dir.filePath(QStringLiteral("Feind.pkx"));
    const QString zones = dir.filePath(QStringLiteral("Feind.zones"));
    // Messages show the path with the separators of the platform, so the expected text has to
    // convert it too.
    const QString start = QStringLiteral("Die Kopfzonen-Datei \"%1\" ist beschädigt: ")
                              .arg(QDir::toNativeSeparators(zones));
    QString problem;
    // A folder under the name.
    QVERIFY(QDir().mkpath(zones));
    QVERIFY(!readTemplateZones(tpl, &problem));
    QCOMPARE(problem, start + QStringLiteral("Sie ist keine gewöhnliche Datei."));
    // Frees the name, which the following cases use for a FIFO and a file.
    QVERIFY(QDir().rmdir(zones));
    // A FIFO nobody writes to: no hang.
    if (TestFifo::supported()) {
        TestFifo fifo(zones);
        QVERIFY(fifo.created());
        problem.clear();
        // The result is kept and checked after finish(), because a failing QVERIFY would leave the
        // function before the FIFO had been wound up.
        const bool read = bool(readTemplateZones(tpl, &problem));
        fifo.finish();
        QVERIFY(!fifo.released());
        QVERIFY(!read);
        QCOMPARE(problem, start + QStringLiteral("Sie ist keine gewöhnliche Datei."));
        // The FIFO has to go before the next write(): opening one for writing blocks as long as
        // nobody reads from it.
        QFile::remove(zones);
    }
    // A huge file: read only up to the limit, then refused.
    write(zones, kPass + QByteArray(8 * 1024 * 1024, '#'));
    // This is an ordinary file with valid content at its start, so the size has to be the reason
    // for the refusal, not the kind of file.
    QVERIFY(!readTemplateZones(tpl, &problem));
    QCOMPARE(problem, start + QStringLiteral("Sie ist zu groß."));
}

void TestTemplateZones::damagedFileNamed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("why");
    // The 50 x 70 template's file cut short: its chin band (0.60 to 0.70)
    // must not silently become the 35 x 45 photo's (0.80 to 0.89).
    QTest::newRow("cut short") << QByteArray("[Zonen]\nScheitel=0.1571 0.1857\nKin")
                               << QStringLiteral("Der Eintrag \"Kinn\" fehlt.");
    // The message quotes the whole entry, key and value, so the user can find the line. One bad
    // number, here the comma in 0,70, spoils the band.
    QTest::newRow("broken value") << QByteArray("[Zonen]\nScheitel=0.1571 0.1857\nKinn=0.60 0,70\n")
                                  << QStringLiteral("Der Eintrag \"Kinn=0.60 0,70\" ist ungültig.");
    // Keys ignore case, so "kinn" repeats "Kinn". Equal values do not excuse it, and the message
    // uses the spelling of the second entry.
    QTest::newRow("key twice")
        << QByteArray("[Zonen]\nScheitel=0.1571 0.1857\nKinn=0.6 0.7\nkinn=0.6 0.7\n")
        << QStringLiteral("Der Eintrag \"kinn\" steht mehrmals darin.");
    QTest::newRow("no section") << QByteArray("Scheitel=0.1571 0.1857\nKinn=0.6 0.7\n")
                                << QStringLiteral("Der Abschnitt \"[Zonen]\" fehlt.");
    QTest::newRow("crown below chin")
        << QByteArray("[Zonen]\nScheitel=0.6 0.7\nKinn=0.1571 0.1857\n")
        << QStringLiteral("Der Scheitelbereich liegt nicht deutlich über dem Kinnbereich.");
    // Each band is in order by itself, but the eyes begin at 0.1 and so above the crown band's
    // 0.1571.
    QTest::newRow("eyes outside the head")
        << QByteArray("[Zonen]\nScheitel=0.1571 0.1857\nKinn=0.6 0.7\nAugen=0.1 0.4\n")
        << QStringLiteral("Der Augenbereich liegt nicht zwischen Scheitel und Kinn.");
    // An empty file exists and is therefore damaged; only a file that is not there leads to the
    // fallback.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Der Abschnitt \"[Zonen]\" fehlt.");
}

// A damaged zones file gives no zones at all (the fallback belongs to
// another photo size) and a message naming the file and what is wrong.
void TestTemplateZones::damagedFileNamed()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString tpl = dir.filePath(QStringLiteral("Biometrie_50x70.pkx"));
    const QString zones = dir.filePath(QStringLiteral("Biometrie_50x70.zones"));
    write(zones, text);
    QString problem;
    QVERIFY(!readTemplateZones(tpl, &problem));
    // Both texts go into one arg() call, which replaces them in a single pass; a percent sign in
    // the folder's name is then not taken for a placeholder.
    QCOMPARE(problem, QStringLiteral("Die Kopfzonen-Datei \"%1\" ist beschädigt: %2")
                          .arg(QDir::toNativeSeparators(zones), why));
}

void TestTemplateZones::shippedTemplatesCarryTheirZones()
{
    // Every shipped template has its ".zones" file, and the shipped 35 x 45
    // template's zones are the bands its description draws.
    const QDir folder(binaryDir() + QStringLiteral("/src/Schablonen"));
    // Only templates with an underscore in their name are looked at; other .pkx files in the
    // folder are left out.
    const QStringList templates =
        folder.entryList({QStringLiteral("*.pkx")}, QDir::Files).filter(QStringLiteral("_"));
    // With an empty list the loop below would pass without checking anything.
    QVERIFY(!templates.isEmpty());
    for (const QString &t : templates) {
        QString problem;
        const auto z = readTemplateZones(folder.filePath(t), &problem);
        // The flag matters here: a template lacking its zones file would still give zones, namely
        // the fallback.
        QVERIFY2(z && z->fromTemplate, qPrintable(t + u' ' + problem));
    }
    QString problem;
    const TemplateZones pass =
        readTemplateZones(folder.filePath(QStringLiteral("Biometrie_35x45_Erwachsene.pkx")),
                          &problem)
            .value();
    // The description counts in a frame 450 high. Four decimals, as in kPass, turn 30 / 450 into
    // 0.0667, which is off by about 0.00003 and so within the tolerance.
    QVERIFY(qAbs(pass.crownTop - 30 / 450.0) < 1e-4);
    QVERIFY(qAbs(pass.chinBottom - 400 / 450.0) < 1e-4);
    QVERIFY(qAbs(pass.eyeTop - 135 / 450.0) < 1e-4);
    QVERIFY(qAbs(pass.eyeBottom - 225 / 450.0) < 1e-4);
    QCOMPARE(pass.centreX, 0.5);
}

// Every text starts with the valid zones of kPass, so a refusal can only come from the sections
// added after them. As before, the values beside an invalid row are not compared.
void TestTemplateZones::rules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("hasDigital");
    QTest::addColumn<int>("maxWidth");
    QTest::addColumn<QStringList>("background");
    QTest::addColumn<int>("headMax");

    // A file written before the rules existed has none, and loads.
    QTest::newRow("zones only") << kPass << true << false << 0 << QStringList() << 0;
    QTest::newRow("all keys")
        << kPass + "[Digital]\r\nPixel=600 600 1200 1200\r\nFormat=JPEG\r\nMaxKB=240\r\n"
                   "Farbraum=sRGB\r\n[Vorgaben]\r\nHintergrund=white offwhite\r\n"
                   "Kopfhoehe=254 351\r\n"
        << true << true << 1200 << QStringList{"white", "offwhite"} << 351;
    // Keys and sections of a newer program are skipped.
    QTest::newRow("unknown keys and sections")
        << kPass +
               "[Digital]\nPixel=1 1 0 0\nDpi=300\n[Neu]\nPixel=kaputt\n[Vorgaben]\nBrille=nein\n"
        << true << true << 0 << QStringList() << 0;
    QTest::newRow("pixel count wrong") << kPass + "[Digital]\nPixel=600 600 1200\n"
                                       << false << false << 0 << QStringList() << 0;
    // The four numbers are the least width and height, then the largest. 500 is below 600 and
    // refused, whereas the 0 0 in the row above with unknown keys passes: a zero is not taken for
    // a maximum.
    QTest::newRow("maximum below minimum") << kPass + "[Digital]\nPixel=600 600 500 500\n"
                                           << false << false << 0 << QStringList() << 0;
    QTest::newRow("negative size") << kPass + "[Digital]\nMaxKB=-1\n"
                                   << false << false << 0 << QStringList() << 0;
    // A format is a single word, so the blank makes the entry invalid.
    QTest::newRow("format with blanks") << kPass + "[Digital]\nFormat=JPEG 2000\n"
                                        << false << false << 0 << QStringList() << 0;
    // One unknown word rejects the whole list, even though "white" is known; the list is not
    // shortened silently.
    QTest::newRow("unknown background") << kPass + "[Vorgaben]\nHintergrund=white pink\n"
                                        << false << false << 0 << QStringList() << 0;
    // The least head height comes first, and 360 is above 320.
    QTest::newRow("head upside down") << kPass + "[Vorgaben]\nKopfhoehe=360 320\n"
                                      << false << false << 0 << QStringList() << 0;
    QTest::newRow("key twice") << kPass + "[Digital]\nMaxKB=1\nMaxKB=2\n"
                               << false << false << 0 << QStringList() << 0;
}

void TestTemplateZones::rules()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(bool, hasDigital);
    QFETCH(int, maxWidth);
    QFETCH(QStringList, background);
    QFETCH(int, headMax);
    QString why;
    const auto r = parseTemplateRules(text, &why);
    QCOMPARE(bool(r), valid);
    // The head zones read alike whatever the other sections hold.
    QVERIFY(parseTemplateZones(text));
    if (!valid) {
        // A refusal has to come with a reason, since the caller has nothing else to show.
        QVERIFY(!why.isEmpty());
        return;
    }
    // Without a [Digital] section the form is absent, which differs from a form filled with zeros.
    QCOMPARE(bool(r->digital), hasDigital);
    if (hasDigital)
        QCOMPARE(r->digital->maxWidth, maxWidth);
    QCOMPARE(r->background, background);
    QCOMPARE(r->headMax, headMax);
}

// A description's rules pass through the writer into the ".zones" file and
// back through the readers unchanged; a template without rules gets none.
void TestTemplateZones::writtenRulesReadBack()
{
    // Template A sets some rules and B none. A dash leaves a value of the digital line unset, and
    // the fields stand in the order least size, largest size, format, kilobytes, colour space.
    const QByteArray desc =
        "template A.pkx\nname A\nsource S\ndate D\nframe 350 450\n"
        "hband Scheitel 30 50 #00B0FF solid 1\nhband Kinn 360 400 #E00000 solid 1\n"
        "digital 600 750 - - - 10240 -\nbackground cream lightgrey\n"
        "head 290 340\nend\n"
        "template B.pkx\nname B\nsource S\ndate D\nframe 350 450\n"
        "hband Scheitel 30 50 #00B0FF solid 1\nhband Kinn 360 400 #E00000 solid 1\n"
        "end\n";
    QString error;
    const std::vector<TemplateDescription> t = parseTemplateDescription(desc, &error);
    // If a template were lost in parsing, the checks on the written files would be about something
    // else, so the number is settled first.
    QCOMPARE(int(t.size()), 2);
    QTemporaryDir dir;
    QVERIFY(writeTemplateFolder(t, dir.path(), &error));
    QString problem;
    const TemplateRules a =
        readTemplateRules(dir.filePath(QStringLiteral("A.pkx")), &problem).value();
    QVERIFY(a.digital);
    // Dashes come back as 0 for numbers and as an empty string for words, so an unset value
    // survives the way through the file.
    QCOMPARE(*a.digital, (DigitalForm{600, 750, 0, 0, QString(), 10240, QString()}));
    QCOMPARE(a.background, (QStringList{"cream", "lightgrey"}));
    QCOMPARE(a.headMin, 290);
    QCOMPARE(a.headMax, 340);
    // The keywords of the file become German words for the user, joined by "oder".
    QCOMPARE(backgroundText(a.background), QStringLiteral("cremefarben oder hellgrau"));
    // B has a zones file, only without rules in it; that reads the same as having no file at all,
    // as with C below.
    QCOMPARE(readTemplateRules(dir.filePath(QStringLiteral("B.pkx")), &problem).value(),
             TemplateRules{});
    // No rules file at all: no rules, and nothing to complain about.
    QCOMPARE(readTemplateRules(dir.filePath(QStringLiteral("C.pkx")), &problem).value(),
             TemplateRules{});
    const auto zones = readTemplateZones(dir.filePath(QStringLiteral("A.pkx")), &problem);
    QVERIFY(zones && zones->fromTemplate);
    // The writer turns the band's lower edge, 400 in a frame 450 high, into the fraction 0.8889.
    QVERIFY(qAbs(zones->chinBottom - 400 / 450.0) < 1e-4);
    // Nothing but the list, two templates and their zones files is left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 5);
}

void TestTemplateZones::descriptionMistakesNamed_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("error");
    // Two values are too few: unset ones have to be written as dashes, as writtenRulesReadBack()
    // does.
    QTest::newRow("digital too short")
        << QByteArray("digital 600 600\n") << QStringLiteral("line 6: digital needs");
    QTest::newRow("digital maximum below minimum")
        << QByteArray("digital 600 600 500 500 JPEG 240 sRGB\n")
        << QStringLiteral("line 6: largest pixel size below the least");
    QTest::newRow("unknown background")
        << QByteArray("background pink\n") << QStringLiteral("line 6: unknown or repeated");
    QTest::newRow("head upside down")
        << QByteArray("head 360 320\n") << QStringLiteral("line 6: head range out of order");
}

void TestTemplateZones::descriptionMistakesNamed()
{
    QFETCH(QByteArray, tail);
    QFETCH(QString, error);
    const QByteArray desc =
        "template A.pkx\nname A\nsource S\ndate D\nframe 350 450\n" + tail + "end\n";
    QString why;
    // One mistake empties the whole result, so a folder cannot be written from half a description.
    QVERIFY(parseTemplateDescription(desc, &why).empty());
    // Only the start of the message is compared, so the rest of the wording can change; a failure
    // prints the full text.
    QVERIFY2(why.startsWith(error), qPrintable(why));
}

PORTRIKA_TEST_MAIN(TestTemplateZones)
#include "tst_templatezones.moc"
