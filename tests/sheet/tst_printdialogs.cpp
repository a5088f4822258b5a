// The print-time chooser and the printer profile manager, offscreen.
#include "fakeprintdevice.h"
#include "platform/inifile.h"
#include "scripteddialogs.h"
#include "sheet/printerprofiles.h"
#include "sheet/ui/tbeforprintdlgfm.h"
#include "sheet/ui/tprintprofildlg.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

QString uniqueName(const QString &prefix, const QString &folder)
{
    for (int n = 1; n < 0x10000; ++n) {
        const QString name = prefix.left(3) + QString::number(n, 16).toUpper() + ".tmp";
        QFile f(folder + u'/' + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
    }
    return QString();
}

QString freshDir(const QString &name)
{
    const QString dir = testEnv().path(name);
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Runs check once the modal window is up.
void whenShown(QDialog &dialog, std::function<void()> check)
{
    QTimer::singleShot(0, &dialog, [&dialog, check] {
        [&] {
            QTRY_VERIFY(dialog.isVisible());
            check();
        }();
        // A failed check must not leave the modal window waiting forever.
        if (QTest::currentTestFailed())
            dialog.done(-1);
    });
}

struct Fixture
{
    explicit Fixture(const QString &name, const QStringList &profiles = {})
        : dir(freshDir(name)), store(dir, device, uniqueName)
    {
        device.settings.printerName = QStringLiteral("Queue");
        device.installed = {QStringLiteral("Queue")};
        for (const QString &p : profiles)
            store.save(p);
    }
    QString dir;
    FakeDevice device;
    PrinterProfiles store;
    ScriptedDialogs dialogs;
};

} // namespace

class TestPrintDialogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void managerCalibratesTheSelectedProfile_data();
    void managerCalibratesTheSelectedProfile();
    void chooserMarksCalibratedProfiles();
    void chooserShowsProfilesInOrderUnselected();
    void chooserWithoutSelectionAsks();
    void chooserButtons_data();
    void chooserButtons();
    void chooserConfirmsDefaultAfterHalfASecond();
    void chooserWaitsWhenDefaultOutOfRange_data();
    void chooserWaitsWhenDefaultOutOfRange();
    void managerAddsProfile();
    void managerIgnoresDuplicateAndEmptyNames_data();
    void managerIgnoresDuplicateAndEmptyNames();
    void managerStopsWhenSetupCancelled();
    void managerDeleteResetsSettings();
    void managerDeleteNeedsYes();
    void chooserRowLooksChosenOnlyWhenChosen();
    void managerRowLooksChosenOnlyWhenChosen();
    void windowsKeepTheirSize();
};

void TestPrintDialogs::chooserShowsProfilesInOrderUnselected()
{
    Fixture f(QStringLiteral("c1"), {QStringLiteral("Zwei"), QStringLiteral("Eins")});
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    QCOMPARE(chooser.windowTitle(), QStringLiteral("Print Profiles"));
    whenShown(chooser, [&] {
        QCOMPARE(items(chooser.lbProfiles), (QStringList{"Zwei", "Eins"}));
        QVERIFY(chooser.lbProfiles->selectedItems().isEmpty());
        QVERIFY(!chooser.Timer->isActive());
        QCOMPARE(chooser.focusWidget(), chooser.lbProfiles);
        QCOMPARE(chooser.btnProfile->focusPolicy(), Qt::ClickFocus);
        QTest::keyClick(chooser.lbProfiles, Qt::Key_Escape);
    });
    QCOMPARE(chooser.ShowEx(), PrintChoice::Cancel);
    // The list is refilled each time.
    f.store.save(QStringLiteral("Drei"));
    whenShown(chooser, [&] {
        QCOMPARE(chooser.lbProfiles->count(), 3);
        chooser.Button1->click();
    });
    QCOMPARE(chooser.ShowEx(), PrintChoice::Cancel);
}

void TestPrintDialogs::chooserWithoutSelectionAsks()
{
    Fixture f(QStringLiteral("c2"));
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    whenShown(chooser, [&] {
        chooser.btnProfile->click();
        QVERIFY(chooser.isVisible());
        QCOMPARE(f.dialogs.messages, QStringList{QStringLiteral("Please select a Profile")});
        chooser.Button1->click();
    });
    QCOMPARE(chooser.ShowEx(), PrintChoice::Cancel);
}

void TestPrintDialogs::chooserButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<PrintChoice>("result");
    QTest::newRow("with profile") << "btnProfile" << PrintChoice::WithProfile;
    QTest::newRow("without profile") << "btnNoProfile" << PrintChoice::WithoutProfile;
    QTest::newRow("cancel") << "Button1" << PrintChoice::Cancel;
}

