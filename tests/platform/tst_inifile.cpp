#include "fifo.h"
#include "filesizelimit.h"
#include "platform/inifile.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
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
    void writtenForWindows_data();
    void writtenForWindows();
    void writeKeepsEncoding_data();
    void writeKeepsEncoding();
    void failedWriteKeepsFile();
    void hostileContent_data();
    void hostileContent();
    void manyNamesReadOnce();
    void oversizedFileKept();
    void namesThatBreakTheFormat_data();
    void namesThatBreakTheFormat();
    void lineEnds_data();
    void lineEnds();
    void writeKeepsWhatItDoesNotUnderstand();
    void fullDiskMessage();
    void fifoRefused();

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

void TestIniFile::writtenForWindows_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("start"); // first bytes of the written file
    QTest::newRow("ascii") << QStringLiteral("Pass") << QByteArray("[Profil]\r\nv=Pass\r\n");
    QTest::newRow("umlauts as ANSI")
        << QStringLiteral("Grüße €") << QByteArray("[Profil]\r\nv=Gr\xFC\xDF\x65 \x80\r\n");
    QTest::newRow("outside ANSI") << QStringLiteral("Łódź") << QByteArray("\xFF\xFE[\0", 4);
    // These ANSI bytes would read back as UTF-8 "ü".
    QTest::newRow("ANSI that looks like UTF-8")
        << QStringLiteral("Ã¼") << QByteArray("\xFF\xFE[\0", 4);
}

void TestIniFile::writtenForWindows()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, start);
    const QString name = write({});
    QVERIFY(IniFile(name).writeString("Profil", "v", value));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith(start));
    QCOMPARE(IniFile(name).readString("profil", "V"), value);
    QCOMPARE(IniFile(name).sections(), QStringList{QStringLiteral("Profil")});
}

void TestIniFile::writeKeepsEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("start");     // first bytes after one unrelated write
    QTest::addColumn<QStringList>("sections"); // before that write
    const QStringList s{QStringLiteral("s")};
    const auto utf16 = [](const QString &text, bool bigEndian) {
        QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (const QChar c : text) {
            const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
            out.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        return out;
    };
    QTest::newRow("ansi") << QByteArray("[s]\nv=Gr\xFC\xDF\x65\n")
                          << QByteArray("[s]\r\nv=Gr\xFC\xDF\x65\r\n") << s;
    QTest::newRow("utf8 plain") << QByteArray("[s]\nv=Gr\xC3\xBC\xC3\x9F\x65\n")
                                << QByteArray("[s]\r\nv=Gr\xC3\xBC\xC3\x9F\x65\r\n") << s;
    QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF[s]\nv=Gr\xC3\xBC\xC3\x9F\x65\n")
                              << QByteArray("\xEF\xBB\xBF[s]\r\nv=Gr\xC3\xBC\xC3\x9F\x65\r\n") << s;
    QTest::newRow("utf16le") << utf16(QStringLiteral("[s]\r\nv=Grüße\r\n"), false)
                             << utf16(QStringLiteral("[s]\r\nv=Grüße\r\n"), false) << s;
    QTest::newRow("utf16be") << utf16(QStringLiteral("[s]\r\nv=Grüße\r\n"), true)
                             << utf16(QStringLiteral("[s]\r\nv=Grüße\r\n"), true) << s;
    // A mark that does not start the file is text: the line it starts is no
    // section, before the write and after it.
    QTest::newRow("mark on the second line")
        << QByteArray("\n\xEF\xBB\xBF[Abschnitt]\nSchluessel=Wert\n")
        << QByteArray("\r\n\xEF\xBB\xBF[Abschnitt]\r\nSchluessel=Wert\r\n\r\n[Neu]")
        << QStringList();
    QTest::newRow("two marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[s]\nv=1\n")
                               << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[s]\r\nv=1\r\n\r\n[Neu]")
                               << QStringList();
    QTest::newRow("two utf16 marks")
        << utf16(QStringLiteral("\uFEFF[s]\r\n"), false)
        << utf16(QStringLiteral("\uFEFF[s]\r\n\r\n[Neu]"), false) << QStringList();
}

