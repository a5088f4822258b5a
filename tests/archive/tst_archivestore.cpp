// The archive table, the archiving of a photo, the search and the reprint,
// without windows.
#include "archivefixture.h"

#include "archive/archivemodel.h"
#include "archive/archivesearch.h"
#include "archive/archiveservice.h"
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
#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>

namespace {

// A store with its service in a fresh database folder and archive folder.
struct Archive : ArchiveFixture
{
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
        return store().appendRecord(r, [](ArchiveRecord &rec) {
            rec.name = ClientRoutines::GetArchivFileName(int(rec.id), QDate(2024, 3, 1)) +
                       QStringLiteral(".jpg");
        });
    }
};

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

const QDateTime kMarch(QDate(2024, 3, 17), QTime(10, 30, 0));

} // namespace

class TestArchiveStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void schemaIsMadeOnceAndKept();
    void newerDatabaseIsRefused();
    void damagedDatabaseIsReported();
    void overlongValuesAreRefused_data();
    void overlongValuesAreRefused();
    void firstArchivedPhoto();
    void thumbnailSize_data();
    void thumbnailSize();
    void sixDigitNumber();
    void unwritableFileLeavesNoRecord();
    void killedWhileArchivingLeavesNoRecord();
    void searchTerms_data();
    void searchTerms();
    void searchSurvivesQuerySyntax_data();
    void searchSurvivesQuerySyntax();
    void newestFirst();
    void keywordEdit_data();
    void keywordEdit();
    void missingOrForeignFileIsNotOpened_data();
    void missingOrForeignFileIsNotOpened();
    void reopenAsSheet_data();
    void reopenAsSheet();
    void modelDecodesOnlyAskedThumbnails();
    void keywordTextOfEditor_data();
    void keywordTextOfEditor();
};

void TestArchiveStore::schemaIsMadeOnceAndKept()
{
    Archive a;
    a.add(QStringLiteral("t.pkx"), QStringLiteral("Max\r\n"), kMarch);
    // Every start runs the creation again: nothing changes, nothing is lost.
    a.service.CreateDB();
    a.store().close();
    QVERIFY(a.service.ConnectDB(a.databaseDir()));
    a.service.CreateDB();
    QCOMPARE(a.store().schemaVersion(), ArchiveStore::kSchemaVersion);
    QCOMPARE(a.store().count(), 1);
    QCOMPARE(a.store().search(QStringLiteral("Max")).size(), 1);

    QSqlQuery q(a.store().database());
    QVERIFY(q.exec(QStringLiteral(
        "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'ImgErstellt_idx'")));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toString().contains(QStringLiteral("\"ImgErstellt\" DESC")));
    QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestArchiveStore::newerDatabaseIsRefused()
{
    Archive a;
    a.add(QStringLiteral("t.pkx"), QString(), kMarch);
    QSqlQuery q(a.store().database());
    QVERIFY(q.exec(QStringLiteral("UPDATE \"ArchiveSchema\" SET \"Version\" = 99")));
    a.store().close();
    QVERIFY(a.service.ConnectDB(a.databaseDir()));
    try {
        a.service.CreateDB();
        QFAIL("a database of a newer program was accepted");
    } catch (const PortrikaError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("neueren Version")), qPrintable(e.message()));
    }
    QVERIFY(!a.store().isReady());
    // Nothing was changed in it.
    ArchiveStore again;
    again.open(a.databaseDir());
    QCOMPARE(again.schemaVersion(), 99);
    QCOMPARE(again.count(), 1);
}

