#include "platform/archiveconnection.h"
#include "platform/clientroutines.h"
#include "platform/inifile.h"
#include "scripteddialogs.h"
#include "settings/papermodel.h"
#include "settings/profileservice.h"
#include "settings/propertiesstore.h"
#include "settings/settingsmodel.h"
#include "settings/settingsstore.h"
#include "settings/ui/teinstellungenfm.h"
#include "settings/ui/tprofiledlgfm.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace {

// Papers as the program offers them (a few of its table, its own size last).
QList<PaperChoice> papers()
{
    return {{QStringLiteral("10x15"), QStringLiteral("10 x 15 cm"), false},
            {QStringLiteral("13x18"), QStringLiteral("13 x 18 cm"), false},
            {QStringLiteral("Letter"), QStringLiteral("Letter"), false},
            {QStringLiteral("custom"), QStringLiteral("Eigene Größe"), true}};
}

// The settings services as the program wires them over its data folder.
struct SettingsServices
{
    explicit SettingsServices(DialogService &dialogs)
        : profiles(testEnv().makeDataFolder(), dialogs), store(settings, profiles, dialogs)
    {
    }
    SettingsModel settings;
    ProfileService profiles;
    SettingsStore store;
    PaperModel paper{papers()};
};

} // namespace

// The settings window as the program uses it: created on the settings
// services and started by InitPropertys, as the program's start does.
class TestEinstellungenFm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void firstStart();
    void standardProfileKeepsItsValues();
    void settingsSurviveRestart();
    void archiveDatabaseKeptOutsideProfiles();
    void autoSave2Checks_data();
    void autoSave2Checks();
    void autoSaveChecks();
    void profileSwitchKeepsValidAutoSave();
    void hiddenRestoreRunsNoChecks();
    void newProfile();
    void newProfileRefusals();
    void deleteRules();
    void imageCountRaisesAnzahlChangeEvent();
    void pipetteStaysOffWithAutoWhiteBalance();
    void frameSizeNotANumber();
    void profileClickStoresPrevious();
    void damagedProfileAtStart();
    void templateBox();
    void longListNamesKeepWindowWidth();
    void printProfileDefaultKept();
    void chooser();
    void paperGroupEditsTheModel();
    void paperGroupFollowsTheModel();
    void paperStoreRoundTrip();

private:
    void start();
    void restart();
    [[nodiscard]] QString profileFile(const QString &profile) const
    {
        return testEnv().dataFolder() + u'/' +
               IniFile(testEnv().dataFolder() + QStringLiteral("/Profiles.ini"))
                   .readString(profile, QStringLiteral("Profilename"));
    }
    // On the check mark: a click right of the caption would miss the box.
    static void clickBox(QCheckBox *box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void writeProfile(const QString &profile, const QByteArray &body)
    {
        QFile f(profileFile(profile));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\xEF\xBB\xBF[Main]\r\nVersion=2\r\n\r\n" + body);
    }
    void addProfile(const QString &name)
    {
        m_dialogs.inputAnswers.enqueue(name);
        m_window->btnNewClick();
    }

    std::unique_ptr<TEinstellungenFm> makeWindow()
    {
        auto w = std::make_unique<TEinstellungenFm>(m_services->store, m_dialogs);
        w->TemplateNames = [this] { return m_templateNames; };
        return w;
    }

    ScriptedDialogs m_dialogs;
    std::unique_ptr<SettingsServices> m_services;
    QStringList m_templateNames; // the template list; none installed unless a test says so
    std::unique_ptr<TEinstellungenFm> m_window;
    QList<int> m_counts;
};

void TestEinstellungenFm::init()
{
    QDir(testEnv().dataFolder()).removeRecursively();
    QFile::remove(testEnv().userRegistry());
    m_dialogs.reset();
    start();
}

void TestEinstellungenFm::cleanup()
{
    m_window.reset();
    m_services.reset();
    m_templateNames.clear();
    m_counts.clear();
    m_dialogs.reset();
    m_dialogs.confirmAnswers.clear();
    m_dialogs.inputAnswers.clear();
    m_dialogs.fileAnswers.clear();
}

void TestEinstellungenFm::start()
{
    m_services = std::make_unique<SettingsServices>(m_dialogs);
    m_window = makeWindow();
    connect(m_window.get(), &TEinstellungenFm::AnzahlChangeEvent, this,
            [this](int index) { m_counts.append(index); });
    m_window->InitPropertys();
}

void TestEinstellungenFm::restart()
{
    m_window.reset();
    m_services.reset();
    start();
}

