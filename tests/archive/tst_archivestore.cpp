// The archive table, the archiving of a photo, the search and the reprint,
// without windows; the store's cases run against both back ends: the
// embedded SQLite file and a PostgreSQL server of the test's own.
#include "archivefixture.h"
#include "fifo.h"
#include "filesizelimit.h"
#include "privatepostgres.h"

#include "archive/archivemodel.h"
#include "archive/archivesearch.h"
#include "archive/archiveservice.h"
#include "archive/archivetransfer.h"
#include "output/iptcrecords.h"
#include "output/saveservice.h"
#include "platform/clientroutines.h"
#include "platform/layerstack.h"
#include "platform/metadata.h"
#include "platform/portrikaerror.h"
#include "scripteddialogs.h"
#include "settings/settingsmodel.h"
#include "testenv.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The test's server, started once for the whole program.
PrivatePostgres *g_pg = nullptr;
// Filled by initTestCase when the server does not start, and shown by FETCH_BACKEND as the reason
// a server row cannot run.
QString g_pgWhy;

// Gives Archive its back end. An empty optional stands for the embedded file; otherwise the test's
// server makes a new archive, which is told apart from others by its role name. It runs while a
// fixture is being constructed and has to return a value, so it cannot leave through QVERIFY.
std::optional<ArchiveConnection> freshServerDatabase(bool server)
{
    if (!server)
        return std::nullopt;
    QString why;
    const ArchiveConnection c = g_pg->freshArchive(&why);
    // An empty user is the sign that the server could not make the archive. There is nothing to
    // run the row against then, so the whole program stops with the server's reason.
    if (c.user.isEmpty())
        qFatal("%s", qPrintable(why));
    return c;
}

// The back-end column of a table: every row once embedded, once on the server.
void backendColumn() { QTest::addColumn<bool>("server"); }
// Starts a row such as "server/umlaut" or "embedded/umlaut" and fills its first column already.
// The caller streams the remaining values, so backendColumn() has to be called before any other
// addColumn() of the table.
QTestData &backendRow(bool server, const char *name)
{
    return QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(server ? QStringLiteral("server")
                                                                       : QStringLiteral("embedded"),
                                                                QString::fromUtf8(name))))
           << server;
}
void backendRows()
{
    backendColumn();
    backendRow(false, "");
    backendRow(true, "");
}

// Reads the back end of the current row; a server row skips (fails under CI)
// when the server could not be started.
#define FETCH_BACKEND()                                                                            \
    QFETCH(bool, server);                                                                          \
    if (server)                                                                                    \
    PRIVATE_POSTGRES_REQUIRE(*g_pg, g_pgWhy)

// A store with its service in a fresh database and archive folder.
struct Archive : ArchiveFixture
{
    // On a server row FETCH_BACKEND has to come before this constructor: without a running server
    // the request for a fresh archive ends the program instead of skipping the row.
    explicit Archive(bool server) : ArchiveFixture(freshServerDatabase(server)) {}
    // Reads one column past the store, so a test sees what the table really holds. The column name
    // is put into the SQL text because an identifier cannot be bound. A failed query or a missing
    // row gives an invalid QVariant, which turns into an empty string just as NULL does.
    QVariant value(qint64 id, const QString &field)
    {
        QSqlQuery q(store().database());
        q.prepare(QStringLiteral("SELECT \"%1\" FROM \"ImgDB\" WHERE \"ID\" = ?").arg(field));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }
    // A record as archiving makes it, without a file.
    qint64 add(const QString &templateName, const QString &tags, const QDateTime &created)
    {
        ArchiveRecord r;
        r.created = created;
        r.templateName = templateName;
        r.folder = QStringLiteral("2024\\03");
        r.tags = tags;
        // The file name contains the record's number, which is known only once the store has
        // assigned it, so the name is made in this callback: number 1 becomes 2024_03_00001.jpg.
        // The date in the name is fixed to March 2024, whatever `created` says.
        return store().appendRecord(r, [](ArchiveRecord &rec) {
            rec.name = ClientRoutines::GetArchivFileName(int(rec.id), QDate(2024, 3, 1)) +
                       QStringLiteral(".jpg");
        });
    }
};

// Gives the view a plain photo of the wanted size. A single colour is enough where only size,
// resolution or bookkeeping is checked, and it keeps the JPEG files small.
void putPhoto(LayerStack &view, QSize size, int dpi = 300)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(150, 120, 100));
    ImageParams params;
    params.DpiX = dpi;
    params.DpiY = dpi;
    view.setPhoto(img, params);
}

QString iptcValue(const QString &file, quint8 dataset)
{
    for (const Iptc::Record &r : Iptc::parseRecords(readPhotoMetadata(file, false).iptc)) {
        if (r.record == Iptc::kApplicationRecord && r.dataset == dataset)
            return QString::fromLatin1(r.value);
    }
    return QStringLiteral("<none>");
}

// The usual creation time of the tests. Photos archived with it land in the folder 2024/03 and are
// named 2024_03_..., which is where monthEntries() looks. Tests add seconds or days to it to get a
// known order.
const QDateTime kMarch(QDate(2024, 3, 17), QTime(10, 30, 0));

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot ending in _data
// supplies the rows for the test of the same name. Each Archive gets its own database and folder,
// but the server process is shared, so a test that stops it has to bring it back for those that
// follow.
class TestArchiveStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // Such a table has the "server" column alone. The test behind it runs twice, and FETCH_BACKEND
    // reads the column.
    void schemaIsMadeOnceAndKept_data() { backendRows(); }
    void schemaIsMadeOnceAndKept();
    void newerDatabaseIsRefused_data() { backendRows(); }
    void newerDatabaseIsRefused();
    void damagedDatabaseIsReported();
    void overlongValuesAreRefused_data();
    void overlongValuesAreRefused();
    void firstArchivedPhoto_data() { backendRows(); }
    void firstArchivedPhoto();
    void thumbnailSize_data();
    void thumbnailSize();
    void sixDigitNumber_data() { backendRows(); }
    void sixDigitNumber();
    void unwritableFileLeavesNoRecord_data() { backendRows(); }
    void unwritableFileLeavesNoRecord();
    void strayFileIsPassedOver_data() { backendRows(); }
    void strayFileIsPassedOver();
    void crashLeftoversAreTidied_data() { backendRows(); }
    void crashLeftoversAreTidied();
    void killedBeforeCommitLeavesNoFile();
    void twoProgramsArchiveAtOnce();
    void sideFileThatIsNoFileIsRefused_data();
    void sideFileThatIsNoFileIsRefused();
    void lockedDatabase();
    void damagedPagesAreNamed();
    void foreignTableIsLeftAsItWas();
    void engineReasonsInGerman_data();
    void engineReasonsInGerman();
    void killedWhileArchivingLeavesNoRecord_data() { backendRows(); }
    void killedWhileArchivingLeavesNoRecord();
    void searchTerms_data();
    void searchTerms();
    void searchFindsWhatCardsShow_data();
    void searchFindsWhatCardsShow();
    void olderIndexIsRebuilt();
    void searchSurvivesQuerySyntax_data();
    void searchSurvivesQuerySyntax();
    void newestFirst_data() { backendRows(); }
    void newestFirst();
    void keywordEdit_data();
    void keywordEdit();
    void missingOrForeignFileIsNotOpened_data();
    void missingOrForeignFileIsNotOpened();
    void reopenAsSheet_data();
    void reopenAsSheet();
    void modelDecodesOnlyAskedThumbnails_data() { backendRows(); }
    void modelDecodesOnlyAskedThumbnails();
    void keywordTextOfEditor_data();
    void keywordTextOfEditor();
    void clientsArchiveAtOnce();
    void serverKilledWhileArchiving();
    void transferCopiesOnce();
    void busyProgramLetsAnotherIn();
    void killedAgainAndAgain_data() { backendRows(); }
    void killedAgainAndAgain();
};

// A server that does not start is only a warning here, so the embedded rows still run. The socket
// folder goes into the environment because the child programs have no g_pg; they inherit the
// variable and serverDatabase() reads it.
void TestArchiveStore::initTestCase()
{
    g_pg = new PrivatePostgres;
    if (!g_pg->start(&g_pgWhy))
        qWarning("no PostgreSQL server for the server rows: %s", qPrintable(g_pgWhy));
    // For the child processes.
    qputenv("ARCHIVE_SERVER_SOCKET", QFile::encodeName(g_pg->socketDir()));
}

// Runs after the last test, when the fixtures that used the server are gone.
void TestArchiveStore::cleanupTestCase()
{
    delete g_pg;
    g_pg = nullptr;
}

// Runs the creation three times on the same archive, the last time over a new connection, and then
// asks the engine's own catalogue whether the table, its indexes and the connection settings are
// as intended. The catalogues differ, so each back end has its own half.
void TestArchiveStore::schemaIsMadeOnceAndKept()
{
    FETCH_BACKEND();
    Archive a(server);
    a.add(QStringLiteral("t.pkx"), QStringLiteral("Max\r\n"), kMarch);
    // Every start runs the creation again: nothing changes, nothing is lost.
    a.service.createSchema();
    // Closing and connecting again imitates the next start of the program. Settings that live only
    // in a connection are lost here and have to be made anew.
    a.store().close();
    a.connect(a.service);
    a.service.createSchema();
    QCOMPARE(a.store().schemaVersion(), ArchiveStore::kSchemaVersion);
    QCOMPARE(a.store().count(), 1);
    QCOMPARE(a.store().search(QStringLiteral("Max")).size(), 1);

    // Made after the reconnection, because a query belongs to the connection it was created with.
    QSqlQuery q(a.store().database());
    if (a.onServer()) {
        QVERIFY(q.exec(QStringLiteral("SELECT indexname, indexdef FROM pg_indexes WHERE "
                                      "tablename = 'ImgDB' AND schemaname = current_schema() "
                                      "ORDER BY indexname")));
        QStringList indexes;
        while (q.next())
            indexes << q.value(0).toString() + u' ' + q.value(1).toString();
        // Sorted by name, the primary key's index comes first, the one on the creation time second
        // and the word index third, so the positions below are fixed.
        QCOMPARE(indexes.size(), 3); // with the primary key's
        QVERIFY2(indexes.at(1).startsWith(QStringLiteral("ImgErstellt_idx")) &&
                     indexes.at(1).contains(QStringLiteral("(\"ImgErstellt\" DESC)")),
                 qPrintable(indexes.join(u'\n')));
        QVERIFY2(indexes.at(2).contains(QStringLiteral("USING gin (\"ImgWords\")")),
                 qPrintable(indexes.join(u'\n')));
        // The numbers come from the server: a client cannot pick one.
        QVERIFY(!q.exec(
            QStringLiteral("INSERT INTO \"ImgDB\" (\"ID\", \"ImgErstellt\") VALUES (50, now())")));
        // Sorted by name, ID precedes ImgWords, since a capital D sorts before a small m. The
        // inner double quotes are needed because PostgreSQL folds unquoted names to lower case.
        QVERIFY(q.exec(QStringLiteral(
            "SELECT attidentity, attgenerated FROM pg_attribute WHERE attrelid = "
            "'\"ImgDB\"'::regclass AND attname IN ('ID', 'ImgWords') ORDER BY attname")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("a")); // ID: always identity
        QVERIFY(q.next());
        QCOMPARE(q.value(1).toString(), QStringLiteral("s")); // words: generated, stored
        return;
    }
    QVERIFY(q.exec(QStringLiteral(
        "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ImgErstellt_idx'")));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toString().contains(QStringLiteral("\"ImgErstellt\" DESC")));
    // SQLite keeps this switch per connection and not in the file, so it shows that the store sets
    // it when it opens a database.
    QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

// A database whose schema number is higher than this program knows must be turned away untouched,
// since a newer program may still be using it.
void TestArchiveStore::newerDatabaseIsRefused()
{
    FETCH_BACKEND();
    Archive a(server);
    a.add(QStringLiteral("t.pkx"), QString(), kMarch);
    QSqlQuery q(a.store().database());
    // 99 is far above the schema number the store writes itself, so it can only be read as a newer
    // program's.
    QVERIFY(q.exec(QStringLiteral("UPDATE \"ArchiveSchema\" SET \"Version\" = 99")));
    a.store().close();
    a.connect(a.service);
    try {
        a.service.createSchema();
        QFAIL("a database of a newer program was accepted");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("neueren Version")), qPrintable(e.message()));
    }
    // After the refusal the store must not count as usable, or later calls would work on a schema
    // this program does not understand.
    QVERIFY(!a.store().isReady());
    // Nothing was changed in it.
    ArchiveStore again;
    // Opened without createSchema(), so that the refusal is not repeated and the version and the
    // record can be read as they were left.
    a.open(again);
    QCOMPARE(again.schemaVersion(), 99);
    QCOMPARE(again.count(), 1);
}