void TestArchiveStore::damagedDatabaseIsReported()
{
    Archive a;
    a.store().close();
    QFile file(ArchiveStore::databaseFile(a.databaseDir()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    QVERIFY_THROWS_EXCEPTION(PortrikaError, {
        a.service.ConnectDB(a.databaseDir());
        a.service.CreateDB();
    });
    QVERIFY(!a.store().isReady());
}

void TestArchiveStore::overlongValuesAreRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("limit");
    QTest::newRow("ImgName") << "ImgName" << 25;
    QTest::newRow("ImgType") << "ImgType" << 50;
    QTest::newRow("ImgAblage") << "ImgAblage" << 125;
    QTest::newRow("ImgMD5") << "ImgMD5" << 40;
}

void TestArchiveStore::overlongValuesAreRefused()
{
    QFETCH(QString, field);
    QFETCH(int, limit);
    Archive a;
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

void TestArchiveStore::firstArchivedPhoto()
{
    Archive a;
    LayerStack view;
    putPhoto(view, QSize(413, 531), 300);
    a.service.SaveImageToArchiv(view, a.archiveDir(), QStringLiteral("Max\r\nMuster\r\n"),
                                QStringLiteral("Max"), QStringLiteral("biometrie.pkx"), kMarch);

    QCOMPARE(a.store().allIds(), QList<qint64>{1});
    const QString file = a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg");
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(a.value(1, QStringLiteral("ImgName")).toString(), QStringLiteral("2024_03_00001.jpg"));
    QCOMPARE(a.value(1, QStringLiteral("ImgAblage")).toString(), QStringLiteral("2024\\03"));
    QCOMPARE(a.value(1, QStringLiteral("ImgType")).toString(), QStringLiteral("biometrie.pkx"));
    QCOMPARE(a.value(1, QStringLiteral("ImgTags")).toString(), QStringLiteral("Max\r\nMuster\r\n"));
    QCOMPARE(a.value(1, QStringLiteral("ImgMD5")).toString(), QString());
    QCOMPARE(a.store().record(1)->created, kMarch);

    // The file: the photo with its resolution, title and keywords.
    QImage written(file);
    QCOMPARE(written.size(), QSize(413, 531));
    QCOMPARE(qRound(written.dotsPerMeterX() * 0.0254), 300);
    QCOMPARE(iptcValue(file, Iptc::kObjectName), QStringLiteral("Max"));
    QCOMPARE(iptcValue(file, Iptc::kKeywords), QStringLiteral("Max,Muster,"));
    // The view keeps them for later saves.
    QVERIFY(!view.params().iptc.isEmpty());

    QImage thumb;
    QVERIFY(thumb.loadFromData(a.store().thumbnail(1), "JPEG"));
    QCOMPARE(thumb.size(), QSize(140, 180));
}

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

void TestArchiveStore::sixDigitNumber()
{
    Archive a;
    QSqlQuery q(a.store().database());
    QVERIFY(
        q.exec(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('ImgDB', 123455)")));
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    a.service.SaveImageToArchiv(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                                kMarch);
    QCOMPARE(a.store().allIds(), QList<qint64>{123456});
    QVERIFY(QFileInfo::exists(a.archiveDir() + QStringLiteral("/2024/03/2024_03_123456.jpg")));
}

void TestArchiveStore::unwritableFileLeavesNoRecord()
{
    Archive a;
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    // A folder where the file should go: the write fails.
    const QString blocked = a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg");
    QVERIFY(QDir().mkpath(blocked));
    QVERIFY_THROWS_EXCEPTION(PortrikaError,
                             a.service.SaveImageToArchiv(view, a.archiveDir(), QString(), QString(),
                                                         QStringLiteral("t"), kMarch));
    QCOMPARE(a.store().count(), 0);
    QVERIFY(a.store().search(QStringLiteral("t")).isEmpty());

    // A missing archive folder is an error as well, never a silent skip.
    QVERIFY_THROWS_EXCEPTION(PortrikaError, a.service.SaveImageToArchiv(
                                                view, a.archiveDir() + QStringLiteral("/weg"),
                                                QString(), QString(), QStringLiteral("t"), kMarch));
    QCOMPARE(a.store().count(), 0);

    // The number is free again; the next photo gets it.
    QVERIFY(QDir(blocked).removeRecursively());
    a.service.SaveImageToArchiv(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                                kMarch);
    QCOMPARE(a.store().allIds(), QList<qint64>{1});
}

void TestArchiveStore::killedWhileArchivingLeavesNoRecord()
{
    Archive a;
    a.add(QStringLiteral("before.pkx"), QStringLiteral("Vorher\r\n"), kMarch);
    a.store().close();
    // A child process archives and is killed after the file was written,
    // before the record is stored.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARCHIVE_KILL_DIR"), a.dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(a.dir.path() + QStringLiteral("/written")));

    QVERIFY(a.service.ConnectDB(a.databaseDir()));
    a.service.CreateDB();
    QSqlQuery q(a.store().database());
    QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO \"ImgDB_fts\" (\"ImgDB_fts\") VALUES "
                                  "('integrity-check')")));
    QCOMPARE(a.store().count(), 1);
    QVERIFY(a.store().search(QStringLiteral("Nachher")).isEmpty());
    QCOMPARE(a.store().search(QStringLiteral("Vorher")).size(), 1);
}

void TestArchiveStore::searchTerms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found"); // templates of the found records, newest first

    QTest::newRow("word only in the template") << "Kinder" << QStringList{"Kinder_35x45.pkx"};
    QTest::newRow("must and exclude") << "+Max -Muster" << QStringList{"Kinder_35x45.pkx"};
    QTest::newRow("quoted phrase") << "\"Anna Muster\"" << QStringList{"Visum.pkx"};
    QTest::newRow("phrase in other order") << "\"Muster Anna\"" << QStringList{};
    QTest::newRow("all words") << "Max Muster" << QStringList{"Biometrie.pkx"};
    QTest::newRow("beginning of a word") << "Must" << QStringList{"Visum.pkx", "Biometrie.pkx"};
    QTest::newRow("any case") << "mAX" << QStringList{"Kinder_35x45.pkx", "Biometrie.pkx"};
    QTest::newRow("umlaut") << "Müller" << QStringList{"Visum.pkx"};
    QTest::newRow("umlaut is no base letter") << "Muller" << QStringList{};
    QTest::newRow("dropped character") << "O'Brien" << QStringList{"Kinder_35x45.pkx"};
    QTest::newRow("separator") << "Max-Meier" << QStringList{};
    QTest::newRow("file number") << "00002" << QStringList{"Kinder_35x45.pkx"};
    QTest::newRow("date as shown") << "17.03.2024" << QStringList{"Biometrie.pkx"};
    QTest::newRow("only exclude") << "-Max" << QStringList{"Visum.pkx"};
    QTest::newRow("empty") << "  " << QStringList{"Visum.pkx", "Kinder_35x45.pkx", "Biometrie.pkx"};
}

