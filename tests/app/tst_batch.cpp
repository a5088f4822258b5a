// The batch command, run as the real program, against the main window's road.
#include "app/tdata.h"
#include "batch/batchreport.h"
#include "batchrun.h"
#include "imagefixtures.h"
#include "platform/imagecount.h"
#include "platform/imagereader.h"
#include "platform/layerstack.h"
#include "platform/safesave.h"
#include "platform/silentdialogs.h"
#include "settings/settingsmodel.h"
#include "template/layerpositions.h"
#include "template/templatestore.h"

#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>

#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Runs the built batch program as a child process and judges it by exit code, output text and the
// files it leaves. For sheets, the same photo also goes through TData and a LayerStack inside the
// test process, and the two pictures must match pixel for pixel. The progress and summary lines
// are checked by calling their formatting functions directly, with one run on a pseudo terminal.
// Exit codes follow one scheme: 0 when every photo was made, 1 when at least one failed, 2 when
// the command line was refused. The tests share the data folder of testEnv(), so a position one of
// them leaves in pkx.ini can be seen by those after it.
const QString kTemplate = QStringLiteral("Visum 35 x 45 mm (Schengen)");
// Its office publishes a digital form: 600 x 600 to 1200 x 1200 px, JPEG,
// at most 240 kB, sRGB.
const QString kDigitalTemplate = QStringLiteral("USA Visum / Green Card 2 x 2 in (51 x 51 mm)");

using Run = BatchRun;

// Hidden and system entries count too, so a leftover temporary file makes a listing compare fail.
// Sorting by name gives a fixed order to compare with, and a folder that does not exist yields an
// empty list.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A photo whose pixels name their position, so a shifted or scaled cut shows.
QString writePhoto(const QString &dir, const QString &name, QSize size, const char *format)
{
    // Returns the full path, or an empty string when the picture could not be written, which
    // callers can check before a run. The format is passed on its own and not taken from the
    // suffix; quality 100 keeps the loss in JPEG photos small.
    const QString path = dir + u'/' + name;
    if (!ImageFixtures::coordImage(size.width(), size.height()).save(path, format, 100))
        return {};
    return path;
}

} // namespace

// Qt Test runs the slots in the order declared here, initTestCase first, and calls a test once for
// each row of the slot with the same name plus _data. A new test that relies on a photo size
// having no stored position must use a size that sameSheetAsMainWindow does not store for the same
// template.
class TestBatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sameSheetAsMainWindow_data();
    void sameSheetAsMainWindow();
    void badPhotosDoNotStopTheBatch();
    void missingPathDoesNotStopTheBatch();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void existingOutputKeptUnlessOverwrite();
    void missingStoredPositionIsReported();
    void digitalFormOfTheTemplate();
    void missingFaceModuleIsReported();
    void brightPhotoNoted_data();
    void brightPhotoNoted();
    void placedOnTheFaceWithoutStoredPosition();
    void twoAtOnceAsOneAtATime();
    void progressLine_data();
    void progressLine();
    void progressLineFitsTheWidth_data();
    void progressLineFitsTheWidth();
    void progressLineOnANarrowTerminal();
    void summaryLine_data();
    void summaryLine();
};

// A failure here makes Qt Test skip all the other tests, so a missing program shows up once and
// not as a failure in each test.
void TestBatch::initTestCase()
{
    QVERIFY2(QFileInfo(batchProgram()).isExecutable(), qPrintable(batchProgram()));
    // The main window's services read the same templates as the batch command.
    TData::setSelfDirOverride(QFileInfo(batchProgram()).absolutePath());
}

// Each row is one setup for both roads. The rectangle's width and height are one less than the
// pixels covered, as in pkx.ini and --rect: 350 x 450 stands for a cut of 351 x 451 pixels. Rows
// with "stored" give the batch no --rect, so it has to find the position itself.
void TestBatch::sameSheetAsMainWindow_data()
{
    QTest::addColumn<QSize>("photoSize");
    QTest::addColumn<QString>("photoFormat");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("turn");
    QTest::addColumn<bool>("digital");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("stored"); // rectangle from "pkx.ini", else --rect
    QTest::addColumn<QRect>("rect");  // as "pkx.ini" stores it

    QTest::newRow("2 x 4, stored, png")
        << QSize(600, 800) << "png"
        << "2 x 4" << 25 << false << false << "png" << true << QRect(100, 120, 350, 450);
    // The quarter turn and an uneven gap of 7 on a photo of odd size would show a rounding that
    // differs between the two roads.
    QTest::newRow("3 x 3, turned, --rect")
        << QSize(401, 333) << "png"
        << "3 x 3" << 7 << true << false << "png" << false << QRect(10, 5, 200, 257);
    // The cut starts 20 rows above the photo and, from column 250, runs to column 370 of a photo
    // only 300 wide. Both roads have to fill the uncovered part in the same way.
    QTest::newRow("1 x 2, beyond the photo, bmp")
        << QSize(300, 200) << "bmp"
        << "1 x 2" << 0 << false << false << "bmp" << false << QRect(250, -20, 120, 154);
    // The digital form is a single photo, so this row has to use 1 x 1; the command refuses
    // --digital with its default count.
    QTest::newRow("1 x 1, digital, jpg")
        << QSize(640, 480) << "png"
        << "1 x 1" << 25 << false << true << "jpg" << true << QRect(200, 40, 220, 283);
    // The count is written without blanks on purpose, as the command accepts both spellings. The
    // rectangle reaches columns 0 to 511, the full width of the 512 pixel photo.
    QTest::newRow("2 x 2 from a jpeg, tif")
        << QSize(512, 700) << "jpg"
        << "2x2" << 12 << false << false << "tif" << false << QRect(0, 0, 511, 657);
    // JPEG sheets are encoded from rows composed on the fly.
    QTest::newRow("2 x 4 from a jpeg, odd gap, jpg")
        << QSize(517, 703) << "jpg"
        << "2 x 4" << 13 << false << false << "jpg" << false << QRect(3, 7, 300, 385);
    QTest::newRow("3 x 3, turned, jpg")
        << QSize(401, 333) << "png"
        << "3 x 3" << 7 << true << false << "jpg" << true << QRect(10, 5, 200, 257);
    QTest::newRow("1 x 2, beyond the photo, jpg")
        << QSize(300, 200) << "bmp"
        << "1 x 2" << 0 << false << false << "jpg" << false << QRect(250, -20, 120, 154);
    // From a JPEG the batch decodes only the cut.
    QTest::newRow("3 x 3, turned, stored, from a jpeg")
        << QSize(401, 333) << "jpg"
        << "3 x 3" << 7 << true << false << "jpg" << true << QRect(10, 5, 200, 257);
    QTest::newRow("1 x 2, beyond the photo, from a jpeg")
        << QSize(300, 200) << "jpg"
        << "1 x 2" << 0 << false << false << "jpg" << false << QRect(250, -20, 120, 154);
    // A cut with negative x and y begins outside the photo on two sides, so a decoder that reads
    // only the cut has to shift what it read by 40 columns and 30 rows.
    QTest::newRow("beyond the top left, from a jpeg, png")
        << QSize(300, 200) << "jpg"
        << "2 x 2" << 25 << false << false << "png" << false << QRect(-40, -30, 120, 154);
    QTest::newRow("1 x 1, digital, stored, from a jpeg")
        << QSize(640, 480) << "jpg"
        << "1 x 1" << 25 << false << true << "jpg" << true << QRect(200, 40, 220, 283);
}