// Replaces the whole file with bytes that are no SQLite database, while the store is closed so
// that no open connection is disturbed.
void TestArchiveStore::damagedDatabaseIsReported()
{
    // The embedded file only: a server keeps its own files.
    Archive a(false);
    a.store().close();
    QFile file(ArchiveStore::databaseFile(a.databaseDir()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    // Both calls stand in one expression because SQLite may open a file without reading it. The
    // damage can then show up only with the first statement, which createSchema() runs.
    QVERIFY_THROWS_EXCEPTION(PortrikaError, {
        a.service.connectEmbedded(a.databaseDir());
        a.service.createSchema();
    });
    QVERIFY(!a.store().isReady());
}

// The limits are counted in characters. They leave room for usual values: 2024_03_00001.jpg has 17
// of the 25 characters of ImgName.
void TestArchiveStore::overlongValuesAreRefused_data()
{
    backendColumn();
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("limit");
    for (bool server : {false, true}) {
        backendRow(server, "ImgName") << "ImgName" << 25;
        backendRow(server, "ImgType") << "ImgType" << 50;
        backendRow(server, "ImgAblage") << "ImgAblage" << 125;
        backendRow(server, "ImgMD5") << "ImgMD5" << 40;
    }
}

// Checks the same limit twice, once in the table itself with plain SQL and once in the store,
// which should answer in German before the engine is asked.
void TestArchiveStore::overlongValuesAreRefused()
{
    QFETCH(QString, field);
    QFETCH(int, limit);
    FETCH_BACKEND();
    Archive a(server);
    // The table itself refuses, whoever writes to it.
    auto insert = [&](int length) {
        QSqlQuery q(a.store().database());
        q.prepare(QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"%1\") VALUES (?, ?)")
                      .arg(field));
        q.addBindValue(QStringLiteral("2024-03-01 10:00:00.000"));
        q.addBindValue(QString(length, u'ä'));
        return q.exec();
    };
    QVERIFY(insert(limit));
    QVERIFY(!insert(limit + 1));
    // One insert at the limit was taken and one above it was refused, so a single record remains.
    QCOMPARE(a.store().count(), 1);

    // The store refuses with a German message before the table sees it.
    if (field == QLatin1String("ImgType")) {
        ArchiveRecord r;
        r.created = kMarch;
        r.templateName = QString(limit + 1, u'x');
        QVERIFY_THROWS_EXCEPTION(PortrikaError, a.store().appendRecord(r, {}));
        QCOMPARE(a.store().count(), 1);
    }
}

// Follows one photo through the whole archiving: the record, the file in its month folder, the
// texts in the file and the thumbnail.
void TestArchiveStore::firstArchivedPhoto()
{
    FETCH_BACKEND();
    Archive a(server);
    LayerStack view;
    putPhoto(view, QSize(413, 531), 300);
    a.service.archiveImage(view, a.archiveDir(), QStringLiteral("Max\r\nMuster\r\n"),
                           QStringLiteral("Max"), QStringLiteral("biometrie.pkx"), kMarch);

    QCOMPARE(a.store().allIds(), QList<qint64>{1});
    // On disk the month is a path with slashes, while the record keeps the folder with a backslash
    // as 2024\03. The number is filled up to five digits.
    const QString file = a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg");
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(a.value(1, QStringLiteral("ImgName")).toString(), QStringLiteral("2024_03_00001.jpg"));
    QCOMPARE(a.value(1, QStringLiteral("ImgAblage")).toString(), QStringLiteral("2024\\03"));
    QCOMPARE(a.value(1, QStringLiteral("ImgType")).toString(), QStringLiteral("biometrie.pkx"));
    QCOMPARE(a.value(1, QStringLiteral("ImgTags")).toString(), QStringLiteral("Max\r\nMuster\r\n"));
    // Archiving leaves the checksum column empty.
    QCOMPARE(a.value(1, QStringLiteral("ImgMD5")).toString(), QString());
    QCOMPARE(a.store().record(1)->created, kMarch);

    // The file: the photo with its resolution, title and keywords.
    QImage written(file);
    QCOMPARE(written.size(), QSize(413, 531));
    // The image keeps its resolution in whole dots per metre. 300 dpi are about 11811 dots per
    // metre, and 11811 * 0.0254 gives 299.9994, hence the rounding.
    QCOMPARE(qRound(written.dotsPerMeterX() * 0.0254), 300);
    QCOMPARE(iptcValue(file, Iptc::kObjectName), QStringLiteral("Max"));
    // Each keyword line becomes one entry followed by a comma, so the line break at the end of the
    // stored text leaves a comma at the end here.
    QCOMPARE(iptcValue(file, Iptc::kKeywords), QStringLiteral("Max,Muster,"));
    // The view keeps them for later saves.
    QVERIFY(!view.params().iptc.isEmpty());

    QImage thumb;
    QVERIFY(thumb.loadFromData(a.store().thumbnail(1), "JPEG"));
    // The height is brought to 180 and the width follows: 413 * 180 / 531 = 140.
    QCOMPARE(thumb.size(), QSize(140, 180));
}

// The height alone decides the scale. 1000 x 1300 gives 1000 * 180 / 1300 = 138.46, so 138. A
// photo 180 high keeps its width however wide it is. For 1 x 1000 the width would be 0.18, and it
// is held at 1 so that the thumbnail does not become empty.
void TestArchiveStore::thumbnailSize_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("thumb");
    QTest::newRow("413 x 531") << QSize(413, 531) << QSize(140, 180);
    QTest::newRow("1000 x 1300") << QSize(1000, 1300) << QSize(138, 180);
    QTest::newRow("wide") << QSize(900, 180) << QSize(900, 180);
    QTest::newRow("very tall") << QSize(1, 1000) << QSize(1, 180);
}

void TestArchiveStore::thumbnailSize()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, thumb);
    QCOMPARE(archiveThumbnailSize(photo.width(), photo.height()), thumb);
}

// Five digits are the least width of the number in a file name, not the greatest: a sixth digit
// must be kept, or two photos could end up with the same name.
void TestArchiveStore::sixDigitNumber()
{
    FETCH_BACKEND();
    Archive a(server);
    QSqlQuery q(a.store().database());
    // Both statements make 123456 the next number. PostgreSQL is told the next value itself, while
    // SQLite stores the last one used, so 123455 goes in there. In a fresh database the table has
    // no row in sqlite_sequence yet, which is why this is an INSERT.
    QVERIFY(q.exec(a.onServer() ? QStringLiteral("ALTER TABLE \"ImgDB\" ALTER COLUMN \"ID\" "
                                                 "RESTART WITH 123456")
                                : QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES "
                                                 "('ImgDB', 123455)")));
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"), kMarch);
    QCOMPARE(a.store().allIds(), QList<qint64>{123456});
    QVERIFY(QFileInfo::exists(a.archiveDir() + QStringLiteral("/2024/03/2024_03_123456.jpg")));
}

// Lets the writing of the photo fail after the record was begun and checks that neither side keeps
// anything. Then it checks a missing archive folder, and at last that archiving works again.
void TestArchiveStore::unwritableFileLeavesNoRecord()
{
    SKIP_WITHOUT_FILE_SIZE_LIMIT();
    FETCH_BACKEND();
    Archive a(server);
    // A photo of noise is far larger than the database's files: with the
    // disk "full" in between, only the photo's write fails.
    LayerStack view;
    QImage noise(1200, 1200, QImage::Format_RGB32);
    // A fixed seed gives the same noise, and so the same file size, in every run.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    view.setPhoto(noise, {});
    {
        // The limit holds only inside this block. The archiving at the end of the test writes the
        // same large photo and needs it lifted. Noise of 1200 x 1200 pixels is hard to compress
        // and goes well beyond these 524288 bytes.
        FileSizeLimit full(512 * 1024);
        QVERIFY(full.active());
        QVERIFY_THROWS_EXCEPTION(PortrikaError,
                                 a.service.archiveImage(view, a.archiveDir(), QString(), QString(),
                                                        QStringLiteral("t"), kMarch));
    }
    // Checked in the table and through the search, because the word index must have forgotten the
    // record as well.
    QCOMPARE(a.store().count(), 0);
    QVERIFY(a.store().search(QStringLiteral("t")).isEmpty());
    // Nothing is left behind in the month folder.
    QCOMPARE(QDir(a.archiveDir() + QStringLiteral("/2024/03"))
                 .entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList());

    // A missing archive folder is an error as well, never a silent skip.
    QVERIFY_THROWS_EXCEPTION(
        PortrikaError, a.service.archiveImage(view, a.archiveDir() + QStringLiteral("/weg"),
                                              QString(), QString(), QStringLiteral("t"), kMarch));
    QCOMPARE(a.store().count(), 0);

    // The embedded archive hands the number out again; the server never
    // does (other workstations may be archiving at the same time).
    a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"), kMarch);
    // In SQLite the counter is part of the transaction, so the rollback frees number 1. A
    // PostgreSQL identity does not go back, so the failed photo used up 1 and this one gets 2.
    // That it is not 3 shows that the missing folder was noticed before a number was drawn.
    QCOMPARE(a.store().allIds(), QList<qint64>{a.onServer() ? 2 : 1});
}

namespace {

// Photos per program of twoProgramsArchiveAtOnce; PORTRIKA_ARCHIVE_PHOTOS
// asks for a longer run (200 each: several thousand turns at the lock).
int embeddedPhotos()
{
    // A variable that is unset, or no number, reads as 0, so the default covers those cases along
    // with a negative value.
    const int wanted = qEnvironmentVariableIntValue("PORTRIKA_ARCHIVE_PHOTOS");
    return wanted > 0 ? wanted : 40;
}

// Declared here because the embedded tests use both helpers before their definitions further down.
QSet<QString> archivedFiles(const QString &folder);
QSet<QString> archivedRecords(ArchiveStore &store);

// Every entry of a month folder, hidden ones included.
QStringList monthEntries(const QString &archive)
{
    // Folders and hidden entries are listed too, so anything archiving leaves behind shows up in a
    // comparison. The list is sorted by name, which lets tests compare it with a fixed list, and
    // it is empty when the month folder does not exist.
    return QDir(archive + QStringLiteral("/2024/03"))
        .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                   QDir::Name);
}

// QVERIFY leaves only this helper. The test is marked as failed, but the calling function runs on.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty one, so callers compare
// with known contents.
QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets the modification time back by an hour, so that archiving takes the file for a leftover and
// not for another program's work in progress. The file has to be open for this, and ReadWrite
// leaves its contents alone where WriteOnly would truncate them.
void makeOld(const QString &name)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                          QFileDevice::FileModificationTime));
}

} // namespace

