#include "fifo.h"
#include "platform/inifile.h"
#include "platform/portrikaerror.h"
#include "scripteddialogs.h"
#include "settings/profileservice.h"
#include "settings/propertiesstore.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

class TestProfileStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup() { m_profiles.reset(); }
    void newProfile();
    void caseInsensitiveLookup();
    void missingSectionAppended();
    void vanishedFileRecreated();
    void deleteProfile();
    void badNames_data();
    void badNames();
    void saveFailure();
    void hostileFileName_data();
    void hostileFileName();
    void damagedIndexSetAside();
    void fifoIndexAndProfile();

private:
    [[nodiscard]] QString index() const { return m_saveDir + QStringLiteral("/Profiles.ini"); }
    [[nodiscard]] QString fileOf(const QString &profile) const
    {
        return IniFile(index()).readString(profile, QStringLiteral("Profilename"));
    }

    ScriptedDialogs m_dialogs;
    QString m_saveDir; // the data folder
    std::unique_ptr<ProfileService> m_profiles;
};

void TestProfileStore::init()
{
    QDir(testEnv().dataFolder()).removeRecursively();
    m_dialogs.reset();
    m_saveDir = testEnv().makeDataFolder();
    QCOMPARE(m_saveDir, testEnv().dataFolder());
    m_profiles = std::make_unique<ProfileService>(m_saveDir, m_dialogs);
}

void TestProfileStore::newProfile()
{
    PropertiesStore store(m_dialogs);
    QCOMPARE(store.StorageName(), QStringLiteral("empty"));
    QVERIFY(m_profiles->create(QStringLiteral("Standard Profile"), store));

    QStringList list = m_profiles->profileNames();
    QCOMPARE(list, QStringList{QStringLiteral("Standard Profile")});
    const QString name = fileOf(QStringLiteral("Standard Profile"));
    QVERIFY2(QRegularExpression(QStringLiteral("^pro[0-9A-F]{1,4}\\.tmp$")).match(name).hasMatch(),
             qPrintable(name));
    QCOMPARE(store.StorageName(), m_saveDir + u'/' + name);
    QCOMPARE(QFileInfo(store.StorageName()).size(), 0);
}

void TestProfileStore::caseInsensitiveLookup()
{
    PropertiesStore store(m_dialogs);
    m_profiles->create(QStringLiteral("Reise Pass"), store);
    const QString bound = store.StorageName();
    PropertiesStore other(m_dialogs);
    m_profiles->bind(QStringLiteral("REISE PASS"), other);
    QCOMPARE(other.StorageName(), bound);
    QStringList list = m_profiles->profileNames();
    QCOMPARE(list, QStringList{QStringLiteral("Reise Pass")});
}

void TestProfileStore::missingSectionAppended()
{
    PropertiesStore store(m_dialogs);
    m_profiles->create(QStringLiteral("Standard Profile"), store);
    m_profiles->create(QStringLiteral("Kinder"), store);
    m_profiles->bind(QStringLiteral("Visum"), store);
    QStringList list = m_profiles->profileNames();
    QCOMPARE(list, (QStringList{"Standard Profile", "Kinder", "Visum"}));
    QCOMPARE(store.StorageName(), m_saveDir + u'/' + fileOf(QStringLiteral("Visum")));
    QVERIFY(QFile::exists(store.StorageName()));
}

void TestProfileStore::vanishedFileRecreated()
{
    PropertiesStore store(m_dialogs);
    m_profiles->create(QStringLiteral("Standard Profile"), store);
    m_profiles->create(QStringLiteral("Kinder"), store);
    const QString old = store.StorageName();
    QVERIFY(QFile::remove(old));

    PropertiesStore again(m_dialogs);
    m_profiles->bind(QStringLiteral("kinder"), again);
    QVERIFY(QFile::exists(again.StorageName()));
    QCOMPARE(again.StorageName(), m_saveDir + u'/' + fileOf(QStringLiteral("Kinder")));
    QStringList list = m_profiles->profileNames();
    QCOMPARE(list, (QStringList{"Standard Profile", "Kinder"})); // same place, same spelling
}

void TestProfileStore::deleteProfile()
{
    PropertiesStore store(m_dialogs);
    m_profiles->create(QStringLiteral("Standard Profile"), store);
    m_profiles->create(QStringLiteral("Kinder"), store);
    m_profiles->create(QStringLiteral("Visum"), store);
    const QString kinder = m_saveDir + u'/' + fileOf(QStringLiteral("Kinder"));
    m_profiles->remove(QStringLiteral("KINDER"));
    QVERIFY(!QFile::exists(kinder));

    // A profile whose file is already gone only loses its entry.
    QFile::remove(store.StorageName());
    m_profiles->remove(QStringLiteral("Visum"));
    QStringList list = m_profiles->profileNames();
    QCOMPARE(list, QStringList{QStringLiteral("Standard Profile")});
}