// Makes the same sheet twice, first through the main window's services and then with the batch
// program, and compares the decoded pictures and not the file bytes.
void TestBatch::sameSheetAsMainWindow()
{
    QFETCH(QSize, photoSize);
    QFETCH(QString, photoFormat);
    QFETCH(QString, count);
    QFETCH(int, gap);
    QFETCH(bool, turn);
    QFETCH(bool, digital);
    QFETCH(QString, type);
    QFETCH(bool, stored);
    QFETCH(QRect, rect);

    const QString photos = freshDir(QStringLiteral("photos"));
    const QString photo = writePhoto(photos, QStringLiteral("kind.") + photoFormat, photoSize,
                                     photoFormat.toLatin1().constData());
    QVERIFY(!photo.isEmpty());
    // The three folder names are the same for every row, and the listing check further down needs
    // the batch folder empty at the start of each.
    const QString expectedDir = freshDir(QStringLiteral("expected"));
    const QString batchDir = freshDir(QStringLiteral("batch"));
    // Drops the positions of the rows before. Otherwise a --rect row could pass with a position
    // left by an earlier row of the same photo size, such as 401 x 333.
    QFile::remove(testEnv().dataFolder() + QStringLiteral("/pkx.ini"));

    // The main window's road: its data module and services, on a layer
    // stack as its photo view holds it.
    SilentDialogs dialogs;
    {
        // The block ends before the batch program starts, so the main window's objects are gone by
        // then and only the files they wrote remain.
        TData data(dialogs);
        data.InitSystem();
        // indexOf gives -1 for a template that is not in the list, so a renamed template stops the
        // test here and not later with a wrong mask.
        const int templateIndex = int(data.GetSchablonenList().indexOf(kTemplate));
        QVERIFY(templateIndex >= 0);
        // Blanks are removed on both sides before comparing, so "2x2" finds the label "2 x 2". The
        // index found is used twice, in the settings and for CropImage.
        int countIndex = -1;
        for (int i = 0; i < int(kImageCounts.size()); ++i) {
            if (QString::fromUtf16(kImageCounts[size_t(i)].label).remove(u' ') ==
                QString(count).remove(u' '))
                countIndex = i;
        }
        QVERIFY(countIndex >= 0);
        // These values have to say the same as --count, --print-turn, --digital and --gap in the
        // argument list below. An option added to one road only makes the sheets differ.
        data.settings().update([&](SettingsValues &s) {
            s.ImageCount = countIndex;
            s.RotateBeforeTileImg = turn;
            s.ScaleImageCk = digital;
            s.FrameSize = QString::number(gap);
        });
        // The gap goes in both as text, in FrameSize above, and as a number here.
        data.settings().setFramesize(gap);
        const QString maskFile = data.GetMaskFileName(templateIndex);
        // Saved before the overlay is set up below, and left in pkx.ini for the batch run. The
        // section is named after the mask file and the photo size, so the position applies to that
        // pair only.
        if (stored) {
            // What an earlier session stored when it cut such a photo.
            data.SaveLayerPosToIni(layerPosSection(QFileInfo(maskFile).fileName(), photoSize),
                                   TLayerPos{rect.x(), rect.y(), rect.width(), rect.height()});
        }

        LayerStack view;
        view.setAutoUndo(true);
        // The result is checked before its image is moved into the view, so an unreadable photo
        // ends the test with the reader's own message.
        LoadResult loaded = loadImageFile(photo);
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        view.openPhoto(std::move(loaded.image), loaded.params);
        data.setOrgFileName(photo);
        QVERIFY(data.MaskLoadFromFile(maskFile));
        data.DrawMask(view);
        data.LoadLayer(view);
        if (!stored) // the user moved the overlay there
            view.layer(1).geometry = QRectF(rect);
        // Cropping comes last, once the overlay on layer 1 has its final place. The name given to
        // SaveImage follows the batch's default naming: kind.png becomes kind_ktv plus the sheet's
        // suffix.
        QVERIFY(data.CropImage(view, countIndex));
        data.SaveImage(view, expectedDir, QStringLiteral("kind_ktv.") + type, digital);
    }
    const QString expected = expectedDir + QStringLiteral("/kind_ktv.") + type;
    QVERIFY(QFileInfo::exists(expected));

    QStringList args{QStringLiteral("--template"), kTemplate,
                     QStringLiteral("--count"),    count,
                     QStringLiteral("--gap"),      QString::number(gap),
                     QStringLiteral("--type"),     type,
                     QStringLiteral("--output"),   batchDir};
    if (turn)
        args << QStringLiteral("--print-turn");
    if (digital)
        args << QStringLiteral("--digital");
    // Same four numbers as the overlay got above, in the order x, y, width, height. Without this
    // option the batch has only pkx.ini to go by.
    if (!stored)
        args << QStringLiteral("--rect")
             << QStringLiteral("%1,%2,%3,%4")
                    .arg(rect.x())
                    .arg(rect.y())
                    .arg(rect.width())
                    .arg(rect.height());
    // The folder is passed and not the file, so this also covers the search for photos in a
    // folder.
    args << photos;
    const Run r = runBatch(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // Exactly one file, with the expected name: neither a leftover temporary file nor a second
    // sheet is accepted.
    QCOMPARE(filesIn(batchDir), QStringList{QStringLiteral("kind_ktv.") + type});

    // Both pictures are brought to one pixel format first, because QImage calls images of
    // different formats unequal even when they show the same colours.
    const QImage want = QImage(expected).convertToFormat(QImage::Format_RGB32);
    const QImage got = QImage(batchDir + QStringLiteral("/kind_ktv.") + type)
                           .convertToFormat(QImage::Format_RGB32);
    QVERIFY(!want.isNull());
    // The sizes are compared before the pixels, so a mismatch is reported with numbers.
    QCOMPARE(got.size(), want.size());
    QVERIFY2(got == want, "the batch sheet differs from the main window's");
    // Comparing two QImages ignores the resolution, yet it decides how large a sheet prints, so it
    // needs a check of its own.
    QCOMPARE(got.dotsPerMeterX(), want.dotsPerMeterX());
    // The cut here is 221 x 284 pixels, but the digital form has its own fixed size in the
    // template's proportions: 413 / 531 is 0.778, as is 35 / 45.
    if (digital)
        QCOMPARE(got.size(), QSize(413, 531));
    // A sheet is more than the bare photo: the cut really happened.
    QVERIFY(got.size() != photoSize);
}

// Puts one good photo, one cut short and one text file in a folder: the good one must be made, the
// two others must be reported with different reasons.
void TestBatch::badPhotosDoNotStopTheBatch()
{
    const QString photos = freshDir(QStringLiteral("mixed"));
    const QString good = writePhoto(photos, QStringLiteral("gut.jpg"), {300, 400}, "jpg");
    QVERIFY(!good.isEmpty());
    {
        // The inner block closes the written files, which flushes them, before the batch program
        // reads the folder.
        QFile whole(good);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(photos + QStringLiteral("/abgeschnitten.jpg"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // The first third still begins as a JPEG, so the file is recognised and fails as damaged;
        // the text file fails earlier, for its format.
        cut.write(bytes.left(bytes.size() / 3));
        QFile text(photos + QStringLiteral("/liesmich.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Kein Foto, nur Text.\n");
    }
    // Listed after the bad files were added, to prove later that the run neither adds to nor
    // removes from the folder of the photos.
    const QStringList before = filesIn(photos);
    const QString out = freshDir(QStringLiteral("mixed-out"));

    const Run r = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out,
                            QStringLiteral("--rect"), QStringLiteral("20,30,200,257"), photos});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(filesIn(out), QStringList{QStringLiteral("gut_ktv.jpg")});
    QVERIFY(!QImage(out + QStringLiteral("/gut_ktv.jpg")).isNull());
    QCOMPARE(filesIn(photos), before);
    // Each failure named with its German reason in the summary.
    const QString summary = r.err.section(QStringLiteral("Fehlgeschlagen:"), 1);
    QVERIFY2(summary.contains(QStringLiteral("abgeschnitten.jpg: Die Datei")), qPrintable(r.err));
    QVERIFY2(summary.contains(QStringLiteral("liesmich.txt: Das Bildformat")), qPrintable(r.err));
    QVERIFY(!summary.contains(QStringLiteral("gut.jpg")));
    // The total counts the text file as well: 1 made and 2 failed out of 3 files found in the
    // folder.
    QVERIFY2(r.out.contains(QStringLiteral("1 von 3 Bögen erstellt, 2 fehlgeschlagen")),
             qPrintable(r.out));
}

void TestBatch::missingPathDoesNotStopTheBatch()
{
    // A path that is not there is that photo's failure, as the README and
    // the help promise: the others are made.
    const QString photos = freshDir(QStringLiteral("partly-missing"));
    const QString first = writePhoto(photos, QStringLiteral("erstes.jpg"), {300, 400}, "jpg");
    const QString second = writePhoto(photos, QStringLiteral("zweites.jpg"), {300, 400}, "jpg");
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    // Only the path is built; no file is ever written there.
    const QString gone = photos + QStringLiteral("/fehlt.jpg");
    const QString out = freshDir(QStringLiteral("partly-missing-out"));

    // The missing path stands between two good ones, so the run has to carry on after the failure
    // for the second photo to appear.
    const Run r =
        runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out,
                  QStringLiteral("--rect"), QStringLiteral("20,30,200,257"), first, gone, second});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(filesIn(out),
             (QStringList{QStringLiteral("erstes_ktv.jpg"), QStringLiteral("zweites_ktv.jpg")}));
    // Takes everything after the heading, so names printed earlier, for example with the progress,
    // do not count. If the heading is missing the result is empty and the check below fails.
    const QString summary = r.err.section(QStringLiteral("Fehlgeschlagen:"), 1);
    QVERIFY2(summary.contains(QDir::toNativeSeparators(gone) + QStringLiteral(": Diese Datei")),
             qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("2 von 3 Bögen erstellt, 1 fehlgeschlagen")),
             qPrintable(r.out));
}

