/*
 * Drives the save service against real folders in the test environment, with queued dialog answers
 * in place of a user. A test changes a few settings, queues answers if a dialog is to come up,
 * calls quickSave or saveWithDialog, and then reads back the folder, the messages and the view.
 * One service, one settings model and one view serve the whole run, so init puts them back to a
 * known state. Files stay on disk between tests, which is why tests that list a folder use a name
 * of their own. A few tests call the static rules in SaveCommands directly and need no view or
 * file.
 */
#include "filesizelimit.h"
#include "output/savecommands.h"
#include "output/saveservice.h"
#include "platform/layerstack.h"
#include "platform/portrikaerror.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "testenv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>

namespace {

// A "sheet": 120 x 90 px, white with a black frame, at 300 dpi.
QImage sheet()
{
    QImage img(120, 90, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // The frame is 3 px wide: columns 0 to 2 and 117 to 119, rows 0 to 2 and 87 to 89. It
            // is wide enough to be still recognisable after scaling and JPEG loss.
            if (x < 3 || y < 3 || x >= img.width() - 3 || y >= img.height() - 3)
                line[x] = qRgb(0, 0, 0);
        }
    }
    return img;
}

// The format given here plays the part of the opened file's type; a save whose name has no
// extension takes its format from it. The 300 dpi are what scaledSaveKeepsTheSheet expects to find
// in the written file.
ImageParams sheetParams(const QString &fileFormat = QStringLiteral("jpeg"))
{
    ImageParams p;
    p.DpiX = p.DpiY = 300;
    p.fileFormat = fileFormat;
    return p;
}

// A file that is missing or cannot be opened gives an empty array, so a comparison with expected
// first bytes fails instead of stopping the helper.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray head(const QString &name, int n) { return readFile(name).left(n); }

} // namespace

// Qt Test calls initTestCase once and init before each test, and again before each row of a _data
// table. The undo counts, the remembered folder and the dialog queues checked below rely on that
// reset.
class TestSaveImage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fileName_data();
    void fileName();
    void randomNamesAreLowerCase();
    void saveFolder_data();
    void saveFolder();
    void saveDialogStartsInTheUsersFolders_data();
    void saveDialogStartsInTheUsersFolders();
    void quickSaveMessageAndFolder_data();
    void quickSaveMessageAndFolder();
    void quickSaveLeerReplacesFile();
    void saveRemovesLeftovers_data();
    void saveRemovesLeftovers();
    void scaledSaveKeepsTheSheet();
    void namedSaveWithoutExtension_data();
    void namedSaveWithoutExtension();
    void quickSaveNameStaysInFolder_data();
    void quickSaveNameStaysInFolder();
    void manualSaveDialog();
    void manualSaveCancelled();
    void manualSaveFormats_data();
    void manualSaveFormats();
    void manualSaveChosenType_data();
    void manualSaveChosenType();
    void manualSaveAddedSuffixAsksBeforeReplacing();
    void failedSaveShowsNoMessage();
    void quickSaveOnFullDisk();
    void quickSaveUpdateRule_data();
    void quickSaveUpdateRule();

private:
    // The services as the program wires them: the settings, the data folder,
    // and the save service working with both.
    ScriptedDialogs m_dialogs;
    // The service sees later changes to these settings without being told, so a test may update
    // them right before a save. Keep settings, dialogs and m_saveDir declared before m_saving:
    // members are destroyed in reverse order, so the service goes first.
    SettingsModel m_settings;
    QString m_saveDir;
    std::unique_ptr<SaveService> m_saving;
    LayerStack m_view;
    // Tests write into the returned folder without creating it first, so it has to exist when this
    // returns. A missing folder is made up by appending "/fehlt" to it.
    QString folder(const QString &name) { return testEnv().path(name); }
};

void TestSaveImage::initTestCase()
{
    m_saveDir = testEnv().makeDataFolder();
    QCOMPARE(m_saveDir, testEnv().dataFolder());
    // The service is built here and not with the members because it needs the data folder's path,
    // which is known only now.
    m_saving = std::make_unique<SaveService>(m_saveDir, m_settings, m_dialogs);
}