void TestArchiveStore::searchTerms()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    Archive a;
    a.add(QStringLiteral("Biometrie.pkx"), QStringLiteral("Max\r\nMuster\r\n"), kMarch);
    a.add(QStringLiteral("Kinder_35x45.pkx"), QStringLiteral("Max\r\nO'Brien\r\n"),
          kMarch.addDays(1));
    a.add(QStringLiteral("Visum.pkx"), QStringLiteral("Anna Muster\r\nMüller\r\n"),
          kMarch.addDays(2));
    QStringList templates;
    for (qint64 id : a.store().search(text))
        templates << a.store().record(id)->templateName;
    QCOMPARE(templates, found);
}

void TestArchiveStore::searchSurvivesQuerySyntax_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("found");
    QTest::newRow("lone quote") << "\"" << 2;
    QTest::newRow("open phrase") << "\"Max" << 1;
    QTest::newRow("star") << "*" << 2;
    QTest::newRow("NEAR") << "NEAR(Max Muster)" << 0;
    QTest::newRow("operator words") << "Max OR" << 0;
    QTest::newRow("column filter") << "ImgTags:Max" << 0;
    QTest::newRow("caret") << "^Max" << 1;
    QTest::newRow("minus alone") << "-" << 2;
    QTest::newRow("SQL") << "'); DROP TABLE \"ImgDB\"; --" << 0;
}

void TestArchiveStore::searchSurvivesQuerySyntax()
{
    QFETCH(QString, text);
    QFETCH(int, found);
    Archive a;
    a.add(QStringLiteral("a.pkx"), QStringLiteral("Max\r\n"), kMarch);
    a.add(QStringLiteral("b.pkx"), QStringLiteral("Anna\r\n"), kMarch.addSecs(1));
    // Every typed character is text to look for, never query syntax.
    QCOMPARE(a.store().search(text).size(), found);
    QCOMPARE(a.store().count(), 2);
}

