#include "platform/inifile.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void caseInsensitiveFirstWins();
    void keepsOrderAndAppends();
    void readInteger_data();
    void readInteger();
    void eraseSection();
    void encodings_data();
    void encodings();
    void failedWriteKeepsFile();

private:
    QString write(const QByteArray &bytes)
    {
        const QString name = testEnv().path(QStringLiteral("ini")) + QStringLiteral("/t.ini");
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return name;
    }
};

void TestIniFile::caseInsensitiveFirstWins()
{
    IniFile ini(write("[Main]\r\nKey=one\r\nKEY=two\r\n[main]\r\nother=3\r\n"));
    QCOMPARE(ini.readString("MAIN", "key"), QStringLiteral("one"));
    QCOMPARE(ini.sections(), QStringList{QStringLiteral("Main")});
    QCOMPARE(ini.readInteger("main", "Other", 0), 3); // a repeated section merges into the first
}

void TestIniFile::keepsOrderAndAppends()
{
    const QString name = write("[b]\nx=1\n[a]\ny=2\n");
    {
        IniFile ini(name);
        QVERIFY(ini.writeString("c", "z", "3"));
        QVERIFY(ini.writeString("A", "Y", "4"));
    }
    IniFile again(name);
    QCOMPARE(again.sections(), (QStringList{"b", "a", "c"}));
    QCOMPARE(again.readString("a", "y"), QStringLiteral("4"));
    QCOMPARE(again.keys("a"), QStringList{QStringLiteral("y")}); // original spelling kept
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("number") << QByteArray("42") << 42;
    QTest::newRow("negative") << QByteArray("-7") << -7;
    QTest::newRow("text") << QByteArray("abc") << 99;
    QTest::newRow("empty") << QByteArray("") << 99;
    QTest::newRow("hex") << QByteArray("0x10") << 16;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    IniFile ini(write("[s]\nv=" + value + "\n"));
    QCOMPARE(ini.readInteger("s", "v", 99), expected);
    QCOMPARE(ini.readInteger("s", "missing", 99), 99);
}

void TestIniFile::eraseSection()
{
    const QString name = write("[a]\nx=1\n[b]\ny=2\n[c]\n");
    IniFile ini(name);
    QVERIFY(ini.eraseSection("B"));
    QCOMPARE(IniFile(name).sections(), (QStringList{"a", "c"}));
}

void TestIniFile::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF[s]\nv=Gr\xC3\xBC\xC3\x9F\x65\n");
    QTest::newRow("utf8 plain") << QByteArray("[s]\nv=Gr\xC3\xBC\xC3\x9F\x65\n");
    QTest::newRow("ansi") << QByteArray("[s]\nv=Gr\xFC\xDF\x65\n");
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QStringLiteral("[s]\r\nv=Grüße\r\n");
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("utf16") << utf16;
}

void TestIniFile::encodings()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(IniFile(write(bytes)).readString("s", "v"), QStringLiteral("Grüße"));
}

void TestIniFile::failedWriteKeepsFile()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0) {
        // Root ignores folder permissions; a file-size limit makes the write fail instead.
        const QString name = testEnv().path(QStringLiteral("full")) + QStringLiteral("/k.ini");
        QVERIFY(IniFile(name).writeString("s", "v", "old"));
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        IniFile ini(name);
        const bool written = ini.writeString("s", "v", QString(200, u'x'));
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(!written);
        QCOMPARE(IniFile(name).readString("s", "v"), QStringLiteral("old"));
        QCOMPARE(QDir(QFileInfo(name).absolutePath()).entryList(QDir::Files),
                 QStringList{QStringLiteral("k.ini")}); // no temporary file left
        return;
    }
#else
    QSKIP("folder permissions are a Unix matter");
#endif
    const QString dir = testEnv().path(QStringLiteral("ro"));
    const QString name = dir + QStringLiteral("/k.ini");
    {
        IniFile ini(name);
        QVERIFY(ini.writeString("s", "v", "old"));
    }
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    IniFile ini(name);
    QVERIFY(!ini.writeString("s", "v", "new"));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(IniFile(name).readString("s", "v"), QStringLiteral("old"));
}

PORTRIKA_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
