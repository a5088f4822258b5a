/*
 * Drives the main window in process through its actions, widgets and handlers, then checks the
 * window, its photo and the files left behind. Scripted dialogs answer questions from queues and
 * record what was reported, while an application-wide event filter answers the template picker and
 * the profile chooser, so opening a photo runs to its end without a user. Each test builds its own
 * window, but the data folder and the program folder override outlive it. Templates are therefore
 * installed before the window is built, stored values are read back after it closes, and the
 * override is cleared at the end of a test that set it.
 */
#include "app/tdata.h"
#include "app/ui/tmainfm.h"
#include "document/photodocument.h"
#include "face/faceservice.h"
#include "platform/clientroutines.h"
#include "platform/inifile.h"
#include "platform/ui/photoview.h"
#include "scripteddialogs.h"
#include "settings/papermodel.h"
#include "settings/settingsmodel.h"
#include "settings/ui/teinstellungenfm.h"
#include "settings/ui/tprofiledlgfm.h"
#include "sheet/paperlayout.h"
#include "sheet/sheetimageops.h"
#include "sheet/ui/tprintprofildlg.h"
#include "template/layerpositions.h"
#include "template/ui/tschablonefm.h"

#include "testenv.h"
#include <QListWidget>

#include <QAction>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <QtEndian>
#include <cmath>

// Answers the template picker whenever it is shown: picks item `pick`, or
// goes on without a template when it is -1.
class PickerAnswer : public QObject
{
public:
    // Read when the deferred answer runs, so a test has to set it before the step that brings up
    // the picker.
    int pick = -1;
    // Counts template pickers alone; the profile chooser does not raise it. Tests use it to show
    // that an opening asked once, or that a failed one did not ask.
    int shown = 0;
    QString profile; // answer of the profile chooser; empty cancels it
    // Sees the show event of either dialog before the dialog itself does and queues an answer for
    // it. The answer then works through the dialog's own list and result, as a user's choice
    // would.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *chooser = qobject_cast<TProfileDlgFM *>(watched);
        if (chooser && event->type() == QEvent::Show) {
            // The delay of 0 puts the answer off until the dialog's event loop runs; closing it
            // inside its own show event would come too early. With the dialog as context object,
            // the call is dropped if the dialog is destroyed first.
            QTimer::singleShot(0, chooser, [this, chooser] {
                // MatchFixedString compares the whole text without regard to letter case. A name
                // that is not listed ends in reject, the same as cancelling.
                const auto items =
                    chooser->ProfileListBox->findItems(profile, Qt::MatchFixedString);
                if (items.isEmpty()) {
                    chooser->reject();
                    return;
                }
                chooser->ProfileListBox->setCurrentItem(items.constFirst());
                chooser->accept();
            });
        }
        auto *picker = qobject_cast<TSchabloneFm *>(watched);
        if (picker && event->type() == QEvent::Show) {
            ++shown;
            QTimer::singleShot(0, picker, [this, picker] {
                if (pick >= 0) {
                    // The item has to be selected before done() ends the dialog, since the opening
                    // code goes on with the choice as soon as the dialog returns.
                    picker->setItemIndex(pick);
                    picker->done(QDialog::Accepted);
                } else {
                    picker->done(QDialog::Rejected);
                }
            });
        }
        // False lets the event travel on; true would swallow the show event, and the dialog would
        // not get it.
        return false;
    }
};

// What passes from one test to the next is the data folder, the registry file, the program folder
// override and the two members at the end. A test that needs a blank start removes the data folder
// itself before it builds the window.
class TestMainFm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first test. On the application object the filter sees the
    // events of every object in the main thread, which is how it reaches dialogs that a test holds
    // no pointer to.
    void initTestCase() { qApp->installEventFilter(&m_picker); }
    void init();
    void actionRows_data();
    void actionRows();
    void enabling_data();
    void enabling();
    void whitePointAndShowLayerExclude();
    void imageCountCombo();
    void startAndCloseStoreState();
    void openPhoto();
    void unreadablePhotoKeepsState();
    void dropOpensFirstAndNeverMoves();
    void scrollKey();
    void undoThroughAction();
    void profilesFollowOpening();
    void screenTips();
    void missingTemplateFileIsReported();
    void countChosenByKeyboardThenSpaceCrops2x3();
    void paperModeCropMakesThePaper();
    void paperSavedAsPdfHasThePapersSize();
    void paperSwitchFollowsTheModel();
    void typedCountThatIsNoItemIsPutBack();
    void chooseTemplateForOpenPhoto();
    void placeTemplateOnFace();
    void damagedZonesFileIsNamed();
    void storedBoundsAreTheOuterFrame();
    void deletingPrinterProfileResetsPrintSettings();
    void startRemovesWhatAKilledRunLeft();
    void settingsWindowEditsTheProgramsPaper();

private:
    // A program folder with templates of the given frames (tenths of a mm),
    // listed as "T0", "T1", ...; the next TData reads it.
    void installTemplates(const QList<QSize> &frames)
    {
        const QString self = testEnv().path(QStringLiteral("program-templates"));
        const QString dir = self + QStringLiteral("/Schablonen");
        // Emptying the folder first matters because the names repeat: a "t0.zones" written by one
        // test would otherwise lie beside the next test's "t0.pkx" and apply to it.
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        QByteArray listText;
        for (int i = 0; i < frames.size(); ++i) {
            // The record starts as 59 zero bytes, so each field not written below is zero.
            QByteArray rec(59, '\0');
            // Writes four bytes, lowest first, whatever the byte order of the machine. A width of
            // 350 becomes 5E 01 00 00. The offset may be 55 at most, or the write runs past the
            // record.
            auto put = [&rec](int offset, qint32 v) { qToLittleEndian(v, rec.data() + offset); };
            put(4, 0xFFFFFF);            // white frame
            put(12, 1);                  // pen width
            put(16, frames[i].width());  // X1
            put(24, frames[i].height()); // Y1
            QByteArray file;
            // resize() leaves the new bytes undefined; the next statement fills all four.
            file.resize(4);
            qToLittleEndian<qint32>(1, file.data());
            // One 32-bit integer followed by one record: 4 + 59 = 63 bytes for each template file.
            file += rec;
            const QString name = QStringLiteral("t%1.pkx").arg(i);
            QFile f(dir + u'/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
            // The lines follow the order of `frames`, so T0 is item 0 in the picker and `pick` can
            // be used as an index into `frames`.
            listText += QStringLiteral("T%1=%2\r\n").arg(i).arg(name).toLatin1();
        }
        QFile list(dir + QStringLiteral("/MaskList.pkx"));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(listText);
        list.close();
        // The override is static and outlasts the window, so each caller sets it back to an empty
        // string when it is done.
        TData::setSelfDirOverride(self);
    }

    // Fills the photo with one colour, which undoThroughAction looks for again at pixel (0, 0).
    // PNG keeps it exactly; a lossy format could shift it. Using a name again overwrites the
    // earlier file.
    QString makePhoto(const QString &name, QSize size = QSize(300, 400), const char *format = "PNG")
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(QColor(120, 90, 70));
        const QString path = testEnv().path(QStringLiteral("photos")) + u'/' + name;
        img.save(path, format);
        return path;
    }
    // Handed to each window. Tests queue answers in it before the step that asks, and afterwards
    // look at the messages, warnings and errors it collected.
    ScriptedDialogs m_dialogs;
    PickerAnswer m_picker;
};

// Qt Test calls this before each test and before each data row. Without it, a pick left by one
// test would put a template on the next test's photo, and old messages would be counted again.
void TestMainFm::init()
{
    m_dialogs.reset();
    m_picker.pick = -1;
    m_picker.shown = 0;
    m_picker.profile.clear();
}