// Each row holds a command line that must be refused and a piece of the message that has to name
// the reason. The row's arguments are otherwise valid, so the one mistake is what gets reported.
void TestBatch::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    const QString photos = freshDir(QStringLiteral("usage-photos"));
    // Two photos are needed, not one: a fixed --name is refused only because it would give both
    // the same file name.
    writePhoto(photos, QStringLiteral("a.png"), {200, 260}, "png");
    writePhoto(photos, QStringLiteral("b.png"), {200, 260}, "png");
    // Only a path, on purpose not created with freshDir, because the test checks afterwards that
    // the folder does not exist.
    const QString out = testEnv().root() + QStringLiteral("/usage-out");
    const QStringList base{QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out};
    const QString p = photos;
    QTest::newRow("nothing") << QStringList{} << "kein Foto";
    QTest::newRow("unknown option") << (base + QStringList{"--farbe", "rot", p}) << "Unbekannte";
    QTest::newRow("no template") << QStringList{"-o", out, p} << "--template";
    QTest::newRow("unknown template") << QStringList{"-t", "Mondpass", "-o", out, p} << "Mondpass";
    QTest::newRow("no output") << QStringList{"-t", kTemplate, p} << "--output";
    QTest::newRow("count") << (base + QStringList{"--count", "2 x 5", p}) << "2 x 5";
    // A negative number after --gap has to be read as its value and refused as a gap, not taken
    // for another option.
    QTest::newRow("gap") << (base + QStringList{"--gap", "-1", p}) << "Abstand";
    QTest::newRow("type") << (base + QStringList{"--type", "gif", p}) << "gif";
    QTest::newRow("digital needs 1 x 1") << (base + QStringList{"--digital", p}) << "1 x 1";
    QTest::newRow("rect") << (base + QStringList{"--rect", "1,2,3", p}) << "X,Y,B,H";
    // Four numbers are not enough, the width and height must be usable too: "1,2,0,5" has a width
    // of 0 and gets the same message as a list of three.
    QTest::newRow("rect size") << (base + QStringList{"--rect", "1,2,0,5", p}) << "X,Y,B,H";
    QTest::newRow("variable") << (base + QStringList{"--variable", "morgen", p}) << "morgen";
    QTest::newRow("jobs") << (base + QStringList{"--jobs", "3", p}) << "--jobs";
    // The name may not contain a folder, or the sheet could land outside the output folder.
    QTest::newRow("name with folder") << (base + QStringList{"--name", "../x", p}) << "Verzeichnis";
    QTest::newRow("same name for all") << (base + QStringList{"--name", "bild", p}) << "denselben";
    // When the only path given does not exist there is nothing to make, so this is a usage error
    // with exit code 2. Among other photos the same path is just one failure with exit code 1, as
    // missingPathDoesNotStopTheBatch shows.
    QTest::newRow("missing photo") << (base + QStringList{p + "/fehlt.jpg"}) << "weder";
    QTest::newRow("option twice") << (base + QStringList{"--gap", "1", "--gap", "2", p})
                                  << "mehrfach";
    // Needs the template with a published digital form: that form is JPEG only, so an explicit png
    // contradicts it and is refused before any photo is read.
    QTest::newRow("type against the office's digital form")
        << QStringList{"-t",    kDigitalTemplate, "-o",     out,   "--count",
                       "1 x 1", "--digital",      "--type", "png", p}
        << "als JPEG-Datei; --type png";
}