// A number whose file name is occupied is passed over, so three photos use up five numbers.
void TestArchiveStore::strayFileIsPassedOver()
{
    FETCH_BACKEND();
    Archive a(server);
    // A file at the next number that no record names (restored by hand, or
    // left by an older run): it is neither replaced nor in the way.
    const QString month = a.archiveDir() + QStringLiteral("/2024/03/");
    QVERIFY(QDir().mkpath(month));
    writeFile(month + QStringLiteral("2024_03_00001.jpg"), "fremd");
    QVERIFY(QDir().mkpath(month + QStringLiteral("2024_03_00003.jpg"))); // even a folder
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    // Number 1 is taken by the stray file, so the first photo becomes 2. Number 3 is taken by a
    // folder, so the second and third photos become 4 and 5. The added seconds fix the order of
    // the list as 5, 4, 2.
    for (int i = 0; i < 3; ++i)
        a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                               kMarch.addSecs(i));
    QCOMPARE(a.store().allIds(), (QList<qint64>{5, 4, 2}));
    QCOMPARE(fileBytes(month + QStringLiteral("2024_03_00001.jpg")), QByteArray("fremd"));
    // The stray file and the folder are still in place, and there is no staging file beside the
    // three photos.
    QCOMPARE(monthEntries(a.archiveDir()),
             (QStringList{"2024_03_00001.jpg", "2024_03_00002.jpg", "2024_03_00003.jpg",
                          "2024_03_00004.jpg", "2024_03_00005.jpg"}));
    QCOMPARE(a.value(2, QStringLiteral("ImgName")).toString(), QStringLiteral("2024_03_00002.jpg"));
    QVERIFY(QImage(month + QStringLiteral("2024_03_00005.jpg")).size() == QSize(60, 80));
}

// Builds by hand the states a killed program can leave in a month folder, and lets one more
// archiving sort them out. A leftover whose record exists is put in place, one without a record
// goes, and a fresh one stays.
void TestArchiveStore::crashLeftoversAreTidied()
{
    FETCH_BACKEND();
    Archive a(server);
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"), kMarch);
    const QString month = a.archiveDir() + QStringLiteral("/2024/03/");
    // Killed after the record was committed, before the rename: the photo
    // waits under its staging name.
    const QString committed = month + QStringLiteral("2024_03_00001.jpg.portrika-tmp-a1b2c3");
    // Renaming the finished photo back gives exactly the state between commit and rename: record 1
    // exists, but its file has only the staging name.
    QVERIFY(QFile::rename(month + QStringLiteral("2024_03_00001.jpg"), committed));
    makeOld(committed);
    // Killed before the commit: no record names it.
    const QString uncommitted = month + QStringLiteral("2024_03_00007.jpg.portrika-tmp-d4e5f6");
    writeFile(uncommitted, "halb");
    makeOld(uncommitted);
    // The staged photo is itself written through a temporary file, which puts a second suffix
    // behind the first. A kill during that writing leaves such a name.
    const QString innerTemp = month + QStringLiteral("2024_03_00007.jpg.portrika-tmp-d4e5f6."
                                                     "portrika-tmp-g7h8i9");
    writeFile(innerTemp, "halb");
    makeOld(innerTemp);
    // Another program writing just now: left alone, and its number is not taken.
    const QString fresh = month + QStringLiteral("2024_03_00002.jpg.portrika-tmp-j1k2l3");
    // Not made old, so it has the present time as its modification time and counts as being
    // written.
    writeFile(fresh, "neu");

    a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                           kMarch.addSecs(1));
    // Number 2 belongs to the fresh staging file although no record has it, so the new photo
    // becomes 3.
    QCOMPARE(a.store().allIds(), (QList<qint64>{3, 1}));
    QCOMPARE(monthEntries(a.archiveDir()),
             (QStringList{"2024_03_00001.jpg", "2024_03_00002.jpg.portrika-tmp-j1k2l3",
                          "2024_03_00003.jpg"}));
    // The photo that waited under its staging name was moved into place with its contents, not
    // written anew.
    QCOMPARE(QImage(month + QStringLiteral("2024_03_00001.jpg")).size(), QSize(60, 80));
}

// Catches a child in the moment between the written photo and the commit. The lock of a reader
// stretches this moment, so the kill does not depend on luck.
void TestArchiveStore::killedBeforeCommitLeavesNoFile()
{
    // The embedded file: a reader of this process holds the database, so
    // the child's commit waits; it is killed while it waits, its photo
    // written.
    Archive a(false);
    a.add(QStringLiteral("before.pkx"), QStringLiteral("Vorher\r\n"), kMarch);
    ArchiveStore reader;
    a.open(reader);
    QSqlDatabase db = reader.database();
    // In an open transaction a SELECT keeps SQLite's shared lock. The child can still write its
    // record and its photo, but the commit needs the file for itself and has to wait for this
    // reader.
    QVERIFY(db.transaction());
    QSqlQuery hold(db);
    QVERIFY(hold.exec(QStringLiteral("SELECT count(*) FROM \"ImgDB\"")) && hold.next());

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARCHIVE_CHILD"), QStringLiteral("embedded"));
    env.insert(QStringLiteral("ARCHIVE_CHILD_DIR"), a.dir.path());
    env.insert(QStringLiteral("ARCHIVE_CHILD_NUMBER"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // The test program starts itself. main() sees ARCHIVE_CHILD and archives instead of running
    // the tests.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // The staged photo, complete (its own temporary file renamed).
    const QRegularExpression staged(QStringLiteral("^2024_03_00002\\.jpg\\.portrika-tmp-\\w{6}$"));
    QDeadlineTimer deadline(30000);
    bool seen = false;
    // Also ends when the child has stopped by itself, so that an early failure is reported at once
    // and not after thirty seconds.
    while (!seen && !deadline.hasExpired() && child.state() != QProcess::NotRunning) {
        for (const QString &name : monthEntries(a.archiveDir()))
            seen = seen || staged.match(name).hasMatch();
        if (!seen)
            QThread::msleep(5);
    }
    QVERIFY2(seen, qPrintable(monthEntries(a.archiveDir()).join(u' ')));
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    // The query has to let go of its result before the transaction can be rolled back, which then
    // frees the lock.
    hold.finish();
    QVERIFY(db.rollback());

    // No record and no photo of the killed run; its leftovers, once old,
    // go at the next archiving into the month.
    QCOMPARE(a.store().count(), 1);
    // Without this the next archiving would take the staged photo for another program's work,
    // leave it there and pass over its number.
    for (const QString &name : monthEntries(a.archiveDir()))
        makeOld(a.archiveDir() + QStringLiteral("/2024/03/") + name);
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    a.service.archiveImage(view, a.archiveDir(), QStringLiteral("Nachher\r\n"), QString(),
                           QStringLiteral("t"), kMarch.addSecs(1));
    QCOMPARE(a.store().count(), 2);
    // The killed run never committed, so its number 2 is free again, and the new photo gets it
    // once the old staging file is gone. Record 1 has no file, so this is the only entry.
    QCOMPARE(monthEntries(a.archiveDir()), QStringList{"2024_03_00002.jpg"});
    QSqlQuery q(a.store().database());
    QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
}

// Both children write as fast as they can, so they meet again and again at the database's lock and
// at the next free file name. No photo may be lost and no number used twice.
void TestArchiveStore::twoProgramsArchiveAtOnce()
{
    // Two programs on one embedded database and one archive folder.
    const int photos = embeddedPhotos();
    Archive a(false);
    // The vector owns the children. When a check returns early, the destructor of QProcess kills a
    // child that is still running.
    std::vector<std::unique_ptr<QProcess>> children;
    for (int k = 0; k < 2; ++k) {
        auto *child = new QProcess;
        child->setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ARCHIVE_CHILD"), QStringLiteral("embedded"));
        env.insert(QStringLiteral("ARCHIVE_CHILD_DIR"), a.dir.path());
        env.insert(QStringLiteral("ARCHIVE_CHILD_NUMBER"), QString::number(photos));
        child->setProcessEnvironment(env);
        children.emplace_back(child);
    }
    // Started in a loop of their own, once both are prepared, so that their runs overlap as much
    // as possible.
    for (auto &child : children)
        child->start(QCoreApplication::applicationFilePath(), {});
    for (auto &child : children) {
        // Two minutes plus one second for each photo: with the default of 40 photos this is 160
        // seconds.
        QVERIFY(child->waitForFinished(120000 + 1000 * photos));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    QCOMPARE(a.store().count(), 2 * photos);
    const QSet<QString> files = archivedFiles(a.archiveDir());
    // With the default this is 80 files. Two photos of the same name would have replaced each
    // other and left fewer.
    QCOMPARE(files.size(), 2 * photos);
    QCOMPARE(archivedRecords(a.store()), files);
}

// The suffix is appended to the name of the database file, so the empty one puts the FIFO in the
// place of the database itself.
void TestArchiveStore::sideFileThatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::newRow("journal") << "-journal";
    QTest::newRow("write-ahead log") << "-wal";
    QTest::newRow("database") << "";
}

// Opening a FIFO can wait without end for a partner at its other end, so a start would hang. The
// store has to see that the name belongs to no regular file and say so.
void TestArchiveStore::sideFileThatIsNoFileIsRefused()
{
    SKIP_WITHOUT_FIFO();
    QFETCH(QString, suffix);
    Archive a(false);
    a.add(QStringLiteral("t.pkx"), QString(), kMarch);
    a.store().close();
    const QString name = ArchiveStore::databaseFile(a.databaseDir()) + suffix;
    // The FIFO needs the name for itself. In the other rows the real database stays, and only the
    // file beside it is replaced.
    if (suffix.isEmpty())
        QVERIFY(QFile::remove(name));
    TestFifo fifo(name);
    QVERIFY(fifo.created());
    try {
        a.service.connectEmbedded(a.databaseDir());
        a.service.createSchema();
        (void)a.store().count();
        QFAIL("a database with a FIFO beside it was opened");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("keine gewöhnliche Datei")),
                 qPrintable(e.message()));
    }
    fifo.finish();
    QVERIFY(!fifo.released());
    QVERIFY(!a.store().isReady());
}

// Another connection holds the database exclusively in three situations: at the start, after a
// failed start, and while running. Each must be reported as locked, and the archive must work
// again as soon as the lock is gone.
void TestArchiveStore::lockedDatabase()
{
    Archive a(false);
    a.add(QStringLiteral("t.pkx"), QString(), kMarch);
    a.store().close();
    // Set while the store is closed, so that it holds from the next connection on. With 50 ms the
    // refusals come quickly.
    a.store().setBusyTimeout(50);
    ArchiveStore other;
    a.open(other);
    QSqlQuery lock(other.database());
    // An exclusive transaction keeps readers out as well, so even the first look at the schema
    // fails.
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    LayerStack view;
    putPhoto(view, QSize(60, 80));

    // Locked at start: said so, and the archive is not given up for the
    // session.
    try {
        a.service.connectEmbedded(a.databaseDir());
        a.service.createSchema();
        QFAIL("a locked database was opened");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("gesperrt")), qPrintable(e.message()));
        // The English words of SQLite belong in the details. The message itself is meant for the
        // user.
        QVERIFY2(!e.message().contains(QStringLiteral("locked")), qPrintable(e.message()));
        QVERIFY2(e.details().contains(QStringLiteral("locked")), qPrintable(e.details()));
    }
    a.store().close(); // as the start does after an error
    try {
        // There is no connection now, so archiving has to open the database itself and meets the
        // lock again. The message has to name this cause and not the closed store.
        a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                               kMarch);
        QFAIL("archived into a locked database");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("gesperrt")), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(QStringLiteral("nicht geöffnet")), qPrintable(e.message()));
    }
    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    // Nobody called connect here: the service opens the archive by itself when it is needed, so a
    // failed start is made good by the next photo.
    a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"), kMarch);
    QCOMPARE(a.store().count(), 2);

    // Locked while running: the same, never "not open".
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    try {
        a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                               kMarch);
        QFAIL("archived into a locked database");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("gesperrt")), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(QStringLiteral("nicht geöffnet")), qPrintable(e.message()));
    }
    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    QCOMPARE(a.store().count(), 2);
    // The one file belongs to the photo archived between the two locks. The refused attempts left
    // none, and the first record was made without one.
    QCOMPARE(archivedFiles(a.archiveDir()).size(), 1);
}