void TestMainFm::actionRows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<int>("tag");
    // Captions and hints hold umlauts and are read as UTF-8; names and shortcuts are plain ASCII,
    // for which Latin-1 is enough.
    auto row = [](const char *n, const char *c, const char *h, const char *s, int t) {
        QTest::newRow(n) << QString::fromLatin1(n) << QString::fromUtf8(c) << QString::fromUtf8(h)
                         << QString::fromLatin1(s) << t;
    };
    row("acOpen", "Öffnen", "Bild öffnen", "Ctrl+N", 0);
    row("acOpenWithProfile", "Mit Einstellungen öffnen", "Wendet Einstellungen automatisch an", "",
        0);
    row("acClose", "Beenden", "Beenden", "Ctrl+Q", 0);
    row("acCrop", "Passbilder erstellen", "Passbilder erstellen", "Ctrl+P", 5);
    row("acPrintImage", "Drucken", "Drucken", "", 5);
    row("acPrinSetup", "Drucker Einstellung", "Drucker Einstellung", "", 0);
    row("acZoomFull", "Volle Bildgröße", "Volle Bildgröße", "", 0);
    row("acZoomFit", "Bildgröße anpassen", "Bildgröße anpassen", "", 0);
    row("acRotateLeft", "Nach Links drehen", "Nach Links drehen", "", 0);
    row("acRotateRight", "Nach Rechts drehen", "Nach Rechts drehen", "", 0);
    row("acAbout", "Über", "Info", "", 0);
    row("acSave", "Speichern", "Speichern", "Ctrl+S", 0);
    row("acUndo", "Rückgängig", "Rückgängig", "Ctrl+Z", 0);
    row("acRotateDlg", "Bild drehen", "Bild stufenweise drehen", "", 3);
    row("acSetWhitePoint", "Weißpunkt", "Weißpunkt setzen", "", 4);
    row("acGradation", "Gradation", "Gradationskurve", "Ctrl+G", 1);
    row("acShowLayer", "Schablone an/aus", "Schablone an/aus", "Ctrl+L", 7);
    row("acPrinterProfilDlg", "Druck Profile", "Druck Profile", "", 0);
    row("acSchwarzweiss", "Schwarz Weiß", "Schwarz Weiß Bild", "", 2);
    row("acShowConfig", "Einstellungen", "Einstellungen", "", 0);
    row("acSearchArchiv", "Bild Archiv", "Bild Archiv öffnen", "Ctrl+F", 0);
    row("acColorConfig", "Farben anpassen", "", "", 6);
    row("acSaveImageFast", "Speichern", "", "", 0);
}

void TestMainFm::actionRows()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(QString, shortcut);
    QFETCH(int, tag);
    TmainFm fm(m_dialogs);
    QAction *a = fm.action(name);
    QVERIFY(a);
    QCOMPARE(a->text(), caption);
    // A property that was not set reads as an empty string, and the tag below as 0, so a row with
    // an empty hint or tag 0 also passes for an action without that property.
    QCOMPARE(a->property("hint").toString(), hint);
    // PortableText gives "Ctrl" in any system language; the native form may be translated and
    // would not match the table.
    QCOMPARE(a->shortcut().toString(QKeySequence::PortableText), shortcut);
    QCOMPARE(a->property("tag").toInt(), tag);
    // Checks both directions: these two have to be checkable, and the other actions in the table
    // must not be.
    QCOMPARE(a->isCheckable(), name == "acSetWhitePoint" || name == "acShowLayer");
}

void TestMainFm::enabling_data()
{
    QTest::addColumn<bool>("isLoad");
    QTest::addColumn<bool>("isCrop");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("enabled");
    // Enabled at every stage, with or without a photo. acUndo is in none of the lists, so it has
    // to be disabled in all four rows: a new window has no step to take back.
    const QStringList always = {
        "acOpen",       "acOpenWithProfile", "acClose",       "acPrinSetup", "acZoomFull",
        "acZoomFit",    "acRotateLeft",      "acRotateRight", "acAbout",     "acPrinterProfilDlg",
        "acShowConfig", "acSearchArchiv",    "acPaperMode"};
    // These work on a photo that has not yet been cut. They go off again at the sheet stage, which
    // is why the two sheet rows leave them out.
    const QStringList corrections = {"acCrop",        "acRotateDlg",      "acSetWhitePoint",
                                     "acGradation",   "acShowLayer",      "acSchwarzweiss",
                                     "acColorConfig", "acChooseTemplate", "acAutoPlaceTemplate"};
    QTest::newRow("no photo") << false << false << 0 << always;
    QTest::newRow("photo loaded") << true << false << 0 << always + corrections;
    QTest::newRow("sheet 2 x 4") << true << true << 0
                                 << always + QStringList{"acPrintImage", "acSave"};
    // Index 6 is "1 x 1". The count is all that differs from the row before, and it adds the quick
    // save.
    QTest::newRow("sheet 1 x 1") << true << true << 6
                                 << always +
                                        QStringList{"acPrintImage", "acSave", "acSaveImageFast"};
}

void TestMainFm::enabling()
{
    QFETCH(bool, isLoad);
    QFETCH(bool, isCrop);
    QFETCH(int, count);
    QFETCH(QStringList, enabled);
    TmainFm fm(m_dialogs);
    // isCrop is looked at when isLoad is true; without a photo the stage is Empty whatever it
    // says.
    fm.document().setStage(!isLoad  ? PhotoDocument::Stage::Empty
                           : isCrop ? PhotoDocument::Stage::Sheet
                                    : PhotoDocument::Stage::Photo);
    fm.dxBarComboFormat()->setCurrentIndex(count);
    // Comes after both the stage and the count are set, because the quick save depends on the two
    // together.
    fm.updateActions();
    // The main window's own actions (its dialogs have actions of their own).
    for (QAction *a : fm.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Leaves out direct child actions without the "ac" prefix, which are not in the lists.
        if (!a->objectName().startsWith(QLatin1String("ac")))
            continue;
        QVERIFY(a->isVisible());
        // Fails for an action that is wrongly enabled as well as for one that is wrongly disabled,
        // and prints the name of the action concerned.
        QVERIFY2(a->isEnabled() == enabled.contains(a->objectName()), qPrintable(a->objectName()));
    }

    // Switched-off functions are hidden whatever the state.
    // The actions follow the settings model's change signal, no polling.
    fm.data()->settings().update([&](SettingsValues &v) { v.ShowGradation = true; });
    fm.data()->settings().update([&](SettingsValues &v) { v.PrintAfterCrop = true; });
    // Setting ShowGradation to true hides the gradation action, whatever the name suggests.
    // PrintAfterCrop hides printing and both ways of saving. The black and white action stays
    // visible, so the two options do not hide the corrections as a whole.
    QVERIFY(!fm.acGradation->isVisible());
    QVERIFY(!fm.acPrintImage->isVisible());
    QVERIFY(!fm.acSave->isVisible());
    QVERIFY(!fm.acSaveImageFast->isVisible());
    QVERIFY(fm.acSchwarzweiss->isVisible());
    fm.data()->settings().setValues(SettingsValues());
}

void TestMainFm::whitePointAndShowLayerExclude()
{
    TmainFm fm(m_dialogs);
    // Both actions need an uncut photo to be enabled, so the stage is set before they are
    // switched.
    fm.document().setStage(PhotoDocument::Stage::Photo);
    fm.updateActions();
    fm.acSetWhitePoint->setChecked(true);
    fm.acShowLayer->setChecked(true);
    QVERIFY(!fm.acSetWhitePoint->isChecked());
    fm.acSetWhitePoint->setChecked(true);
    QVERIFY(!fm.acShowLayer->isChecked());
    // Switching one off must not switch the other on: having neither checked is a valid state.
    fm.acSetWhitePoint->setChecked(false);
    QVERIFY(!fm.acSetWhitePoint->isChecked() && !fm.acShowLayer->isChecked());
}

