// The archive in the main window: the archive step of "Passbilder erstellen",
// the browser command and the reprint of an archived photo.
#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "archive/archiveservice.h"
#include "archive/ui/tfmimagetagedit.h"
#include "archive/ui/tfmimgsearch.h"
#include "document/photodocument.h"
#include "platform/archiveconnection.h"
#include "platform/ui/photoview.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "sheet/ui/tbeforprintdlgfm.h"
#include "template/ui/tschablonefm.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtEndian>

// Answers the modal windows the archive brings up.
class Answers : public QObject
{
public:
    // init() sets two lines split by a bare line feed; cropArchivesTheBorderedPhoto() expects the
    // store to return them with CR LF after each line, the last included.
    QString keywords;    // typed into the keyword editor
    bool confirm = true; // "Übernehmen", else "Abbrechen"
    bool choose = true;  // the browser: "zum Druck öffnen", else close
    int editorShown = 0;
    // Gains one entry per opening of the editor, so a list holding one empty string means "opened
    // once, blank", which differs from an empty list, "not opened".
    QStringList offered; // what the keyword editor held when it opened
    int printChooserShown = 0;

    // Installed on the application object, so it sees the events of every window and picks out the
    // dialogs by type. Each answer is queued with a zero timer rather than given during the Show
    // event, because the dialog is still being shown at that point and its modal loop has yet to
    // start. The dialog is also the timer's context, so the answer is dropped if the dialog is
    // destroyed first. Returning false lets the event go on to its window.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto *picker = qobject_cast<TSchabloneFm *>(watched)) {
            QTimer::singleShot(0, picker, [picker] {
                picker->setItemIndex(0);
                picker->done(QDialog::Accepted);
            });
        } else if (auto *editor = qobject_cast<TfmImageTagEdit *>(watched)) {
            ++editorShown;
            QTimer::singleShot(0, editor, [this, editor] {
                // Must be read before the next line overwrites the text, otherwise the test would
                // see its own keywords instead of what the program offered.
                offered << editor->TagMemo->toPlainText();
                editor->TagMemo->setPlainText(keywords);
                (confirm ? editor->btnClose : editor->btnCancel)->click();
            });
        } else if (auto *browser = qobject_cast<TfmImgSearch *>(watched)) {
            QTimer::singleShot(0, browser, [this, browser] {
                (choose ? browser->acPrintImg : browser->acClose)->trigger();
            });
        } else if (auto *chooser = qobject_cast<TBeforPrintDlgFm *>(watched)) {
            ++printChooserShown;
            // The chooser is always turned down, so no test gets past it; the counter alone shows
            // that the print step was reached.
            QTimer::singleShot(0, chooser, [chooser] { chooser->reject(); });
        }
        return false;
    }
};

class TestMainFmArchive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cropArchivesTheBorderedPhoto_data();
    void cropArchivesTheBorderedPhoto();
    void archiveFailureKeepsSheetAndKeywords_data();
    void archiveFailureKeepsSheetAndKeywords();
    void browserNeedsAnArchiveFolder();
    void reopenForPrinting_data();
    void reopenForPrinting();
    void unreachableServerAtStart();

private:
    QString archiveDir() const { return testEnv().path(QStringLiteral("Archiv")); }
    // count is an index into the sheet layouts, not a number of photos: the tests use 0 for "2 x
    // 4" and 6 for "1 x 1". May be called again on the same window to change the settings between
    // two steps, as reopenForPrinting() does.
    void setUp(TmainFm &fm, bool autoSave, int count, bool printAfterCrop = false)
    {
        fm.data()->settings().update([&](SettingsValues &s) {
            s.ImageAutoSave = autoSave;
            s.ImageDestinationDir = archiveDir();
            s.PrintAfterCrop = printAfterCrop;
        });
        fm.data()->settings().setFramesize(20);
        fm.AnzahlChanged(count);
    }
    // Opens a 600 x 800 photo with the only template and makes the sheet.
    void cropPhoto(TmainFm &fm)
    {
        QImage img(600, 800, QImage::Format_RGB32);
        img.fill(QColor(110, 90, 80));
        const QString path = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/p.png");
        QVERIFY(img.save(path));
        fm.OpenPhoto(path);
        // Two layers are the photo at index 0 and the template overlay at index 1. Without the
        // overlay there would be no cut to make.
        QCOMPARE(fm.ImageEnView()->layers().LayersCount(), 2);
        fm.acCrop->trigger();
        QVERIFY(fm.document().isSheet());
    }
    QString archivedFile(qint64 id) const
    {
        // Year folder, two-digit month folder, then year, month and the id padded to five digits:
        // id 1 in month 3 gives a name ending in "_03_00001.jpg" inside the folder "03".
        const QDate today = QDate::currentDate();
        return archiveDir() + QString::asprintf("/%d/%.2d/%d_%.2d_%.5lld.jpg", today.year(),
                                                today.month(), today.year(), today.month(), id);
    }

    // Handed to every main window in place of real message boxes. The tests read the collected
    // errors and messages from it, so init() has to reset it.
    ScriptedDialogs m_dialogs;
    Answers m_answers;
};