void TestProfileStore::badNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("bracket") << "Pass]2"
                             << "weder \"]\" noch einen Zeilenumbruch";
    QTest::newRow("line break") << "Pass\n[Main]"
                                << "weder \"]\" noch einen Zeilenumbruch";
    QTest::newRow("blanks") << "   "
                            << "Bitte geben Sie einen Namen";
    QTest::newRow("empty") << ""
                           << "Bitte geben Sie einen Namen";
    QTest::newRow("leading blank") << " Pass"
                                   << "Leerzeichen";
}

void TestProfileStore::badNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    PropertiesStore store(m_dialogs);
    try {
        m_profiles->create(name, store);
        QFAIL("accepted");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QCOMPARE(store.StorageName(), QStringLiteral("empty"));
    QVERIFY(!QFile::exists(index()));
    QCOMPARE(QDir(m_saveDir).entryList({QStringLiteral("*.tmp")}).size(), 0);
}

void TestProfileStore::saveFailure()
{
    PropertiesStore store(m_dialogs);
    m_profiles->create(QStringLiteral("Standard Profile"), store);
    const QString bound = store.StorageName();
    ProfileService missing(testEnv().root() + QStringLiteral("/does-not-exist"), m_dialogs);
    try {
        missing.create(QStringLiteral("Kinder"), store);
        QFAIL("no error");
    } catch (const PortrikaError &e) {
        QCOMPARE(e.message(), QStringLiteral("Can not save this profile settings!"));
    }
    QCOMPARE(store.StorageName(), bound); // the previous profile stays bound
}

void TestProfileStore::hostileFileName_data()
{
    QTest::addColumn<QString>("entry");  // "Profilename" as an edited index holds it
    QTest::addColumn<QString>("target"); // the file it points at, relative to the data folder
    QTest::newRow("outside") << "../outside/keep.tmp"
                             << "../outside/keep.tmp";
    QTest::newRow("the index itself") << "Profiles.ini"
                                      << "Profiles.ini";
    QTest::newRow("positions") << "pkx.ini"
                               << "pkx.ini";
    QTest::newRow("set-aside profile") << "pro1A2B.tmp.defekt"
                                       << "pro1A2B.tmp.defekt";
}

void TestProfileStore::hostileFileName()
{
    QFETCH(QString, entry);
    QFETCH(QString, target);
    QDir().mkpath(m_saveDir);
    const QString victim = QDir::cleanPath(m_saveDir + u'/' + target);
    QDir().mkpath(QFileInfo(victim).absolutePath());
    auto point = [&] {
        QVERIFY(IniFile(index()).writeString(QStringLiteral("Standard Profile"),
                                             QStringLiteral("Profilename"), entry));
        if (victim == QDir::cleanPath(index()))
            return; // the entry itself is the content
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Main]\r\n");
    };
    point();
    const QByteArray before = [&] {
        QFile f(victim);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    PropertiesStore store(m_dialogs);
    m_profiles->bind(QStringLiteral("Standard Profile"), store);
    QCOMPARE(QFileInfo(store.StorageName()).absolutePath(), m_saveDir);
    QVERIFY(QFileInfo(store.StorageName()).fileName().startsWith(QLatin1String("pro")));
    QVERIFY(QFileInfo(store.StorageName()).fileName().endsWith(QLatin1String(".tmp")));
    QVERIFY(QDir::cleanPath(store.StorageName()) != victim);

    point();
    m_profiles->remove(QStringLiteral("Standard Profile"));
    QVERIFY(QFile::exists(victim));
    if (victim != QDir::cleanPath(index())) {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

void TestProfileStore::damagedIndexSetAside()
{
    QDir().mkpath(m_saveDir);
    const QByteArray junk("\x01\x02PK\x03\x04\0\0garbage", 14);
    QFile f(index());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(junk);
    f.close();

    QStringList list = m_profiles->profileNames();
    QVERIFY(list.isEmpty());
    QCOMPARE(m_dialogs.warnings.size(), 1);
    QVERIFY(m_dialogs.warnings.first().contains(QStringLiteral("beschädigt")));
    QFile aside(index() + QStringLiteral(".defekt"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), junk);

    PropertiesStore store(m_dialogs);
    QVERIFY(m_profiles->create(QStringLiteral("Standard Profile"), store));
    list = m_profiles->profileNames();
    QCOMPARE(list, QStringList{QStringLiteral("Standard Profile")});
}

// A FIFO as the profile list or as a profile file never blocks.
void TestProfileStore::fifoIndexAndProfile()
{
    SKIP_WITHOUT_FIFO();
    {
        TestFifo fifo(index());
        QVERIFY(fifo.created());
        QStringList list = m_profiles->profileNames();
        fifo.finish();
        QVERIFY(!fifo.released());
        QVERIFY(list.isEmpty());
    }
    PropertiesStore store(m_dialogs);
    m_profiles->create(QStringLiteral("Standard"), store);
    const QString file = store.StorageName();
    QVERIFY(QFile::remove(file));
    TestFifo fifo(file);
    QVERIFY(fifo.created());
    store.RestoreFrom();
    fifo.finish();
    QVERIFY(!fifo.released());
}

PORTRIKA_TEST_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