// Reading and writing agree on the encoding: a write that changes one value
// keeps the encoding and every line the file was read with.
void TestIniFile::writeKeepsEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, start);
    QFETCH(QStringList, sections);
    const QString name = write(bytes);
    {
        IniFile ini(name);
        QCOMPARE(ini.sections(), sections);
        QVERIFY(ini.writeString("Neu", "k", "1"));
    }
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    QVERIFY2(written.startsWith(start), written.left(start.size() + 8).toHex(' ').constData());
    const IniFile again(name);
    QCOMPARE(again.sections(), sections + QStringList{QStringLiteral("Neu")});
    if (sections.contains(QStringLiteral("s")))
        QCOMPARE(again.readString("s", "v"), QStringLiteral("Grüße"));
}

void TestIniFile::failedWriteKeepsFile()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0) {
        // Root ignores folder permissions; a file-size limit makes the write fail instead.
        const QString name = testEnv().path(QStringLiteral("full")) + QStringLiteral("/k.ini");
        QVERIFY(IniFile(name).writeString("s", "v", "old"));
        bool written = true;
        {
            FileSizeLimit full(64);
            QVERIFY(full.active());
            IniFile ini(name);
            written = ini.writeString("s", "v", QString(200, u'x'));
        }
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

void TestIniFile::hostileContent_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray binary(4096, '\0');
    quint32 seed = 7;
    for (char &c : binary) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    QTest::newRow("binary") << binary + "\n[s]\nv=ok\n";
    QTest::newRow("nul bytes") << QByteArray("[s]\0\0\nv=ok\n\0=\0\n", 15);
    QTest::newRow("one huge line") << QByteArray(8 << 20, 'x') + "\n[s]\nv=ok\n";
    QTest::newRow("unclosed section") << QByteArray("[s\nv=ok\n");
    QTest::newRow("utf16 without line end")
        << QByteArray("\xFF\xFE", 2) + QByteArray("[\0s\0]\0\n\0v\0=\0o\0k\0", 16);
}

// Whatever the file holds, reading it gives values or defaults, never a crash.
void TestIniFile::hostileContent()
{
    QFETCH(QByteArray, bytes);
    IniFile ini(write(bytes));
    QCOMPARE(ini.readString("s", "v", "default"), QStringLiteral("ok"));
    QCOMPARE(ini.readInteger("s", "missing", 5), 5);
}

void TestIniFile::manyNamesReadOnce()
{
    // Many keys and many sections: reading stays linear, the first still wins.
    QByteArray bytes = "[big]\n";
    for (int i = 0; i < 200000; ++i)
        bytes += "k" + QByteArray::number(i % 100000) + "=" + QByteArray::number(i) + "\n";
    for (int i = 0; i < 50000; ++i)
        bytes += "[S" + QByteArray::number(i % 25000) + "]\nv=" + QByteArray::number(i) + "\n";
    IniFile ini(write(bytes));
    QCOMPARE(ini.keys("big").size(), 100000);
    QCOMPARE(ini.readInteger("BIG", "K99999", -1), 99999);
    QCOMPARE(ini.sections().size(), 25001);
    QCOMPARE(ini.readInteger("s24999", "v", -1), 24999);
}

void TestIniFile::oversizedFileKept()
{
    // Too large to be ours: not read, and a write must not replace it by a
    // file holding only the new value.
    const QString name = write("[s]\nv=1\n");
    QFile f(name);
    QVERIFY(f.resize(qint64(17) << 20));
    IniFile ini(name);
    QCOMPARE(ini.readInteger("s", "v", 0), 0);
    QVERIFY(!ini.writeInteger("s", "w", 2));
    QVERIFY(!ini.errorString().isEmpty());
    QCOMPARE(QFileInfo(name).size(), qint64(17) << 20);
}

void TestIniFile::namesThatBreakTheFormat_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("line break in value") << "s"
                                         << "k"
                                         << "a\r\n[evil]\r\nx=1";
    QTest::newRow("line break in key") << "s"
                                       << "k\nx"
                                       << "1";
    QTest::newRow("bracket in section") << "a]b"
                                        << "k"
                                        << "1";
    QTest::newRow("line break in section") << "a\nb"
                                           << "k"
                                           << "1";
    QTest::newRow("equals in key") << "s"
                                   << "k=x"
                                   << "1";
    QTest::newRow("empty key") << "s"
                               << " "
                               << "1";
    QTest::newRow("comment key") << "s"
                                 << ";k"
                                 << "1";
}

// Such a write would read back as other names, so it is refused and the file
// stays as it was.
void TestIniFile::namesThatBreakTheFormat()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString name = write("[s]\r\nk=old\r\n");
    IniFile ini(name);
    QVERIFY(!ini.writeString(section, key, value));
    QVERIFY(!ini.errorString().isEmpty());
    const IniFile again(name);
    QCOMPARE(again.sections(), QStringList{QStringLiteral("s")});
    QCOMPARE(again.readString("s", "k"), QStringLiteral("old"));
}

