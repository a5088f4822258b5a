#include "filesizelimit.h"
#include "platform/safesave.h"
#include "testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeRaw(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
}

} // namespace

class TestSafeSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replacesAndKeepsMode();
    void keepNeverReplaces();
    void fullDiskNamesTheCause();
    void missingFolderNamesTheCause();
    void streamedInPieces();
    void streamedFailureKeepsOldFile();
    void killedWriteLeavesRecognisableFile();
    void staleFilesRemoved();
    void staleFilesRemovedOncePerFolder();
};

void TestSafeSave::replacesAndKeepsMode()
{
    const QString dir = testEnv().path(QStringLiteral("replace"));
    const QString name = dir + QStringLiteral("/a.ini");
    writeRaw(name, "old");
    QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QString why;
    QVERIFY2(saveFileContents(name, "new bytes", &why), qPrintable(why));
    QCOMPARE(readAll(name), QByteArray("new bytes"));
    const QFile::Permissions mode = QFile::permissions(name);
    QVERIFY(mode.testFlag(QFile::ReadGroup));
    QVERIFY(!mode.testFlag(QFile::WriteGroup));
    QVERIFY(!mode.testFlag(QFile::ReadOther));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.ini")});
}

// A new file is made; an existing one, or a link under that name, stays.
void TestSafeSave::keepNeverReplaces()
{
    const QString dir = testEnv().path(QStringLiteral("keep"));
    const QString made = dir + QStringLiteral("/new.jpg");
    QString why;
    QVERIFY2(saveFileContents(made, "first", &why, ExistingFile::Keep), qPrintable(why));
    QCOMPARE(readAll(made), QByteArray("first"));
    QVERIFY(!saveFileContents(made, "second", &why, ExistingFile::Keep));
    QCOMPARE(why, QStringLiteral("Die Datei ist bereits vorhanden."));
    QCOMPARE(readAll(made), QByteArray("first"));
#ifdef Q_OS_UNIX
    const QString target = dir + QStringLiteral("/target.txt");
    writeRaw(target, "kept");
    const QString link = dir + QStringLiteral("/link.jpg");
    QVERIFY(QFile::link(target, link));
    QVERIFY(!saveFileContents(link, "through the link", &why, ExistingFile::Keep));
    QCOMPARE(readAll(target), QByteArray("kept"));
    const QString dangling = dir + QStringLiteral("/dangling.jpg");
    QVERIFY(QFile::link(dir + QStringLiteral("/nowhere"), dangling));
    QVERIFY(!saveFileContents(dangling, "x", &why, ExistingFile::Keep));
    QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/nowhere")));
#endif
    QCOMPARE(QDir(dir).entryList({QStringLiteral("*.portrika-tmp-*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

// The first real error is the one the user reads, in German.
void TestSafeSave::fullDiskNamesTheCause()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    const QString dir = testEnv().path(QStringLiteral("full"));
    const QString name = dir + QStringLiteral("/pkx.ini");
    writeRaw(name, "old");
    QString why;
    bool saved = true;
    {
        FileSizeLimit full(64);
        QVERIFY(full.active());
        saved = saveFileContents(name, QByteArray(200, 'x'), &why);
    }
    QVERIFY(!saved);
    QCOMPARE(why, QStringLiteral("Auf dem Datenträger ist nicht genügend Platz."));
    QCOMPARE(readAll(name), QByteArray("old"));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("pkx.ini")});
}

void TestSafeSave::missingFolderNamesTheCause()
{
    QString why;
    QVERIFY(!saveFileContents(testEnv().root() + QStringLiteral("/fehlt/x.ini"), "x", &why));
    QCOMPARE(why, QStringLiteral("Der Ordner ist nicht vorhanden."));
}

// A file made piece by piece ends up as the pieces in order.
void TestSafeSave::streamedInPieces()
{
    const QString dir = testEnv().path(QStringLiteral("streamed"));
    const QString name = dir + QStringLiteral("/bogen.jpg");
    writeRaw(name, "old");
    QString why;
    QVERIFY2(
        saveFileStreamed(
            name,
            [](const FileWriteFunction &write, QString *) {
                for (int i = 0; i < 1000; ++i)
                    if (!write(QByteArray::number(i).constData(), QByteArray::number(i).size()))
                        return false;
                return true;
            },
            &why),
        qPrintable(why));
    QByteArray want;
    for (int i = 0; i < 1000; ++i)
        want += QByteArray::number(i);
    QCOMPARE(readAll(name), want);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("bogen.jpg")});
}