void TestMainFm::imageCountCombo()
{
    TmainFm fm(m_dialogs);
    QComboBox *combo = fm.dxBarComboFormat();
    QCOMPARE(combo->count(), 8);
    QCOMPARE(combo->itemText(0), QStringLiteral("2 x 4"));
    QCOMPARE(combo->itemText(6), QStringLiteral("1 x 1"));
    QCOMPARE(combo->itemText(7), QStringLiteral("3 x 3"));
    QCOMPARE(fm.imageCountIndex(), 0);
    QCOMPARE(combo->width(), 58);

    // Takes the index of an item, not a number of photos: 6 stands for "1 x 1".
    fm.AnzahlChanged(6);
    QCOMPARE(fm.imageCountIndex(), 6);
    // A text that is no item is not taken: the last item stays and its text
    // comes back when the editing ends.
    combo->lineEdit()->setText(QStringLiteral("5 x 5"));
    QCOMPARE(fm.imageCountIndex(), 6);
    // Sent by hand, because setText() neither presses Return nor moves the focus, either of which
    // would end the editing for a user.
    emit combo->lineEdit()->editingFinished();
    QCOMPARE(combo->currentText(), QStringLiteral("1 x 1"));
    // A text that matches an item is taken at once, before the editing ends: "1 x 3" gives index
    // 4.
    combo->lineEdit()->setText(QStringLiteral("1 x 3"));
    QCOMPARE(fm.imageCountIndex(), 4);
    // -1 leaves the box without a selected item, and the index reports just that instead of
    // falling back to 0.
    fm.AnzahlChanged(-1);
    QCOMPARE(fm.imageCountIndex(), -1);

    // The quick save follows the combo.
    fm.document().setStage(PhotoDocument::Stage::Sheet);
    // AnzahlChanged refreshes the actions itself, so the quick save is checked straight after it.
    // Below, the combo is changed directly and updateActions is called before the check.
    fm.AnzahlChanged(6);
    QVERIFY(fm.acSaveImageFast->isEnabled());
    combo->setCurrentIndex(0);
    fm.updateActions();
    QVERIFY(!fm.acSaveImageFast->isEnabled());
}

void TestMainFm::startAndCloseStoreState()
{
    const QString data = testEnv().dataFolder();
    // Without stored bounds the window has to come up in its designed size, and the folders
    // checked below have to be made by this start.
    QDir(data).removeRecursively();
    // With the registry file gone, the DBCount read further down has to come from this run.
    QFile::remove(testEnv().userRegistry());
    {
        TmainFm fm(m_dialogs);
        QVERIFY(QFileInfo(data + QStringLiteral("/Database")).isDir());
        QVERIFY(QFileInfo(data + QStringLiteral("/Curves")).isDir());
        QCOMPARE(fm.windowTitle(), QStringLiteral("Portrika 6.5 Prof"));
        QVERIFY(!(fm.windowFlags() & Qt::WindowMinimizeButtonHint));
        QCOMPARE(fm.size(), QSize(772, 675));
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        // The stored bounds are the outer frame: top 100, left 250, 700 x 500.
        fm.move(250, 100);
        // resize() sets the inner size, so the thickness of the frame is taken off first. With a
        // frame of 2 px on each side, 696 x 496 inside gives 700 x 500 outside. The frame is known
        // only once the window is on screen, hence the wait above.
        fm.resize(QSize(700, 500) - (fm.frameGeometry().size() - fm.geometry().size()));
        QCOMPARE(fm.frameGeometry(), QRect(250, 100, 700, 500));
        fm.close();
    }
    // Opened after the window has been closed and destroyed, when the bounds are in the file.
    IniFile ini(data + QStringLiteral("/pkx.ini"));
    QCOMPARE(ini.readInteger("mainFm", "PosX", 0), 100); // the top edge
    QCOMPARE(ini.readInteger("mainFm", "PosY", 0), 250); // the left edge
    QCOMPARE(ini.readInteger("mainFm", "Width", 0), 700);
    QCOMPARE(ini.readInteger("mainFm", "Height", 0), 500);
    QCOMPARE(ClientRoutines::RegReadString(RegRoot::CurrentUser, ClientRoutines::kSaveKey,
                                           QStringLiteral("DBCount")),
             QStringLiteral("0"));
    {
        TmainFm fm(m_dialogs);
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        QCOMPARE(fm.frameGeometry().size(), QSize(700, 500));
    }
    // A stored size beyond the screen is cut to the screen.
    ini.writeInteger("mainFm", "Width", 50000);
    {
        TmainFm fm(m_dialogs);
        // The two sides are limited separately: the width of 50000 is cut, while the height keeps
        // its stored 500.
        QVERIFY(fm.width() <= QGuiApplication::primaryScreen()->availableGeometry().width());
        QCOMPARE(fm.height(), 500);
    }
    // Brings the width back into range, so that the edge of 0 written next is the sole reason for
    // dropping the bounds.
    ini.writeInteger("mainFm", "Width", 700);
    // A stored edge of 0 keeps the designed size.
    ini.writeInteger("mainFm", "PosY", 0);
    {
        TmainFm fm(m_dialogs);
        // One edge of 0 discards the stored size too: 772 x 675 comes back although 700 x 500 is
        // still in the file.
        QCOMPARE(fm.size(), QSize(772, 675));
    }
}

void TestMainFm::openPhoto()
{
    TmainFm fm(m_dialogs);
    QVERIFY(!fm.ImageEnView()->isVisible());
    // A child widget counts as visible only inside a shown window, so the check of the photo view
    // below depends on this.
    fm.show();
    const QString file = makePhoto(QStringLiteral("a.png"));
    fm.OpenPhoto(file);
    QVERIFY(fm.document().isLoaded());
    QVERIFY(!fm.document().isSheet());
    QVERIFY(fm.ImageEnView()->isVisible());
    QCOMPARE(fm.ImageEnView()->layers().photo().size(), QSize(300, 400));
    QCOMPARE(fm.statusPanel(1)->text(), file);
    QCOMPARE(fm.data()->OrgFileName(), file);
    // The folder is kept with a slash at its end.
    QCOMPARE(fm.document().openDir(), QFileInfo(file).absolutePath() + u'/');
    // Opening is not itself a step that can be undone.
    QCOMPARE(fm.ImageEnView()->layers().UndoCount(), 0);
    QCOMPARE(m_picker.shown, 1);
    // The photo is layer 0 and is counted. With a template the overlay becomes layer 1 and the
    // count 2.
    QCOMPARE(fm.ImageEnView()->layers().LayersCount(), 1); // no template chosen
    QVERIFY(fm.acCrop->isEnabled());
    QVERIFY(!fm.acShowLayer->isChecked());
}

void TestMainFm::unreadablePhotoKeepsState()
{
    TmainFm fm(m_dialogs);
    const QString good = makePhoto(QStringLiteral("good.png"));
    // Opened first, so that there is a photo, a name and a loaded stage for the failed opening to
    // leave alone.
    fm.OpenPhoto(good);
    const QString bad = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/bad.jpg");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a photo at all");
    f.close();
    // Clears what was recorded so far; the single message counted below then belongs to the
    // unreadable file.
    m_dialogs.reset();
    fm.OpenPhoto(bad);
    QCOMPARE(m_dialogs.all().size(), 1);
    QVERIFY(m_dialogs.all().constFirst().contains(QStringLiteral("bad.jpg")));
    // Still 1: the photo is read before a template is asked for, so a failed opening does not
    // reach the picker.
    QCOMPARE(m_picker.shown, 1); // only for the good photo
    QCOMPARE(fm.data()->OrgFileName(), good);
    QCOMPARE(fm.ImageEnView()->layers().photo().size(), QSize(300, 400));
    QVERIFY(fm.document().isLoaded());
}

// Drop events only reach a widget through a running drag; call the handler.
struct DropTarget : TmainFm
{
    using TmainFm::dropEvent;
    using TmainFm::TmainFm;
};