void TestIniFile::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray lf = "[Visum_35x45.pkx 800x600]\nPosX=10\nPosY=20\n[Pass 640x480]\nPosX=30\n";
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QByteArray cr = lf;
    cr.replace('\n', '\r');
    QTest::newRow("CR LF") << crlf;
    QTest::newRow("LF") << lf;
    QTest::newRow("CR alone") << cr;
    QTest::newRow("mixed") << QByteArray("[Visum_35x45.pkx 800x600]\rPosX=10\r\nPosY=20\n"
                                         "[Pass 640x480]\r\rPosX=30");
}

// All three line ends read the same; a write after reading keeps every
// section.
void TestIniFile::lineEnds()
{
    QFETCH(QByteArray, bytes);
    const QString name = write(bytes);
    {
        IniFile ini(name);
        QCOMPARE(ini.sections(), (QStringList{"Visum_35x45.pkx 800x600", "Pass 640x480"}));
        QCOMPARE(ini.readInteger("Visum_35x45.pkx 800x600", "PosY", 0), 20);
        QCOMPARE(ini.readInteger("Pass 640x480", "PosX", 0), 30);
        QVERIFY(ini.writeInteger("Neu 1x1", "PosX", 5));
    }
    const IniFile again(name);
    QCOMPARE(again.sections(), (QStringList{"Visum_35x45.pkx 800x600", "Pass 640x480", "Neu 1x1"}));
    QCOMPARE(again.readInteger("Visum_35x45.pkx 800x600", "PosX", 0), 10);
    QCOMPARE(again.readInteger("Pass 640x480", "PosX", 0), 30);
}

// Lines that are no name and value of ours survive a write where they were.
void TestIniFile::writeKeepsWhatItDoesNotUnderstand()
{
    const QString name = write("vorweg ohne Abschnitt\n"
                               "[a]\n; Kommentar\nx=1\nkein Gleichheitszeichen\nX=zweites\n"
                               "[b]\ny=2\n");
    {
        IniFile ini(name);
        QCOMPARE(ini.keys("a"), QStringList{QStringLiteral("x")});
        QVERIFY(ini.writeString("b", "y", "3"));
    }
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    QCOMPARE(written, QByteArray("vorweg ohne Abschnitt\r\n\r\n"
                                 "[a]\r\n; Kommentar\r\nx=1\r\nkein Gleichheitszeichen\r\n"
                                 "X=zweites\r\n\r\n"
                                 "[b]\r\ny=3\r\n\r\n"));
    const IniFile again(name);
    QCOMPARE(again.readString("a", "x"), QStringLiteral("1"));
    QCOMPARE(again.readString("b", "y"), QStringLiteral("3"));
}

// The message names the full disk, not a cancelled write.
void TestIniFile::fullDiskMessage()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    const QString name = testEnv().path(QStringLiteral("fullmsg")) + QStringLiteral("/pkx.ini");
    QVERIFY(IniFile(name).writeString("s", "v", "old"));
    QString message;
    {
        FileSizeLimit full(64);
        QVERIFY(full.active());
        IniFile ini(name);
        QVERIFY(!ini.writeString("s", "v", QString(200, u'x')));
        message = ini.errorString();
    }
    QCOMPARE(message, QStringLiteral("Auf dem Datenträger ist nicht genügend Platz."));
    QCOMPARE(IniFile(name).readString("s", "v"), QStringLiteral("old"));
}

// A FIFO named "pkx.ini" is refused at once, and never replaced by a write.
void TestIniFile::fifoRefused()
{
    SKIP_WITHOUT_FIFO();
    const QString name = testEnv().path(QStringLiteral("fifo")) + QStringLiteral("/pkx.ini");
    TestFifo fifo(name);
    QVERIFY(fifo.created());
    IniFile ini(name);
    fifo.finish();
    QVERIFY(!fifo.released());
    QVERIFY(ini.sections().isEmpty());
    QVERIFY(!ini.writeString("s", "v", "1"));
    QVERIFY2(ini.errorString().contains(QStringLiteral("keine gewöhnliche Datei")),
             qPrintable(ini.errorString()));
    QVERIFY(!QFileInfo(name).isFile());
}

PORTRIKA_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