// A producer that gives up half-way (an encoder error) and a full disk
// during the pieces: the old file stays, no temporary file, the reason told.
void TestSafeSave::streamedFailureKeepsOldFile()
{
    const QString dir = testEnv().path(QStringLiteral("streamedfail"));
    const QString name = dir + QStringLiteral("/bogen.jpg");
    writeRaw(name, "old");
    QString why;
    QVERIFY(!saveFileStreamed(
        name,
        [](const FileWriteFunction &write, QString *error) {
            write("half a sheet", 12);
            *error = QStringLiteral("Kodierung fehlgeschlagen.");
            return false;
        },
        &why));
    QCOMPARE(why, QStringLiteral("Kodierung fehlgeschlagen."));
    QCOMPARE(readAll(name), QByteArray("old"));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("bogen.jpg")});
#ifdef Q_OS_UNIX
    if (FileSizeLimit::supported()) {
        bool saved = true;
        int calls = 0;
        {
            FileSizeLimit full(64);
            saved = saveFileStreamed(
                name,
                [&calls](const FileWriteFunction &write, QString *) {
                    while (write(QByteArray(50, 'x').constData(), 50))
                        ++calls;
                    return true;
                },
                &why);
        }
        QVERIFY(!saved);
        QCOMPARE(calls, 1); // the write after the limit said no at once
        QCOMPARE(why, QStringLiteral("Auf dem Datenträger ist nicht genügend Platz."));
        QCOMPARE(readAll(name), QByteArray("old"));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("bogen.jpg")});
    }
#endif
}

// A process killed in the middle of a write leaves the target whole and a
// temporary file that is recognisably ours.
void TestSafeSave::killedWriteLeavesRecognisableFile()
{
#ifndef Q_OS_UNIX
    QSKIP("killing a child in the middle of a write needs a Unix file-size limit");
#else
    const QString dir = testEnv().path(QStringLiteral("killed"));
    const QString name = dir + QStringLiteral("/alt.jpg");
    writeRaw(name, "whole old file");
    const pid_t pid = fork();
    if (pid == 0) {
        // Past the limit the kernel ends the process with SIGXFSZ, in the
        // middle of the write, as kill -9 would.
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{1024, 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        saveFileContents(name, QByteArray(64 * 1024, 'n'));
        _exit(0);
    }
    int status = 0;
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(readAll(name), QByteArray("whole old file"));
    const QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left.size(), 2);
    const QRegularExpression ours(QStringLiteral("^alt\\.jpg\\.portrika-tmp-[A-Za-z0-9]{6}$"));
    QVERIFY2(left.filter(ours).size() == 1, qPrintable(left.join(u' ')));
    QCOMPARE(removeStaleTemporaryFiles(dir, 0), 1);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("alt.jpg")});
#endif
}

// Only our own, and only old ones: a second running copy may be saving.
void TestSafeSave::staleFilesRemoved()
{
    const QString dir = testEnv().path(QStringLiteral("stale"));
    const QString old = dir + QStringLiteral("/pkx.ini.portrika-tmp-Ab12Cd");
    const QString fresh = dir + QStringLiteral("/Profiles.ini.portrika-tmp-Zz99zz");
    const QString foreign = dir + QStringLiteral("/pkx.ini.QNTcDV");
    const QString user = dir + QStringLiteral("/notiz.portrika-tmp-.txt");
    for (const QString &n : {old, fresh, foreign, user})
        writeRaw(n, "x");
    QFile f(old);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                          QFileDevice::FileModificationTime));
    f.close();
    QCOMPARE(removeStaleTemporaryFiles(dir), 1);
    QVERIFY(!QFile::exists(old));
    QVERIFY(QFile::exists(fresh));
    QVERIFY(QFile::exists(foreign));
    QVERIFY(QFile::exists(user));
}

// The folder a batch saves thousands of photos into is listed with the
// first save only, however it is spelled.
void TestSafeSave::staleFilesRemovedOncePerFolder()
{
    const QString dir = testEnv().path(QStringLiteral("stale-once"));
    const auto leaveOld = [&](const QString &name) {
        writeRaw(dir + u'/' + name, "x");
        QFile f(dir + u'/' + name);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
    };
    leaveOld(QStringLiteral("a.jpg.portrika-tmp-Ab12Cd"));
    QCOMPARE(removeStaleTemporaryFilesOnce(dir), 1);
    leaveOld(QStringLiteral("b.jpg.portrika-tmp-Ef34Gh"));
    QCOMPARE(removeStaleTemporaryFilesOnce(dir + QStringLiteral("/")), 0);
    QCOMPARE(removeStaleTemporaryFilesOnce(dir + QStringLiteral("/../stale-once")), 0);
    QVERIFY(QFile::exists(dir + QStringLiteral("/b.jpg.portrika-tmp-Ef34Gh")));
}

PORTRIKA_TEST_MAIN(TestSafeSave)
#include "tst_safesave.moc"