void TestPrintDialogs::chooserButtons()
{
    QFETCH(QString, button);
    QFETCH(PrintChoice, result);
    Fixture f(QStringLiteral("c3"), {QStringLiteral("A"), QStringLiteral("B")});
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    whenShown(chooser, [&] {
        QTest::mouseClick(chooser.lbProfiles->viewport(), Qt::LeftButton, {},
                          chooser.lbProfiles->visualItemRect(chooser.lbProfiles->item(1)).center());
        chooser.findChild<QPushButton *>(button)->click();
    });
    QCOMPARE(chooser.ShowEx(), result);
    QCOMPARE(chooser.selectedProfile(), QStringLiteral("B"));
}

void TestPrintDialogs::chooserConfirmsDefaultAfterHalfASecond()
{
    Fixture f(QStringLiteral("c4"), {QStringLiteral("A"), QStringLiteral("B")});
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    chooser.readDefaults = [] { return TBeforPrintDlgFm::Defaults{true, 1}; };
    whenShown(chooser, [&] {
        QCOMPARE(chooser.selectedProfile(), QStringLiteral("B"));
        QVERIFY(chooser.Timer->isActive());
        QCOMPARE(chooser.Timer->interval(), 500);
        QVERIFY(chooser.Timer->isSingleShot());
    });
    QCOMPARE(chooser.ShowEx(), PrintChoice::WithProfile);
    QCOMPARE(chooser.selectedProfile(), QStringLiteral("B"));
    QVERIFY(!chooser.Timer->isActive());
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestPrintDialogs::chooserWaitsWhenDefaultOutOfRange_data()
{
    QTest::addColumn<bool>("printAfterCrop");
    QTest::addColumn<int>("index");
    QTest::newRow("beyond the list") << true << 2;
    QTest::newRow("none") << true << -1;
    QTest::newRow("print after crop off") << false << 0;
}

void TestPrintDialogs::chooserWaitsWhenDefaultOutOfRange()
{
    QFETCH(bool, printAfterCrop);
    QFETCH(int, index);
    Fixture f(QStringLiteral("c5"), {QStringLiteral("A"), QStringLiteral("B")});
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    chooser.readDefaults = [=] { return TBeforPrintDlgFm::Defaults{printAfterCrop, index}; };
    whenShown(chooser, [&] {
        QVERIFY(chooser.lbProfiles->selectedItems().isEmpty());
        QVERIFY(!chooser.Timer->isActive());
        chooser.Button1->click();
    });
    QCOMPARE(chooser.ShowEx(), PrintChoice::Cancel);
}

void TestPrintDialogs::managerAddsProfile()
{
    Fixture f(QStringLiteral("m1"), {QStringLiteral("Alt")});
    TPrintProfilDlg manager(f.store, f.dialogs);
    QCOMPARE(manager.windowTitle(), QStringLiteral("Druck Profile"));
    QCOMPARE(items(manager.lbProfiles), QStringList{"Alt"});
    f.dialogs.inputAnswers.enqueue(QStringLiteral("Neu"));
    QTest::mouseClick(manager.btnNewProfile, Qt::LeftButton);
    QCOMPARE(items(manager.lbProfiles), (QStringList{"Alt", "Neu"}));
    QCOMPARE(f.store.profileNames(), (QStringList{"Alt", "Neu"}));
    QCOMPARE(f.dialogs.questions, QStringList{QStringLiteral("Name")});
    // Only printer and paper are chosen here, nothing is printed.
    QCOMPARE(f.device.setupShown, QList{PrintDevice::SetupPurpose::Settings});
}

void TestPrintDialogs::managerIgnoresDuplicateAndEmptyNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("other case") << "aLT";
    QTest::newRow("empty") << "";
}

void TestPrintDialogs::managerIgnoresDuplicateAndEmptyNames()
{
    QFETCH(QString, name);
    Fixture f(QStringLiteral("m2"), {QStringLiteral("Alt")});
    TPrintProfilDlg manager(f.store, f.dialogs);
    f.dialogs.inputAnswers.enqueue(name);
    manager.btnNewProfile->click();
    QCOMPARE(items(manager.lbProfiles), QStringList{"Alt"});
    QCOMPARE(f.store.profileNames(), QStringList{"Alt"});
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(QDir(f.dir).entryList({"prn*"}, QDir::Files).size(), 1);
}