// Unlike a file that is no database at all, this one still begins like a good one. The damage
// shows only when the pages behind the schema are read.
void TestArchiveStore::damagedPagesAreNamed()
{
    Archive a(false);
    // Long keywords fill enough pages for the damage to have something to hit; the size check
    // below requires more than eight pages.
    for (int i = 0; i < 50; ++i)
        a.add(QStringLiteral("t.pkx"), QString(200, u'x'), kMarch.addSecs(i));
    a.store().close();
    // The first page (the schema) stays; the pages after it are overwritten.
    QFile file(ArchiveStore::databaseFile(a.databaseDir()));
    // ReadWrite keeps what is there. The first 4096 bytes stay as they are, and everything from
    // the second page on is replaced without changing the file's length.
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    QVERIFY(size > 8 * 4096);
    QVERIFY(file.seek(4096));
    QCOMPARE(file.write(QByteArray(size - 4096, '\x5a')), size - 4096);
    file.close();
    try {
        a.service.connectEmbedded(a.databaseDir());
        a.service.createSchema();
        (void)a.store().allIds();
        QFAIL("a damaged database was read");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("beschädigt")), qPrintable(e.message()));
        // Once its pages are wrong, the engine may report other errors than damage. Its English
        // wording must not reach the user.
        QVERIFY2(!e.message().contains(QStringLiteral("mismatch")), qPrintable(e.message()));
        QVERIFY2(!e.details().isEmpty(), "no details");
    }
}

// The database already has a table of the same name with other columns. The creation must fail as
// a whole and leave no tables or indexes of its own behind.
void TestArchiveStore::foreignTableIsLeftAsItWas()
{
    // Works without the fixture, because here the database has to exist before the store first
    // sees it.
    QTemporaryDir dir(testEnv().tempDir() + QStringLiteral("/foreign-XXXXXX"));
    {
        // The handle and the query have to be gone before removeDatabase(), or Qt warns that the
        // connection is still in use. The block ends their lives in time.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(ArchiveStore::databaseFile(dir.path()));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(
            QStringLiteral("CREATE TABLE \"ImgDB\" (\"ID\" INTEGER PRIMARY KEY, \"Bild\" TEXT)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    ArchiveStore store;
    store.open(dir.path());
    QVERIFY_THROWS_EXCEPTION(PortrikaError, store.createSchema());
    QSqlQuery q(store.database());
    QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master ORDER BY name")));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    // The list holds every table and index in the file, so a table made before the failure and not
    // taken back would show up here.
    QCOMPARE(names, QStringList{"ImgDB"});
}

// The last column is a word the engine uses and must appear in the details. For the refused
// connection it is empty, and an empty text is found in anything, so the test asks separately that
// there are details.
void TestArchiveStore::engineReasonsInGerman_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("german");
    QTest::addColumn<QString>("engine");
    QTest::newRow("disk full") << "full"
                               << "nicht genügend Platz"
                               << "full";
    QTest::newRow("read-only") << "readonly"
                               << "kann nicht beschrieben werden"
                               << "readonly";
    QTest::newRow("not a database") << "garbage"
                                    << "keine Bildarchiv-Datenbank"
                                    << "not a database";
    QTest::newRow("server refuses") << "refused"
                                    << "nimmt keine Verbindung an"
                                    << "";
}

// Brings about one fault for each row, two while archiving and two while connecting. The common
// catch block then checks the division between the German message and the engine's words.
void TestArchiveStore::engineReasonsInGerman()
{
    QFETCH(QString, fault);
    QFETCH(QString, german);
    QFETCH(QString, engine);
    Archive a(false);
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    try {
        if (fault == QLatin1String("full") || fault == QLatin1String("readonly")) {
            QSqlQuery q(a.store().database());
            // SQLite does not lower the page limit below the present size of the database, so 1
            // means that it cannot grow any more. query_only makes this one connection refuse
            // writes without touching the rights of the file.
            QVERIFY(q.exec(fault == QLatin1String("full")
                               ? QStringLiteral("PRAGMA max_page_count = 1")
                               : QStringLiteral("PRAGMA query_only = 1")));
            // 200000 characters of keywords need nearly fifty pages of 4096 bytes, so the database
            // has to grow and runs into the page limit.
            a.service.archiveImage(view, a.archiveDir(), QString(200000, u'x'), QString(),
                                   QStringLiteral("t"), kMarch);
        } else if (fault == QLatin1String("garbage")) {
            a.store().close();
            QFile file(ArchiveStore::databaseFile(a.databaseDir()));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, 'x'));
            file.close();
            a.service.connectEmbedded(a.databaseDir());
            a.service.createSchema();
        } else {
            // A port where nothing listens.
            ArchiveConnection c;
            c.server = true;
            c.host = QStringLiteral("127.0.0.1");
            c.port = 1;
            c.database = QStringLiteral("portrika");
            c.user = QStringLiteral("portrika");
            a.service.connectServer(c);
        }
        QFAIL("no error");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(german), qPrintable(e.message()));
        // The engine's English words only as details.
        for (const char *english : {"full", "readonly", "not a database", "refused"})
            QVERIFY2(!e.message().contains(QLatin1String(english), Qt::CaseInsensitive),
                     qPrintable(e.message()));
        QVERIFY2(e.details().contains(engine, Qt::CaseInsensitive), qPrintable(e.details()));
        QVERIFY(!e.details().isEmpty());
    }
    // The failed archiving has to take its photo back, so no row ends with a file.
    QCOMPARE(archivedFiles(a.archiveDir()).size(), 0);
}

// The child dies inside the store's transaction. The next start must find the database sound, the
// old record present and nothing of the new one, neither in the table nor in the word index.
void TestArchiveStore::killedWhileArchivingLeavesNoRecord()
{
    FETCH_BACKEND();
    Archive a(server);
    a.add(QStringLiteral("before.pkx"), QStringLiteral("Vorher\r\n"), kMarch);
    // The child works on the same archive, and this process connects again only after its death,
    // as a new start would.
    a.store().close();
    // A child process archives and is killed after the file was written,
    // before the record is stored.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARCHIVE_KILL_DIR"), a.dir.path());
    // Without this variable the child takes the embedded database below the folder. The role name
    // is all it needs to find the archive on the server.
    if (a.onServer())
        env.insert(QStringLiteral("ARCHIVE_KILL_SERVER"), a.server->user);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    // A process ended by a signal is reported as CrashExit. The marker file proves in addition
    // that the child got as far as the callback and did not die earlier for another reason.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(a.dir.path() + QStringLiteral("/written")));

    a.connect(a.service);
    a.service.createSchema();
    if (!a.onServer()) {
        QSqlQuery q(a.store().database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        // This is a command to the FTS5 index in the form of an insert. It stores nothing and
        // fails when the index does not agree with the table.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\") VALUES "
                                      "('integrity-check')")));
    }
    QCOMPARE(a.store().count(), 1);
    QVERIFY(a.store().search(QStringLiteral("Nachher")).isEmpty());
    QCOMPARE(a.store().search(QStringLiteral("Vorher")).size(), 1);
}

// The rows refer to three records of three successive days: Biometrie (Max, Muster), Kinder (Max,
// O'Brien) and Visum (Anna Muster, Müller). Words without a sign must all occur, each one as the
// beginning of a word. The minus excludes, and quotes ask for neighbouring words in that order.
void TestArchiveStore::searchTerms_data()
{
    backendColumn();
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // templates of the found records, newest first
    for (bool server : {false, true}) {

        backendRow(server, "word only in the template")
            << "Kinder" << QStringList{"Kinder_35x45.pkx"};
        backendRow(server, "must and exclude") << "+Max -Muster" << QStringList{"Kinder_35x45.pkx"};
        backendRow(server, "quoted phrase") << "\"Anna Muster\"" << QStringList{"Visum.pkx"};
        backendRow(server, "phrase in other order") << "\"Muster Anna\"" << QStringList{};
        backendRow(server, "all words") << "Max Muster" << QStringList{"Biometrie.pkx"};
        backendRow(server, "beginning of a word")
            << "Must" << QStringList{"Visum.pkx", "Biometrie.pkx"};
        backendRow(server, "any case") << "mAX" << QStringList{"Kinder_35x45.pkx", "Biometrie.pkx"};
        backendRow(server, "umlaut") << "Müller" << QStringList{"Visum.pkx"};
        backendRow(server, "umlaut is no base letter") << "Muller" << QStringList{};
        backendRow(server, "dropped character") << "O'Brien" << QStringList{"Kinder_35x45.pkx"};
        backendRow(server, "separator") << "Max-Meier" << QStringList{};
        backendRow(server, "file number") << "00002" << QStringList{"Kinder_35x45.pkx"};
        backendRow(server, "date as shown") << "17.03.2024" << QStringList{"Biometrie.pkx"};
        // There is no positive word to look up here, so the search has to start from all records:
        // of the three, only Visum is without Max.
        backendRow(server, "only exclude") << "-Max" << QStringList{"Visum.pkx"};
        backendRow(server, "empty")
            << "  " << QStringList{"Visum.pkx", "Kinder_35x45.pkx", "Biometrie.pkx"};
    }
}

// Runs the same rows against both engines, whose full text searches have different rules of their
// own. Equal results mean that the store evens out the differences.
void TestArchiveStore::searchTerms()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    FETCH_BACKEND();
    Archive a(server);
    a.add(QStringLiteral("Biometrie.pkx"), QStringLiteral("Max\r\nMuster\r\n"), kMarch);
    a.add(QStringLiteral("Kinder_35x45.pkx"), QStringLiteral("Max\r\nO'Brien\r\n"),
          kMarch.addDays(1));
    a.add(QStringLiteral("Visum.pkx"), QStringLiteral("Anna Muster\r\nMüller\r\n"),
          kMarch.addDays(2));
    QStringList templates;
    // Found numbers are translated into template names, so the tables can be read without knowing
    // which number a record got.
    for (qint64 id : a.store().search(text))
        templates << a.store().record(id)->templateName;
    QCOMPARE(templates, found);
}

// Whatever a user reads on a card can be typed into the search: file name, template, date or parts
// of them. The three records are of 17, 18 and 19 December 2026, and only the second and third
// have 35x45 in the template.
void TestArchiveStore::searchFindsWhatCardsShow_data()
{
    backendColumn();
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<qint64>>("found"); // newest first
    for (bool server : {false, true}) {
        backendRow(server, "file name") << "2026_12_00003.jpg" << QList<qint64>{3};
        backendRow(server, "file name without type") << "2026_12_00003" << QList<qint64>{3};
        backendRow(server, "year and month") << "2026_12" << QList<qint64>{3, 2, 1};
        backendRow(server, "number") << "00003" << QList<qint64>{3};
        backendRow(server, "template") << "Biometrie_35x45_Kinder.pkx" << QList<qint64>{3};
        backendRow(server, "template without type") << "Biometrie_35x45_Kinder" << QList<qint64>{3};
        backendRow(server, "size in the template") << "35x45" << QList<qint64>{3, 2};
        backendRow(server, "last part of the template") << "Kinder" << QList<qint64>{3};
        backendRow(server, "middle part") << "Erwachsene" << QList<qint64>{2};
        backendRow(server, "part with type") << "Kinder.pkx" << QList<qint64>{3};
        // Record 2 also contains 35x45 but not Kinder, so the hyphen separates two parts that both
        // have to be present.
        backendRow(server, "parts with a hyphen") << "35x45-Kinder" << QList<qint64>{3};
        backendRow(server, "keyword with underscore") << "Max_Muster" << QList<qint64>{1};
        backendRow(server, "date and time") << "17.12.2026 10:30" << QList<qint64>{1};
    }
}

// The numbers in the rows rest on the order in which the records are made, so record 3 is the
// Kinder template of 19 December.
void TestArchiveStore::searchFindsWhatCardsShow()
{
    QFETCH(QString, text);
    QFETCH(QList<qint64>, found);
    FETCH_BACKEND();
    Archive a(server);
    const QDateTime december(QDate(2026, 12, 17), QTime(10, 30, 0));
    const QStringList templates{"Visum.pkx", "Biometrie_35x45_Erwachsene.pkx",
                                "Biometrie_35x45_Kinder.pkx"};
    for (int i = 0; i < templates.size(); ++i) {
        ArchiveRecord r;
        r.created = december.addDays(i);
        r.templateName = templates.at(i);
        r.folder = QStringLiteral("2026\\12");
        r.tags = i == 0 ? QStringLiteral("Max_Muster\r\n") : QStringLiteral("Kunde\r\n");
        a.store().appendRecord(r, [](ArchiveRecord &rec) {
            // The name uses the record's number and a fixed month, so that the rows can ask for
            // 2026_12_00003 and find record 3.
            rec.name = ClientRoutines::GetArchivFileName(int(rec.id), QDate(2026, 12, 1)) +
                       QStringLiteral(".jpg");
        });
    }
    QCOMPARE(a.value(3, QStringLiteral("ImgName")).toString(), QStringLiteral("2026_12_00003.jpg"));
    QCOMPARE(a.store().search(text), found);
}