void TestMainFm::dropOpensFirstAndNeverMoves()
{
    DropTarget fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    // Three different sizes, so the opened photo can be told by its size as well as by its name.
    const QStringList files = {makePhoto(QStringLiteral("d1.png"), QSize(20, 30)),
                               makePhoto(QStringLiteral("d2.png"), QSize(40, 50)),
                               makePhoto(QStringLiteral("d3.png"), QSize(60, 70))};
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime->setUrls(urls);
    const QPoint pos = fm.centralWidget()->geometry().center();
    // Offers both moving and copying, with moving proposed, the case in which the files could be
    // lost.
    QDropEvent drop(pos, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    fm.dropEvent(&drop);
    QCOMPARE(fm.data()->OrgFileName(), files.at(0));
    QCOMPARE(fm.ImageEnView()->layers().photo().size(), QSize(20, 30));
    // Answering with MoveAction would tell the source of the drag that it may delete the files.
    // IgnoreAction leaves them where they are, although the photo has been opened.
    QCOMPARE(drop.dropAction(), Qt::IgnoreAction);
    for (const QString &f : files)
        QVERIFY(QFile::exists(f));
    // An empty list opens nothing, and the action passed in comes back unchanged.
    QCOMPARE(fm.DropFileTargetDrop({}, Qt::CopyAction), Qt::CopyAction);
    // QDropEvent does not take over the mime data, so it is deleted here, after the last use of
    // the event.
    delete mime;
}

void TestMainFm::scrollKey()
{
    TmainFm fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    // At zoom 100 a photo of 2000 x 2000 is larger than the view, which leaves room to scroll.
    fm.OpenPhoto(makePhoto(QStringLiteral("s.png"), QSize(2000, 2000)));
    PhotoView *view = fm.ImageEnView();
    LayerStack &layers = view->layers();
    QImage overlay(400, 500, QImage::Format_ARGB32);
    overlay.fill(QColor(255, 0, 0, 255));
    const int idx = layers.LayersAdd(overlay);
    // The overlay now covers x 100 to 500 and y 100 to 600 of the photo, so the drag from (300,
    // 300) below starts on it. Without the scroll key, that drag would be one on the overlay.
    layers.layer(idx).geometry.moveTo(100, 100);
    view->setZoom(100);
    // A picture cursor, as the pipette's, comes back whole.
    QPixmap picture(16, 16);
    picture.fill(Qt::blue);
    const QCursor pipette(picture, 1, 14);
    view->setViewCursor(pipette);

    fm.ImageEnViewKeyDown(Qt::Key_Space);
    QVERIFY(view->MouseInteract() & PhotoView::miScroll);
    // Moving layers has to be off while scrolling is on, or a drag that starts on the overlay
    // would shift it.
    QVERIFY(!(view->MouseInteractLayers() & PhotoView::mlMoveLayers));
    QCOMPARE(view->cursor().shape(), PhotoView::scrollCursor().shape());
    fm.ImageEnViewKeyDown(Qt::Key_Space); // a repeat changes nothing
    // A held key sends further key-down events. If each one saved the current cursor, the scroll
    // cursor would replace the pipette here and would come back when the key is released.
    QVERIFY(fm.OldCursor == pipette);

    const QPointF origin = view->viewOrigin();
    const QPoint start = view->bitmapToScreen(QPointF(300, 300)).toPoint();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(view, start + QPoint(-60, -40));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, start + QPoint(-60, -40));
    // The drag of 60 px left and 40 px up went to the view: the overlay keeps its place in the
    // photo and the view's origin has changed.
    QCOMPARE(layers.layer(idx).PosX(), 100);
    QCOMPARE(layers.layer(idx).PosY(), 100);
    QVERIFY(view->viewOrigin() != origin);

    fm.ImageEnViewKeyUp(Qt::Key_Space);
    QVERIFY(!(view->MouseInteract() & PhotoView::miScroll));
    // Releasing the key gives back both moving and resizing of layers, not just the one checked
    // while it was down.
    QVERIFY(view->MouseInteractLayers() & PhotoView::mlMoveLayers);
    QVERIFY(view->MouseInteractLayers() & PhotoView::mlResizeLayers);
    QVERIFY(view->cursor() == pipette);
    fm.ImageEnViewKeyUp(Qt::Key_Space); // no second restore
    QVERIFY(view->cursor() == pipette);
    // Moving over the photo beside the overlay keeps it.
    QTest::mouseMove(view, view->bitmapToScreen(QPointF(1500, 1500)).toPoint());
    QVERIFY(view->cursor() == pipette);
}