void TestBatch::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    const Run r = runBatch(args);
    // Code 2 sets a refused command line apart from code 1, where the run took place and some
    // photos failed. Scripts can rely on the difference.
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(reason), qPrintable(r.err));
    QVERIFY(r.err.contains(QStringLiteral("portrika-batch --help")));
    // Nothing made, not even the output folder.
    QVERIFY(!QFileInfo::exists(testEnv().root() + QStringLiteral("/usage-out")));
}

// Help and version are answers and not errors: they go to standard output and end with 0, although
// neither a photo nor a template is given.
void TestBatch::helpAndVersion()
{
    const Run help = runBatch({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith(QStringLiteral("Aufruf: portrika-batch")));
    for (const char *option :
         {"--template", "--count", "--gap", "--output", "--type", "--name", "--variable",
          "--print-turn", "--digital", "--rect", "--no-face", "--overwrite", "--version"})
        QVERIFY2(help.out.contains(QLatin1String(option)), option);
    QVERIFY(help.out.contains(QStringLiteral("Rückgabewert")));
    const Run version = runBatch({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // The macro is joined to the name at compile time, so the test and the program have to be
    // built with the same version.
    QCOMPARE(version.out.trimmed(), QStringLiteral("portrika-batch " PORTRIKA_VERSION));
}

void TestBatch::digitalFormOfTheTemplate()
{
    // The single photo, not the sheet, in the office's digital form; a
    // photo whose cut is too small for it is that photo's failure, told in
    // German, and never enlarged.
    const QString photos = freshDir(QStringLiteral("digital"));
    // Large enough for the whole cut: columns 150 to 1549 of 1700 and rows 100 to 1499 of 1600, so
    // no filled edge can disturb the corner check.
    QVERIFY(!writePhoto(photos, QStringLiteral("gross.png"), {1700, 1600}, "png").isEmpty());
    const QString out = freshDir(QStringLiteral("digital-out"));
    const Run r =
        runBatch({QStringLiteral("-t"), kDigitalTemplate, QStringLiteral("-o"), out,
                  QStringLiteral("--count"), QStringLiteral("1 x 1"), QStringLiteral("--digital"),
                  QStringLiteral("--rect"), QStringLiteral("150,100,1399,1399"), photos});
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QCOMPARE(filesIn(out), QStringList{QStringLiteral("gross_ktv.jpg")});
    const QString file = out + QStringLiteral("/gross_ktv.jpg");
    // The 1400 x 1400 px cut made smaller to the largest size, 1200 px
    // across 50.8 mm: 600 dpi.
    const QImage got(file);
    QCOMPARE(got.size(), QSize(1200, 1200));
    // The file holds whole dots per metre: 600 dpi is 23622, and times 0.0254 that is 599.999, so
    // the value is rounded and not cut off.
    QCOMPARE(int(std::lround(got.dotsPerMeterX() * 0.0254)), 600);
    QVERIFY(QFileInfo(file).size() <= 240 * 1024);
    // The cut, not a sheet: its top left pixel is the photo's at (150, 100).
    const QRgb corner = got.pixel(0, 0);
    const QRgb want = ImageFixtures::code(150, 100);
    // Scaling and JPEG both change values slightly, hence a tolerance of less than 24 per channel.
    // It is still narrow enough to notice a corner taken from quite another part of the photo.
    QVERIFY2(std::abs(qRed(corner) - qRed(want)) < 24 && std::abs(qBlue(corner) - qBlue(want)) < 24,
             qPrintable(QString::number(corner, 16)));
    QVERIFY2(r.out.contains(QStringLiteral("Digitales Passbild: 1200 x 1200 Pixel, 600 dpi")),
             qPrintable(r.out));

    // Second half, the refusal: --rect 0,0,499,499 is a cut of 500 x 500 pixels, below the
    // smallest size of 600 x 600.
    const QString small = freshDir(QStringLiteral("digital-small"));
    QVERIFY(!writePhoto(small, QStringLiteral("klein.png"), {520, 600}, "png").isEmpty());
    const QString smallOut = freshDir(QStringLiteral("digital-small-out"));
    const Run refused =
        runBatch({QStringLiteral("-t"), kDigitalTemplate, QStringLiteral("-o"), smallOut,
                  QStringLiteral("--count"), QStringLiteral("1 x 1"), QStringLiteral("--digital"),
                  QStringLiteral("--rect"), QStringLiteral("0,0,499,499"), small});
    QCOMPARE(refused.exitCode, 1);
    // A refused photo leaves nothing behind, not even an unfinished file.
    QCOMPARE(filesIn(smallOut), QStringList());
    QVERIFY2(refused.err.contains(QStringLiteral("klein.png: Fehler: Das digitale Passbild wurde "
                                                 "nicht gespeichert. Der Ausschnitt hat nur 500 x "
                                                 "500 Pixel.")),
             qPrintable(refused.err));
    QVERIFY2(refused.err.contains(QStringLiteral("mindestens 600 x 600 Pixel; das Bild wird nicht "
                                                 "hochgerechnet")),
             qPrintable(refused.err));
}

// Runs the same command three times: into an empty folder, onto a file that is already there, and
// once more with --overwrite.
void TestBatch::existingOutputKeptUnlessOverwrite()
{
    const QString photos = freshDir(QStringLiteral("again"));
    writePhoto(photos, QStringLiteral("max.png"), {300, 400}, "png");
    const QString out = freshDir(QStringLiteral("again-out"));
    const QStringList args{QStringLiteral("-t"),
                           kTemplate,
                           QStringLiteral("-o"),
                           out,
                           QStringLiteral("--type"),
                           QStringLiteral("png"),
                           QStringLiteral("--rect"),
                           QStringLiteral("10,10,200,257"),
                           photos};
    QCOMPARE(runBatch(args).exitCode, 0);
    const QString sheet = out + QStringLiteral("/max_ktv.png");
    QVERIFY(!QImage(sheet).isNull());

    // Someone's file under that name stays as it is.
    const QByteArray mine("nicht ersetzen");
    {
        // Truncating replaces the sheet by a few bytes that are no picture, so any later write to
        // the file is noticed, even of an identical sheet.
        QFile f(sheet);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(mine);
    }
    const Run again = runBatch(args);
    // An existing file is that photo's failure and not a usage error, so the code is 1.
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.err.contains(QStringLiteral("bereits vorhanden")), qPrintable(again.err));
    {
        QFile f(sheet);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), mine);
    }
    // The batch must not dodge to another name either, nor leave its temporary file beside the
    // kept one.
    QCOMPARE(filesIn(out), QStringList{QStringLiteral("max_ktv.png")});

    const Run replaced = runBatch(QStringList{QStringLiteral("--overwrite")} + args);
    QCOMPARE(replaced.exitCode, 0);
    // The file held plain text before, so a readable picture proves that it was really replaced.
    QVERIFY(!QImage(sheet).isNull());
    QCOMPARE(filesIn(out), QStringList{QStringLiteral("max_ktv.png")});
}