void TestArchiveStore::newestFirst()
{
    Archive a;
    const qint64 older = a.add(QStringLiteral("a"), QString(), kMarch);
    const qint64 newest = a.add(QStringLiteral("b"), QString(), kMarch.addYears(1));
    const qint64 middle = a.add(QStringLiteral("c"), QString(), kMarch.addDays(3));
    QCOMPARE(a.store().allIds(), (QList<qint64>{newest, middle, older}));
    QCOMPARE(a.store().search(QStringLiteral("2024")).size(), 3); // file names
}

void TestArchiveStore::keywordEdit_data()
{
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("keywords");
    QTest::newRow("two lines") << "Max\r\nMuster\r\n"
                               << "Max"
                               << "Max,Muster,";
    QTest::newRow("emptied") << ""
                             << "<none>"
                             << "<none>";
}

void TestArchiveStore::keywordEdit()
{
    QFETCH(QString, tags);
    QFETCH(QString, title);
    QFETCH(QString, keywords);
    Archive a;
    LayerStack view;
    putPhoto(view, QSize(60, 80));
    a.service.SaveImageToArchiv(view, a.archiveDir(), QStringLiteral("Alt\r\n"),
                                QStringLiteral("Alt"), QStringLiteral("t"), kMarch);
    a.service.setCurrentId(1);
    QVERIFY(a.service.editTags(a.archiveDir(), tags, keywordTitle(tags)));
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
    QVERIFY(a.service.editTags(a.archiveDir(), QStringLiteral("Neu\r\n"), QStringLiteral("Neu")));
    QCOMPARE(a.value(1, QStringLiteral("ImgTags")).toString(), QStringLiteral("Neu\r\n"));
    QCOMPARE(a.dialogs.messages.size(), 1);
    QVERIFY(
        a.dialogs.messages.constFirst().endsWith(QStringLiteral(" konnte nicht gefunden werden!")));
    // No current record (empty archive): nothing happens.
    a.service.setCurrentId(0);
    QVERIFY(!a.service.editTags(a.archiveDir(), QStringLiteral("x"), QStringLiteral("x")));
}

void TestArchiveStore::missingOrForeignFileIsNotOpened_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    QTest::newRow("archived") << "2024\\03"
                              << "2024_03_00001.jpg" << true;
    QTest::newRow("slash form") << "2024/03"
                                << "2024_03_00001.jpg" << true;
    QTest::newRow("missing") << "2024\\04"
                             << "2024_04_00001.jpg" << false;
    QTest::newRow("up and out") << "..\\.."
                                << "2024_03_00001.jpg" << false;
    QTest::newRow("other file") << "2024\\03"
                                << "../../secret.jpg" << false;
}

void TestArchiveStore::missingOrForeignFileIsNotOpened()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, opens);
    Archive a;
    QVERIFY(QDir().mkpath(a.archiveDir() + QStringLiteral("/2024/03")));
    QImage(8, 8, QImage::Format_RGB32)
        .save(a.archiveDir() + QStringLiteral("/2024/03/2024_03_00001.jpg"));
    QSqlQuery q(a.store().database());
    q.prepare(QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgAblage\", "
                             "\"ImgName\") VALUES ('2024-03-01 10:00:00.000', ?, ?)"));
    q.addBindValue(folder);
    q.addBindValue(name);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    a.service.setCurrentId(1);
    const QString path = a.service.GetFileNameFromRecord(a.archiveDir() + u'/');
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

void TestArchiveStore::reopenAsSheet_data()
{
    QTest::addColumn<int>("archivedGap"); // border the photo was archived with
    QTest::addColumn<int>("tileIndex");
    QTest::addColumn<bool>("turn");
    QTest::addColumn<QSize>("sheet");
    // A 1 x 1 archive (no border) tiled 2 x 4: copies touch each other.
    QTest::newRow("1 x 1 as 2 x 4") << 0 << 0 << false << QSize(4 * 100, 2 * 130);
    // A bordered archive reopened 1 x 1 keeps its border.
    QTest::newRow("bordered as 1 x 1") << 20 << 6 << false << QSize(120, 150);
    QTest::newRow("bordered as 3 x 3") << 20 << 7 << false << QSize(360, 450);
    QTest::newRow("turned 2 x 4") << 20 << 0 << true << QSize(4 * 150, 2 * 120);
}