void TestMainFmArchive::initTestCase()
{
    // One template of 35 x 45 mm.
    const QString self = testEnv().path(QStringLiteral("program"));
    const QString dir = self + QStringLiteral("/Schablonen");
    QDir().mkpath(dir);
    // The numbers are written little-endian explicitly, so the file has the same bytes on any
    // host. 350 and 450 are the 35 x 45 mm in tenths of a millimetre.
    QByteArray rec(59, '\0');
    qToLittleEndian<qint32>(0xFFFFFF, rec.data() + 4);
    qToLittleEndian<qint32>(1, rec.data() + 12);
    qToLittleEndian<qint32>(350, rec.data() + 16);
    qToLittleEndian<qint32>(450, rec.data() + 24);
    QByteArray file(4, '\0');
    qToLittleEndian<qint32>(1, file.data());
    QFile f(dir + QStringLiteral("/passbild.pkx"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file + rec);
    f.close();
    QFile list(dir + QStringLiteral("/MaskList.pkx"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // Maps the display name to the template file. The part after the equals sign is what an
    // archive record later carries as its template name.
    list.write("Passbild=passbild.pkx\r\n");
    list.close();
    // Set here, ahead of every test, so that each main window is built with the template folder
    // above in place.
    TData::setSelfDirOverride(self);
    qApp->installEventFilter(&m_answers);
}

// Qt Test runs this before every data row, not just once per test function, so no row sees the
// counters, dialogs or archive of another.
void TestMainFmArchive::init()
{
    m_dialogs.reset();
    m_answers.keywords = QStringLiteral("Max\nMuster");
    m_answers.confirm = true;
    m_answers.choose = true;
    m_answers.editorShown = 0;
    m_answers.printChooserShown = 0;
    m_answers.offered.clear();
    QDir(archiveDir()).removeRecursively();
    QDir().mkpath(archiveDir());
    // The database goes together with the picture folder, so numbering starts afresh and the tests
    // can rely on the first archived photo having id 1.
    QDir(testEnv().dataFolder() + QStringLiteral("/Database")).removeRecursively();
}

void TestMainFmArchive::cropArchivesTheBorderedPhoto_data()
{
    QTest::addColumn<bool>("autoSave");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("border"); // px the archived photo is larger than the cut
    QTest::newRow("2 x 4 archived") << true << true << 0 << 20;
    QTest::newRow("1 x 1 archived") << true << true << 6 << 0;
    // A border of -1 marks the rows in which nothing may reach the archive; the test then checks
    // for an empty store and stops.
    QTest::newRow("editor cancelled") << true << false << 0 << -1;
    QTest::newRow("archive off") << false << true << 0 << -1;
}

void TestMainFmArchive::cropArchivesTheBorderedPhoto()
{
    QFETCH(bool, autoSave);
    QFETCH(bool, confirm);
    QFETCH(int, count);
    QFETCH(int, border);
    m_answers.confirm = confirm;
    TmainFm fm(m_dialogs);
    setUp(fm, autoSave, count);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    const Layer *overlay = nullptr;
    QImage img(600, 800, QImage::Format_RGB32);
    img.fill(QColor(110, 90, 80));
    const QString path = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/p.png");
    QVERIFY(img.save(path));
    fm.OpenPhoto(path);
    overlay = &fm.ImageEnView()->layers().layer(1);
    // Worked out before the crop, because the sheet replaces the layers and the overlay pointer
    // must not be used afterwards. The fraction is cut off and one pixel added: an overlay 300.6
    // wide gives 301.
    const QSize cut(int(overlay->geometry.width()) + 1, int(overlay->geometry.height()) + 1);
    fm.acCrop->trigger();
    QVERIFY(fm.document().isSheet());
    QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));
    // The editor is counted when it opens, so the cancelled row expects 1 as well; only switching
    // the archive off keeps it from appearing.
    QCOMPARE(m_answers.editorShown, autoSave ? 1 : 0);

    ArchiveStore &store = fm.data()->archive().store();
    if (border < 0) {
        QCOMPARE(store.count(), 0);
        return;
    }
    QCOMPARE(store.count(), 1);
    const ArchiveRecord record = *store.record(1);
    QCOMPARE(record.tags, QStringLiteral("Max\r\nMuster\r\n"));
    QCOMPARE(record.templateName, QStringLiteral("passbild.pkx"));
    // The single photo with its border, before the grid.
    QCOMPARE(QImage(archivedFile(1)).size(), cut + QSize(border, border));
}

void TestMainFmArchive::archiveFailureKeepsSheetAndKeywords_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("no archive folder") << QStringLiteral("folder");
    QTest::newRow("month folder cannot be made") << QStringLiteral("month");
}