// Without --rect the batch first looks for a stored position and then for a face. The test picture
// is a pattern without a face and its size has no position, so both searches fail and both must be
// told.
void TestBatch::missingStoredPositionIsReported()
{
    const QString photos = freshDir(QStringLiteral("unplaced"));
    writePhoto(photos, QStringLiteral("neu.png"), {333, 444}, "png");
    const QString out = freshDir(QStringLiteral("unplaced-out"));
    const Run r = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out, photos});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("333 x 444 Pixeln ist keine Position gespeichert")),
             qPrintable(r.err));
    // It was looked for a face, too.
    QVERIFY2(r.err.contains(QStringLiteral("kein Gesicht gefunden"), Qt::CaseInsensitive),
             qPrintable(r.err));
    QVERIFY(filesIn(out).isEmpty());
}

// OpenCV comes in a module loaded on first use: without it, the photos to be
// placed on the face fail with the reason, and the others are still made.
void TestBatch::missingFaceModuleIsReported()
{
    const QString photos = freshDir(QStringLiteral("nomodule"));
    writePhoto(photos, QStringLiteral("neu.png"), {333, 444}, "png");
    const QString out = freshDir(QStringLiteral("nomodule-out"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The path lies in the test's own folder and no such file is created, so loading fails for
    // certain, even where the real module is installed.
    env.insert(QStringLiteral("PORTRIKA_FACE_MODULE"), photos + QStringLiteral("/fehlt.so"));
    Run r = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out, photos}, env);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("Die Gesichtserkennung ist nicht verfügbar: Das Modul")),
             qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("fehlt.so")), qPrintable(r.err));
    QVERIFY(filesIn(out).isEmpty());

    // With a rectangle given no face is searched, so the same missing module must not matter and
    // the run ends with 0.
    r = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out,
                  QStringLiteral("--rect"), QStringLiteral("10,10,99,127"), photos},
                 env);
    QCOMPARE(r.exitCode, 0);
    // The photo is a png and no --type was given: the sheet is a jpg by default, whatever the
    // photo's format.
    QCOMPARE(filesIn(out), QStringList{QStringLiteral("neu_ktv.jpg")});
}