// Imitates an old database by emptying the index and lowering the schema number. The table keeps
// its records, so the upgrade has all it needs to fill the index again.
void TestArchiveStore::olderIndexIsRebuilt()
{
    // A database of schema version 1, whose index held template names as
    // one word: the upgrade indexes them anew.
    Archive a(false);
    a.add(QStringLiteral("Biometrie_35x45_Kinder.pkx"), QStringLiteral("Max\r\n"), kMarch);
    QSqlQuery q(a.store().database());
    // delete-all is an FTS5 command that empties the index and leaves the table alone. The search
    // below finds nothing, which proves that the later hits come from the rebuilding.
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\") VALUES "
                                  "('delete-all')")));
    QVERIFY(q.exec(QStringLiteral("UPDATE \"ArchiveSchema\" SET \"Version\" = 1")));
    QVERIFY(a.store().search(QStringLiteral("Kinder")).isEmpty());
    a.store().close();
    a.connect(a.service);
    a.service.createSchema();
    // Written as a number and not as the constant, since this test is about the step from 1 to 2.
    QCOMPARE(a.store().schemaVersion(), 2);
    QCOMPARE(a.store().search(QStringLiteral("Kinder")), QList<qint64>{1});
    QCOMPARE(a.store().search(QStringLiteral("Max")), QList<qint64>{1});
    // Index and table agree, also after a change.
    a.store().setTags(1, QStringLiteral("Anna\r\n"));
    QCOMPARE(a.store().search(QStringLiteral("Anna")), QList<qint64>{1});
    QVERIFY(a.store().search(QStringLiteral("Max")).isEmpty());
    // A new query is needed, because the earlier one belongs to the connection that was closed
    // above.
    QSqlQuery check(a.store().database());
    QVERIFY2(check.exec(QStringLiteral("INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\") VALUES "
                                       "('integrity-check')")),
             qPrintable(check.lastError().text()));
}

// The texts contain signs with a meaning in FTS5, tsquery or SQL. Where no word remains, as with a
// lone quote, a star or a minus, the search counts as empty and finds both records. OR, NEAR and
// ImgTags are ordinary words that neither record contains, so those searches find nothing.
void TestArchiveStore::searchSurvivesQuerySyntax_data()
{
    backendColumn();
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("found");
    for (bool server : {false, true}) {
        backendRow(server, "lone quote") << "\"" << 2;
        backendRow(server, "open phrase") << "\"Max" << 1;
        backendRow(server, "star") << "*" << 2;
        backendRow(server, "NEAR") << "NEAR(Max Muster)" << 0;
        backendRow(server, "operator words") << "Max OR" << 0;
        backendRow(server, "column filter") << "ImgTags:Max" << 0;
        backendRow(server, "caret") << "^Max" << 1;
        backendRow(server, "minus alone") << "-" << 2;
        backendRow(server, "SQL") << "'); DROP TABLE \"ImgDB\"; --" << 0;
    }
}

void TestArchiveStore::searchSurvivesQuerySyntax()
{
    QFETCH(QString, text);
    QFETCH(int, found);
    FETCH_BACKEND();
    Archive a(server);
    a.add(QStringLiteral("a.pkx"), QStringLiteral("Max\r\n"), kMarch);
    a.add(QStringLiteral("b.pkx"), QStringLiteral("Anna\r\n"), kMarch.addSecs(1));
    // Every typed character is text to look for, never query syntax.
    QCOMPARE(a.store().search(text).size(), found);
    // Both records are still there, so the text with DROP TABLE was only searched for.
    QCOMPARE(a.store().count(), 2);
}

// The list follows the creation time and not the number. The records get the numbers 1, 2 and 3,
// but the order has to be 2, 3, 1.
void TestArchiveStore::newestFirst()
{
    FETCH_BACKEND();
    Archive a(server);
    const qint64 older = a.add(QStringLiteral("a"), QString(), kMarch);
    const qint64 newest = a.add(QStringLiteral("b"), QString(), kMarch.addYears(1));
    const qint64 middle = a.add(QStringLiteral("c"), QString(), kMarch.addDays(3));
    QCOMPARE(a.store().allIds(), (QList<qint64>{newest, middle, older}));
    // One of the records was created in 2025, yet all three are found, because add() puts 2024_03
    // into each file name.
    QCOMPARE(a.store().search(QStringLiteral("2024")).size(), 3); // file names
}

void TestArchiveStore::keywordEdit_data()
{
    backendColumn();
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("keywords");
    for (bool server : {false, true}) {
        backendRow(server, "two lines") << "Max\r\nMuster\r\n"
                                        << "Max"
                                        << "Max,Muster,";
        backendRow(server, "emptied") << ""
                                      << "<none>"
                                      << "<none>";
    }
}

// One edit has to reach the record, the file and the word index together. If the file is gone, the
// record is changed all the same and the user is told.
void TestArchiveStore::keywordEdit()
{
    QFETCH(QString, tags);
    QFETCH(QString, title);
    QFETCH(QString, keywords);
    FETCH_BACKEND();
    Archive a(server);
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    a.service.archiveImage(view, a.archiveDir(), QStringLiteral("Alt\r\n"), QStringLiteral("Alt"),
                           QStringLiteral("t"), kMarch);
    // editTags() works on the current record, the one the browser has selected, and not on a
    // number passed to it.
    a.service.setCurrentId(1);
    QVERIFY(a.service.editTags(a.archiveDir(), tags, keywordTitle(tags)));
    // The stored text keeps its line breaks as typed, while the file gets the list with commas.
    QCOMPARE(a.value(1, QStringLiteral("ImgTags")).toString(), tags);
    const QString file = a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg");
    QCOMPARE(iptcValue(file, Iptc::kObjectName), title);
    QCOMPARE(iptcValue(file, Iptc::kKeywords), keywords);
    QVERIFY(a.dialogs.all().isEmpty());
    // The index follows.
    QCOMPARE(a.store().search(QStringLiteral("Alt")).size(), 0);

    // Without a file the record still takes the keywords; the user hears why
    // the file was not changed.
    QVERIFY(QFile::remove(file));
    // Still true, because the keywords were stored. The one message about the missing file is a
    // notice and not a failure.
    QVERIFY(a.service.editTags(a.archiveDir(), QStringLiteral("Neu\r\n"), QStringLiteral("Neu")));
    QCOMPARE(a.value(1, QStringLiteral("ImgTags")).toString(), QStringLiteral("Neu\r\n"));
    QCOMPARE(a.dialogs.messages.size(), 1);
    QVERIFY(
        a.dialogs.messages.constFirst().endsWith(QStringLiteral(" konnte nicht gefunden werden!")));
    // No current record (empty archive): nothing happens.
    a.service.setCurrentId(0);
    QVERIFY(!a.service.editTags(a.archiveDir(), QStringLiteral("x"), QStringLiteral("x")));
}

// The folder and name come from the table, where any text may stand. Only a path that leads to an
// archived file is handed on; for the rest the user hears that the file was not found.
void TestArchiveStore::missingOrForeignFileIsNotOpened_data()
{
    backendColumn();
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    for (bool server : {false, true}) {
        backendRow(server, "archived") << "2024\\03"
                                       << "2024_03_00001.jpg" << true;
        // A folder stored with a slash is accepted like the usual form with a backslash and leads
        // to the same path.
        backendRow(server, "slash form") << "2024/03"
                                         << "2024_03_00001.jpg" << true;
        backendRow(server, "missing") << "2024\\04"
                                      << "2024_04_00001.jpg" << false;
        backendRow(server, "up and out") << "..\\.."
                                         << "2024_03_00001.jpg" << false;
        backendRow(server, "other file") << "2024\\03"
                                         << "../../secret.jpg" << false;
    }
}

void TestArchiveStore::missingOrForeignFileIsNotOpened()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, opens);
    FETCH_BACKEND();
    Archive a(server);
    QVERIFY(QDir().mkpath(a.archiveDir() + QStringLiteral("/2024/03")));
    QImage(8, 8, QImage::Format_RGB32)
        .save(a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg"));
    QSqlQuery q(a.store().database());
    // Written with plain SQL because the store would make the folder and name itself, and some of
    // the rows need values it would not produce.
    q.prepare(QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgAblage\", "
                             "\"ImgName\") VALUES ('2024-03-01 10:00:00.000', ?, ?)"));
    q.addBindValue(folder);
    q.addBindValue(name);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    a.service.setCurrentId(1);
    // The archive folder is passed with a slash at its end, and the expected path below has a
    // single one, so both spellings of the folder have to give the same result.
    const QString path = a.service.fileNameFromRecord(a.archiveDir() + u'/');
    QCOMPARE(!path.isEmpty(), opens);
    if (opens) {
        QCOMPARE(path, a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg"));
        QVERIFY(a.dialogs.messages.isEmpty());
    } else {
        QCOMPARE(a.dialogs.messages.size(), 1);
        QVERIFY(a.dialogs.messages.constFirst().startsWith(QStringLiteral("Datei ")));
        QVERIFY(a.dialogs.messages.constFirst().endsWith(
            QStringLiteral(" konnte nicht gefunden werden!")));
    }
}

// The sizes follow from cells of photo plus border. Without a border, four columns and two rows of
// 100 x 130 give 400 x 260. With a border of 20 the cell is 120 x 150, so 3 x 3 gives 360 x 450,
// and turned by a quarter the 2 x 4 sheet is 600 x 240.
void TestArchiveStore::reopenAsSheet_data()
{
    backendColumn();
    QTest::addColumn<int>("archivedGap"); // border the photo was archived with
    QTest::addColumn<int>("tileIndex");
    QTest::addColumn<bool>("turn");
    QTest::addColumn<QSize>("sheet");
    for (bool server : {false, true}) {
        // A 1 x 1 archive (no border) tiled 2 x 4: copies touch each other.
        backendRow(server, "1 x 1 as 2 x 4") << 0 << 0 << false << QSize(4 * 100, 2 * 130);
        // A bordered archive reopened 1 x 1 keeps its border.
        backendRow(server, "bordered as 1 x 1") << 20 << 6 << false << QSize(120, 150);
        backendRow(server, "bordered as 3 x 3") << 20 << 7 << false << QSize(360, 450);
        backendRow(server, "turned 2 x 4") << 20 << 0 << true << QSize(4 * 150, 2 * 120);
    }
}

