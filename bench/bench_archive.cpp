// The image archive at 1 000 and at 100 000 records.
//
// BM_ArchiveSearch: the browser's search for a keyword that 20 records
// carry, next to the bare SQLite full-text query (BM_BareFtsMatch) that it
// wraps. Target: the search over 100 000 records takes at most 3 times as
// long as over 1 000 (the hits, not the archive, decide the time).
// BM_ArchiveSearchMustExclude: the same with a +must and a -exclude term.
// BM_ArchiveListAll: every record number in newest-first order, what the
// browser reads on opening (grows with the archive, for comparison).
// BM_BrowserOpen: the browser window shown on the whole archive and painted
// once; the counters "decoded" and "visible" must stay equal at any size
// (only the thumbnails of visible cards are decoded).
//
// The same for the server archive (PostgreSQL, a throw-away cluster started
// for the run; skipped with the reason where none can start):
// BM_ServerSearch next to the bare tsquery over the word column
// (BM_ServerBareTsQuery), BM_ServerSearchMustExclude, with the same target.

#include "archive/archivemodel.h"
#include "archive/archiveservice.h"
#include "archive/ui/tfmimagetagedit.h"
#include "archive/ui/tfmimgsearch.h"
#include "output/saveservice.h"
#include "settings/settingsmodel.h"

#include "benchutil.h"
#include "privatepostgres.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <random>

namespace {

constexpr int kRareHits = 20; // records carrying the searched keyword

struct Fixture
{
    QTemporaryDir dir;
    SettingsModel settings;
    BenchUtil::SilentDialogs dialogs;
    std::unique_ptr<SaveService> saving;
    std::unique_ptr<ArchiveService> archive;

    explicit Fixture(int records)
    {
        saving = std::make_unique<SaveService>(dir.path(), settings, dialogs);
        archive = std::make_unique<ArchiveService>(*saving, dialogs);
        archive->connectEmbedded(dir.path());
        archive->createSchema();

        QImage thumb(140, 180, QImage::Format_RGB32);
        thumb.fill(QColor(90, 110, 130));
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        thumb.save(&buffer, "JPEG");

        std::mt19937 random(42);
        std::uniform_int_distribution<int> word(0, 4999);
        QSqlDatabase db = archive->store().database();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgName\", "
                                 "\"ImgType\", \"ImgAblage\", \"ImgTags\", \"ImgThumb\") VALUES "
                                 "(?, ?, ?, ?, ?, ?)"));
        const QDateTime start(QDate(2015, 1, 1), QTime(8, 0));
        const int every = records / kRareHits;
        for (int i = 1; i <= records; ++i) {
            const QDateTime t = start.addSecs(qint64(i) * 600);
            QString tags = QStringLiteral("Kunde%1 Name%2\r\nOrt%3\r\n")
                               .arg(word(random))
                               .arg(word(random))
                               .arg(word(random) % 300);
            if (i % every == 0)
                tags += QStringLiteral("Zebrafink\r\n");
            q.addBindValue(t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            q.addBindValue(
                QString::asprintf("%d_%.2d_%.5d.jpg", t.date().year(), t.date().month(), i));
            q.addBindValue(i % 3 ? QStringLiteral("Biometrie_35x45.pkx")
                                 : QStringLiteral("Kinder_35x45.pkx"));
            q.addBindValue(QString::asprintf("%d\\%.2d", t.date().year(), t.date().month()));
            q.addBindValue(tags);
            q.addBindValue(jpeg);
            q.exec();
        }
        db.commit();
    }
};

Fixture &fixture(int records)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto &f = made[records];
    if (!f)
        f = std::make_unique<Fixture>(records);
    return *f;
}

void BM_ArchiveSearch(benchmark::State &state)
{
    const ArchiveStore &store = fixture(int(state.range(0))).archive->store();
    for (auto _ : state) {
        const QList<qint64> found = store.search(QStringLiteral("Zebrafink"));
        if (found.size() != kRareHits)
            state.SkipWithError("wrong number of hits");
        benchmark::DoNotOptimize(found);
    }
}

void BM_BareFtsMatch(benchmark::State &state)
{
    QSqlDatabase db = fixture(int(state.range(0))).archive->store().database();
    for (auto _ : state) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(QStringLiteral(
            "SELECT rowid FROM \"ImgDB_fts\" WHERE \"ImgDB_fts\" MATCH 'zebrafink*'"));
        int n = 0;
        while (q.next())
            ++n;
        benchmark::DoNotOptimize(n);
    }
}

void BM_ArchiveSearchMustExclude(benchmark::State &state)
{
    const ArchiveStore &store = fixture(int(state.range(0))).archive->store();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(QStringLiteral("+Zebrafink -Kinder")));
}

void BM_ArchiveListAll(benchmark::State &state)
{
    const ArchiveStore &store = fixture(int(state.range(0))).archive->store();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.allIds());
}