void TestPrintDialogs::managerStopsWhenSetupCancelled()
{
    Fixture f(QStringLiteral("m3"));
    f.device.setupAnswer = false;
    TPrintProfilDlg manager(f.store, f.dialogs);
    f.dialogs.inputAnswers.enqueue(QStringLiteral("Neu"));
    manager.btnNewProfile->click();
    QVERIFY(f.dialogs.questions.isEmpty());
    QVERIFY(f.store.profileNames().isEmpty());
}

void TestPrintDialogs::managerDeleteResetsSettings()
{
    Fixture f(QStringLiteral("m4"), {QStringLiteral("A"), QStringLiteral("B")});
    TPrintProfilDlg manager(f.store, f.dialogs);
    int resets = 0;
    manager.resetPrintSettings = [&] { ++resets; };
    // "B" is not the default profile; the reset happens all the same.
    manager.lbProfiles->setCurrentRow(1);
    f.dialogs.confirmAnswers.enqueue(true);
    manager.btnDelProfile->click();
    QCOMPARE(f.dialogs.questions, QStringList{QStringLiteral("Druck Profil löschen?")});
    QCOMPARE(items(manager.lbProfiles), QStringList{"A"});
    QCOMPARE(f.store.profileNames(), QStringList{"A"});
    QCOMPARE(resets, 1);
    QCOMPARE(f.dialogs.messages,
             QStringList{QStringLiteral("Das Profil wurde gelöscht und die Einstellungen "
                                        "zurückgesetzt.\r\nWechseln Sie zu den Einstellungen und "
                                        "konfigurieren die Druckausgabe erneut!")});
}

void TestPrintDialogs::managerDeleteNeedsYes()
{
    Fixture f(QStringLiteral("m5"), {QStringLiteral("A")});
    TPrintProfilDlg manager(f.store, f.dialogs);
    int resets = 0;
    manager.resetPrintSettings = [&] { ++resets; };
    manager.btnDelProfile->click(); // nothing selected: not even asked
    QVERIFY(f.dialogs.questions.isEmpty());
    manager.lbProfiles->setCurrentRow(0);
    manager.btnDelProfile->click(); // answered No
    QCOMPARE(f.dialogs.questions.size(), 1);
    QCOMPARE(f.store.profileNames(), QStringList{"A"});
    QCOMPARE(resets, 0);
}