// Archives a photo the way printing produces it and builds a sheet from the file again. Size,
// resolution and the seams between the copies show whether the border was kept and not added
// twice.
void TestArchiveStore::reopenAsSheet()
{
    QFETCH(int, archivedGap);
    QFETCH(int, tileIndex);
    QFETCH(bool, turn);
    QFETCH(QSize, sheet);
    FETCH_BACKEND();
    Archive a(server);
    LayerStack view;
    // The bordered single photo as the tiling hands it over: white border.
    QImage photo(100 + archivedGap, 130 + archivedGap, QImage::Format_RGB32);
    photo.fill(Qt::white);
    for (int y = archivedGap / 2; y < archivedGap / 2 + 130; ++y)
        for (int x = archivedGap / 2; x < archivedGap / 2 + 100; ++x)
            photo.setPixel(x, y, qRgb(20, 40, 60));
    ImageParams params;
    // 254 dpi are exactly ten pixels per millimetre, so the photo stands for 10 x 13 mm and no
    // rounding comes in when the resolution is written and read.
    params.DpiX = params.DpiY = 254;
    view.setPhoto(photo, params);
    a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"), kMarch);

    LayerStack reopened;
    // The view already holds another photo with a layer on it. Both have to be gone after loading,
    // which the count of one layer confirms.
    reopened.setPhoto(QImage(5, 5, QImage::Format_RGB32), {});
    reopened.LayersAdd(QImage(2, 2, QImage::Format_ARGB32));
    a.service.loadArchiveSheet(
        reopened, a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg"), tileIndex, turn);
    QCOMPARE(reopened.LayersCount(), 1);
    QCOMPARE(reopened.photo().size(), sheet);
    // Same resolution, so each photo prints at the size of the first print.
    QCOMPARE(reopened.params().DpiX, 254);
    QCOMPARE(reopened.params().DpiY, 254);
    // Between the first two copies: photo against photo without a border,
    // white gap with one (JPEG: near, not exact).
    const QImage s = reopened.photo();
    // A turned sheet has turned cells, so the width of a cell is then the height of the photo with
    // its border, 150 instead of 120.
    const int cellW = turn ? 130 + archivedGap : 100 + archivedGap;
    // A sheet of a single cell has no second copy and so no seam to look at.
    if (sheet.width() > cellW) {
        // The two samples are the last column of the first copy and the first column of the
        // second. A quarter of the sheet's height lies inside the photo of the first row, for two
        // rows (260 / 4 = 65) as well as for three (450 / 4 = 112).
        const QColor left = s.pixelColor(cellW - 1, s.height() / 4);
        const QColor right = s.pixelColor(cellW, s.height() / 4);
        if (archivedGap == 0) {
            // The photo's red is 20 and that of white is 255. The limits 60 and 230 leave room for
            // the errors of JPEG.
            QVERIFY(left.red() < 60 && right.red() < 60);
        } else {
            QVERIFY(left.red() > 230 && right.red() > 230);
        }
    }
}

// A browser over a large archive must not decode every thumbnail when it fills its list. The
// model's counter shows what was really decoded.
void TestArchiveStore::modelDecodesOnlyAskedThumbnails()
{
    FETCH_BACKEND();
    Archive a(server);
    LayerStack view;
    putPhoto(view, QSize(40, 60));
    for (int i = 0; i < 30; ++i)
        a.service.archiveImage(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                               kMarch.addSecs(i));
    ArchiveModel model(a.store());
    model.setSearchText(QString());
    QCOMPARE(model.rowCount(), 30);
    // Neither the search nor the number of rows may touch an image, and the same holds for the
    // texts asked for below.
    QCOMPARE(model.decodedThumbnails(), 0);
    QCOMPARE(model.index(0).data(ArchiveModel::IdRole).toLongLong(), 30); // newest first
    // Row 0 is photo 30, so row 3 is photo 27.
    QCOMPARE(model.index(3).data(ArchiveModel::NameRole).toString(),
             QStringLiteral("2024_03_00027.jpg"));
    QCOMPARE(model.decodedThumbnails(), 0);
    const QImage thumb = model.index(5).data(ArchiveModel::ThumbnailRole).value<QImage>();
    // The small photo is enlarged to the fixed height: 40 * 180 / 60 = 120.
    QCOMPARE(thumb.size(), QSize(120, 180));
    // Asking again for the same row has to be answered from memory, so the counter stays at 1.
    model.index(5).data(ArchiveModel::ThumbnailRole);
    QCOMPARE(model.decodedThumbnails(), 1);
}

// The editor separates lines with \n, while the archive ends each line with \r\n. A break at the
// end of the typed text does not produce an additional empty line, but an empty line in the middle
// is kept. The title is the first line, even when that line is empty.
void TestArchiveStore::keywordTextOfEditor_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("two lines") << "Max\nMuster"
                               << "Max\r\nMuster\r\n"
                               << "Max";
    QTest::newRow("final line break") << "Max\nMuster\n"
                                      << "Max\r\nMuster\r\n"
                                      << "Max";
    QTest::newRow("empty line kept") << "Max\n\nMuster"
                                     << "Max\r\n\r\nMuster\r\n"
                                     << "Max";
    QTest::newRow("only a line break") << "\n"
                                       << "\r\n"
                                       << "";
}

void TestArchiveStore::keywordTextOfEditor()
{
    QFETCH(QString, editor);
    QFETCH(QString, stored);
    QFETCH(QString, title);
    QCOMPARE(keywordText(editor), stored);
    QCOMPARE(keywordTitle(editor), title);
}

namespace {

// The server archive of the role user (see PrivatePostgres::freshArchive).
ArchiveConnection serverDatabase(const QString &user)
{
    // A child gets only the role name. The rest is the same for every archive of the test's
    // server: the socket folder as host, the fixed port and the database.
    ArchiveConnection c;
    c.server = true;
    c.host = qEnvironmentVariable("ARCHIVE_SERVER_SOCKET");
    c.port = PrivatePostgres::kPort;
    c.database = QStringLiteral("postgres");
    c.user = user;
    return c;
}

// Starts this same program in one of the modes of archiveChild(). The order goes through the
// environment, so the command line stays empty. The caller takes over the returned process.
QProcess *startChild(const QString &mode, const QString &database, const QString &dir, int number)
{
    auto *child = new QProcess;
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARCHIVE_CHILD"), mode);
    env.insert(QStringLiteral("ARCHIVE_CHILD_DATABASE"), database);
    env.insert(QStringLiteral("ARCHIVE_CHILD_DIR"), dir);
    env.insert(QStringLiteral("ARCHIVE_CHILD_NUMBER"), QString::number(number));
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(), {});
    return child;
}

// The archive's files below folder, as "YYYY\MM/name".
QSet<QString> archivedFiles(const QString &folder)
{
    // Brings the files into the same form as archivedRecords(), so that the two sets can be
    // compared directly.
    QSet<QString> out;
    // Photos that still have their staging name do not end in .jpg and are therefore not counted
    // as archived.
    QDirIterator it(folder, {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(folder).relativeFilePath(it.next());
        // Turns 2024/03/2024_03_00001.jpg into 2024\03/2024_03_00001.jpg: the first two parts are
        // written as the record has them, and the rest is the file's name.
        out.insert(rel.section(u'/', 0, 1).replace(u'/', u'\\') + u'/' + rel.section(u'/', 2));
    }
    return out;
}

// Two records with the same folder and name fall together in the set, so comparing its size with
// count() reveals duplicates.
QSet<QString> archivedRecords(ArchiveStore &store)
{
    QSet<QString> out;
    for (const ArchiveRecord &r : store.records(store.allIds()))
        out.insert(r.folder + u'/' + r.name);
    return out;
}

// The parent and the children use the same two numbers, here 1000 photos in all. Each client
// searches for Kunde0, Kunde1 and so on, and the search also matches the beginning of a word. With
// more than ten clients Kunde1 would find Kunde10 as well, and the counts would no longer be
// right.
constexpr int kClients = 5;
constexpr int kPhotosPerClient = 200;

} // namespace

// The server counterpart of the test with two embedded programs. In addition the clients create
// the schema at the same time and check each other's photos.
void TestArchiveStore::clientsArchiveAtOnce()
{
    PRIVATE_POSTGRES_REQUIRE(*g_pg, g_pgWhy);
    QString why;
    const ArchiveConnection c = g_pg->freshArchive(&why);
    QVERIFY2(!c.user.isEmpty(), qPrintable(why));
    QTemporaryDir archive(testEnv().tempDir() + QStringLiteral("/shared-XXXXXX"));
    // Five workstations start on an empty server at once: they make the
    // table together, archive, and each then finds every client's photos.
    std::vector<std::unique_ptr<QProcess>> children;
    // Neither the table nor any other part of the schema exists yet, since this process has not
    // opened the archive. The last argument is the client's own number and goes into its keywords.
    for (int k = 0; k < kClients; ++k)
        children.emplace_back(startChild(QStringLiteral("client"), c.user, archive.path(), k));
    for (auto &child : children) {
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    ArchiveStore store;
    store.openServer(c);
    QCOMPARE(store.count(), kClients * kPhotosPerClient);
    const QList<qint64> ids = store.allIds();
    // The set removes duplicates, so an equal size shows that no number was given out twice.
    QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), kClients * kPhotosPerClient);
    const QSet<QString> files = archivedFiles(archive.path());
    QCOMPARE(files.size(), kClients * kPhotosPerClient);
    QCOMPARE(archivedRecords(store), files);
}