void TestMainFm::undoThroughAction()
{
    TmainFm fm(m_dialogs);
    fm.OpenPhoto(makePhoto(QStringLiteral("u.png"), QSize(10, 10)));
    LayerStack &layers = fm.ImageEnView()->layers();
    QVERIFY(!fm.acUndo->isEnabled());
    // Called before the change, since it is the photo as it stands now that the undo has to bring
    // back.
    layers.SaveUndo();
    // QImage shares its pixels until one copy is written to. fill() detaches this copy, so the
    // photo in the layer stays as it was until setPhotoImage.
    QImage changed = layers.photo();
    changed.fill(Qt::black);
    layers.setPhotoImage(changed);
    fm.updateActions();
    QVERIFY(fm.acUndo->isEnabled());
    fm.acUndo->trigger();
    QCOMPARE(layers.photo().pixel(0, 0), QColor(120, 90, 70).rgb());
    // No updateActions call in between: undoing the last step turns the action off by itself.
    QVERIFY(!fm.acUndo->isEnabled());

    // With an overlay placed, undoing a turn leaves the overlay current, so
    // that its frame and grips are drawn (they are drawn for the current
    // layer only).
    QImage overlay(4, 5, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    layers.LayersAdd(overlay);
    // The turn saves its own undo step; no SaveUndo is needed before it.
    fm.acRotateLeft->trigger();
    fm.updateActions();
    QVERIFY(fm.acUndo->isEnabled());
    fm.acUndo->trigger();
    QCOMPARE(layers.photo().pixel(0, 0), QColor(120, 90, 70).rgb());
    // Index 1 is the overlay; 0 would be the photo.
    QCOMPARE(layers.LayersCurrent(), 1);
    QVERIFY(layers.layer(1).VisibleBox && layers.layer(1).Visible);
}

void TestMainFm::profilesFollowOpening()
{
    // Removes the profiles and the last settings of earlier tests, so that "Standard Profile"
    // starts from the defaults.
    QDir(testEnv().dataFolder()).removeRecursively();
    TmainFm fm(m_dialogs);
    TEinstellungenFm *settings = fm.EinstellungenFm;
    QVERIFY(settings);

    // The settings' image count reaches the toolbar at once, not the other way round.
    settings->ImageCount->setCurrentIndex(6);
    QCOMPARE(fm.imageCountIndex(), 6);
    fm.dxBarComboFormat()->setCurrentIndex(2);
    // A count chosen in the tool bar holds for the window and is not written back, so the settings
    // keep 6 while the tool bar shows item 2.
    QCOMPARE(settings->ImageCount->currentIndex(), 6);
    settings->FormClose(); // stores "Standard Profile" with 1 x 1

    // A second profile with 1 x 3.
    m_dialogs.inputAnswers.enqueue(QStringLiteral("Studio"));
    // Asks for the name and gets "Studio", which had to be queued before this call. FormClose
    // below then stores 1 x 3 under that name and leaves "Standard Profile" at 1 x 1.
    settings->btnNewClick();
    settings->ImageCount->setCurrentIndex(4);
    settings->FormClose();
    QCOMPARE(fm.imageCountIndex(), 4);

    // "Öffnen" returns to "Standard Profile", even when the dialog is cancelled.
    fm.acOpen->trigger();
    // No file name was queued, so the file dialog counts as cancelled. The index has still gone
    // from 4 back to 6, which means the profile is switched before the file is asked for.
    QCOMPARE(fm.imageCountIndex(), 6);
    QCOMPARE(fm.data()->settings().values().ImageCount, 6);

    // "Mit Einstellungen öffnen" applies the picked profile; a cancelled file
    // dialog leaves it active.
    m_picker.profile = QStringLiteral("Studio");
    fm.acOpenWithProfile->trigger();
    QCOMPARE(fm.imageCountIndex(), 4);
    QCOMPARE(fm.data()->settings().values().ImageCount, 4);

    // With a file chosen, the photo opens under that profile.
    m_dialogs.fileAnswers.enqueue(makePhoto(QStringLiteral("p.png"), QSize(30, 40)));
    fm.acOpenWithProfile->trigger();
    QCOMPARE(fm.data()->settings().values().ImageCount, 4);
    QVERIFY(fm.document().isLoaded());

    // Cancelling the chooser changes nothing.
    m_picker.profile.clear();
    // Returns to "Standard Profile" first. With "Studio" still active, the count would be 4, and
    // the check for 6 could not show that the cancelled chooser changed nothing.
    fm.acOpen->trigger();
    fm.acOpenWithProfile->trigger();
    QCOMPARE(fm.imageCountIndex(), 6);
    QVERIFY(m_dialogs.errors.isEmpty());
}

void TestMainFm::screenTips()
{
    TmainFm fm(m_dialogs);
    // The tool buttons show the action's tip, so the screen tips live there.
    QVERIFY(fm.acCrop->toolTip().contains(QStringLiteral("Portrika 2.0")));
    QVERIFY(fm.acCrop->toolTip().contains(QStringLiteral("Nach dem Sie ein Bild geöffnet haben")));
    QVERIFY(fm.acSaveImageFast->toolTip().contains(QStringLiteral("Die Bildanzahl muss 1 x 1")));
    QVERIFY(!fm.acSaveImageFast->toolTip().contains(QStringLiteral("Portrika 2.0")));
    QVERIFY(fm.dxBarComboFormat()->toolTip().contains(QStringLiteral("Bildanzahl")));
    // Refreshing the actions must not replace their tips; the button is compared after it.
    fm.updateActions();
    auto *bar = fm.findChild<QToolBar *>(QStringLiteral("Bearbeiten"));
    QVERIFY(bar);
    QCOMPARE(bar->widgetForAction(fm.acCrop)->toolTip(), fm.acCrop->toolTip());
}

void TestMainFm::missingTemplateFileIsReported()
{
    const QString self = testEnv().path(QStringLiteral("program"));
    QDir().mkpath(self + QStringLiteral("/Schablonen"));
    QFile list(self + QStringLiteral("/Schablonen/MaskList.pkx"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The list names a template whose file is not created, so the picker can offer it and loading
    // it fails.
    list.write("Fehlt=fehlt.pkx\r\n");
    list.close();
    TData::setSelfDirOverride(self);
    {
        TmainFm fm(m_dialogs);
        m_picker.pick = 0;
        // Reset after the window is built, so that the one message expected below comes from the
        // opening.
        m_dialogs.reset();
        fm.OpenPhoto(makePhoto(QStringLiteral("m.png"), QSize(40, 50)));
        QCOMPARE(m_dialogs.messages,
                 QStringList{QStringLiteral("Die Schablone \"Fehlt\" wurde nicht gefunden.")});
        // The photo opens all the same, without an overlay: a missing template does not stop the
        // opening.
        QCOMPARE(fm.ImageEnView()->layers().LayersCount(), 1);
        QVERIFY(fm.document().isLoaded());
    }
    TData::setSelfDirOverride(QString());
}

void TestMainFm::paperModeCropMakesThePaper()
{
    installTemplates({QSize(350, 450)});
    {
        TmainFm fm(m_dialogs);
        fm.show();
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        QVERIFY(!fm.acPaperMode->isChecked());
        QVERIFY(!fm.paperBox()->isEnabled());
        fm.acPaperMode->trigger();
        QVERIFY(fm.paperBox()->isEnabled());
        // The two boxes take turns: the paper decides the sheet in paper mode, the image count
        // otherwise.
        QVERIFY(!fm.dxBarComboFormat()->isEnabled());
        fm.paperBox()->setCurrentIndex(1);
        // setCurrentIndex() alone does not emit activated(), the signal a user's choice sends, so
        // it is emitted by hand.
        emit fm.paperBox()->activated(1); // "13 x 18 cm"
        // The setting holds the short key "13x18", not the label "13 x 18 cm" that the box shows.
        QCOMPARE(fm.paperSettings().paper, QStringLiteral("13x18"));

        m_picker.pick = 0;
        fm.OpenPhoto(makePhoto(QStringLiteral("p.png"), QSize(600, 800)));
        LayerStack &layers = fm.ImageEnView()->layers();
        QCOMPARE(layers.LayersCount(), 2);
        // The cut is one pixel wider than the overlay's geometry: a width of 349 cuts 350 px. It
        // is read before the crop, after which the photo in layer 0 is the finished paper.
        const qint64 cutW = qint64(layers.layer(1).geometry.width()) + 1;
        fm.acCrop->trigger();
        QVERIFY(fm.document().isSheet());
        QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));
        // The whole paper at the cut's resolution: 130 x 180 mm.
        const int dpi = layers.params().DpiX;
        // The resolution follows from the cut's pixels over the frame's 35 mm: 350 px / 350 * 254
        // = 254 dpi. An empty result becomes -1, which no real resolution equals.
        QCOMPARE(dpi, SheetOps::printDpi(int(cutW), 350).value_or(-1));
        // Paper sizes are in tenths of a millimetre, 254 of them to the inch. At 254 dpi the paper
        // is exactly 1300 x 1800 px; at other resolutions each side is rounded by itself.
        QCOMPARE(layers.photo().size(),
                 QSize(int(std::lround(1300 * dpi / 254.0)), int(std::lround(1800 * dpi / 254.0))));
    }
    // Kept in "pkx.ini", not in a settings profile.
    IniFile pkx(testEnv().dataFolder() + QStringLiteral("/pkx.ini"));
    QCOMPARE(pkx.readString(QStringLiteral("Druckbogen"), QStringLiteral("Papier")),
             QStringLiteral("13x18"));
    // The default is false, so a missing entry fails here instead of passing as switched on.
    QVERIFY(pkx.readBool(QStringLiteral("Druckbogen"), QStringLiteral("Aktiv"), false));
    {
        TmainFm fm(m_dialogs);
        QVERIFY(fm.acPaperMode->isChecked());
        QCOMPARE(fm.paperBox()->currentText(), QStringLiteral("13 x 18 cm"));
        fm.acPaperMode->trigger(); // back to the image count for the other tests
    }
    TData::setSelfDirOverride(QString());
}

void TestMainFm::paperSavedAsPdfHasThePapersSize()
{
    installTemplates({QSize(350, 450)});
    const QString pdfPath = testEnv().path(QStringLiteral("paper-pdf")) + QStringLiteral("/b.pdf");
    // Removes an earlier result; the PDF read below has to be the one saved now.
    QFile::remove(pdfPath);
    {
        TmainFm fm(m_dialogs);
        fm.show();
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        // Sets every value the layout rests on, because the paper is kept in "pkx.ini" and one
        // chosen by another test could still be there. Margin and gap are in tenths of a
        // millimetre: 30 is 3 mm and 20 is 2 mm. A count of 0 fills the paper.
        fm.data()->paper().update([](PaperValues &v) {
            v.enabled = true;
            v.paper = QStringLiteral("10x15");
            v.margin = 30;
            v.gap = 20;
            v.count = 0;
            v.secondTemplate.clear();
        });
        m_picker.pick = 0;
        fm.OpenPhoto(makePhoto(QStringLiteral("pdf.png"), QSize(600, 800)));
        fm.acCrop->trigger();
        QVERIFY(fm.document().isSheet());
        m_dialogs.reset();
        // Queued after the reset and before the save, which takes it as the file name chosen in
        // the dialog.
        m_dialogs.fileAnswers.enqueue(pdfPath);
        fm.acSave->trigger();
        QVERIFY2(m_dialogs.all().isEmpty(), qPrintable(m_dialogs.all().join(u'\n')));
        fm.acPaperMode->trigger(); // back to the image count for the other tests
    }
    QFile pdf(pdfPath);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    // Latin-1 turns each byte into one character, so the binary parts of the PDF do no harm to the
    // search for the page size.
    const QByteArray bytes = pdf.readAll();
    // 100 x 150 mm = 283.465 x 425.197 pt, not a size rounded to pixels.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
            .match(QString::fromLatin1(bytes));
    QVERIFY(box.hasMatch());
    // The tolerance is narrow enough to notice rounding: at 300 dpi, 100 mm would be 1181 px or
    // 283.44 pt, about 0.02 pt off.
    QVERIFY(qAbs(box.captured(1).toDouble() - 283.465) < 0.001);
    QVERIFY(qAbs(box.captured(2).toDouble() - 425.197) < 0.001);
    // 35 x 45 mm on 94 x 144 mm inside the 3 mm margins, 2 mm apart: 2 x 3,
    // each photo placed at its size.
    QCOMPARE(bytes.count("/Im0 Do"), 6);
    TData::setSelfDirOverride(QString());
}

void TestMainFm::paperSwitchFollowsTheModel()
{
    installTemplates({QSize(350, 450)});
    TmainFm fm(m_dialogs);
    PaperModel &model = fm.data()->paper();
    model.update([](PaperValues &v) {
        v.enabled = true;
        v.paper = QStringLiteral("A5");
    });
    // A change from elsewhere (the settings window) shows in the tool bar.
    QVERIFY(fm.acPaperMode->isChecked());
    QCOMPARE(fm.paperBox()->currentText(), QStringLiteral("A5"));
    QVERIFY(!fm.dxBarComboFormat()->isEnabled());
    // The other direction: switching in the tool bar writes to the model. It also leaves paper
    // mode off for the tests that follow.
    fm.acPaperMode->trigger();
    QVERIFY(!model.values().enabled);
    QVERIFY(fm.dxBarComboFormat()->isEnabled());
    TData::setSelfDirOverride(QString());
}

void TestMainFm::countChosenByKeyboardThenSpaceCrops2x3()
{
    installTemplates({QSize(350, 450)});
    {
        TmainFm fm(m_dialogs);
        fm.show();
        // Keyboard focus and shortcuts work in the active window only, so the keys below need this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        m_picker.pick = 0;
        fm.OpenPhoto(makePhoto(QStringLiteral("k.png"), QSize(600, 800)));
        fm.activateWindow(); // back from the picker
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        LayerStack &layers = fm.ImageEnView()->layers();
        QCOMPARE(layers.LayersCount(), 2);

        // "2 x 4" -> "2 x 3" with the arrow key in the focused box.
        fm.AnzahlChanged(0);
        QComboBox *combo = fm.dxBarComboFormat();
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        // Sent to whatever widget has the focus, as a real key press would be, so a focus in the
        // wrong place makes the test fail.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(combo->currentText(), QStringLiteral("2 x 3"));
        // The keyboard is back at the photo: Space is the scroll key there.
        QCOMPARE(QApplication::focusWidget(), fm.ImageEnView());
        // Were the focus still in the box, Space would be typed into its text and the view would
        // not scroll.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(fm.ImageEnView()->MouseInteract() & PhotoView::miScroll);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(combo->currentText(), QStringLiteral("2 x 3"));
        QCOMPARE(fm.imageCountIndex(), 1);

        const Layer &overlay = layers.layer(1);
        // Both sides are taken before the crop, with the one pixel the cut adds to the overlay's
        // geometry.
        const qint64 cutW = qint64(overlay.geometry.width()) + 1,
                     cutH = qint64(overlay.geometry.height()) + 1;
        const int gap = fm.data()->settings().framesize();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(fm.document().isSheet());
        QVERIFY(m_dialogs.errors.isEmpty());
        // "2 x 3" means two rows of three, and each photo brings one gap in both directions. A cut
        // of 350 x 450 px with a gap of 10 would give 3 * 360 = 1080 by 2 * 460 = 920.
        QCOMPARE(layers.photo().size(), QSize(int(3 * (cutW + gap)), int(2 * (cutH + gap))));
    }
    TData::setSelfDirOverride(QString());
}

// A damaged zones file is named with what is wrong with it, and its template
// is not checked against the zones of another photo size.
void TestMainFm::damagedZonesFileIsNamed()
{
    // Comes before the zones file is written, because it empties the folder.
    installTemplates({QSize(500, 700)});
    const QString zones = testEnv().path(QStringLiteral("program-templates")) +
                          QStringLiteral("/Schablonen/t0.zones");
    {
        QFile f(zones);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The text breaks off inside the name "Kinn", so the first entry is complete and the
        // second is missing. The end of the block closes the file before the window reads it.
        f.write("[Zonen]\r\nScheitel=0.1571 0.1857\r\nKin"); // cut short
    }
    {
        TmainFm fm(m_dialogs);
        m_picker.pick = 0;
        m_dialogs.reset();
        fm.OpenPhoto(makePhoto(QStringLiteral("z.png"), QSize(600, 800)));
        // Damaged zones do not cost the template itself: the overlay is placed and a warning is
        // given, not an error.
        QCOMPARE(fm.ImageEnView()->layers().LayersCount(), 2);
        QCOMPARE(m_dialogs.warnings,
                 QStringList{QStringLiteral("Die Kopfzonen-Datei \"%1\" ist beschädigt: Der "
                                            "Eintrag \"Kinn\" fehlt.\nKopfhöhe, Augenlinie und "
                                            "Mitte werden für diese Schablone nicht geprüft, und "
                                            "sie wird nicht automatisch auf das Gesicht gesetzt.")
                                 .arg(QDir::toNativeSeparators(zones))});
    }
    TData::setSelfDirOverride(QString());
}

void TestMainFm::typedCountThatIsNoItemIsPutBack()
{
    installTemplates({QSize(350, 450)});
    {
        TmainFm fm(m_dialogs);
        fm.show();
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        m_picker.pick = 0;
        fm.OpenPhoto(makePhoto(QStringLiteral("t.png"), QSize(600, 800)));
        fm.activateWindow(); // back from the picker
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        LayerStack &layers = fm.ImageEnView()->layers();
        const qint64 cutW = qint64(layers.layer(1).geometry.width()) + 1;
        fm.AnzahlChanged(1); // "2 x 3"
        QComboBox *combo = fm.dxBarComboFormat();
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        // Puts the cursor behind the text without selecting it, so the space is added at the end
        // instead of replacing the selection.
        combo->lineEdit()->end(false);
        // Space typed into the box, then the crop by its shortcut.
        QTest::keyClick(combo->lineEdit(), Qt::Key_Space);
        QCOMPARE(combo->currentText(), QStringLiteral("2 x 3 "));
        // "2 x 3 " with its trailing space is no item, so the last valid index stays in force.
        QCOMPARE(fm.imageCountIndex(), 1);
        QTest::keyClick(combo->lineEdit(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(fm.document().isSheet());
        // The crop by shortcut puts the item's text back although the box did not lose the focus
        // first.
        QCOMPARE(combo->currentText(), QStringLiteral("2 x 3"));
        // Three photos across: the crop used the kept "2 x 3", not the typed text.
        QCOMPARE(layers.photo().width(), int(3 * (cutW + fm.data()->settings().framesize())));
    }
    TData::setSelfDirOverride(QString());
}

void TestMainFm::chooseTemplateForOpenPhoto()
{
    // T0 is upright and T1 square, so the shape of the overlay shows which of the two is in place.
    installTemplates({QSize(350, 450), QSize(500, 500)});
    {
        TmainFm fm(m_dialogs);
        QAction *a = fm.action(QStringLiteral("acChooseTemplate"));
        QVERIFY(a);
        QCOMPARE(a->text(), QStringLiteral("Schablone wählen…"));
        QCOMPARE(a->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
        QMenu *edit = nullptr;
        for (QAction *m : fm.menuBar()->actions()) {
            if (m->text() == QStringLiteral("Bearbeiten"))
                edit = m->menu();
        }
        QVERIFY(edit && edit->actions().contains(a));
        // Searches the child dialogs too. Qt triggers neither of two actions that share a shortcut
        // in the same window, so a second Ctrl+T could silence this one.
        for (QAction *other : fm.findChildren<QAction *>()) {
            if (other != a)
                QVERIFY(other->shortcut() != a->shortcut());
        }
        fm.updateActions();
        QVERIFY(!a->isEnabled()); // no photo yet

        fm.show();
        QVERIFY(QTest::qWaitForWindowActive(&fm));
        fm.data()->settings().update(
            [&](SettingsValues &v) { v.ImgRotateLeft = true; }); // the opening turns the photo once
        fm.data()->settings().update(
            [&](SettingsValues &v) { v.SchabloneBoxIndex = 0; }); // preselected, then Escape:
        m_picker.pick = -1;                                       // opened without a template
        fm.OpenPhoto(makePhoto(QStringLiteral("c.png"), QSize(300, 400)));
        LayerStack &layers = fm.ImageEnView()->layers();
        // 300 x 400 has become 400 x 300. This size is the marker for the rest of the test: a
        // second turn would bring 300 x 400 back.
        QCOMPARE(layers.photo().size(), QSize(400, 300));
        QCOMPARE(layers.LayersCount(), 1);
        QVERIFY(a->isEnabled());
        fm.activateWindow(); // back from the picker
        QVERIFY(QTest::qWaitForWindowActive(&fm));

        m_picker.pick = 0;
        QTRY_COMPARE(QApplication::activeWindow(), &fm);
        QTest::keyClick(fm.ImageEnView(), Qt::Key_T, Qt::ControlModifier);
        // One for the opening and one for the shortcut.
        QCOMPARE(m_picker.shown, 2);
        QCOMPARE(layers.photo().size(), QSize(400, 300)); // not turned again
        QCOMPARE(layers.LayersCount(), 2);
        QCOMPARE(fm.data()->MaskName(), QStringLiteral("t0.pkx"));
        QVERIFY(layers.layer(1).Visible);

        // Changing it: the square template replaces the overlay.
        m_picker.pick = 1;
        a->trigger();
        // Still two layers: the new overlay takes the place of the old one instead of being added
        // on top.
        QCOMPARE(layers.LayersCount(), 2);
        QCOMPARE(fm.data()->MaskName(), QStringLiteral("t1.pkx"));
        QCOMPARE(layers.layer(1).geometry.width(), layers.layer(1).geometry.height());
        QCOMPARE(layers.photo().size(), QSize(400, 300));

        // Cancelled: everything stays.
        m_picker.pick = -1;
        a->trigger();
        QCOMPARE(fm.data()->MaskName(), QStringLiteral("t1.pkx"));
        QCOMPARE(layers.LayersCount(), 2);

        fm.acCrop->trigger();
        QVERIFY(fm.document().isSheet());
        // The photo has been replaced by the sheet, so there is nothing left to lay a template on.
        QVERIFY(!a->isEnabled());
        fm.data()->settings().setValues(SettingsValues());
    }
    TData::setSelfDirOverride(QString());
}

void TestMainFm::placeTemplateOnFace()
{
    const QString portrait =
        QStringLiteral("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg");
    if (!QFileInfo::exists(portrait))
        QSKIP("grace_hopper.jpg is not installed (package python-matplotlib-data)");
    // Stands after the skip, so a skipped run does not leave the program folder override set.
    installTemplates({QSize(350, 450)});
    {
        // The head zones beside the template, as the template tool writes them.
        QFile zones(testEnv().path(QStringLiteral("program-templates")) +
                    QStringLiteral("/Schablonen/t0.zones"));
        QVERIFY(zones.open(QIODevice::WriteOnly));
        // Positions are fractions of the frame, measured from the top for the heights. The eye
        // zone of 0.3 to 0.5 is the range the eye line is held to further down.
        zones.write("[Zonen]\r\nScheitel=0.0667 0.1111\r\nKinn=0.8000 0.8889\r\n"
                    "Augen=0.3000 0.5000\r\nMitte=0.5000\r\n");
    }
    // Clears any stored overlay position and the option itself, so placing starts switched off.
    QDir(testEnv().dataFolder()).removeRecursively();
    const QString photo = testEnv().path(QStringLiteral("photos")) + QStringLiteral("/grace.jpg");
    // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
    QFile::remove(photo);
    QVERIFY(QFile::copy(portrait, photo));
    {
        TmainFm fm(m_dialogs);
        QSignalSpy faces(&fm, &TmainFm::faceFound);
        const QString pkx = fm.data()->pkxIniPath();
        // Takes a snapshot of each file in the data folder except "pkx.ini", by name and content.
        // Comparing two of them shows that the option changed no profile.
        auto otherFiles = [&] {
            QMap<QString, QByteArray> files;
            const QDir dir(testEnv().dataFolder());
            for (const QString &name : dir.entryList(QDir::Files)) {
                QFile f(dir.filePath(name));
                if (name != QStringLiteral("pkx.ini") && f.open(QIODevice::ReadOnly))
                    files.insert(name, f.readAll());
            }
            return files;
        };

        // The option on the "Optionen" page lives in "pkx.ini", not in a profile.
        TEinstellungenFm *settings = fm.EinstellungenFm;
        auto *box = settings->findChild<QCheckBox *>(QStringLiteral("AutoPlaceTemplate"));
        QVERIFY(box && settings->tsOptionen->isAncestorOf(box));
        QCOMPARE(box->text(), QStringLiteral("Schablone automatisch auf das Gesicht setzen"));
        settings->FormShow();
        QVERIFY(!box->isChecked());
        settings->FormClose();
        QVERIFY(!IniFile(pkx).sectionExists(QStringLiteral("Gesicht"))); // off: nothing written
        settings->FormShow();
        // Taken after the window was closed once unchanged and shown again, so switching the
        // option is all that lies between the two snapshots.
        const auto profilesBefore = otherFiles();
        box->setChecked(true);
        settings->FormClose();
        QCOMPARE(otherFiles(), profilesBefore);
        QCOMPARE(IniFile(pkx).readString(QStringLiteral("Gesicht"),
                                         QStringLiteral("SchabloneAutomatisch")),
                 QStringLiteral("1"));
        QVERIFY(fm.data()->face().autoPlace());

        // Opened with the template: the overlay sits on the face at once.
        m_picker.pick = 0;
        fm.OpenPhoto(photo);
        LayerStack &layers = fm.ImageEnView()->layers();
        QCOMPARE(layers.LayersCount(), 2);
        QVERIFY(fm.face().found);
        QCOMPARE(faces.count(), 1);
        // The signal carries the same find that the window keeps.
        QCOMPARE(faces.at(0).at(0).value<FaceFind>().face, fm.face().face);
        const QRectF placed = layers.layer(1).geometry;
        // 512 x 600 is the size of the portrait; the overlay must not reach beyond it.
        QVERIFY(QRectF(0, 0, 512, 600).contains(placed));
        // The height of the pupils as a fraction of the overlay. With its top at 60 and a height
        // of 320, (188 - 60) / 320 = 0.4, which lies inside the zone.
        const double eyeLine = (188 - placed.top()) / placed.height(); // the pupils' height
        QVERIFY2(eyeLine >= 0.3 && eyeLine <= 0.5, qPrintable(QString::number(eyeLine)));
        QVERIFY(placed.contains(fm.face().face));
        QVERIFY(fm.statusBar()->currentMessage().contains(QStringLiteral("Gesicht gesetzt")));

        // One undo step of its own; the action puts it back without looking again.
        QVERIFY(fm.acUndo->isEnabled());
        fm.acUndo->trigger();
        QVERIFY(layers.layer(1).geometry != placed);
        QVERIFY(fm.acAutoPlaceTemplate->isEnabled());
        fm.acAutoPlaceTemplate->trigger();
        QCOMPARE(layers.layer(1).geometry, placed);
        // Still one signal: the action used the find kept from the opening and placed the overlay
        // in exactly the same spot.
        QCOMPARE(faces.count(), 1);
        // The position is stored only by "Passbilder erstellen".
        QVERIFY(!IniFile(pkx).sectionExists(
            layerPosSection(QStringLiteral("t0.pkx"), layers.photo().size())));

        // A photo without a face: the status bar says so and nothing moves.
        m_picker.pick = 0;
        fm.OpenPhoto(makePhoto(QStringLiteral("grau.png"), QSize(400, 500)));
        QCOMPARE(faces.count(), 2); // the face is gone with the photo
        QVERIFY(!fm.face().found);
        // Geometry and undo count are noted before the action; a placing that finds no face may
        // neither move the overlay nor leave an empty undo step.
        const QRectF before = layers.layer(1).geometry;
        const int undo = layers.UndoCount();
        fm.acAutoPlaceTemplate->trigger();
        QCOMPARE(layers.layer(1).geometry, before);
        QCOMPARE(layers.UndoCount(), undo);
        QVERIFY(fm.statusBar()->currentMessage().contains(QStringLiteral("Kein Gesicht gefunden")));
        QVERIFY(m_dialogs.errors.isEmpty());

        // The option is stored in "pkx.ini" and would otherwise place overlays in later tests too.
        QVERIFY(fm.data()->face().setAutoPlace(false));
    }
    TData::setSelfDirOverride(QString());
}

void TestMainFm::storedBoundsAreTheOuterFrame()
{
    // The offscreen platform draws a thin frame; wider ones are covered by
    // the placement functions' own test.
    {
        TmainFm fm(m_dialogs);
        fm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fm));
        // Sets the inner size; the stored one is larger by the frame.
        fm.resize(640, 480);
        fm.close();
    }
    const IniFile ini(testEnv().dataFolder() + QStringLiteral("/pkx.ini"));
    const QSize outer(ini.readInteger("mainFm", "Width", 0),
                      ini.readInteger("mainFm", "Height", 0));
    QVERIFY(outer.width() >= 640 && outer.height() >= 480);
    TmainFm fm(m_dialogs);
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    QCOMPARE(fm.frameGeometry().size(), outer);
    // If the outer size were restored as the inner one, the window would grow by its frame with
    // each start.
    QCOMPARE(fm.size(), QSize(640, 480)); // the inner area did not grow by the frame
    const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
    // The window comes back centred from left to right; 1 px is allowed because the centre of an
    // even width is rounded.
    QVERIFY(qAbs(fm.frameGeometry().center().x() - desk.center().x()) <= 1);
}

void TestMainFm::deletingPrinterProfileResetsPrintSettings()
{
    QDir(testEnv().dataFolder()).removeRecursively();
    TmainFm fm(m_dialogs);
    TEinstellungenFm *settings = fm.EinstellungenFm;
    {
        // Writes the index by hand, before FormCreate of the printer dialog below reads the names
        // from it.
        IniFile index(testEnv().dataFolder() + QStringLiteral("/Printerprofiles42.ini"));
        index.writeString(QStringLiteral("Labor"), QStringLiteral("Profile"), "prn1.tmp");
        index.writeString(QStringLiteral("Büro"), QStringLiteral("Profile"), "prn2.tmp");
    }
    // "Büro" is the default profile and the sheet is printed after every crop.
    settings->PrintProfileBox->addItems({QStringLiteral("Labor"), QStringLiteral("Büro")});
    // Item 1 is "Büro", the second name added.
    settings->PrintProfileBox->setCurrentIndex(1);
    settings->PrintAfterCrop->setChecked(true);
    QVERIFY(settings->StoreSettings());
    QVERIFY(fm.data()->settings().values().PrintAfterCrop);

    // Deleting "Labor", which is not the default, resets both all the same.
    fm.PrintProfilDlg->FormCreate();
    fm.PrintProfilDlg->lbProfiles->setCurrentRow(0);
    // Queued before the click, because the deletion asks for confirmation first.
    m_dialogs.confirmAnswers.enqueue(true);
    fm.PrintProfilDlg->btnDelProfile->click();
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(
        m_dialogs.messages.constFirst().startsWith(QStringLiteral("Das Profil wurde gelöscht")));
    QVERIFY(!fm.data()->settings().values().PrintAfterCrop);
    // -1 means that no default profile is selected any more, though "Büro" itself was not deleted.
    QCOMPARE(settings->PrintProfileBox->currentIndex(), -1);

    // The settings profile already holds it: restoring it keeps printing off.
    settings->PrintAfterCrop->setChecked(true);
    // The box was ticked by hand just before, so finding it unticked afterwards shows that the
    // stored profile says so.
    settings->AktivateProfileByName(QStringLiteral("Standard Profile"), false);
    QVERIFY(!settings->PrintAfterCrop->isChecked());
    QVERIFY(!fm.data()->settings().values().PrintAfterCrop);
    QVERIFY(m_dialogs.errors.isEmpty());
}

// Temporary files a killed run left in the data folder go at the next start:
// a half-replaced "pkx.ini" or profile, and a printer profile file that no
// index entry names. Those of other programs, and one young enough to
// belong to a second copy saving just now, stay.
void TestMainFm::startRemovesWhatAKilledRunLeft()
{
    const QString dir = testEnv().dataFolder();
    QDir(dir).removeRecursively();
    QVERIFY(QDir().mkpath(dir));
    // Names "prn1A.tmp" in the index. That entry is what keeps the file of that name, although it
    // is a day old.
    QVERIFY(IniFile(dir + QStringLiteral("/Printerprofiles42.ini"))
                .writeString(QStringLiteral("Passbilder"), QStringLiteral("Profile"),
                             QStringLiteral("prn1A.tmp")));
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    // Creates a small file with a given age. NewOnly makes it fail if the name exists already, so
    // no file of the program's own is overwritten.
    const auto leave = [&](const QString &name, const QDateTime &when) {
        QFile f(dir + u'/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        f.write("[s]\r\n");
        // The text has to be on disk before the time is set; writing it later would make the file
        // look new again.
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    leave(QStringLiteral("pkx.ini.portrika-tmp-a1B2c3"), dayAgo);
    leave(QStringLiteral("pkx.ini.QNTcDV"), dayAgo);
    leave(QStringLiteral("prn1A.tmp"), dayAgo);
    leave(QStringLiteral("prnAB12.tmp"), dayAgo);
    // Has the same form as "prnAB12.tmp" and is missing from the index as well; its age of one
    // minute is what saves it.
    leave(QStringLiteral("prnEF56.tmp"), QDateTime::currentDateTime().addSecs(-60));
    // Starts with "prn" but does not end in ".tmp", so it is not a printer profile file.
    leave(QStringLiteral("prnote.txt"), dayAgo);
    {
        // Building the window is enough to clear up; it is neither shown nor given a photo.
        TmainFm fm(m_dialogs);
    }
    const QStringList left = QDir(dir).entryList(QDir::Files);
    QVERIFY2(!left.contains(QStringLiteral("pkx.ini.portrika-tmp-a1B2c3")),
             qPrintable(left.join(u' ')));
    QVERIFY2(!left.contains(QStringLiteral("prnAB12.tmp")), qPrintable(left.join(u' ')));
    for (const char *kept : {"pkx.ini.QNTcDV", "prn1A.tmp", "prnEF56.tmp", "prnote.txt"})
        QVERIFY2(left.contains(QString::fromLatin1(kept)), kept);
}

// The settings window offers the program's papers and edits the paper the
// main window's tool bar shows and the sheet is made on.
void TestMainFm::settingsWindowEditsTheProgramsPaper()
{
    TmainFm fm(m_dialogs);
    QComboBox *box = fm.EinstellungenFm->PaperBox;
    QVERIFY(box->isEnabled());
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    // Compares the order as well as the names.
    QCOMPARE(offered, PaperLayout::paperLabels());
    const int a5 = int(offered.indexOf(QStringLiteral("A5")));
    box->setCurrentIndex(a5);
    // Setting the index does not emit activated(), so the user's choice is sent by hand.
    emit box->activated(a5);
    QCOMPARE(fm.data()->paper().values().paper, QStringLiteral("A5"));
    // The tool bar follows the model the settings window has just changed; nothing is stored or
    // closed in between.
    QCOMPARE(fm.paperBox()->currentText(), QStringLiteral("A5"));
}

// The .moc file included below holds the generated code for the class with Q_OBJECT in this
// source, so it has to come after the class is defined.
PORTRIKA_TEST_MAIN(TestMainFm)
#include "tst_mainfm.moc"