// Two grey levels, one on either side of the limit for the hint. The black cut is the same in both
// rows, so only the surroundings decide.
void TestBatch::brightPhotoNoted_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<bool>("noted");
    QTest::newRow("bright") << 235 << true;
    QTest::newRow("normal") << 150 << false;
}

// The brightness check looks at the whole photo, also where only the cut is
// decoded: the dark cut of a bright photo still brings the hint.
void TestBatch::brightPhotoNoted()
{
    QFETCH(int, grey);
    QFETCH(bool, noted);
    const QString photos = freshDir(QStringLiteral("bright"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(grey, grey, grey));
    // The black area is exactly the cut: --rect 20,20,59,76 covers 60 x 77 pixels. That is 4620 of
    // 120000, so a photo of grey 235 still averages about 226, while the cut alone would average
    // 0. The temporary painter ends with this statement, before the image is saved.
    QPainter(&image).fillRect(20, 20, 60, 77, Qt::black);
    QVERIFY(image.save(photos + QStringLiteral("/hell.jpg"), "jpg", 95));
    const QString out = freshDir(QStringLiteral("bright-out"));
    const Run r = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out,
                            QStringLiteral("--rect"), QStringLiteral("20,20,59,76"), photos});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(filesIn(out), QStringList{QStringLiteral("hell_ktv.jpg")});
    // Both streams are searched, so the test does not fix where the hint is printed. In the normal
    // row it must appear in neither.
    QCOMPARE((r.out + r.err).contains(QStringLiteral("durchschnittlich zu hell")), noted);
}

// Runs a real portrait twice, without and with the face search, and then checks that the stored
// positions are untouched.
void TestBatch::placedOnTheFaceWithoutStoredPosition()
{
    const QString portrait =
        QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
    // The portrait comes from a system package, so on machines without it the test is skipped and
    // not failed.
    if (!QFileInfo::exists(portrait))
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    const QString photos = freshDir(QStringLiteral("faces"));
    QVERIFY(QFile::copy(portrait, photos + QStringLiteral("/grace.jpg")));
    const QString out = freshDir(QStringLiteral("faces-out"));
    const QString ini = testEnv().dataFolder() + QStringLiteral("/pkx.ini");
    // A missing file reads as empty. No file before and none after therefore compares equal, while
    // a file newly written by the run does not.
    const QByteArray iniBefore = [&] {
        QFile f(ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    // Switched off: as before, the photo fails for want of a position.
    const Run off = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out,
                              QStringLiteral("--no-face"), photos});
    QCOMPARE(off.exitCode, 1);
    QVERIFY2(off.err.contains(QStringLiteral("keine Position gespeichert")), qPrintable(off.err));
    QVERIFY(filesIn(out).isEmpty());

    const Run on = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out,
                             QStringLiteral("--count"), QStringLiteral("1 x 1"),
                             QStringLiteral("--type"), QStringLiteral("png"), photos});
    // Neither run gets a rectangle, so success here can only come from the face search; the first
    // run failed on the same photo.
    QVERIFY2(on.exitCode == 0, qPrintable(on.out + on.err));
    QVERIFY2(on.out.contains(QStringLiteral("auf das Gesicht gesetzt")), qPrintable(on.out));
    QCOMPARE(filesIn(out), QStringList{QStringLiteral("grace_ktv.png")});
    // The single photo has the template's proportions (35 x 45).
    const QImage sheet(out + QStringLiteral("/grace_ktv.png"));
    QVERIFY(!sheet.isNull());
    // The sides are whole pixels, so the ratio cannot be exact: 35 / 45 is 0.778 and the check
    // allows 0.02 either way.
    QVERIFY(qAbs(double(sheet.width()) / sheet.height() - 35.0 / 45.0) < 0.02);
    // The placement on the face stores no position: the next photo of the
    // size is placed on its own face again.
    QFile f(ini);
    QCOMPARE(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), iniBefore);
}