void TestArchiveStore::reopenAsSheet()
{
    QFETCH(int, archivedGap);
    QFETCH(int, tileIndex);
    QFETCH(bool, turn);
    QFETCH(QSize, sheet);
    Archive a;
    LayerStack view;
    // The bordered single photo as the tiling hands it over: white border.
    QImage photo(100 + archivedGap, 130 + archivedGap, QImage::Format_RGB32);
    photo.fill(Qt::white);
    for (int y = archivedGap / 2; y < archivedGap / 2 + 130; ++y)
        for (int x = archivedGap / 2; x < archivedGap / 2 + 100; ++x)
            photo.setPixel(x, y, qRgb(20, 40, 60));
    ImageParams params;
    params.DpiX = params.DpiY = 254;
    view.setPhoto(photo, params);
    a.service.SaveImageToArchiv(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                                kMarch);

    LayerStack reopened;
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
    const int cellW = turn ? 130 + archivedGap : 100 + archivedGap;
    if (sheet.width() > cellW) {
        const QColor left = s.pixelColor(cellW - 1, s.height() / 4);
        const QColor right = s.pixelColor(cellW, s.height() / 4);
        if (archivedGap == 0) {
            QVERIFY(left.red() < 60 && right.red() < 60);
        } else {
            QVERIFY(left.red() > 230 && right.red() > 230);
        }
    }
}

void TestArchiveStore::modelDecodesOnlyAskedThumbnails()
{
    Archive a;
    LayerStack view;
    putPhoto(view, QSize(40, 60));
    for (int i = 0; i < 30; ++i)
        a.service.SaveImageToArchiv(view, a.archiveDir(), QString(), QString(), QStringLiteral("t"),
                                    kMarch.addSecs(i));
    ArchiveModel model(a.store());
    model.setSearchText(QString());
    QCOMPARE(model.rowCount(), 30);
    QCOMPARE(model.decodedThumbnails(), 0);
    QCOMPARE(model.index(0).data(ArchiveModel::IdRole).toLongLong(), 30); // newest first
    QCOMPARE(model.index(3).data(ArchiveModel::NameRole).toString(),
             QStringLiteral("2024_03_00027.jpg"));
    QCOMPARE(model.decodedThumbnails(), 0);
    const QImage thumb = model.index(5).data(ArchiveModel::ThumbnailRole).value<QImage>();
    QCOMPARE(thumb.size(), QSize(120, 180));
    model.index(5).data(ArchiveModel::ThumbnailRole);
    QCOMPARE(model.decodedThumbnails(), 1);
}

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

// The child of killedWhileArchivingLeavesNoRecord: archives into the folder
// it is given and dies between writing the file and storing the record.
static int archiveAndDie(const QString &dir)
{
    ArchiveStore store;
    store.open(dir + QStringLiteral("/Database"));
    store.createSchema();
    ArchiveRecord r;
    r.created = kMarch;
    r.templateName = QStringLiteral("after.pkx");
    r.tags = QStringLiteral("Nachher\r\n");
    store.appendRecord(r, [&](ArchiveRecord &) {
        QFile written(dir + QStringLiteral("/written"));
        if (written.open(QIODevice::WriteOnly))
            written.close();
        std::raise(SIGKILL);
    });
    return 0;
}

int main(int argc, char **argv)
{
    const QByteArray killDir = qgetenv("ARCHIVE_KILL_DIR");
    if (!killDir.isEmpty()) {
        QCoreApplication app(argc, argv);
        return archiveAndDie(QString::fromLocal8Bit(killDir));
    }
    TestEnv env;
    QApplication app(argc, argv);
    TestArchiveStore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_archivestore.moc"