// A failing archive costs neither the sheet nor its print nor the keywords
// just typed: the full 2 x 4 sheet is made and printed, the user is told,
// and the next archiving offers the keywords again.
void TestMainFmArchive::archiveFailureKeepsSheetAndKeywords()
{
    QFETCH(QString, failure);
    TmainFm fm(m_dialogs);
    setUp(fm, true, 0, true);
    if (failure == QLatin1String("folder")) {
        // Changes only the folder; the other values from setUp() stay. The subfolder is never
        // created, and init() has emptied the parent.
        fm.data()->settings().update([&](SettingsValues &v) {
            v.ImageDestinationDir = archiveDir() + QStringLiteral("/fehlt");
        });
    } else {
        // A file where the year's folder belongs.
        QFile blocker(archiveDir() + QString::number(QDate::currentDate().year()).prepend(u'/'));
        // Opening for writing creates the file, and it stays on disk after the QFile closes at the
        // end of this block. No month folder can be made beneath a plain file.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    QImage img(600, 800, QImage::Format_RGB32);
    img.fill(QColor(110, 90, 80));
    const QString path = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/p.png");
    QVERIFY(img.save(path));
    fm.OpenPhoto(path);
    // Copied by value, since the layer itself is gone once the crop has made the sheet.
    const QRectF overlay = fm.ImageEnView()->layers().layer(1).geometry;
    fm.acCrop->trigger();
    QVERIFY(fm.document().isSheet());
    // "2 x 4": two rows of four cuts, each with its 20 px border.
    const QSize sheet = fm.ImageEnView()->layers().photo().size();
    // With an overlay 300.6 wide, one cell is 300 + 1 + 20 = 321 pixels and the sheet 4 * 321 =
    // 1284.
    QCOMPARE(sheet,
             QSize(4 * (int(overlay.width()) + 1 + 20), 2 * (int(overlay.height()) + 1 + 20)));
    QCOMPARE(m_answers.editorShown, 1);
    QCOMPARE(m_answers.offered, QStringList{QString()});
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY2(m_dialogs.errors.constFirst().contains(QStringLiteral("nicht im Bildarchiv")),
             qPrintable(m_dialogs.errors.constFirst()));
    QCOMPARE(m_answers.printChooserShown, 1); // print-after-crop still ran
    QCOMPARE(fm.data()->archive().store().count(), 0);

    // The same photo once more: the full sheet again, and the keywords back.
    cropPhoto(fm);
    QCOMPARE(fm.ImageEnView()->layers().photo().size(), sheet);
    // The first entry is the blank editor of the first attempt, the second the keywords typed
    // then. The cause of the failure is still in place, so this second attempt cannot archive them
    // either.
    QCOMPARE(m_answers.offered, (QStringList{QString(), m_answers.keywords}));
}

void TestMainFmArchive::browserNeedsAnArchiveFolder()
{
    TmainFm fm(m_dialogs);
    fm.data()->settings().update([](SettingsValues &s) { s.ImageDestinationDir.clear(); });
    fm.acSearchArchiv->trigger();
    QCOMPARE(m_dialogs.messages,
             QStringList{"Sie haben kein Bilddatenbankverzeichnis in den Einstellungen angegeben"});
    // The browser form already exists as a member of the main window, so the check is that it was
    // not shown.
    QVERIFY(!fm.fmImgSearch->isVisible());
}

void TestMainFmArchive::reopenForPrinting_data()
{
    QTest::addColumn<int>("archivedCount");
    QTest::addColumn<int>("reopenCount");
    QTest::addColumn<bool>("printAfterCrop");
    QTest::addColumn<QSize>("cells"); // sheet size in archived photos
    // The row names give rows by columns, while QSize takes width first: "2 x 4" becomes four
    // across and two down.
    QTest::newRow("1 x 1 reopened 2 x 4") << 6 << 0 << false << QSize(4, 2);
    QTest::newRow("2 x 4 reopened 1 x 1, printed") << 0 << 6 << true << QSize(1, 1);
}

void TestMainFmArchive::reopenForPrinting()
{
    QFETCH(int, archivedCount);
    QFETCH(int, reopenCount);
    QFETCH(bool, printAfterCrop);
    QFETCH(QSize, cells);
    TmainFm fm(m_dialogs);
    setUp(fm, true, archivedCount);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    cropPhoto(fm);
    const QImage archived(archivedFile(1));
    const int dpi = fm.ImageEnView()->layers().params().DpiX;
    QVERIFY(!archived.isNull());

    // Archiving is now off and the layout differs from the one used for archiving, so the sheet
    // size checked below can only come from the reopened photo. The first crop ran without
    // print-after-crop, so the chooser count belongs to the reopening alone.
    setUp(fm, false, reopenCount, printAfterCrop);
    // Drops the sheet state left by the crop; otherwise the isSheet() check below would pass even
    // if the browser opened nothing.
    fm.document().setStage(PhotoDocument::Stage::Empty);
    fm.acSearchArchiv->trigger();
    QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));
    QVERIFY(fm.document().isSheet());
    QVERIFY(fm.document().isLoaded());
    QCOMPARE(fm.statusPanel(1)->text(), QStringLiteral("Archiv Image"));
    const LayerStack &layers = fm.ImageEnView()->layers();
    QCOMPARE(layers.LayersCount(), 1);
    // The sheet must be an exact multiple of the archived file, so reopening adds no border of its
    // own to the cells.
    QCOMPARE(layers.photo().size(),
             QSize(archived.width() * cells.width(), archived.height() * cells.height()));
    // Printed at the resolution of the first print: the same physical size.
    QCOMPARE(layers.params().DpiX, dpi);
    QCOMPARE(m_answers.printChooserShown, printAfterCrop ? 1 : 0);

    // Closing the browser opens nothing.
    m_answers.choose = false;
    // Switches to "1 x 1" so that an unwanted reopening would show in the first row: its sheet
    // would shrink from 4 by 2 cells to one.
    fm.AnzahlChanged(6);
    fm.acSearchArchiv->trigger();
    QCOMPARE(layers.photo().size(),
             QSize(archived.width() * cells.width(), archived.height() * cells.height()));
}