// Takes the server away from two programs at once, one that is archiving and one that is only
// reading. Both must report the failure and run on, and after the restart records and files have
// to match again.
void TestArchiveStore::serverKilledWhileArchiving()
{
    PRIVATE_POSTGRES_REQUIRE(*g_pg, g_pgWhy);
    // The later tests need the server again, whatever happens here.
    const auto restart = qScopeGuard([] {
        QString why;
        if (!g_pg->restart(&why))
            qWarning("the server did not start again: %s", qPrintable(why));
    });
    Archive a(true);
    a.add(QStringLiteral("before.pkx"), QStringLiteral("Vorher\r\n"), kMarch);
    // A workstation archives photo after photo; the server dies under it.
    std::unique_ptr<QProcess> child(
        startChild(QStringLiteral("loop"), a.server->user, a.dir.path(), 0));
    QDeadlineTimer deadline(60000);
    // Waits until the child is well under way, so that the server dies in the middle of its work.
    // The loop also ends when the child stops or a minute is over.
    while (archivedFiles(a.archiveDir()).size() < 20 && !deadline.hasExpired() &&
           child->state() != QProcess::NotRunning)
        QTest::qWait(20);
    QString why;
    QVERIFY2(g_pg->kill(&why), qPrintable(why));
    // This process notices as well, at its next use, with a German message.
    try {
        // The store still holds a connection that looks open. Only this query finds out that the
        // server is gone.
        const QList<qint64> found = a.store().search(QStringLiteral("Vorher"));
        QFAIL("a search on a stopped server gave an answer");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Verbindung zum Bildarchiv-Server ist "
                                                     "unterbrochen")),
                 qPrintable(e.message()));
    }
    // The broken connection must not count as usable any more, or later calls would not try to
    // connect again.
    QVERIFY(!a.store().isReady());
    // The browser's list tries to connect again and says why it cannot.
    ArchiveModel model(a.store());
    try {
        // The store is closed now, so this goes through a new attempt to connect. That is why the
        // message differs from the one for a broken connection.
        model.setSearchText(QStringLiteral("Vorher"));
        QFAIL("the browser listed records of a stopped server");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("nicht erreichbar")), qPrintable(e.message()));
    }
    QCOMPARE(model.rowCount(), 0);
    // The child ends by itself once it has met the failure and made one more attempt. It writes
    // both messages to a file that is read here.
    QVERIFY(child->waitForFinished(60000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child->exitCode(), 0); // kept running after the failures
    QFile message(a.dir.path() + QStringLiteral("/message"));
    QVERIFY(message.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(message.readAll());
    QVERIFY2(text.contains(QStringLiteral("Das Programm arbeitet ohne Bildarchiv weiter")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("nicht erreichbar")), qPrintable(text));

    QVERIFY2(g_pg->restart(&why), qPrintable(why));
    // The next use connects again; every record has its file and every
    // file its record, the photo in flight included.
    model.setSearchText(QStringLiteral("Vorher"));
    // The same model finds its record again without anyone connecting by hand.
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(a.service.ensureReady());
    QSet<QString> records = archivedRecords(a.store());
    // add() made this record without a photo, so it would be missing among the files.
    records.remove(QStringLiteral("2024\\03/2024_03_00001.jpg")); // the one without a file
    const QSet<QString> files = archivedFiles(a.archiveDir());
    QVERIFY(files.size() >= 20);
    // The child may have been killed off from the server at any step of a photo. If the commit had
    // arrived, the file has to be there; if not, it has to be gone. The text names both
    // differences and what the child reported.
    QVERIFY2(records == files,
             qPrintable(QStringLiteral("files without a record: %1; records without a file: %2; %3")
                            .arg(QStringList((files - records).values()).join(u' '),
                                 QStringList((records - files).values()).join(u' '), text)));
}

// Copies an embedded archive to the server in batches of two and checks progress, completeness,
// repetition and cancelling. Records already present are skipped, which makes a second run
// harmless and lets it continue an interrupted one.
void TestArchiveStore::transferCopiesOnce()
{
    PRIVATE_POSTGRES_REQUIRE(*g_pg, g_pgWhy);
    Archive embedded(false);
    LayerStack view;
    putPhoto(view, QSize(40, 60));
    for (int i = 0; i < 5; ++i)
        embedded.service.archiveImage(
            view, embedded.archiveDir(), QStringLiteral("Kunde %1\r\n").arg(i),
            QStringLiteral("Kunde"), QStringLiteral("t.pkx"), kMarch.addSecs(i));
    Archive server(true);
    QList<int> steps;
    // The callback is called after each batch, and its result decides whether the copying goes on.
    // Returning total == 5 checks the total along the way, since a wrong one would cancel the
    // transfer.
    const ArchiveTransferResult first = transferArchive(
        embedded.store(), server.store(),
        [&](int done, int total) {
            steps << done;
            return total == 5;
        },
        2);
    // Five records in batches of two: two, four, and the last single one.
    QCOMPARE(steps, (QList<int>{2, 4, 5}));
    QCOMPARE(first.copied, 5);
    QVERIFY(!first.cancelled);
    QCOMPARE(server.store().count(), 5);
    // The same records, newest first, with their thumbnails and times.
    const QList<ArchiveRecord> from =
        embedded.store().recordsWithThumbnails(embedded.store().allIds());
    for (const ArchiveRecord &r : from) {
        // The tag "Kunde 3" with its line break is cut at the space and trimmed to 3. The search
        // is then for +"Kunde 3", a phrase that must occur, so it finds that one copy and not the
        // others with Kunde.
        const QList<qint64> found = server.store().search(
            QStringLiteral("+\"Kunde %1\"").arg(r.tags.section(u' ', 1, 1).trimmed()));
        QCOMPARE(found.size(), 1);
        const ArchiveRecord copy = server.store().recordsWithThumbnails(found).constFirst();
        QCOMPARE(copy.name, r.name);
        QCOMPARE(copy.folder, r.folder);
        QCOMPARE(copy.created, r.created);
        QCOMPARE(copy.tags, r.tags);
        QCOMPARE(copy.templateName, r.templateName);
        QCOMPARE(copy.thumbnail, r.thumbnail);
        QVERIFY(!copy.thumbnail.isEmpty());
    }
    // Again: nothing new.
    const ArchiveTransferResult second = transferArchive(embedded.store(), server.store(), {}, 2);
    QCOMPARE(second.copied, 0);
    // The five copies are recognised and counted as skipped.
    QCOMPARE(second.skipped, 5);
    QCOMPARE(server.store().count(), 5);
    // A photo archived on the server afterwards takes no copied file's name.
    server.service.archiveImage(view, embedded.archiveDir(), QString(), QString(),
                                QStringLiteral("t"), kMarch);
    QCOMPARE(server.store().count(), 6);
    // Both archives use the same folder here, where the copied records have their five files. Six
    // files mean that the new photo replaced none of them.
    QCOMPARE(archivedFiles(embedded.archiveDir()).size(), 6);

    // Cancelled after the first batch: that batch stays, a new run completes.
    Archive other(true);
    // Refusing at the first call stops after one batch. Its two records are stored and stay, so
    // the following run has three left to copy.
    const ArchiveTransferResult cancelled = transferArchive(
        embedded.store(), other.store(), [](int, int) { return false; }, 2);
    QVERIFY(cancelled.cancelled);
    QCOMPARE(other.store().count(), 2);
    QCOMPARE(transferArchive(embedded.store(), other.store(), {}, 2).copied, 3);
}

namespace {

// A child archiving photos of size x 4/3 size without end (see archiveChild)
// into the embedded database below dir, or the server archive of the role
// `database`; returned once it said that it is ready, or null.
std::unique_ptr<QProcess> startEndless(const QString &database, const QString &dir, int size)
{
    // The pointer owns the child from the beginning. On the way out with nullptr the destructor of
    // QProcess kills it.
    std::unique_ptr<QProcess> child(new QProcess);
    // Only the error output is passed through. The standard output has to stay readable here,
    // because the child reports on it.
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARCHIVE_CHILD"), QStringLiteral("endless"));
    env.insert(QStringLiteral("ARCHIVE_CHILD_DATABASE"), database);
    env.insert(QStringLiteral("ARCHIVE_CHILD_DIR"), dir);
    env.insert(QStringLiteral("ARCHIVE_CHILD_NUMBER"), QString::number(size));
    child->setProcessEnvironment(env);
    child->start(QCoreApplication::applicationFilePath(), {});
    // Output may arrive in pieces, so it is collected until the whole line is there.
    QByteArray said;
    // Ends without the line when the child has finished or says nothing for a minute.
    while (!said.contains("ready\n") && child->waitForReadyRead(60000))
        said += child->readAllStandardOutput();
    if (!said.contains("ready\n"))
        return nullptr;
    return child;
}

} // namespace

// Measures fairness at the lock: a writer that comes back at once after each photo must not starve
// a second one.
void TestArchiveStore::busyProgramLetsAnotherIn()
{
    // Another program archives photo after photo and frees the write lock
    // only for moments between its photos. A program archiving meanwhile
    // gets its turn, and waits as long as the other one makes progress
    // instead of giving up after its own time-out.
    Archive a(false);
    a.store().close();
    // Much shorter than the whole run, so a program that simply gave up after its time-out would
    // be noticed. It is set before connecting so that the new connection uses it.
    a.store().setBusyTimeout(1000);
    a.connect(a.service);
    std::unique_ptr<QProcess> child = startEndless(QString(), a.dir.path(), 24);
    QVERIFY(child);
    // Starts only when the other program has archived at least five photos and is certainly at
    // work.
    QTRY_VERIFY_WITH_TIMEOUT(archivedFiles(a.archiveDir()).size() >= 5, 60000);
    LayerStack view;
    putPhoto(view, QSize(30, 40));
    for (int i = 0; i < 20; ++i) {
        try {
            a.service.archiveImage(view, a.archiveDir(), QStringLiteral("Dazwischen\r\n"),
                                   QStringLiteral("Dazwischen"), QStringLiteral("t.pkx"),
                                   kMarch.addSecs(i));
        } catch (const PortrikaError &e) {
            QFAIL(qPrintable(
                QStringLiteral("photo %1: %2 (%3)").arg(i).arg(e.message(), e.details())));
        }
    }
    // If the child had ended early, the later photos would have met no competition and the test
    // would prove nothing.
    QCOMPARE(child->state(), QProcess::Running); // busy all the while
    // The child looks for this file between two photos, so it finishes the current one and leaves
    // no staging file behind.
    writeFile(a.dir.path() + QStringLiteral("/stop"), "stop");
    QVERIFY(child->waitForFinished(60000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    QCOMPARE(child->exitCode(), 0);
    QCOMPARE(a.store().search(QStringLiteral("Dazwischen")).size(), 20);
    const QSet<QString> files = archivedFiles(a.archiveDir());
    // Five photos of the child were there before the loop and 20 were added, so more than 25 shows
    // that the child also got its turns meanwhile.
    QVERIFY(files.size() > 25);
    QCOMPARE(archivedRecords(a.store()), files);
}

namespace {

// Where a killed run left the archive, the latest step first.
QString killedPhase(ArchiveStore &store, const QString &archive, bool journal)
{
    // Matches a completely staged photo and captures its final name. The temporary file of a photo
    // still being written has a second suffix and does not match.
    static const QRegularExpression staged(
        QStringLiteral("^(\\d{4}_\\d{2}_\\d+\\.jpg)\\.portrika-tmp-\\w{6}$"));
    bool committed = false;
    bool uncommitted = false;
    bool writing = false;
    for (const QString &name : monthEntries(archive)) {
        const QRegularExpressionMatch m = staged.match(name);
        // The staged photo looks the same before and after the commit. Whether the table knows its
        // final name tells the two apart.
        if (m.hasMatch())
            (store.hasRecord(QStringLiteral("2024\\03"), m.captured(1)) ? committed : uncommitted) =
                true;
        else if (name.contains(QLatin1String(".portrika-tmp-")))
            writing = true;
    }
    // Several signs can be present together, so the most advanced step is asked for first.
    if (committed)
        return QStringLiteral("committed, not yet renamed");
    if (uncommitted)
        return QStringLiteral("photo staged, not committed");
    if (writing)
        return QStringLiteral("photo being written");
    if (journal)
        return QStringLiteral("in a transaction");
    return QStringLiteral("between photos");
}

// The records of files that wait under their staging name.
QSet<QString> stagedRecords(ArchiveStore &store, const QString &archive)
{
    QSet<QString> out;
    for (const QString &name : monthEntries(archive)) {
        // Without the marker, section() returns the whole name, so a finished photo gives `final
        // == name` and is left out.
        const QString final = name.section(QStringLiteral(".portrika-tmp-"), 0, 0);
        if (final != name && store.hasRecord(QStringLiteral("2024\\03"), final))
            out.insert(QStringLiteral("2024\\03/") + final);
    }
    return out;
}

QString listed(const QSet<QString> &names)
{
    // The order of a QSet is arbitrary; sorting makes the lists in failure messages comparable.
    QStringList out = names.values();
    out.sort();
    return out.join(u' ');
}

} // namespace

void TestArchiveStore::killedAgainAndAgain()
{
    // A program is killed again and again while it archives, at moments
    // spread over its steps (PORTRIKA_ARCHIVE_KILLS times, 8 unless set;
    // the moments follow PORTRIKA_ARCHIVE_KILL_SEED). After each kill the
    // archive opens as at a start: the database is sound, every file has
    // its record, every record its file or its staged photo, the next photo
    // is archived, and once the leftovers are old the next archiving puts
    // the staged photos in place and removes the rest.
    FETCH_BACKEND();
    const int kills = std::max(1, qEnvironmentVariableIntValue("PORTRIKA_ARCHIVE_KILLS") > 0
                                      ? qEnvironmentVariableIntValue("PORTRIKA_ARCHIVE_KILLS")
                                      : 8);
    // Asks whether the variable is set and not for its value, so that 0 can be used as a seed too.
    // The seed is printed at the end, and with it the same sequence of delays can be run again.
    const quint32 seed = qEnvironmentVariableIsSet("PORTRIKA_ARCHIVE_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("PORTRIKA_ARCHIVE_KILL_SEED"))
                             : 20240317u;
    QRandomGenerator random(seed);
    Archive a(server);
    // An empty name tells the child to use the embedded database.
    const QString database = a.onServer() ? a.server->user : QString();
    // On a server row this file does not exist. Its size then reads as 0, so the journal plays no
    // part there.
    const QString journal =
        ArchiveStore::databaseFile(a.databaseDir()) + QStringLiteral("-journal");
    const QString month = a.archiveDir() + QStringLiteral("/2024/03/");
    LayerStack view;
    putPhoto(view, QSize(30, 40));
    QMap<QString, int> phases;
    for (int k = 0; k < kills; ++k) {
        const int sizes[] = {24, 120, 480}; // longer photo steps for bigger photos
        const int size = sizes[k % 3];
        // From 0 to 149 ms after the child reported that the archive is open.
        const int delay = int(random.bounded(150));
        std::unique_ptr<QProcess> child = startEndless(database, a.dir.path(), size);
        QVERIFY(child);
        // The moment of the kill: no result is waited for here.
        QThread::msleep(delay);
        child->kill();
        QVERIFY(child->waitForFinished(60000));
        // The child must have been ended by the kill. A normal end would mean that it had met an
        // error of its own, whose code is then shown.
        QVERIFY2(child->exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("the child ended by itself (%1) at kill %2")
                                .arg(child->exitCode())
                                .arg(k)));
        const QString where =
            QStringLiteral("kill %1 (size %2, %3 ms)").arg(k).arg(size).arg(delay);
        // The server does not notice the client's death at once and may still be completing its
        // commit. Counting before that session has ended could catch records and files in between.
        if (a.onServer()) {
            // The server ends the dead client's session, a commit it had
            // received included.
            QSqlQuery q(a.store().database());
            QTRY_VERIFY_WITH_TIMEOUT(
                q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = "
                                      "current_user AND pid <> pg_backend_pid()")) &&
                    q.next() && q.value(0).toInt() == 0,
                30000);
        }
        // Has to be looked at before the database is opened again, because opening it rolls the
        // unfinished transaction back and removes the journal.
        const bool hotJournal = QFileInfo(journal).size() > 0;

        // Opened as at a start.
        a.connect(a.service);
        a.service.createSchema();
        const QString phase = killedPhase(a.store(), a.archiveDir(), hotJournal);
        ++phases[phase];
        // Made after the reconnection, which replaced the connection of any earlier query.
        QSqlQuery q(a.store().database());
        if (!a.onServer()) {
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\") VALUES "
                                           "('integrity-check')")),
                     qPrintable(q.lastError().text()));
        }
        // Every record complete, and found by the words it was archived with.
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM \"ImgDB\" WHERE \"ImgName\" = '' OR "
                                      "\"ImgThumb\" IS NULL")) &&
                q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        const qint64 count = a.store().count();
        // The children archive with the keyword Schleife and this process with Nachher, and
        // nothing else writes here. Both results together must therefore make up the whole table.
        QCOMPARE(a.store().search(QStringLiteral("Schleife")).size() +
                     a.store().search(QStringLiteral("Nachher")).size(),
                 count);
        QSet<QString> records = archivedRecords(a.store());
        // Fewer names than records would mean that two records point to the same file.
        QCOMPARE(records.size(), count);
        const QSet<QString> files = archivedFiles(a.archiveDir());
        // A photo gets its final name only after the commit, so at no moment of a kill may there
        // be a file without its record.
        QVERIFY2(files - records == QSet<QString>(),
                 qPrintable(where + QStringLiteral(", files without a record: ") +
                            listed(files - records)));
        // The reverse is allowed in one case: the record is committed and the photo still waits
        // under its staging name.
        QVERIFY2((records - files) - stagedRecords(a.store(), a.archiveDir()) == QSet<QString>(),
                 qPrintable(where + QStringLiteral(", records without a file: ") +
                            listed((records - files) - stagedRecords(a.store(), a.archiveDir()))));

        // Nothing left behind is in the way of the next photo ...
        try {
            // The leftovers are still fresh at this point, so this photo has to get by beside
            // them. Their numbers are passed over.
            a.service.archiveImage(view, a.archiveDir(), QStringLiteral("Nachher\r\n"),
                                   QStringLiteral("Nachher"), QStringLiteral("t.pkx"), kMarch);
            QVERIFY(QFileInfo::exists(
                archiveFilePath(a.archiveDir(), *a.store().record(a.service.currentId()))));
            // ... and once old, the leftovers are tidied by the next one.
            for (const QString &name : monthEntries(a.archiveDir())) {
                if (name.contains(QLatin1String(".portrika-tmp-")))
                    makeOld(month + name);
            }
            // Now that they are old, this archiving puts a staged photo with a record in place and
            // deletes the others, so from here on records and files have to be equal without
            // exception.
            a.service.archiveImage(view, a.archiveDir(), QStringLiteral("Nachher\r\n"),
                                   QStringLiteral("Nachher"), QStringLiteral("t.pkx"), kMarch);
        } catch (const PortrikaError &e) {
            QFAIL(qPrintable(where + QStringLiteral(": ") + e.message() + u' ' + e.details()));
        }
        QCOMPARE(archivedRecords(a.store()), archivedFiles(a.archiveDir()));
        for (const QString &name : monthEntries(a.archiveDir()))
            QVERIFY2(!name.contains(QLatin1String(".portrika-tmp-")),
                     qPrintable(where + QStringLiteral(", left: ") + name));
    }
    QStringList seen;
    // The map is sorted by the description, so the summary lists the steps in the same order each
    // time.
    for (auto it = phases.cbegin(); it != phases.cend(); ++it)
        seen << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    qInfo("%d kills (seed %u); killed %s; %lld records, %lld files", kills, seed,
          qPrintable(seen.join(QStringLiteral(", "))), a.store().count(),
          qint64(archivedFiles(a.archiveDir()).size()));
}