void TestSaveImage::init()
{
    m_dialogs.reset();
    // Default values matter: with them a quick save is named "Bildname.jpg", unscaled, and many
    // tests count on exactly that name.
    m_settings.setValues(SettingsValues());
    // An empty last folder means that no manual save has happened yet. Left over from an earlier
    // test, it would change where a quick save with a missing folder goes.
    m_saving->setLastSaveDir(QString());
    m_saving->setOriginalFileName(QString());
    m_view.setPhoto(sheet(), sheetParams());
    // The view is shared, so undo steps saved by an earlier test have to go. Tests that save one
    // step expect a count of exactly 1 or 0 afterwards.
    m_view.ClearAllUndo();
}

void TestSaveImage::fileName_data()
{
    QTest::addColumn<int>("var");
    QTest::addColumn<int>("ext");
    QTest::addColumn<QString>("pattern");
    // The first number picks the variable part (0 none, 1 date, 2 UID, 3 to 5 random with 8, 6 or
    // 4 characters), the second the type (0 jpg, 1 jp2). For both, -1 means nothing chosen and
    // adds nothing. The patterns are anchored at both ends, so extra characters fail too.
    QTest::newRow("LEER JPG") << 0 << 0 << "^Bildname\\.jpg$";
    QTest::newRow("LEER JP2") << 0 << 1 << "^Bildname\\.jp2$";
    QTest::newRow("DATUM JPG") << 1 << 0 << "^Bildname2024_03_07\\.jpg$";
    QTest::newRow("UID JPG")
        << 2 << 0
        << "^Bildname\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.jpg$";
    QTest::newRow("Zufall 8") << 3 << 0 << "^Bildname[a-z0-9]{8}\\.jpg$";
    QTest::newRow("Zufall 6") << 4 << 1 << "^Bildname[a-z0-9]{6}\\.jp2$";
    QTest::newRow("Zufall 4") << 5 << 0 << "^Bildname[a-z0-9]{4}\\.jpg$";
    QTest::newRow("no variable") << -1 << 0 << "^Bildname\\.jpg$";
    QTest::newRow("no type") << 1 << -1 << "^Bildname2024_03_07$";
}

void TestSaveImage::fileName()
{
    QFETCH(int, var);
    QFETCH(int, ext);
    QFETCH(QString, pattern);
    // A fixed time keeps the expected name constant. It is the last second of the day, so a shift
    // to UTC west of Greenwich would show up as 2024_03_08.
    const QDateTime seventhOfMarch(QDate(2024, 3, 7), QTime(23, 59, 59));
    const QString name = m_saving->fileName(QStringLiteral("Bildname"), var, ext, seventhOfMarch);
    QVERIFY2(QRegularExpression(pattern).match(name).hasMatch(), qPrintable(name));
}