// A stored archive server that is not there: the start says so once, in
// German, and the program goes on without the archive.
void TestMainFmArchive::unreachableServerAtStart()
{
    ArchiveConnection server;
    server.server = true;
    server.host = QStringLiteral("/nicht/da");
    server.port = 5433;
    server.database = QStringLiteral("portrika");
    server.user = QStringLiteral("theke1");
    // Has to come before the window is built, because the connection is tried during construction:
    // the error is expected right after it, without the window being shown.
    ClientRoutines::SetArchivConnection(server);
    // Puts the default connection back even when a failed check returns early, so later tests do
    // not inherit the dead server. Declared before the window, it runs after the window has been
    // destroyed.
    const auto embeddedAgain =
        qScopeGuard([] { ClientRoutines::SetArchivConnection(ArchiveConnection()); });
    TmainFm fm(m_dialogs);
    QCOMPARE(m_dialogs.errors.size(), 1);
    QVERIFY2(m_dialogs.errors.constFirst().contains(QStringLiteral("ist nicht erreichbar")),
             qPrintable(m_dialogs.errors.constFirst()));
    QVERIFY(!fm.data()->archive().store().isReady());
}

// The test class with its Q_OBJECT macro is declared in this .cpp, so the generated moc code has
// to be included below.
PORTRIKA_TEST_MAIN(TestMainFmArchive)

#include "tst_mainfmarchive.moc"
