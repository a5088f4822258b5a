#include "platform/clientroutines.h"
#include "platform/inifile.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

using namespace ClientRoutines;

class TestClientRoutines : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void excludeBackslash_data();
    void excludeBackslash();
    void changeNameSuffix_data();
    void changeNameSuffix();
    void uniqueFileName();
    void randomAndGuid();
    void archivePieces();
    void registryReadsNeverCreate();
    void registryRoundTrip();
    void dataFolder();
};

void TestClientRoutines::excludeBackslash_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("drive root") << "C:\\"
                                << "C:";
    QTest::newRow("two trailing") << "C:\\a\\\\"
                                  << "C:\\a\\";
    QTest::newRow("none") << "C:\\a"
                          << "C:\\a";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("slash") << "/tmp/"
                           << "/tmp";
}

void TestClientRoutines::excludeBackslash()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(ExcludeBackslash(in), out);
}

void TestClientRoutines::changeNameSuffix_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("out");
    QTest::newRow("unix") << "/home/x/max.jpg"
                          << "max_ktv";
    QTest::newRow("windows") << "C:\\Bilder\\max.jpg"
                             << "max_ktv";
    QTest::newRow("two dots") << "/a/max.b.jpg"
                              << "max.b_ktv";
    QTest::newRow("no extension") << "/a/max"
                                  << "max_ktv";
    QTest::newRow("empty") << ""
                           << "_ktv";
}

void TestClientRoutines::changeNameSuffix()
{
    QFETCH(QString, file);
    QFETCH(QString, out);
    QCOMPARE(ChangeNameSuffix(file, QStringLiteral("_ktv")), out);
}

void TestClientRoutines::uniqueFileName()
{
    const QString dir = testEnv().path(QStringLiteral("unique"));
    const QRegularExpression shape(QStringLiteral("^prn[0-9A-F]{1,4}\\.tmp$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString name = GetUniqueFileName(QStringLiteral("prnprofile"), 0, dir, false);
        QVERIFY2(shape.match(name).hasMatch(), qPrintable(name));
        QVERIFY(QFile::exists(dir + u'/' + name));
        QCOMPARE(QFileInfo(dir + u'/' + name).size(), 0);
        QVERIFY(!seen.contains(name));
        seen.insert(name);
    }
    const QString full = GetUniqueFileName(QStringLiteral("profile"), 0, dir, true);
    QVERIFY(full.startsWith(dir + QStringLiteral("/pro")));
    QVERIFY(GetUniqueFileName(QStringLiteral("pro"), 0, dir + QStringLiteral("/missing"), false)
                .isEmpty());
}

void TestClientRoutines::randomAndGuid()
{
    QCOMPARE(GetRandomStr(0), QString());
    QCOMPARE(GetRandomStr(-3), QString());
    const QString r = GetRandomStr(200);
    QCOMPARE(r.size(), 200);
    QVERIFY(QRegularExpression(QStringLiteral("^[a-zA-Z0-9]+$")).match(r).hasMatch());
    const QString g = GetGUIDStr();
    QVERIFY2(
        QRegularExpression(
            QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
            .match(g)
            .hasMatch(),
        qPrintable(g));
    QVERIFY(GetGUIDStr() != g);
}

void TestClientRoutines::archivePieces()
{
    const QDate march(2024, 3, 7);
    QCOMPARE(GetArchivSubDir(march), QStringLiteral("2024/03"));
    QCOMPARE(GetArchivFileName(42, march), QStringLiteral("2024_03_00042"));
}

void TestClientRoutines::registryReadsNeverCreate()
{
    QFile::remove(testEnv().userRegistry());
    QCOMPARE(RegReadString(RegRoot::CurrentUser, kSaveKey, QStringLiteral("ArchivFilesDir")),
             QString());
    QCOMPARE(RegReadInteger(RegRoot::CurrentUser, kSaveKey, QStringLiteral("DBCount")), 0);
    QVERIFY(!QFile::exists(testEnv().userRegistry()));
}

void TestClientRoutines::registryRoundTrip()
{
    RegWriteSaveInteger(QStringLiteral("DBCount"), 17);
    RegWriteSaveString(QStringLiteral("ArchivFilesDir"), QStringLiteral("/srv/archiv"));
    QCOMPARE(RegReadInteger(RegRoot::CurrentUser,
                            QStringLiteral("software\\vendral\\portrika\\save"),
                            QStringLiteral("dbcount")),
             17);
    QCOMPARE(RegReadString(RegRoot::CurrentUser, kSaveKey, QStringLiteral("ArchivFilesDir")),
             QStringLiteral("/srv/archiv"));
    // The machine store is read-only for the program.
    QVERIFY(!Registry::writeString(RegRoot::LocalMachine, kShellFoldersKey, QStringLiteral("x"),
                                   QStringLiteral("y")));
}

void TestClientRoutines::dataFolder()
{
    // Without "Common AppData" the user's data location stands in.
    QFile::remove(testEnv().machineRegistry());
    QDir(testEnv().dataFolder()).removeRecursively();
    QCOMPARE(GetDataFolder(), testEnv().dataFolder());
    QVERIFY(QFileInfo(testEnv().dataFolder()).isDir());

    // A fresh account may lack the data location itself: it is made whole.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QString fresh = testEnv().root() + QStringLiteral("/fresh/.local/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(fresh));
    QCOMPARE(GetDataFolder(), fresh + QStringLiteral("/Portrika"));
    QVERIFY(QFileInfo(fresh + QStringLiteral("/Portrika")).isDir());
    qputenv("XDG_DATA_HOME", oldData);

    // A configured machine-wide folder is used, creating only the last level.
    const QString common = testEnv().path(QStringLiteral("common"));
    IniFile(testEnv().machineRegistry())
        .writeString(kShellFoldersKey, QStringLiteral("Common AppData"), common + u'/');
    QCOMPARE(GetCommonAppDataDir(), common);
    QCOMPARE(GetDataFolder(), common + QStringLiteral("/Portrika"));

    // A folder that cannot be created gives the empty text; a root is never
    // used: it counts as not configured.
    IniFile(testEnv().machineRegistry())
        .writeString(kShellFoldersKey, QStringLiteral("Common AppData"),
                     common + QStringLiteral("/missing/deeper"));
    QCOMPARE(GetDataFolder(), QString());
    IniFile(testEnv().machineRegistry())
        .writeString(kShellFoldersKey, QStringLiteral("Common AppData"), QStringLiteral("/"));
    QCOMPARE(GetDataFolder(), testEnv().dataFolder());
    QFile::remove(testEnv().machineRegistry());
}

PORTRIKA_TEST_MAIN(TestClientRoutines)
#include "tst_clientroutines.moc"