void TestSaveImage::randomNamesAreLowerCase()
{
    // Over many draws every letter and digit can appear, never upper case.
    QSet<QChar> seen;
    // 2000 names of 4 characters are 8000 draws, about 222 for each of the 36 characters. With an
    // even choice, the chance that one is missing at the end is negligible.
    for (int i = 0; i < 2000; ++i) {
        // With an empty base name and no type, only the random part remains, so the length and the
        // characters can be checked directly.
        const QString name = m_saving->fileName(QString(), 5, -1);
        QCOMPARE(name.size(), 4);
        for (QChar c : name) {
            QVERIFY((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'));
            seen.insert(c);
        }
    }
    QCOMPARE(seen.size(), 36);
}

void TestSaveImage::saveFolder_data()
{
    QTest::addColumn<QString>("imageSaveDir");
    QTest::addColumn<QString>("lastSaveDir");
    QTest::addColumn<QString>("expected");
    const QString existing = folder(QStringLiteral("bilder"));
    const QString missing = folder(QStringLiteral("x")) + QStringLiteral("/fehlt");
    // The rows fix an order: ImageSaveDir if it exists, then LastSaveDir if it is set, then the
    // data folder. "/last" is not created by the test and is expected back as it stands.
    QTest::newRow("existing ImageSaveDir") << existing << "/last" << existing;
    QTest::newRow("missing, LastSaveDir set") << missing << "/last"
                                              << "/last";
    QTest::newRow("missing, first save") << missing << ""
                                         << "SAVEDIR";
    QTest::newRow("empty, first save") << ""
                                       << ""
                                       << "SAVEDIR";
    QTest::newRow("empty, LastSaveDir set") << ""
                                            << "/last"
                                            << "/last";
}

void TestSaveImage::saveFolder()
{
    QFETCH(QString, imageSaveDir);
    QFETCH(QString, lastSaveDir);
    QFETCH(QString, expected);
    SettingsValues s;
    s.ImageSaveDir = imageSaveDir;
    // The table writes SAVEDIR for the service's data folder, whose path differs from run to run.
    if (expected == u"SAVEDIR")
        expected = m_saveDir;
    QCOMPARE(SaveCommands::saveFolder(s, lastSaveDir, m_saveDir), expected);
}

void TestSaveImage::saveDialogStartsInTheUsersFolders_data()
{
    QTest::addColumn<bool>("picturesExist");
    QTest::addColumn<QString>("lastSaveDir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pictures folder") << true << ""
                                     << "PICTURES";
    QTest::newRow("no pictures folder") << false << "" << QDir::homePath();
    QTest::newRow("folder chosen before") << true << "/zuletzt"
                                          << "/zuletzt";
}

void TestSaveImage::saveDialogStartsInTheUsersFolders()
{
    QFETCH(bool, picturesExist);
    QFETCH(QString, lastSaveDir);
    QFETCH(QString, expected);
    // The user's pictures folder, as the desktop names it.
    const QString pictures = testEnv().root() + QStringLiteral("/home/Bilder");
    // The rows share one home folder. The first row creates the pictures folder, so the second has
    // to remove it again; user-dirs.dirs still names it then, and the dialog must fall back to the
    // home folder.
    if (picturesExist)
        QVERIFY(QDir().mkpath(pictures));
    else
        QDir(pictures).removeRecursively();
    const QString userDirs = testEnv().root() + QStringLiteral("/config/user-dirs.dirs");
    QFile dirs(userDirs);
    QVERIFY(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(pictures) + "\"\n");
    dirs.close();
    // QCOMPARE and QVERIFY leave the function on failure, so a guard removes the file. Otherwise
    // later tests would inherit this pictures folder.
    const auto removeDirs = qScopeGuard([&] { QFile::remove(userDirs); });
    if (expected == u"PICTURES")
        expected = pictures;

    m_saving->setLastSaveDir(lastSaveDir);
    // No file answer is queued, which counts as a cancel, but the scripted dialog has noted the
    // start folder by then.
    m_saving->saveWithDialog(m_view); // cancelled
    QCOMPARE(m_dialogs.lastFolder, expected);
    // The data folder is the last resort of the quick save only; the dialog must not open there.
    QVERIFY(m_dialogs.lastFolder != m_saveDir);
}

void TestSaveImage::quickSaveMessageAndFolder_data()
{
    QTest::addColumn<QString>("imageSaveDir");
    QTest::addColumn<QString>("expectedFolder");
    const QString target = folder(QStringLiteral("ziel"));
    QTest::newRow("plain") << target << target;
    // Both separators are cut from the end, so the message and the file have the same path in the
    // first three rows.
    QTest::newRow("trailing slash") << target + u'/' << target;
    QTest::newRow("trailing backslash") << target + u'\\' << target;
    QTest::newRow("missing folder")
        << folder(QStringLiteral("y")) + QStringLiteral("/fehlt") << QStringLiteral("SAVEDIR");
}

void TestSaveImage::quickSaveMessageAndFolder()
{
    QFETCH(QString, imageSaveDir);
    QFETCH(QString, expectedFolder);
    if (expectedFolder == u"SAVEDIR")
        expectedFolder = m_saveDir;
    m_settings.update([&](SettingsValues &v) { v.ImageSaveDir = imageSaveDir; });
    m_view.SaveUndo(); // an undo step from earlier work
    m_saving->quickSave(m_view);
    const QString path = expectedFolder + QStringLiteral("/Bildname.jpg");
    QCOMPARE(m_dialogs.messages,
             QStringList{QStringLiteral("Das Bild wurde unter ") + QDir::toNativeSeparators(path) +
                         QStringLiteral(" gespeichert")});
    // FF D8 opens a JPEG file, so this checks the content and not just the name.
    QVERIFY(head(path, 2) == QByteArray("\xFF\xD8", 2));
    // A successful quick save drops the undo steps. A manual save keeps them, see
    // manualSaveDialog.
    QCOMPARE(m_view.UndoCount(), 0);
    QCOMPARE(m_view.photo().size(), QSize(120, 90)); // unscaled save leaves the view alone
    // Three rows write to the same path. If the file stayed, the next row could pass its check on
    // the old one.
    QFile::remove(path);
}

void TestSaveImage::quickSaveLeerReplacesFile()
{
    m_settings.update([&](SettingsValues &v) { v.ImageSaveDir = folder(QStringLiteral("leer")); });
    const QString path = m_settings.values().ImageSaveDir + QStringLiteral("/Bildname.jpg");
    m_saving->quickSave(m_view);
    const QByteArray first = readFile(path);
    QImage other = sheet();
    other.fill(Qt::gray);
    m_view.setPhotoImage(other);
    m_saving->quickSave(m_view);
    QVERIFY(readFile(path) != first);
    // Hidden files are listed as well, so a temporary file with a leading dot would be noticed.
    QCOMPARE(QDir(m_settings.values().ImageSaveDir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Bildname.jpg")});
}

void TestSaveImage::saveRemovesLeftovers_data()
{
    QTest::addColumn<bool>("withDialog");
    QTest::newRow("quick save") << false;
    QTest::newRow("save with the dialog") << true;
}

// A save killed earlier left its temporary file in the target folder; the
// next save there removes it, but not one a running save may still write.
void TestSaveImage::saveRemovesLeftovers()
{
    QFETCH(bool, withDialog);
    // Each row gets its own folder, because the fresh leftover and the saved picture stay behind
    // and the listing at the end must match exactly.
    const QString target =
        folder(withDialog ? QStringLiteral("reste-dialog") : QStringLiteral("reste-schnell"));
    const QString stale = target + QStringLiteral("/alt.jpg.portrika-tmp-Ab12Cd");
    const QString fresh = target + QStringLiteral("/neu.jpg.portrika-tmp-Zz99zz");
    for (const QString &name : {stale, fresh}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("halb"), 4);
    }
    QFile old(stale);
    // Setting a file time needs an open file. It is opened anew and nothing is written through
    // this handle, so closing it does not move the time forward again.
    QVERIFY(old.open(QIODevice::ReadWrite));
    // One hour back counts as abandoned, while the file written a moment ago counts as possibly in
    // use. The age limit itself is not pinned down here.
    QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                            QFileDevice::FileModificationTime));
    old.close();
    m_settings.update([&](SettingsValues &v) { v.ImageSaveDir = target; });
    if (withDialog) {
        m_dialogs.fileAnswers.enqueue(target + QStringLiteral("/max_ktv.jpg"));
        m_saving->saveWithDialog(m_view);
    } else {
        m_saving->quickSave(m_view);
    }
    QCOMPARE(
        QDir(target).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        (QStringList{withDialog ? QStringLiteral("max_ktv.jpg") : QStringLiteral("Bildname.jpg"),
                     QStringLiteral("neu.jpg.portrika-tmp-Zz99zz")}));
}

void TestSaveImage::scaledSaveKeepsTheSheet()
{
    m_settings.update(
        [&](SettingsValues &v) { v.ImageSaveDir = folder(QStringLiteral("skaliert")); });
    m_settings.update([&](SettingsValues &v) { v.ScaleImageCk = true; });
    m_settings.update([&](SettingsValues &v) { v.FileVarCombo = 1; });
    m_view.SaveUndo();
    const QImage before = m_view.photo();
    m_saving->quickSave(m_view);
    // Variable 1 and type 0 are the settings the quick save just used, so this builds the name of
    // the file it wrote.
    const QString name = m_saving->fileName(QStringLiteral("Bildname"), 1, 0);
    const QImage saved(m_settings.values().ImageSaveDir + u'/' + name);
    // 120 px become 413 (about 3.4 times) and 90 px become 531 (5.9 times), so the two sides are
    // stretched differently.
    QCOMPARE(saved.size(), QSize(413, 531));               // squeezed, aspect ratio not kept
    // The file counts in dots per metre: 300 dpi are stored as 11811, and 11811 * 0.0254 is
    // 299.9994, hence the rounding.
    QCOMPARE(qRound(saved.dotsPerMeterX() * 0.0254), 300); // resolution unchanged
    QCOMPARE(m_view.photo(), before);
    QCOMPARE(m_view.UndoCount(), 0);
    // The frame survives the squeeze: dark border, light middle.
    QVERIFY(qGray(saved.pixel(1, 200)) < 80);
    // The left frame is now about 10 px wide, so column 1 lies well inside it, and (206, 265) is
    // the centre. The limits 80 and 200 leave room for smoothing and JPEG loss.
    QVERIFY(qGray(saved.pixel(206, 265)) > 200);
}

void TestSaveImage::namedSaveWithoutExtension_data()
{
    QTest::addColumn<QString>("openedFormat");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("opened TIFF") << "tiff" << QByteArray("II*\0", 4);
    // The length is given because the bytes contain a zero; without it QByteArray would stop there
    // and compare only three bytes.
    QTest::newRow("opened BMP") << "bmp" << QByteArray("BM");
    QTest::newRow("opened PNG: PNG") << "png" << QByteArray("\x89PNG", 4);
    // A GIF cannot be written back as GIF (failedSaveShowsNoMessage checks that), so PNG takes its
    // place.
    QTest::newRow("opened GIF: PNG") << "gif" << QByteArray("\x89PNG", 4);
    QTest::newRow("opened JPEG") << "jpeg" << QByteArray("\xFF\xD8", 2);
    QTest::newRow("nothing opened: JPEG") << "" << QByteArray("\xFF\xD8", 2);
}

void TestSaveImage::namedSaveWithoutExtension()
{
    QFETCH(QString, openedFormat);
    QFETCH(QByteArray, magic);
    m_view.setPhoto(sheet(), sheetParams(openedFormat));
    m_settings.update([&](SettingsValues &v) { v.ImageSaveDir = folder(QStringLiteral("ohne")); });
    // No type chosen means no extension, so only the format of the opened photo is left to decide
    // what is written.
    m_settings.update([&](SettingsValues &v) { v.FileTypCombo = -1; });
    m_saving->quickSave(m_view);
    const QString path = m_settings.values().ImageSaveDir + QStringLiteral("/Bildname");
    QCOMPARE(head(path, magic.size()), magic);
}

void TestSaveImage::quickSaveNameStaysInFolder_data()
{
    QTest::addColumn<QString>("baseName");
    QTest::newRow("parent folder") << "../Bildname";
    QTest::newRow("backslash") << "..\\Bildname";
    // A backslash or a drive letter is refused on every platform, also where it would be an
    // ordinary character in a file name.
    QTest::newRow("drive") << "C:Bildname";
    QTest::newRow("only dots") << "..";
}

void TestSaveImage::quickSaveNameStaysInFolder()
{
    // A profile may carry any file name; without a type it gets no extension.
    QFETCH(QString, baseName);
    const QString base = folder(QStringLiteral("innen"));
    const QString target = base + QStringLiteral("/ziel");
    QDir().mkpath(target);
    m_settings.update([&](SettingsValues &v) { v.ImageSaveDir = target; });
    m_settings.update([&](SettingsValues &v) { v.FileNameEd = baseName; });
    m_settings.update([&](SettingsValues &v) { v.FileTypCombo = -1; });
    // A bad name is an error and is not trimmed to its last part: a quietly changed name would
    // leave the user searching for the file.
    QVERIFY_THROWS_EXCEPTION(PortrikaError, m_saving->quickSave(m_view));
    QVERIFY(m_dialogs.messages.isEmpty());
    // "../Bildname" would land in this parent folder, so both levels are checked. Only files are
    // listed, so the subfolder "ziel" does not count.
    QCOMPARE(QDir(base).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSaveImage::manualSaveDialog()
{
    const QString target = folder(QStringLiteral("manuell"));
    m_saving->setOriginalFileName(QStringLiteral("/fotos/max.jpg"));
    m_settings.update([&](SettingsValues &v) { v.ImageSaveDir = target + u'/'; });
    m_dialogs.fileAnswers.enqueue(target + QStringLiteral("/max_ktv.jpg"));
    m_view.SaveUndo();
    m_saving->saveWithDialog(m_view);
    QCOMPARE(m_dialogs.lastFolder, target);
    QCOMPARE(m_dialogs.lastProposal, QStringLiteral("max_ktv"));
    // Labels and patterns alternate, separated by bars. The pattern of the chosen entry is what
    // the type answers in the later tests stand for.
    QCOMPARE(m_dialogs.lastFilter,
             QStringLiteral("JPEG-Grafikdatei (*.jpg)|*.jpg|JPEG-Grafikdatei (*.jpeg)|*.jpeg|"
                            "Bitmaps (*.bmp)|*.bmp|PDF|*.pdf|TIFF|*.tif"));
    QVERIFY(m_dialogs.messages.isEmpty()); // no message after a manual save
    QCOMPARE(m_saving->lastSaveDir(), target);
    // The undo step survives a manual save, unlike a quick save.
    QCOMPARE(m_view.UndoCount(), 1);
    QVERIFY(head(target + QStringLiteral("/max_ktv.jpg"), 2) == QByteArray("\xFF\xD8", 2));

    // Without an opened file the proposal is just the suffix.
    m_saving->setOriginalFileName(QString());
    // The cancel must leave the last folder alone, because the quick save below still needs it.
    m_saving->saveWithDialog(m_view); // cancelled
    QCOMPARE(m_dialogs.lastProposal, QStringLiteral("_ktv"));

    // The quick save now falls back to the last manual folder.
    m_settings.update([&](SettingsValues &v) {
        v.ImageSaveDir = folder(QStringLiteral("z")) + QStringLiteral("/fehlt");
    });
    m_saving->quickSave(m_view);
    QVERIFY(QFile::exists(target + QStringLiteral("/Bildname.jpg")));
}

void TestSaveImage::manualSaveCancelled()
{
    m_saving->setLastSaveDir(QStringLiteral("/bleibt"));
    m_view.SaveUndo();
    m_saving->saveWithDialog(m_view);
    QCOMPARE(m_saving->lastSaveDir(), QStringLiteral("/bleibt"));
    QCOMPARE(m_view.UndoCount(), 1);
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestSaveImage::manualSaveFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("jpeg") << "a.jpeg" << QByteArray("\xFF\xD8", 2);
    QTest::newRow("bmp") << "a.bmp" << QByteArray("BM");
    QTest::newRow("pdf") << "a.pdf" << QByteArray("%PDF");
    QTest::newRow("tif") << "a.tif" << QByteArray("II*\0", 4);
    // The length is needed because the bytes begin with zeros. The escape \x0C ends before "j",
    // which is no hexadecimal digit.
    QTest::newRow("jp2") << "a.jp2" << QByteArray("\0\0\0\x0CjP  ", 8);
    QTest::newRow("png") << "a.png" << QByteArray("\x89PNG\r\n\x1A\n", 8);
    // The suffix decides the format whatever its case.
    QTest::newRow("PNG upper case") << "a.PNG" << QByteArray("\x89PNG\r\n\x1A\n", 8);
    QTest::newRow("ppm through Qt") << "a.ppm" << QByteArray("P6");
}

void TestSaveImage::manualSaveFormats()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    const QString path = folder(QStringLiteral("formate")) + u'/' + name;
    m_dialogs.fileAnswers.enqueue(path);
    m_saving->saveWithDialog(m_view);
    QCOMPARE(head(path, magic.size()), magic);
}

void TestSaveImage::manualSaveChosenType_data()
{
    // Chosen type in the dialog's list x typed name -> written name and format.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("magic");
    const QByteArray jpeg("\xFF\xD8", 2), pdf("%PDF"), bmp("BM"), tif("II*\0", 4);
    const QByteArray png("\x89PNG", 4);
    // A name without a known suffix gets that of the chosen type. "Max.Muster" has a dot but no
    // known type, so it becomes "Max.Muster.pdf", while a typed ".jpg" wins over a chosen PDF and
    // stays as it is.
    QTest::newRow("PDF, bare name") << "*.pdf"
                                    << "bogen"
                                    << "bogen.pdf" << pdf;
    QTest::newRow("PDF, trailing dot") << "*.pdf"
                                       << "bogen."
                                       << "bogen.pdf" << pdf;
    QTest::newRow("Bitmaps, bare name") << "*.bmp"
                                        << "bogen"
                                        << "bogen.bmp" << bmp;
    QTest::newRow("TIFF, bare name") << "*.tif"
                                     << "bogen"
                                     << "bogen.tif" << tif;
    QTest::newRow("JPEG, bare name") << "*.jpg"
                                     << "bogen"
                                     << "bogen.jpg" << jpeg;
    QTest::newRow("jpeg entry, bare name") << "*.jpeg"
                                           << "bogen"
                                           << "bogen.jpeg" << jpeg;
    QTest::newRow("PDF, name with a dot") << "*.pdf"
                                          << "Max.Muster"
                                          << "Max.Muster.pdf" << pdf;
    QTest::newRow("PDF, typed .jpg") << "*.pdf"
                                     << "bogen.jpg"
                                     << "bogen.jpg" << jpeg;
    QTest::newRow("JPEG, typed .pdf") << "*.jpg"
                                      << "bogen.pdf"
                                      << "bogen.pdf" << pdf;
    QTest::newRow("JPEG, typed .png") << "*.jpg"
                                      << "bogen.png"
                                      << "bogen.png" << png;
    QTest::newRow("TIFF, typed .TIF") << "*.tif"
                                      << "bogen.TIF"
                                      << "bogen.TIF" << tif;
    QTest::newRow("type not told, bare name") << ""
                                              << "bogen"
                                              << "bogen.jpg" << jpeg;
}

void TestSaveImage::manualSaveChosenType()
{
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    // One folder a row, named after the row: the listing must hold exactly the one written file,
    // and several rows write the same name.
    const QString dir = folder(QStringLiteral("typ/") + QString::fromUtf8(QTest::currentDataTag()));
    m_dialogs.fileAnswers.enqueue(dir + u'/' + typed);
    if (!type.isEmpty())
        m_dialogs.typeAnswers.enqueue(type);
    m_saving->saveWithDialog(m_view);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{written});
    QCOMPARE(head(dir + u'/' + written, magic.size()), magic);
    QCOMPARE(m_saving->lastSaveDir(), dir);
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestSaveImage::manualSaveAddedSuffixAsksBeforeReplacing()
{
    // The dialog asked about "bogen"; "bogen.pdf" is another file.
    const QString dir = folder(QStringLiteral("ersetzen"));
    const QString target = dir + QStringLiteral("/bogen.pdf");
    {
        // The inner block closes the file, so "previous" is on disk before the save looks at it.
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    m_dialogs.fileAnswers.enqueue(dir + QStringLiteral("/bogen"));
    m_dialogs.typeAnswers.enqueue(QStringLiteral("*.pdf"));
    m_dialogs.confirmAnswers.enqueue(false);
    m_saving->saveWithDialog(m_view);
    // Exactly one question, and it must name the file that would really be replaced, not the name
    // that was typed.
    QCOMPARE(m_dialogs.questions.size(), 1);
    QVERIFY(m_dialogs.questions.constFirst().contains(QStringLiteral("bogen.pdf")));
    QCOMPARE(readFile(target), QByteArray("previous"));

    // The first save used up its answers, so all three are queued again; only the confirmation
    // differs.
    m_dialogs.fileAnswers.enqueue(dir + QStringLiteral("/bogen"));
    m_dialogs.typeAnswers.enqueue(QStringLiteral("*.pdf"));
    m_dialogs.confirmAnswers.enqueue(true);
    m_saving->saveWithDialog(m_view);
    QCOMPARE(head(target, 4), QByteArray("%PDF"));
}

// The quick save onto a full disk says so, and leaves nothing behind.
void TestSaveImage::quickSaveOnFullDisk()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    const QString dir = folder(QStringLiteral("voll"));
    m_settings.update([&](SettingsValues &v) {
        v.ImageSaveDir = dir;
        v.ScaleImageCk = false;
    });
    // The message is kept outside the block so that the checks run after the limit object is gone.
    // If nothing is thrown it stays empty and the check on its ending fails.
    QString message;
    {
        FileSizeLimit full(512);
        QVERIFY(full.active());
        try {
            m_saving->quickSave(m_view);
        } catch (const PortrikaError &e) {
            message = e.message();
        }
    }
    QVERIFY2(message.endsWith(QStringLiteral("\nAuf dem Datenträger ist nicht genügend Platz.")),
             qPrintable(message));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestSaveImage::failedSaveShowsNoMessage()
{
    const QString dir = folder(QStringLiteral("fehler"));
    const QString path = dir + QStringLiteral("/Bildname.jpg");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("previous");
    }
    // Replacing a file by renaming needs write permission on the folder only, so this case holds
    // only if the file's own permission is respected.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    m_settings.update([&](SettingsValues &v) { v.ImageSaveDir = dir; });
    // Scaling is on so that the failure also covers the scaled copy: the view must still hold the
    // 120 x 90 sheet afterwards.
    m_settings.update([&](SettingsValues &v) { v.ScaleImageCk = true; });
    m_view.SaveUndo();
    QVERIFY_THROWS_EXCEPTION(PortrikaError, m_saving->quickSave(m_view));
    QVERIFY(m_dialogs.messages.isEmpty());
    QCOMPARE(readFile(path), QByteArray("previous"));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Bildname.jpg")});
    QCOMPARE(m_view.photo().size(), QSize(120, 90)); // the view keeps the sheet
    // The undo steps are dropped only after a save that succeeded.
    QCOMPARE(m_view.UndoCount(), 1);

    // A manual save with a picture type no writer knows stops before writing.
    m_dialogs.fileAnswers.enqueue(dir + QStringLiteral("/a.gif"));
    QVERIFY_THROWS_EXCEPTION(PortrikaError, m_saving->saveWithDialog(m_view));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Bildname.jpg")});
}

void TestSaveImage::quickSaveUpdateRule_data()
{
    QTest::addColumn<bool>("isCrop");
    QTest::addColumn<int>("combo");
    QTest::addColumn<bool>("printAfterCrop");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    // Entry 6 is the 1 x 1 sheet, and -1 is a count typed by hand. The action is enabled only for
    // a cropped sheet of 1 x 1.
    QTest::newRow("sheet 1 x 1") << true << 6 << false << true << true;
    QTest::newRow("sheet 2 x 4") << true << 0 << false << false << true;
    QTest::newRow("no sheet 1 x 1") << false << 6 << false << false << true;
    QTest::newRow("typed count") << true << -1 << false << false << true;
    // The two flags are independent: printing after the crop hides the action but leaves it
    // enabled.
    QTest::newRow("print after crop") << true << 6 << true << true << false;
}

void TestSaveImage::quickSaveUpdateRule()
{
    QFETCH(bool, isCrop);
    QFETCH(int, combo);
    QFETCH(bool, printAfterCrop);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    const SaveCommands::ActionState s =
        SaveCommands::acSaveImageFastUpdate(isCrop, combo, printAfterCrop);
    QCOMPARE(s.enabled, enabled);
    QCOMPARE(s.visible, visible);
}

// The .moc include has to follow, because the class with Q_OBJECT is defined in this source file
// and not in a header.
PORTRIKA_TEST_MAIN(TestSaveImage)
#include "tst_saveimage.moc"