// Two photos in flight make the same files as one after the other.
void TestBatch::twoAtOnceAsOneAtATime()
{
    const QString photos = freshDir(QStringLiteral("series"));
    // Five different sizes, so a mix-up of two photos in flight shows. The cut, columns 15 to 195
    // and rows 25 to 256, lies inside each of them.
    const QList<QSize> sizes{{300, 400}, {420, 380}, {260, 500}, {333, 333}, {500, 300}};
    for (int i = 0; i < sizes.size(); ++i)
        QVERIFY(
            !writePhoto(photos, QStringLiteral("s%1.png").arg(i), sizes.at(i), "png").isEmpty());
    // Declared outside the loop because the comparison afterwards uses it. It then holds the
    // listing of the run with two jobs, and both runs were checked to have five files.
    QStringList names;
    for (const char *jobs : {"1", "2"}) {
        const QString out = freshDir(QStringLiteral("series-out-") + QLatin1String(jobs));
        const Run r = runBatch({QStringLiteral("-t"), kTemplate, QStringLiteral("-o"), out,
                                QStringLiteral("--type"), QStringLiteral("png"),
                                QStringLiteral("--count"), QStringLiteral("2 x 3"),
                                QStringLiteral("--rect"), QStringLiteral("15,25,180,231"),
                                QStringLiteral("--jobs"), QLatin1String(jobs), photos});
        QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(QStringLiteral("5 von 5 Bögen erstellt, 0 fehlgeschlagen")),
                 qPrintable(r.out));
        names = filesIn(out);
        QCOMPARE(names.size(), sizes.size());
    }
    for (const QString &name : names) {
        const QImage one(testEnv().path(QStringLiteral("series-out-1")) + u'/' + name);
        const QImage two(testEnv().path(QStringLiteral("series-out-2")) + u'/' + name);
        // A null picture would equal another null picture, so one side must be proved readable
        // first.
        QVERIFY(!one.isNull());
        QVERIFY2(one == two, qPrintable(name));
    }
}

// The finished count is padded to the width of the total, so the line keeps its length while the
// count grows: "  5/10" after the bar, "    1/200" for a total of three digits.
void TestBatch::progressLine_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("line");
    // With no time elapsed there is no rate to divide by, so the rate shows as 0,0 and the time
    // left as a question mark.
    QTest::newRow("start") << 0 << 4 << qint64(0) << "[----------]  0/4  0,0 Fotos/s  noch ?";
    QTest::newRow("half") << 5 << 10 << qint64(2000)
                          << "[#####-----]   5/10  2,5 Fotos/s  noch 0:02";
    // 1 photo in 20 s is 0.05 per second, shown as 0,1. The time left uses the exact rate: 199 x
    // 20 s is 3980 s, or 1:06:20; the rounded rate would give only about 33 minutes. One of 200
    // fills no cell of the bar.
    QTest::newRow("long") << 1 << 200 << qint64(20000)
                          << "[----------]    1/200  0,1 Fotos/s  noch 1:06:20";
    // When all are done the time left is dropped and not shown as 0:00.
    QTest::newRow("done") << 3 << 3 << qint64(1500) << "[##########]  3/3  2,0 Fotos/s";
}

void TestBatch::progressLine()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, line);
    // The last argument is the number of cells between the brackets.
    QCOMPARE(batchProgressLine(done, total, elapsedMs, 10), line);
}

// All rows use the same state, 5 of 10 after 2 s, and change only the width. This shows the order
// in which parts give way: first the bar shrinks, then it goes, and last the figures are cut.
void TestBatch::progressLineFitsTheWidth_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("line");
    // "   5/10  2,5 Fotos/s  noch 0:02" is 31 characters; the bar and its
    // brackets take the rest, up to 30 + 2, but leave the last column free.
    const QString figures = QStringLiteral("   5/10  2,5 Fotos/s  noch 0:02");
    QTest::newRow("wide") << 200 << u'[' + QString(15, u'#') + QString(15, u'-') + u']' + figures;
    // 1 free column, 31 for the figures and 2 brackets leave 30 cells of 64, just the widest bar;
    // any wider terminal looks the same.
    QTest::newRow("exactly the widest bar")
        << 64 << u'[' + QString(15, u'#') + QString(15, u'-') + u']' + figures;
    // 50 - 1 - 31 - 2 leaves 16 cells, half of them filled.
    QTest::newRow("shorter bar") << 50
                                 << u'[' + QString(8, u'#') + QString(8, u'-') + u']' + figures;
    // 44 - 1 - 31 - 2 leaves 10 cells, the fewest a bar is drawn with.
    QTest::newRow("narrowest bar")
        << 44 << u'[' + QString(5, u'#') + QString(5, u'-') + u']' + figures;
    // One column less would leave 9 cells, so the bar goes entirely, and with it the two blanks
    // that set it apart. The blank that remains belongs to the padded count.
    QTest::newRow("no bar") << 43 << figures.mid(2);
    // 20 columns allow 19 characters, so the line ends at the blank after "Fotos/s".
    QTest::newRow("cut") << 20 << QStringLiteral(" 5/10  2,5 Fotos/s ");
    QTest::newRow("one column") << 1 << QString();
}