// The children of clientsArchiveAtOnce and serverKilledWhileArchiving.
static int archiveChild(const QString &mode, const QString &database, const QString &dir,
                        int number)
{
    SettingsModel settings;
    ScriptedDialogs dialogs;
    SaveService saving(dir, settings, dialogs);
    ArchiveService service(saving, dialogs);
    LayerStack view;
    putPhoto(view, QSize(24, 32));
    if (mode == QLatin1String("client")) {
        try {
            service.connectServer(serverDatabase(database));
            // All clients do this at about the same time on an empty archive, so the creation has
            // to cope with others creating the same table.
            service.createSchema();
            for (int i = 0; i < kPhotosPerClient; ++i)
                service.archiveImage(view, dir, QStringLiteral("Kunde%1\r\n").arg(number),
                                     QStringLiteral("Kunde%1").arg(number),
                                     QStringLiteral("t.pkx"));
            // Every client finds every client's photos once all are done.
            QDeadlineTimer deadline(90000);
            // The clients finish at different times. Each waits until the common total is reached,
            // at most 90 seconds, before it counts the photos of the others.
            while (service.store().count() < kClients * kPhotosPerClient && !deadline.hasExpired())
                QThread::msleep(50);
            for (int k = 0; k < kClients; ++k) {
                const qsizetype found =
                    service.store().search(QStringLiteral("Kunde%1").arg(k)).size();
                // Exactly the number per client is expected, so a lost photo is noticed as well as
                // one found under the wrong keyword.
                if (found != kPhotosPerClient) {
                    qWarning("client %d finds %lld photos of client %d", number, qint64(found), k);
                    return 1;
                }
            }
        } catch (const PortrikaError &e) {
            qWarning("client %d: %s", number, qPrintable(e.message()));
            return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("embedded")) {
        // `number` photos into the embedded database below dir.
        try {
            // The subfolders Database and Archiv are those of the fixture whose folder was passed,
            // so the parent looks at the same archive.
            service.connectEmbedded(dir + QStringLiteral("/Database"));
            service.createSchema();
            for (int i = 0; i < number; ++i)
                service.archiveImage(view, dir + QStringLiteral("/Archiv"),
                                     QStringLiteral("Kunde\r\n"), QStringLiteral("Kunde"),
                                     QStringLiteral("t.pkx"), kMarch.addSecs(i));
        } catch (const PortrikaError &e) {
            qWarning("embedded child: %s (%s)", qPrintable(e.message()), qPrintable(e.details()));
            return 1;
        }
        return 0;
    }
    if (mode == QLatin1String("endless")) {
        // Archives photo after photo into the embedded database below dir, or
        // the server archive `database`, until killed or until the file
        // "stop" appears in dir (two minutes at most). Says "ready" on its
        // standard output once the archive is open.
        try {
            if (database.isEmpty())
                service.connectEmbedded(dir + QStringLiteral("/Database"));
            else
                service.connectServer(serverDatabase(database));
            service.createSchema();
            // Replaces the small photo before the child reports, so that each photo of the endless
            // run has the wanted size: 480 gives 480 x 640.
            putPhoto(view, QSize(number, number * 4 / 3));
            std::fputs("ready\n", stdout);
            // Output into a pipe is buffered, so without the flush the parent would wait in vain
            // for the line.
            std::fflush(stdout);
            // Keeps a child from running on without end when its parent is gone.
            const QDeadlineTimer deadline(120000);
            for (int i = 0; !deadline.hasExpired(); ++i) {
                // Asked only between photos, so a requested stop does not interrupt one.
                if (QFileInfo::exists(dir + QStringLiteral("/stop")))
                    return 0;
                service.archiveImage(view, dir + QStringLiteral("/Archiv"),
                                     QStringLiteral("Schleife\r\n"), QStringLiteral("Schleife"),
                                     QStringLiteral("t.pkx"), kMarch.addSecs(i));
            }
        } catch (const PortrikaError &e) {
            qWarning("endless child: %s (%s)", qPrintable(e.message()), qPrintable(e.details()));
            return 1;
        }
        return 0;
    }
    // "loop": archives until the server goes away, then tries once more.
    service.connectServer(serverDatabase(database));
    service.createSchema();
    const QString archive = dir + QStringLiteral("/Archiv");
    QString messages;
    // The first error ends the loop. The upper bound is only there so that it ends at all if the
    // server stays up.
    for (int i = 0; i < 100000 && messages.isEmpty(); ++i) {
        try {
            service.archiveImage(view, archive, QStringLiteral("Schleife\r\n"),
                                 QStringLiteral("Schleife"), QStringLiteral("t.pkx"));
        } catch (const PortrikaError &e) {
            messages = e.message();
        }
    }
    // A second attempt after the failure shows what a user would see when archiving on. Should it
    // succeed although the server is down, the file says so.
    try {
        service.archiveImage(view, archive, QString(), QString(), QStringLiteral("t.pkx"));
        messages += QStringLiteral("\narchived on a stopped server");
    } catch (const PortrikaError &e) {
        messages += u'\n' + e.message();
    }
    QFile out(dir + QStringLiteral("/message"));
    // The parent reads this file after the child has ended, so it must be complete before the
    // function returns.
    if (!out.open(QIODevice::WriteOnly) || out.write(messages.toUtf8()) < 0)
        return 2;
    return 0;
}

// The child of killedWhileArchivingLeavesNoRecord: archives into the folder
// it is given and dies between writing the file and storing the record.
static int archiveAndDie(const QString &dir, const QString &serverDatabase)
{
    // Uses the store alone, without the service, because the place of death is inside the store's
    // callback.
    ArchiveStore store;
    if (serverDatabase.isEmpty()) {
        store.open(dir + QStringLiteral("/Database"));
    } else {
        // The connection is put together here once more because the parameter has the same name as
        // the function serverDatabase() and hides it.
        ArchiveConnection c;
        c.server = true;
        c.host = qEnvironmentVariable("ARCHIVE_SERVER_SOCKET");
        c.port = PrivatePostgres::kPort;
        c.database = QStringLiteral("postgres");
        c.user = serverDatabase;
        store.openServer(c);
    }
    store.createSchema();
    ArchiveRecord r;
    r.created = kMarch;
    r.templateName = QStringLiteral("after.pkx");
    r.tags = QStringLiteral("Nachher\r\n");
    // The callback runs after the number is assigned and before the commit, so the transaction is
    // open when the process dies.
    store.appendRecord(r, [&](ArchiveRecord &) {
        // An empty marker that stands for the written photo and tells the parent that this point
        // was reached.
        QFile written(dir + QStringLiteral("/written"));
        if (written.open(QIODevice::WriteOnly))
            written.close();
        // SIGKILL cannot be caught, so no destructor runs and nothing is rolled back in an orderly
        // way. This is what makes it equal to a real sudden end.
        std::raise(SIGKILL);
    });
    // Reached only if the callback was not called or the signal did not work. The parent then sees
    // a normal end and fails its test.
    return 0;
}

int main(int argc, char **argv)
{
    // The variables are looked at before anything else, because a child has to take its own way
    // and must not start the tests again. It works in the folders of its parent and needs neither
    // TestEnv nor a QApplication.
    const QByteArray killDir = qgetenv("ARCHIVE_KILL_DIR");
    if (!killDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        return archiveAndDie(QString::fromLocal8Bit(killDir),
                             qEnvironmentVariable("ARCHIVE_KILL_SERVER"));
    }
    // Read only when the first variable is not set. The mode chooses the branch in archiveChild(),
    // and the other variables have a meaning for that mode alone: the number is a client's number,
    // a count of photos or a size.
    const QString child = qEnvironmentVariable("ARCHIVE_CHILD");
    if (!child.isEmpty()) {
        QCoreApplication app(argc, argv);
        return archiveChild(child, qEnvironmentVariable("ARCHIVE_CHILD_DATABASE"),
                            qEnvironmentVariable("ARCHIVE_CHILD_DIR"),
                            qEnvironmentVariableIntValue("ARCHIVE_CHILD_NUMBER"));
    }
    TestEnv env;
    QApplication app(argc, argv);
    TestArchiveStore tc;
    // The result is not zero when a test failed, which is how a test runner recognises it.
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_archivestore.moc"