void TestEinstellungenFm::firstStart()
{
    QStringList profiles = m_services->profiles.profileNames();
    QCOMPARE(profiles, QStringList{QStringLiteral("Standard Profile")});
    // It holds the defaults at once, so that switching back to it restores them.
    QVERIFY(read(profileFile(QStringLiteral("Standard Profile")))
                .contains("[ImageCount: TcxPropertiesStoreComponent]"));
    QCOMPARE(m_window->ProfileListBox->count(), 1);
    QCOMPARE(m_window->ProfileListBox->currentRow(), 0);
    QVERIFY(!m_window->btnDelete->isEnabled());
    QCOMPARE(m_services->settings.framesize(), 25);
    QCOMPARE(m_window->FrameSize->text(), QStringLiteral("25"));

    // All 21 stored settings show their defaults, and so does the mirror.
    const SettingsValues defaults;
    const SettingsValues &s = m_services->settings.values();
    QCOMPARE(s.AutoWhiteBalance, defaults.AutoWhiteBalance);
    QCOMPARE(s.FileNameEd, QStringLiteral("Bildname"));
    QCOMPARE(m_window->FileTypCombo->currentText(), QStringLiteral("JPG"));
    QCOMPARE(m_window->FileVarCombo->currentText(), QStringLiteral("LEER"));
    QCOMPARE(s.FrameSize, QStringLiteral("25"));
    QCOMPARE(m_window->ImageCount->currentText(), QStringLiteral("2 x 4"));
    QCOMPARE(s.ImageCount, 0);
    QVERIFY(s.ImgAutoRotate && !s.ImgRotateLeft && !s.ImgRotateRight);
    QCOMPARE(s.SchabloneBoxIndex, -1);
    QCOMPARE(s.PrintProfileBoxIndex, -1);
    QVERIFY(!s.ImageAutoSave && !s.ImageAutoSave2 && !s.PrintAfterCrop && !s.ScaleImageCk);
    QVERIFY(!s.ShowBlackWhite && !s.ShowGradation && !s.ShowRotate && !s.WhiteBalancePipette);
    QVERIFY(!s.RotateBeforeTileImg && s.ImageSaveDir.isEmpty());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Einstellungen"));
    QCOMPARE(m_window->PageControl->tabText(0), QStringLiteral("Allgemein"));
    QCOMPARE(m_window->PageControl->tabText(1), QStringLiteral("Optionen"));
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestEinstellungenFm::standardProfileKeepsItsValues()
{
    addProfile(QStringLiteral("Studio"));
    m_window->ImageCount->setCurrentIndex(7);
    m_window->FrameSize->setText(QStringLiteral("12"));

    // Back to the first profile in the list: the new one is stored, the
    // standard one comes back with its own values.
    m_window->ProfileListBox->setCurrentRow(0);
    QCOMPARE(m_window->ImageCount->currentIndex(), 0);
    QCOMPARE(m_window->FrameSize->text(), QStringLiteral("25"));
    QCOMPARE(m_services->settings.framesize(), 25);

    // As "Mit Einstellungen öffnen" followed by "Öffnen" bind them.
    m_window->AktivateProfileByName(QStringLiteral("Studio"), false);
    QCOMPARE(m_window->ImageCount->currentIndex(), 7);
    m_counts.clear();
    m_window->AktivateProfileByName(QStringLiteral("Standard Profile"), false);
    QCOMPARE(m_window->ImageCount->currentIndex(), 0);
    QCOMPARE(m_counts.last(), 0);
    QCOMPARE(m_services->settings.framesize(), 25);

    // An empty standard profile left by an earlier run gets the values shown
    // at start-up, the defaults.
    QFile(profileFile(QStringLiteral("Standard Profile"))).resize(0);
    restart();
    QVERIFY(QFileInfo(profileFile(QStringLiteral("Standard Profile"))).size() > 0);
    QCOMPARE(m_window->ImageCount->currentIndex(), 0);
    QVERIFY(m_dialogs.all().isEmpty());
}

void TestEinstellungenFm::settingsSurviveRestart()
{
    const QString archive = testEnv().path(QStringLiteral("archiv"));
    QTimer::singleShot(0, m_window.get(), [this, archive] {
        QCOMPARE(m_window->PageControl->currentWidget(), m_window->tsAllgemein);
        m_window->ImageDestinationDir->setText(archive);
        m_window->FileNameEd->setText(QStringLiteral("Pass\\Foto"));
        m_window->ImageCount->setCurrentIndex(3);
        m_window->FrameSize->setText(QStringLiteral("40"));
        m_window->ImgRotateLeft->setChecked(true);
        m_window->ShowGradation->setChecked(true);
        m_window->close(); // writes the profile and the archive folder
    });
    QCOMPARE(m_window->ShowEx(), QDialog::Rejected);
    QCOMPARE(m_services->settings.framesize(), 40);
    QCOMPARE(ClientRoutines::RegReadString(RegRoot::CurrentUser, ClientRoutines::kSaveKey,
                                           QStringLiteral("ArchivFilesDir")),
             archive);

    restart();
    const SettingsValues &s = m_services->settings.values();
    QCOMPARE(s.FileNameEd, QStringLiteral("Pass\\Foto"));
    QCOMPARE(s.ImageCount, 3);
    QCOMPARE(m_services->settings.framesize(), 40);
    QVERIFY(s.ImgRotateLeft && !s.ImgAutoRotate);
    QVERIFY(s.ShowGradation);
    QCOMPARE(s.ImageDestinationDir, archive);
}

void TestEinstellungenFm::archiveDatabaseKeptOutsideProfiles()
{
    const QByteArray profileBefore = read(profileFile(QStringLiteral("Standard Profile")));
    int changes = 0;
    connect(m_window.get(), &TEinstellungenFm::ArchiveConnectionChanged, this,
            [&changes] { ++changes; });
    QTimer::singleShot(0, m_window.get(), [this] {
        QCOMPARE(m_window->ArchiveDatabaseBox->currentText(), QStringLiteral("Eingebettet"));
        QVERIFY(!m_window->ArchiveServerPanel->isVisible());
        QVERIFY(!m_window->btnArchiveTransfer->isEnabled());
        m_window->ArchiveDatabaseBox->setCurrentIndex(1);
        QCOMPARE(m_window->ArchiveDatabaseBox->currentText(), QStringLiteral("Server"));
        QVERIFY(m_window->ArchiveServerPanel->isVisible());
        QVERIFY(m_window->btnArchiveTransfer->isEnabled());
        // The window says where the password comes from; there is no field for it.
        QVERIFY(m_window->ArchivePasswordHint->text().contains(QStringLiteral("~/.pgpass")));
        QVERIFY(m_window->ArchivePasswordHint->text().contains(QStringLiteral("0600")));
        m_window->ArchiveHostEd->setText(QStringLiteral("/nicht/da"));
        m_window->ArchivePortEd->setValue(5433);
        m_window->ArchiveDatabaseEd->setText(QStringLiteral("portrika"));
        m_window->ArchiveUserEd->setText(QStringLiteral("theke1"));
        m_window->close();
    });
    QCOMPARE(m_window->ShowEx(), QDialog::Rejected);
    QCOMPARE(changes, 1);
    const ArchiveConnection stored = ClientRoutines::GetArchivConnection();
    QVERIFY(stored.server);
    QCOMPARE(stored.host, QStringLiteral("/nicht/da"));
    QCOMPARE(stored.port, 5433);
    QCOMPARE(stored.database, QStringLiteral("portrika"));
    QCOMPARE(stored.user, QStringLiteral("theke1"));
    QCOMPARE(ClientRoutines::RegReadString(RegRoot::CurrentUser, ClientRoutines::kSaveKey,
                                           QStringLiteral("ArchivDatabase")),
             QStringLiteral("Server"));
    // The profile is written as before, without a word of it.
    QCOMPARE(read(profileFile(QStringLiteral("Standard Profile"))), profileBefore);

    // The next start shows it (trying the server is the program's start).
    restart();
    QCOMPARE(m_window->archiveConnection(), stored);
}

void TestEinstellungenFm::autoSave2Checks_data()
{
    QTest::addColumn<QString>("folder"); // "ok" names an existing folder
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::newRow("empty folder first") << "" << 0 << ""
                                        << "Bitte geben Sie ein Verzeichnis an!";
    QTest::newRow("missing folder") << "/nicht/da" << 6 << "x"
                                    << "Das Verzeichnis ist ungültig!";
    QTest::newRow("2 x 4") << "ok" << 0 << "Bildname"
                           << "Die Bildanzahl muss 1x1 betragen!";
    QTest::newRow("no file name") << "ok" << 6 << ""
                                  << "Geben Sie einen Dateinamen an!";
    QTest::newRow("1 x 1 accepted") << "ok" << 6 << "Bildname"
                                    << "";
}

void TestEinstellungenFm::autoSave2Checks()
{
    QFETCH(QString, folder);
    QFETCH(int, count);
    QFETCH(QString, fileName);
    QFETCH(QString, message);
    m_window->show();
    m_window->ImageSaveDir->setText(
        folder == QLatin1String("ok") ? testEnv().path(QStringLiteral("ausgabe")) : folder);
    m_window->ImageCount->setCurrentIndex(count);
    m_window->FileNameEd->setText(fileName);
    m_dialogs.reset();
    clickBox(m_window->ImageAutoSave2);
    if (message.isEmpty()) {
        QVERIFY(m_dialogs.messages.isEmpty());
        QVERIFY(m_window->ImageAutoSave2->isChecked());
    } else {
        QCOMPARE(m_dialogs.messages, QStringList{message});
        QVERIFY(!m_window->ImageAutoSave2->isChecked());
    }
    QCOMPARE(m_services->settings.values().ImageAutoSave2, message.isEmpty());
    m_window->hide();
}

void TestEinstellungenFm::autoSaveChecks()
{
    m_window->show();
    m_window->ImageDestinationDir->clear();
    clickBox(m_window->ImageAutoSave);
    m_window->ImageDestinationDir->setText(QStringLiteral("/nicht/da"));
    clickBox(m_window->ImageAutoSave);
    QCOMPARE(m_dialogs.messages,
             (QStringList{"Bitte geben Sie ein Verzeichnis an!", "Das Verzeichnis ist ungültig!"}));
    QVERIFY(!m_window->ImageAutoSave->isChecked());
    m_window->ImageDestinationDir->setText(testEnv().path(QStringLiteral("archiv")));
    clickBox(m_window->ImageAutoSave);
    QVERIFY(m_window->ImageAutoSave->isChecked());
    QCOMPARE(m_dialogs.messages.size(), 2);
}

void TestEinstellungenFm::profileSwitchKeepsValidAutoSave()
{
    // A profile that is valid as a whole is not refused because the checks
    // would otherwise see the previous profile's image count.
    addProfile(QStringLiteral("Einzel"));
    m_window->ProfileListBox->setCurrentRow(0);
    writeProfile(QStringLiteral("Einzel"),
                 "[ImageAutoSave2: TcxPropertiesStoreComponent]\r\nChecked=\"True\"\r\n\r\n"
                 "[ImageCount: TcxPropertiesStoreComponent]\r\nItemIndex=6\r\n\r\n"
                 "[ImageSaveDir: TcxPropertiesStoreComponent]\r\nText=\"" +
                     testEnv().path(QStringLiteral("ausgabe")).toUtf8() + "\"\r\n\r\n");
    m_window->show();
    m_dialogs.reset();
    m_window->ProfileListBox->setCurrentRow(1);
    QVERIFY(m_dialogs.messages.isEmpty());
    QVERIFY(m_window->ImageAutoSave2->isChecked());
    QCOMPARE(m_window->ImageCount->currentIndex(), 6);

    // An invalid one still is, once all its values are in.
    writeProfile(QStringLiteral("Standard Profile"),
                 "[ImageAutoSave2: TcxPropertiesStoreComponent]\r\nChecked=\"True\"\r\n\r\n"
                 "[ImageCount: TcxPropertiesStoreComponent]\r\nItemIndex=0\r\n\r\n");
    m_window->ProfileListBox->setCurrentRow(0);
    QCOMPARE(m_dialogs.messages, QStringList{"Die Bildanzahl muss 1x1 betragen!"});
    QVERIFY(!m_window->ImageAutoSave2->isChecked());
}

void TestEinstellungenFm::hiddenRestoreRunsNoChecks()
{
    writeProfile(QStringLiteral("Standard Profile"),
                 "[ImageAutoSave2: TcxPropertiesStoreComponent]\r\nChecked=\"True\"\r\n\r\n");
    m_window->AktivateProfileByName(QStringLiteral("Standard Profile"), false);
    QVERIFY(m_dialogs.messages.isEmpty());
    QVERIFY(m_services->settings.values().ImageAutoSave2);
}

void TestEinstellungenFm::newProfile()
{
    m_window->ImageCount->setCurrentIndex(2);
    m_dialogs.inputAnswers << QStringLiteral("standard profile") << QStringLiteral("Reise Straße");
    m_window->btnNewClick();
    QCOMPARE(m_dialogs.messages,
             QStringList{QStringLiteral("Wählen Sie bitte einen eindeutigen Namen aus")});
    QCOMPARE(m_window->ProfileListBox->count(), 2);
    QCOMPARE(m_window->ProfileListBox->currentItem()->text(), QStringLiteral("REISE STRAßE"));
    QVERIFY(m_window->btnDelete->isEnabled());
    QCOMPARE(m_window->ImageCount->currentIndex(), 2); // the empty profile changed nothing
    const QString file = profileFile(QStringLiteral("Reise Straße"));
    QCOMPARE(m_services->store.StorageName(), file);
    QCOMPARE(QFileInfo(file).size(), 0);

    // The upper-case entry still finds its profile; after a restart the
    // list shows the name as typed.
    m_window->ProfileListBox->setCurrentRow(0);
    m_window->ProfileListBox->setCurrentRow(1);
    QCOMPARE(m_services->store.StorageName(), file);
    restart();
    QCOMPARE(m_window->ProfileListBox->item(1)->text(), QStringLiteral("Reise Straße"));
}

void TestEinstellungenFm::newProfileRefusals()
{
    m_dialogs.inputAnswers << QStringLiteral("Pass]2") << QStringLiteral("   ");
    m_window->btnNewClick(); // the third question is cancelled
    QCOMPARE(m_dialogs.messages.size(), 2);
    QVERIFY(m_dialogs.messages.at(0).contains(QStringLiteral("Zeilenumbruch")));
    QVERIFY(m_dialogs.messages.at(1).contains(QStringLiteral("Namen für das Profil")));
    QCOMPARE(m_dialogs.questions.size(), 3);
    QCOMPARE(m_window->ProfileListBox->count(), 1);
    QStringList profiles = m_services->profiles.profileNames();
    QCOMPARE(profiles.size(), 1);
}

void TestEinstellungenFm::deleteRules()
{
    addProfile(QStringLiteral("Kinder"));
    const QString kinder = profileFile(QStringLiteral("Kinder"));
    m_window->ProfileListBox->setCurrentRow(0);
    QVERIFY(!m_window->btnDelete->isEnabled());
    m_dialogs.confirmAnswers << true;
    m_window->btnDeleteClick(); // never the first entry
    QCOMPARE(m_window->ProfileListBox->count(), 2);

    m_window->ProfileListBox->setCurrentRow(1);
    QVERIFY(m_window->btnDelete->isEnabled());
    m_dialogs.confirmAnswers << false;
    QTest::mouseClick(m_window->btnDelete, Qt::LeftButton);
    QCOMPARE(m_window->ProfileListBox->count(), 2);
    QCOMPARE(m_dialogs.questions.last(),
             QStringLiteral("Soll das Einstellungsprofil wirklich gelöscht werden?"));

    m_dialogs.confirmAnswers << true;
    QTest::mouseClick(m_window->btnDelete, Qt::LeftButton);
    QCOMPARE(m_window->ProfileListBox->count(), 1);
    QCOMPARE(m_window->ProfileListBox->currentRow(), 0);
    QVERIFY(!m_window->btnDelete->isEnabled());
    QVERIFY(!QFile::exists(kinder));
    QCOMPARE(m_services->store.StorageName(), profileFile(QStringLiteral("Standard Profile")));
    QStringList profiles = m_services->profiles.profileNames();
    QCOMPARE(profiles, QStringList{QStringLiteral("Standard Profile")});
}

void TestEinstellungenFm::imageCountRaisesAnzahlChangeEvent()
{
    m_counts.clear();
    m_window->ImageCount->setCurrentIndex(6);
    QCOMPARE(m_counts.size(), 1);
    QCOMPARE(m_counts.first(), 6);
    QCOMPARE(m_services->settings.values().ImageCount, 6);

    // Activating a profile passes its count on, too.
    writeProfile(QStringLiteral("Standard Profile"),
                 "[ImageCount: TcxPropertiesStoreComponent]\r\nItemIndex=2\r\n\r\n");
    m_counts.clear();
    m_window->AktivateProfileByName(QStringLiteral("Standard Profile"), false);
    QCOMPARE(m_counts.size(), 2);
    QCOMPARE(m_counts, (QList<int>{2, 2}));
}

void TestEinstellungenFm::pipetteStaysOffWithAutoWhiteBalance()
{
    m_window->AutoWhiteBalance->setChecked(true);
    QVERIFY(!m_window->WhiteBalancePipette->isChecked()); // checking it alone changes nothing
    m_window->WhiteBalancePipette->setChecked(true);
    m_window->WhiteBalancePipette->setChecked(false);
    QVERIFY(m_window->WhiteBalancePipette->isChecked());
    QVERIFY(m_services->settings.values().WhiteBalancePipette);
    m_window->AutoWhiteBalance->setChecked(false);
    m_window->WhiteBalancePipette->setChecked(false);
    QVERIFY(!m_services->settings.values().WhiteBalancePipette);
}

void TestEinstellungenFm::frameSizeNotANumber()
{
    QTimer::singleShot(0, m_window.get(), [this] {
        m_window->FrameSize->clear();
        m_window->close();
    });
    m_window->ShowEx();
    QCOMPARE(m_services->settings.framesize(), 25);
    QCOMPARE(m_dialogs.messages.size(), 1);
    QVERIFY(m_dialogs.messages.first().contains(QStringLiteral("keine ganze Zahl")));
    // The gap that stays is what the field shows and the profile keeps, so
    // the next open does not complain again.
    QCOMPARE(m_window->FrameSize->text(), QStringLiteral("25"));
    QVERIFY(read(profileFile(QStringLiteral("Standard Profile"))).contains("Text=\"25\""));
    m_window->AktivateProfileByName(QStringLiteral("Standard Profile"), false);
    QCOMPARE(m_dialogs.messages.size(), 1);

    // A hostile profile value is treated the same way.
    writeProfile(QStringLiteral("Standard Profile"),
                 "[FrameSize: TcxPropertiesStoreComponent]\r\nText=\"99999999999\"\r\n\r\n");
    m_window->AktivateProfileByName(QStringLiteral("Standard Profile"), false);
    QCOMPARE(m_services->settings.framesize(), 25);
    QCOMPARE(m_dialogs.messages.size(), 2);
    QCOMPARE(m_window->FrameSize->text(), QStringLiteral("25"));
}

void TestEinstellungenFm::profileClickStoresPrevious()
{
    addProfile(QStringLiteral("Kinder"));
    m_window->FileNameEd->setText(QStringLiteral("kind"));
    m_window->ProfileListBox->setCurrentRow(0); // stores "Kinder", restores the standard one
    QVERIFY(read(profileFile(QStringLiteral("Kinder"))).contains("Text=\"kind\""));
    // The standard profile holds its own values since the first start.
    QCOMPARE(m_services->settings.values().FileNameEd, QStringLiteral("Bildname"));
}

void TestEinstellungenFm::damagedProfileAtStart()
{
    m_window->show();
    m_window->ImageCount->setCurrentIndex(4);
    m_window->close();
    const QString file = profileFile(QStringLiteral("Standard Profile"));
    const QByteArray junk("\x7F"
                          "ELF\x02\x01\x01\0\0\0\0\0garbage",
                          20);
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(junk);
    }
    m_dialogs.reset();
    restart();
    QCOMPARE(m_services->settings.values().ImageCount, 0); // defaults, nothing restored
    QCOMPARE(m_dialogs.warnings.size(), 1);
    QVERIFY(
        m_dialogs.warnings.first().contains(QStringLiteral("\"Standard Profile\" ist beschädigt")));
    QCOMPARE(read(file + QStringLiteral(".defekt")), junk);
    m_window->show();
    m_window->close();
    // The profile goes on in a new file; the damaged one stays as it was.
    QVERIFY(read(profileFile(QStringLiteral("Standard Profile")))
                .contains("[ImageCount: TcxPropertiesStoreComponent]"));
    QCOMPARE(read(file + QStringLiteral(".defekt")), junk);
}