void TestBatch::progressLineFitsTheWidth()
{
    QFETCH(int, columns);
    QFETCH(QString, line);
    QCOMPARE(batchProgressLineFor(columns, 5, 10, 2000), line);
}

void TestBatch::progressLineOnANarrowTerminal()
{
    // On a terminal 40 columns wide each update rewrites one line: none may
    // reach the last column, where it would wrap and start a new line.
    const QString photos = freshDir(QStringLiteral("narrow"));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        QVERIFY(!writePhoto(photos, QString::fromLatin1(name), {300, 400}, "jpg").isEmpty());
    const QString out = freshDir(QStringLiteral("narrow-out"));

    constexpr int kColumns = 40;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = kColumns;
    // A pipe would not do here: the program has to find a real terminal with a width of its own.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, &size) == 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Both output streams go to the terminal side. The child then closes the original descriptors,
    // so that its standard streams are the only ones it holds on the terminal.
    posix_spawn_file_actions_adddup2(&files, slave, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, slave, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&files, master);
    posix_spawn_file_actions_addclose(&files, slave);
    const QByteArray program = QFile::encodeName(batchProgram());
    std::vector<QByteArray> args{program,
                                 "-t",
                                 kTemplate.toUtf8(),
                                 "-o",
                                 QFile::encodeName(out),
                                 "--rect",
                                 "20,30,200,257",
                                 "--jobs",
                                 "1",
                                 QFile::encodeName(photos)};
    // The pointers lead into the byte arrays of args, so that vector must stay alive and unchanged
    // until the program is started; the same goes for envBytes and envp. Each list has to end with
    // a null pointer.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A wrong COLUMNS: the terminal's own width counts.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("COLUMNS"), QStringLiteral("200"));
    std::vector<QByteArray> envBytes;
    for (const QString &e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number and does not set errno. It takes the full path and does
    // not search PATH.
    const int spawned =
        posix_spawn(&pid, program.constData(), &files, nullptr, argv.data(), envp.data());
    // The slave side is closed in the test as well, before anything is checked. As long as the
    // test held it open, the read loop below would wait for ever after the program has ended.
    posix_spawn_file_actions_destroy(&files);
    ::close(slave);
    QCOMPARE(spawned, 0);
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO once the program has ended and closed its side
        output.append(buffer, n);
    }
    ::close(master);
    int status = 0;
    // Waiting comes after the reading: a program with much to print would block on a full terminal
    // buffer, and a wait before the reading would then never return.
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, output.constData());

    // The terminal turns each line end into CR LF; the program's own CRs
    // begin the rewrites of the progress line.
    const QString text = QString::fromLocal8Bit(output)
                             .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                             .remove(QStringLiteral("\033[K"));
    int updates = 0;
    for (const QString &line : text.split(u'\n')) {
        const QStringList rewrites = line.split(u'\r');
        // Starts at 1 because the first piece stands before any CR and is ordinary output. An
        // empty piece comes from a CR with nothing after it and is no update.
        for (qsizetype i = 1; i < rewrites.size(); ++i) { // what follows a CR
            if (rewrites.at(i).isEmpty())
                continue;
            ++updates;
            // 39 characters at most. The clear-to-end sequences were removed above, as they take
            // up no column.
            QVERIFY2(rewrites.at(i).size() < kColumns, qPrintable(rewrites.at(i)));
        }
    }
    // Three photos must give at least three updates. Without this check a run that printed no
    // progress at all would pass the loop.
    QVERIFY2(updates >= 3, qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("3 von 3 Bögen erstellt")), qPrintable(text));
}

void TestBatch::summaryLine_data()
{
    QTest::addColumn<int>("made");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("line");
    // The noun follows the total and not the number made: "Bogen" for 1, "Bögen" for more. One
    // sheet in 2 s is 0,5 per second.
    QTest::newRow("one sheet") << 1 << 1 << qint64(2000)
                               << "1 von 1 Bogen erstellt, 0 fehlgeschlagen (0:02, 0,5 Fotos/s).";
    // The failures are not passed in but follow from total minus made, here 1 - 0.
    QTest::newRow("one failed") << 0 << 1 << qint64(1000)
                                << "0 von 1 Bogen erstellt, 1 fehlgeschlagen (0:01, 0,0 Fotos/s).";
    // Failures count no photos per second: 2 made in one second.
    QTest::newRow("some failed") << 2 << 4 << qint64(1000)
                                 << "2 von 4 Bögen erstellt, 2 fehlgeschlagen (0:01, 2,0 Fotos/s).";
    // A rate of 12 is shown without a decimal, while 2,0 in the row above keeps it.
    QTest::newRow("many") << 12 << 12 << qint64(1000)
                          << "12 von 12 Bögen erstellt, 0 fehlgeschlagen (0:01, 12 Fotos/s).";
}

void TestBatch::summaryLine()
{
    QFETCH(int, made);
    QFETCH(int, total);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, line);
    QCOMPARE(batchSummaryLine(made, total, elapsedMs), line);
}

// The test class is defined in this source file and not in a header, so its generated moc code has
// to be included at the end; without it the program does not link.
PORTRIKA_TEST_MAIN(TestBatch)
#include "tst_batch.moc"