void TestPrintDialogs::chooserRowLooksChosenOnlyWhenChosen()
{
    Fixture f(QStringLiteral("c6"), {QStringLiteral("A"), QStringLiteral("B")});
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    whenShown(chooser, [&] {
        QListWidget *list = chooser.lbProfiles;
        QTRY_VERIFY(list->hasFocus());
        // The list has the focus, but nothing is chosen: no row may look so.
        QTRY_COMPARE(list->currentItem(), nullptr);
        // The keyboard starts at the first row and chooses the row it marks.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(chooser.selectedProfile(), QStringLiteral("A"));
        // Deselected with Ctrl+click: the mark goes with the choice.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->item(0)).center());
        QCOMPARE(chooser.selectedProfile(), QString());
        QTRY_COMPARE(list->currentItem(), nullptr);
        QTest::keyClick(list, Qt::Key_Down);
        chooser.btnProfile->click();
    });
    QCOMPARE(chooser.ShowEx(), PrintChoice::WithProfile);
    QCOMPARE(chooser.selectedProfile(), QStringLiteral("A"));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestPrintDialogs::managerRowLooksChosenOnlyWhenChosen()
{
    Fixture f(QStringLiteral("m6"), {QStringLiteral("A"), QStringLiteral("B")});
    TPrintProfilDlg manager(f.store, f.dialogs);
    manager.show();
    QVERIFY(QTest::qWaitForWindowActive(&manager));
    QListWidget *list = manager.lbProfiles;
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    QTRY_COMPARE(list->currentItem(), nullptr);
    QTest::keyClick(list, Qt::Key_Down);
    f.dialogs.confirmAnswers.enqueue(true);
    manager.btnDelProfile->click();
    QCOMPARE(f.store.profileNames(), QStringList{"B"});
}

void TestPrintDialogs::windowsKeepTheirSize()
{
    Fixture f(QStringLiteral("s1"), {QStringLiteral("A")});
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    TPrintProfilDlg manager(f.store, f.dialogs);
    for (QDialog *dialog : {static_cast<QDialog *>(&chooser), static_cast<QDialog *>(&manager)}) {
        // A dialog border: the window manager offers no resizing.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        dialog->show();
        for (const QPushButton *b : dialog->findChildren<QPushButton *>())
            QVERIFY2(b->width() >= b->minimumSizeHint().width(), qPrintable(b->text()));
        dialog->hide();
    }
    QVERIFY(chooser.width() >= 340 && chooser.height() >= 260);
    QVERIFY(manager.width() >= 460 && manager.height() >= 280);
}

void TestPrintDialogs::managerCalibratesTheSelectedProfile_data()
{
    QTest::addColumn<QStringList>("typed"); // what the user types, in order
    QTest::addColumn<bool>("stored");
    QTest::addColumn<double>("across");
    QTest::addColumn<double>("down");
    QTest::addColumn<QString>("warning");
    // 98.6 mm printed for 100 mm: factor 0.986; comma or point.
    QTest::newRow("98,6 and 101.2")
        << QStringList{"98,6", "101.2"} << true << 0.986 << 1.012 << QString();
    QTest::newRow("85 mm") << QStringList{"85", "100"} << false << 1.0 << 1.0
                           << "Der Faktor 0,850 liegt außerhalb des erlaubten Bereichs von 0,9 bis "
                              "1,1. Bitte messen Sie die Lineale der Kalibrierseite erneut in "
                              "Millimetern (für 100 mm zwischen 90 und 110).";
    QTest::newRow("no number") << QStringList{"100", "zehn"} << false << 1.0 << 1.0
                               << "Der Faktor ? liegt außerhalb des erlaubten Bereichs von 0,9 bis "
                                  "1,1. Bitte messen Sie die Lineale der Kalibrierseite erneut in "
                                  "Millimetern (für 100 mm zwischen 90 und 110).";
}

void TestPrintDialogs::managerCalibratesTheSelectedProfile()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, stored);
    QFETCH(double, across);
    QFETCH(double, down);
    QFETCH(QString, warning);
    Fixture f(QStringLiteral("cal"));
    f.device.settings.paperSizeMm = QSizeF(100, 150); // a profile that loads again
    f.store.save(QStringLiteral("Alt"));
    f.store.save(QStringLiteral("Foto"));
    TPrintProfilDlg manager(f.store, f.dialogs);
    // Nothing selected: a hint, no page.
    manager.btnCalibrate->click();
    QCOMPARE(f.device.calibrationPages, 0);
    QCOMPARE(f.dialogs.messages.size(), 1);
    f.dialogs.messages.clear();

    manager.lbProfiles->setCurrentRow(1);
    for (const QString &t : typed)
        f.dialogs.inputAnswers.enqueue(t);
    manager.btnCalibrate->click();
    QVERIFY2(f.device.calibrationPages == 1, qPrintable(f.dialogs.all().join(u'\n')));
    QCOMPARE(f.dialogs.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(f.store.isCalibrated(QStringLiteral("Foto")), stored);
    QVERIFY(!f.store.isCalibrated(QStringLiteral("Alt")));
    const PrintCalibration c = f.store.calibration(QStringLiteral("Foto"));
    QCOMPARE(c.across, across);
    QCOMPARE(c.down, down);
    // The list marks the calibrated profile, its name unchanged.
    QCOMPARE(items(manager.lbProfiles), (QStringList{"Alt", "Foto"}));
    QCOMPARE(!manager.lbProfiles->item(1)->icon().isNull(), stored);
    QVERIFY(manager.lbProfiles->item(0)->icon().isNull());
}

void TestPrintDialogs::chooserMarksCalibratedProfiles()
{
    Fixture f(QStringLiteral("calchooser"), {QStringLiteral("Eins"), QStringLiteral("Zwei")});
    PrintCalibration c;
    c.across = 0.99;
    c.down = 1.01;
    c.date = QDate(2024, 3, 7);
    f.store.setCalibration(QStringLiteral("Zwei"), c);
    TBeforPrintDlgFm chooser(f.store, f.dialogs);
    whenShown(chooser, [&] {
        QCOMPARE(items(chooser.lbProfiles), (QStringList{"Eins", "Zwei"}));
        QVERIFY(chooser.lbProfiles->item(0)->icon().isNull());
        QVERIFY(!chooser.lbProfiles->item(1)->icon().isNull());
        QCOMPARE(chooser.lbProfiles->item(1)->toolTip(),
                 QStringLiteral("Kalibriert am 07.03.2024 (quer 0,990, hoch 1,010)"));
        chooser.Button1->click();
    });
    QCOMPARE(chooser.ShowEx(), PrintChoice::Cancel);
}

PORTRIKA_TEST_MAIN(TestPrintDialogs)
#include "tst_printdialogs.moc"