void BM_BrowserOpen(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    int decoded = 0;
    int visible = 0;
    for (auto _ : state) {
        TfmImageTagEdit tagEdit;
        TfmImgSearch browser(*f.archive, tagEdit, f.dialogs);
        browser.model()->setSearchText(QString());
        browser.show();
        browser.imgGrid->viewport()->repaint();
        QApplication::processEvents();
        decoded = browser.model()->decodedThumbnails();
        visible = 0;
        for (int row = 0; row < browser.model()->rowCount(); ++row) {
            const QRect r = browser.imgGrid->visualRect(browser.model()->index(row));
            if (r.top() > browser.imgGrid->viewport()->height())
                break;
            if (r.intersects(browser.imgGrid->viewport()->rect()))
                ++visible;
        }
    }
    state.counters["decoded"] = decoded;
    state.counters["visible"] = visible;
}

// --- the server archive

struct ServerFixture
{
    SettingsModel settings;
    BenchUtil::SilentDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<SaveService> saving;
    std::unique_ptr<ArchiveService> archive;

    ServerFixture(PrivatePostgres &server, int records)
    {
        saving = std::make_unique<SaveService>(dir.path(), settings, dialogs);
        archive = std::make_unique<ArchiveService>(*saving, dialogs);
        QString why;
        const ArchiveConnection c = server.freshArchive(&why);
        archive->connectServer(c);
        archive->createSchema();
        // Made on the server in one statement: the same kind of texts as
        // the embedded fixture, every (records / 20)th with the rare word.
        QSqlQuery q(archive->store().database());
        q.prepare(QStringLiteral(
            "INSERT INTO \"ImgDB\" (\"ImgErstellt\", \"ImgName\", \"ImgType\", "
            "\"ImgAblage\", \"ImgTags\", \"ImgThumb\") SELECT t, to_char(t, 'YYYY_MM_') || "
            "lpad(i::text, 5, '0') || '.jpg', CASE WHEN i % 3 = 0 THEN 'Kinder_35x45.pkx' ELSE "
            "'Biometrie_35x45.pkx' END, to_char(t, 'YYYY\\MM'), 'Kunde' || (random() * "
            "4999)::int || ' Name' || (random() * 4999)::int || E'\\r\\nOrt' || (random() * "
            "299)::int || E'\\r\\n' || CASE WHEN i % (? / 20) = 0 THEN E'Zebrafink\\r\\n' ELSE "
            "'' END, '\\x00'::bytea FROM generate_series(1, ?) AS i, LATERAL (SELECT "
            "timestamp '2015-01-01 08:00' + i * interval '10 minutes' AS t) AS times"));
        q.addBindValue(records);
        q.addBindValue(records);
        if (!q.exec())
            qFatal("%s", qPrintable(q.lastError().text()));
        q.exec(QStringLiteral("ANALYZE \"ImgDB\""));
    }
};

PrivatePostgres *server(QString *why)
{
    static PrivatePostgres *made = nullptr;
    static QString reason;
    static bool tried = false;
    if (!tried) {
        tried = true;
        made = new PrivatePostgres;
        if (!made->start(&reason)) {
            delete made;
            made = nullptr;
        }
    }
    *why = reason;
    return made;
}

ServerFixture *serverFixture(benchmark::State &state)
{
    static std::map<int, std::unique_ptr<ServerFixture>> made;
    QString why;
    PrivatePostgres *pg = server(&why);
    if (!pg) {
        state.SkipWithError(qPrintable(QStringLiteral("no PostgreSQL server: ") + why));
        return nullptr;
    }
    auto &f = made[int(state.range(0))];
    if (!f)
        f = std::make_unique<ServerFixture>(*pg, int(state.range(0)));
    return f.get();
}

void BM_ServerSearch(benchmark::State &state)
{
    ServerFixture *f = serverFixture(state);
    if (!f)
        return;
    const ArchiveStore &store = f->archive->store();
    for (auto _ : state) {
        const QList<qint64> found = store.search(QStringLiteral("Zebrafink"));
        if (found.size() != kRareHits)
            state.SkipWithError("wrong number of hits");
        benchmark::DoNotOptimize(found);
    }
}

void BM_ServerBareTsQuery(benchmark::State &state)
{
    ServerFixture *f = serverFixture(state);
    if (!f)
        return;
    QSqlDatabase db = f->archive->store().database();
    for (auto _ : state) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT \"ID\" FROM \"ImgDB\" WHERE \"ImgWords\" @@ "
                              "'zebrafink:*'::tsquery"));
        int n = 0;
        while (q.next())
            ++n;
        benchmark::DoNotOptimize(n);
    }
}

void BM_ServerSearchMustExclude(benchmark::State &state)
{
    ServerFixture *f = serverFixture(state);
    if (!f)
        return;
    const ArchiveStore &store = f->archive->store();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.search(QStringLiteral("+Zebrafink -Kinder")));
}

} // namespace

BENCHMARK(BM_ServerSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerBareTsQuery)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerSearchMustExclude)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchiveSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFtsMatch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchiveSearchMustExclude)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchiveListAll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrowserOpen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const int result = BenchUtil::runBenchmarks(argc, argv);
    // The server cluster of the run stops with its fixtures' connections.
    QString why;
    delete server(&why);
    return result;
}