void TestEinstellungenFm::templateBox()
{
    m_window.reset();
    m_services.reset();
    m_services = std::make_unique<SettingsServices>(m_dialogs);
    m_window = makeWindow();
    m_templateNames = QStringList{"Pass", "Visum", "Kind"};
    writeProfile(QStringLiteral("Standard Profile"), {}); // not there yet
    PropertiesStore bound(m_dialogs);
    m_services->profiles.create(QStringLiteral("Standard Profile"), bound);
    writeProfile(
        QStringLiteral("Standard Profile"),
        "[SchabloneBox: TcxPropertiesStoreComponent]\r\nItemIndex=0\r\nText=\"Visum\"\r\n\r\n");
    m_window->InitPropertys();
    // The name wins over an index from an older template list.
    QCOMPARE(m_window->SchabloneBox->count(), 3);
    QCOMPARE(m_services->settings.values().SchabloneBoxIndex, 1);
    QCOMPARE(m_window->SchabloneBox->toolTip(),
             QStringLiteral("Schablonen, drücken Sie  ENTF um einen Eintrag zu löschen"));

    m_window->show();
    m_window->SchabloneBox->setFocus();
    QTest::keyClick(m_window->SchabloneBox, Qt::Key_Delete);
    QCOMPARE(m_window->SchabloneBox->currentIndex(), -1);
    QCOMPARE(m_services->settings.values().SchabloneBoxIndex, -1);
    m_window->close();
    QVERIFY(
        read(profileFile(QStringLiteral("Standard Profile")))
            .contains("[SchabloneBox: TcxPropertiesStoreComponent]\r\nItemIndex=-1\r\nText=\"\""));
}

void TestEinstellungenFm::longListNamesKeepWindowWidth()
{
    m_window->show();
    const int width = m_window->minimumSizeHint().width();
    m_window->close();
    m_window.reset();
    m_services.reset();
    m_services = std::make_unique<SettingsServices>(m_dialogs);
    m_window = makeWindow();
    const QString longName(120, u'W');
    m_templateNames = QStringList{longName};
    m_window->PrinterProfileNames = [&] { return QStringList{longName}; };
    m_window->InitPropertys();
    m_window->show();
    QCOMPARE(m_window->minimumSizeHint().width(), width);
    QVERIFY(m_window->width() < 2 * 644);
    QCOMPARE(m_window->SchabloneBox->itemText(0), longName); // the list keeps the whole name
}

void TestEinstellungenFm::printProfileDefaultKept()
{
    // Refilling the list on showing selects nothing by itself.
    m_window->PrinterProfileNames = [] { return QStringList{"Büro"}; };
    QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); });
    m_window->ShowEx();
    QCOMPARE(m_services->settings.values().PrintProfileBoxIndex, -1);
    m_window->PrinterProfileNames = nullptr;

    // No printer profiles are known here, so the stored default cannot be
    // shown; it is kept unchanged rather than lost at the next store.
    writeProfile(QStringLiteral("Standard Profile"),
                 "[PrintProfileBox: TcxPropertiesStoreComponent]\r\nItemIndex=1\r\n"
                 "Text=\"Fotodrucker\"\r\n\r\n");
    m_window->AktivateProfileByName(QStringLiteral("Standard Profile"), false);
    QCOMPARE(m_services->settings.values().PrintProfileBoxIndex, -1);
    m_window->StoreSettings();
    QVERIFY(read(profileFile(QStringLiteral("Standard Profile")))
                .contains("ItemIndex=1\r\nText=\"Fotodrucker\""));

    // Once the list has it, showing the window selects it.
    m_window->PrinterProfileNames = [] { return QStringList{"Büro", "Fotodrucker"}; };
    QTimer::singleShot(0, m_window.get(), [this] { m_window->close(); });
    QCOMPARE(m_window->ShowEx(), QDialog::Rejected);
    QCOMPARE(m_services->settings.values().PrintProfileBoxIndex, 1);
    QCOMPARE(m_services->settings.values().PrintProfileBoxText, QStringLiteral("Fotodrucker"));
}

void TestEinstellungenFm::chooser()
{
    addProfile(QStringLiteral("Kinder"));
    TProfileDlgFM dlg(m_services->profiles);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Profile"));
    QCOMPARE(dlg.btnOK->text(), QStringLiteral("Profil beim öffnen anwenden"));

    QTimer::singleShot(0, &dlg, [&dlg] {
        QCOMPARE(dlg.ProfileListBox->currentRow(), 0); // first preselected
        QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
    });
    QCOMPARE(dlg.ChooseProfile(), QStringLiteral("Standard Profile"));

    QTimer::singleShot(0, &dlg, [&dlg] { QTest::mouseClick(dlg.btnCancel, Qt::LeftButton); });
    QCOMPARE(dlg.ChooseProfile(), QString());

    QTimer::singleShot(0, &dlg, [&dlg] {
        QListWidget *list = dlg.ProfileListBox;
        const QRect r = list->visualItemRect(list->item(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    });
    QCOMPARE(dlg.ChooseProfile(), QStringLiteral("Kinder"));
}

void TestEinstellungenFm::paperGroupEditsTheModel()
{
    PaperModel &paper = m_services->paper;
    QVERIFY(!m_window->PaperGroup->isEnabled()); // no model yet
    m_window->setPaperModel(&paper);
    QVERIFY(m_window->PaperGroup->isEnabled());
    m_services->settings.setChoices(StoredSettings::Choices::Templates,
                                    {QStringLiteral("Pass"), QStringLiteral("Visum")});
    const QByteArray profileBefore = read(profileFile(QStringLiteral("Standard Profile")));
    m_window->show();
    m_window->PageControl->setCurrentWidget(m_window->tsOptionen);

    // "Eigene Größe" is the last paper; only it takes a width and height.
    QVERIFY(!m_window->PaperWidthEd->isEnabled());
    const int custom = m_window->PaperBox->count() - 1;
    QCOMPARE(m_window->PaperBox->itemText(custom), QStringLiteral("Eigene Größe"));
    m_window->PaperBox->setCurrentIndex(custom);
    emit m_window->PaperBox->activated(custom);
    QCOMPARE(paper.values().paper, QStringLiteral("custom"));
    QVERIFY(m_window->PaperWidthEd->isEnabled());
    m_window->PaperWidthEd->setValue(89.0);
    m_window->PaperHeightEd->setValue(127.5);
    QCOMPARE(paper.values().customSize, QSize(890, 1275));

    m_window->PaperMarginEd->setValue(4.5);
    m_window->PaperGapEd->setValue(0.0);
    QCOMPARE(paper.values().margin, 45);
    QCOMPARE(paper.values().gap, 0);
    m_window->PaperCountEd->setValue(4);
    QCOMPARE(paper.values().count, 4);
    m_window->PaperCountEd->setValue(0);
    QCOMPARE(paper.values().count, 0);
    QCOMPARE(m_window->PaperCountEd->text(), QStringLiteral("so viele wie passen"));

    // The second template comes from the template list, after "keine".
    QCOMPARE(m_window->PaperSecondBox->count(), 3);
    QVERIFY(!m_window->PaperSecondCountEd->isEnabled());
    m_window->PaperSecondBox->setCurrentIndex(2);
    emit m_window->PaperSecondBox->activated(2);
    QCOMPARE(paper.values().secondTemplate, QStringLiteral("Visum"));
    QVERIFY(m_window->PaperSecondCountEd->isEnabled());
    m_window->PaperSecondCountEd->setValue(2);
    QCOMPARE(paper.values().secondCount, 2);
    m_window->PaperSecondBox->setCurrentIndex(0);
    emit m_window->PaperSecondBox->activated(0);
    QVERIFY(paper.values().secondTemplate.isEmpty());

    QVERIFY(paper.values().cutMarks);
    clickBox(m_window->PaperCutMarks);
    QVERIFY(!paper.values().cutMarks);
    QVERIFY(!m_window->PaperMarkLengthEd->isEnabled());
    clickBox(m_window->PaperCutMarks);
    m_window->PaperMarkLengthEd->setValue(6.0);
    m_window->PaperMarkOffsetEd->setValue(1.5);
    QCOMPARE(paper.values().markLength, 60);
    QCOMPARE(paper.values().markOffset, 15);

    // Closing stores the profile: the paper is no part of it.
    m_window->close();
    QCOMPARE(read(profileFile(QStringLiteral("Standard Profile"))), profileBefore);
}

void TestEinstellungenFm::paperGroupFollowsTheModel()
{
    PaperModel &paper = m_services->paper;
    m_services->settings.setChoices(StoredSettings::Choices::Templates,
                                    {QStringLiteral("Pass"), QStringLiteral("Visum")});
    m_window->setPaperModel(&paper);
    QSignalSpy changes(&paper, &PaperModel::changed);
    paper.update([](PaperValues &v) {
        v.paper = QStringLiteral("custom");
        v.customSize = QSize(1016, 1524);
        v.margin = 12;
        v.gap = 35;
        v.count = 3;
        v.secondTemplate = QStringLiteral("Pass");
        v.secondCount = 1;
        v.cutMarks = false;
        v.markLength = 25;
        v.markOffset = 0;
    });
    // Shown without a change going back into the model.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(m_window->PaperBox->currentText(), QStringLiteral("Eigene Größe"));
    QVERIFY(m_window->PaperWidthEd->isEnabled());
    QCOMPARE(m_window->PaperWidthEd->value(), 101.6);
    QCOMPARE(m_window->PaperHeightEd->value(), 152.4);
    QCOMPARE(m_window->PaperMarginEd->value(), 1.2);
    QCOMPARE(m_window->PaperGapEd->value(), 3.5);
    QCOMPARE(m_window->PaperCountEd->value(), 3);
    QCOMPARE(m_window->PaperSecondBox->currentText(), QStringLiteral("Pass"));
    QCOMPARE(m_window->PaperSecondCountEd->value(), 1);
    QVERIFY(!m_window->PaperCutMarks->isChecked());
    QVERIFY(!m_window->PaperMarkLengthEd->isEnabled());
    QCOMPARE(m_window->PaperMarkLengthEd->value(), 2.5);

    paper.update([](PaperValues &v) { v.paper = QStringLiteral("13x18"); });
    QCOMPARE(m_window->PaperBox->currentText(), QStringLiteral("13 x 18 cm"));
    QVERIFY(!m_window->PaperWidthEd->isEnabled());
    // A refilled template list keeps the second template shown.
    m_services->settings.setChoices(StoredSettings::Choices::Templates,
                                    {QStringLiteral("Kind"), QStringLiteral("Pass")});
    QCOMPARE(m_window->PaperSecondBox->currentText(), QStringLiteral("Pass"));
    QCOMPARE(paper.values().secondTemplate, QStringLiteral("Pass"));
}

void TestEinstellungenFm::paperStoreRoundTrip()
{
    const QString ini = testEnv().pkxIni();
    IniFile(ini).writeInteger(QStringLiteral("Fenster"), QStringLiteral("Breite"), 812);

    PaperModel written(papers());
    PaperValues v;
    v.enabled = true;
    v.paper = QStringLiteral("custom");
    v.customSize = QSize(890, 1270);
    v.margin = 0;
    v.gap = 15;
    v.count = 7;
    v.secondTemplate = QStringLiteral("Visum 35 x 45 mm (Schengen)");
    v.secondCount = 2;
    v.cutMarks = false;
    v.markLength = 55;
    v.markOffset = 5;
    written.setValues(v);
    QString why;
    QVERIFY2(PaperStore::store(written, ini, &why), qPrintable(why));

    PaperModel reread(papers());
    PaperStore::restore(reread, ini);
    QVERIFY(reread.values() == v);
    QCOMPARE(IniFile(ini).readInteger(QStringLiteral("Fenster"), QStringLiteral("Breite"), 0), 812);
    QCOMPARE(IniFile(ini).readString(QStringLiteral("Druckbogen"), QStringLiteral("Papier")),
             QStringLiteral("custom"));

    // A paper the program does not offer and values out of range keep what
    // the model had; the paper's letter case is the table's.
    IniFile edited(ini);
    edited.writeString(QStringLiteral("Druckbogen"), QStringLiteral("Papier"),
                       QStringLiteral("B5"));
    edited.writeInteger(QStringLiteral("Druckbogen"), QStringLiteral("Rand"), 5000);
    edited.writeInteger(QStringLiteral("Druckbogen"), QStringLiteral("MarkenLaenge"), 2);
    PaperModel fresh(papers());
    PaperStore::restore(fresh, ini);
    const PaperValues defaults;
    QCOMPARE(fresh.values().paper, defaults.paper);
    QCOMPARE(fresh.values().margin, defaults.margin);
    QCOMPARE(fresh.values().markLength, defaults.markLength);
    QCOMPARE(fresh.values().gap, 15);
    IniFile(ini).writeString(QStringLiteral("Druckbogen"), QStringLiteral("Papier"),
                             QStringLiteral("letter"));
    PaperStore::restore(fresh, ini);
    QCOMPARE(fresh.values().paper, QStringLiteral("Letter"));
}

PORTRIKA_TEST_MAIN(TestEinstellungenFm)
#include "tst_einstellungenfm.moc"
